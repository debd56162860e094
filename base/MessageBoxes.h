// Blocking messages (a missing file, a bad speed value) go through this port: the window
// shows a real box, the command-line verbs print to stderr, tests record what was shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::base {

enum class MessageIcon { None, Error, Warning, Information };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns when the user has closed the box. Texts are UTF-8.
  virtual void Show(std::string_view title, std::string_view text, MessageIcon icon) = 0;
  // A box that shows `text` and asks `question` below it: true when the user answers yes. A
  // port that cannot ask shows `text` alone, as Show does, and answers no.
  virtual bool Ask(std::string_view title, std::string_view text, std::string_view question,
                   MessageIcon icon) {
    Show(title, text, icon);
    return false;
  }
};

// Prints "title: text" to stderr; the verbs' stand-in for a box.
class StderrMessageBoxes : public MessageBoxes {
 public:
  void Show(std::string_view title, std::string_view text, MessageIcon icon) override;
};

// Keeps every box for tests to inspect; a question gets `answer`.
class RecordingMessageBoxes : public MessageBoxes {
 public:
  struct Box {
    std::string title;
    std::string text;
    MessageIcon icon;
    std::string question;  // empty unless the box asked
  };
  void Show(std::string_view title, std::string_view text, MessageIcon icon) override {
    boxes.push_back({std::string(title), std::string(text), icon, {}});
  }
  bool Ask(std::string_view title, std::string_view text, std::string_view question,
           MessageIcon icon) override {
    boxes.push_back({std::string(title), std::string(text), icon, std::string(question)});
    return answer;
  }
  std::vector<Box> boxes;
  bool answer = false;
};

}  // namespace zelvo::base
