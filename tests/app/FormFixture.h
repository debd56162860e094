// Set-up of the dialog tests: a copy of the reference machine folder whose code.cfg can be
// edited line by line before it is read as at start-up (load, records, working units).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "config/SettingsFile.h"
#include "tests/app/WindowFixture.h"

namespace zelvo::testing {

// code.cfg as its CR LF lines.
inline std::vector<std::string> CfgLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

inline std::string CfgText(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

// Line of field `field` (0..14, file order) of the first entry with `number`.
inline std::size_t FieldLine(const std::vector<std::string>& lines, int number, int field) {
  for (std::size_t first = 2; first + 14 < lines.size(); first += 15)
    if (lines[first + 12] == std::to_string(number)) return first + static_cast<std::size_t>(field);
  ADD_FAILURE() << "no parameter " << number;
  return 0;
}

// Fields of an entry, by their line in the entry.
enum CfgField {
  kLabel = 1,
  kValue = 2,
  kText = 3,
  kHelp = 4,
  kChoices = 9,
  kGroup = 10,
  kNumber = 12,
  kFlags = 14
};

// The menu item with `caption` (UTF-8) in any menu of the bar, or null.
inline QAction* FindMenuItem(QMenuBar* bar, const char* caption) {
  for (QAction* menu : bar->actions())
    if (menu->menu())
      for (QAction* item : menu->menu()->actions())
        if (item->text() == QString::fromUtf8(caption)) return item;
  return nullptr;
}

// Answers the first modal dialog of type T that opens while this lives, once.
template <typename T>
class DialogAnswer {
 public:
  explicit DialogAnswer(std::function<void(T&)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!dialog) return;
      timer_.stop();
      answered = true;
      answer_(*dialog);
    });
    timer_.start();
  }
  bool answered = false;

 private:
  std::function<void(T&)> answer_;
  QTimer timer_;
};

class MachineFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(ExamplesDir() / "machine"))
      std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
  }

  std::filesystem::path cfg() const { return dir / "code.cfg"; }

  // Changes one line of code.cfg before it is read.
  void EditCfg(int number, int field, const std::string& bytes) {
    auto lines = CfgLines(ReadFile(cfg()));
    lines[FieldLine(lines, number, field)] = bytes;
    WriteFile(cfg(), CfgText(lines));
  }

  // What start-up does with code.cfg.
  void Load() {
    ASSERT_TRUE(config::LoadSettingsFile(settings.list, cfg().string(), boxes));
    config::TransferParameters(settings, config::TransferDirection::ToRecords);
    config::ApplySettings(settings, nullptr);
  }

  TempDir dir;
  config::Settings settings;
  base::RecordingMessageBoxes boxes;
};

}  // namespace zelvo::testing
