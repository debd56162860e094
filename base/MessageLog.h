// The time-stamped message log of the window. It keeps every line for the whole run and
// tells one observer (the window's log list, or the terminal for the verbs) of each new line.
// Lines are UTF-8; callers convert texts that came from files first.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::base {

class MessageLog {
 public:
  using Clock = std::function<std::tm()>;  // local time for the stamp
  using Observer = std::function<void(const std::string& line)>;

  MessageLog();
  explicit MessageLog(Clock clock);

  // Appends "[hh:mm:ss] " + text; called from the window's and the monitor's threads.
  void Add(std::string_view text);

  std::vector<std::string> Lines() const;
  std::size_t Count() const;
  std::string Last() const;  // empty when there is no line yet

  // The observer runs on the thread that added the line, outside the lock of the lines, and
  // sees the lines in the order they were stored even when two threads add at once. It
  // must not wait for another thread that may itself log (queue the line instead).
  void SetObserver(Observer observer);

 private:
  Clock clock_;
  std::recursive_mutex notifyMutex_;  // held across store and notification; an observer may log
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  Observer observer_;
};

inline void AddLogMessage(MessageLog& log, std::string_view text) {
  log.Add(text);
}

std::tm LocalNow();

}  // namespace zelvo::base
