// Every control of the main window, created once at start-up and alive until the end. The
// event dispatch, the window callback and the Qt shell reach the controls through this record,
// by the role each plays; positions and captions are set where the window is built.
#pragma once

#include <array>

#include "app/gui/Keypad.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QWidget;

namespace zelvo::views {
class TabBarCanvas;
}

namespace zelvo::app {

// Page 0: the plot buttons and the speed panel.
struct ViewPage {
  QPushButton* oneStepPerPixel = nullptr;  // "+"
  QPushButton* minus = nullptr;            // "-", does nothing
  QPushButton* fitView = nullptr;          // "(0)"
  QPushButton* fitWidth = nullptr;         // "(-)"
  QPushButton* fitHeight = nullptr;        // "(|)"
  QCheckBox* field = nullptr;
  QCheckBox* ruler = nullptr;
  QCheckBox* origin = nullptr;
  QCheckBox* whitePath = nullptr;
  QCheckBox* greyPath = nullptr;
  QCheckBox* colourPath = nullptr;
  std::array<QPushButton*, 5> favourite{};  // "Ф1".."Ф5"
  QLineEdit* machineFeed = nullptr;
  QPushButton* reset = nullptr;        // "Х"
  QPushButton* recalculate = nullptr;  // "ОК"
  QComboBox* materials = nullptr;
  QRadioButton* g0ProgramFeed = nullptr;
  QRadioButton* g0Limit = nullptr;
  QLineEdit* g0Feed = nullptr;
  QRadioButton* g0Replace = nullptr;
  QSpinBox* g0DriveUse = nullptr;
  QSlider* g0DriveBar = nullptr;
  QRadioButton* g1ProgramFeed = nullptr;
  QRadioButton* g1Limit = nullptr;
  QLineEdit* g1Feed = nullptr;
  QRadioButton* g1Replace = nullptr;
  QSpinBox* g1DriveUse = nullptr;
  QSlider* g1DriveBar = nullptr;
  QWidget* speedCurve = nullptr;  // the speed chart draws here
};

// Page 1: playback of the path.
struct PlaybackPage {
  QPushButton* start = nullptr;  // "Старт" / "Стоп"
  QPushButton* pause = nullptr;  // "||"
  QPushButton* stop = nullptr;   // "Стоп"
  QSlider* speed = nullptr;      // 1..100
};

struct JogButton {
  QPushButton* button = nullptr;
  JogMotion motion = JogMotion::XMinus;
  bool fast = true;
};

// Page 3: coordinates, bases, speeds and the jog pad.
struct ControlPage {
  QPushButton* coordinateMode = nullptr;   // "МАШ" / "БАЗ"
  QPushButton* softLimits = nullptr;       // "СЛ", "[<->]" / "<-->"
  std::array<QPushButton*, 4> zero{};      // "X", "Y", "Z", "A"
  std::array<QLineEdit*, 4> coordinate{};  // X, Y, Z, A
  std::array<QPushButton*, 5> base{};      // "Б1".."Б5"
  QLineEdit* spindleSpeed = nullptr;
  QScrollBar* spindleBar = nullptr;
  QLineEdit* processingSpeed = nullptr;
  QScrollBar* processingBar = nullptr;
  QLineEdit* jogSpeed = nullptr;
  QScrollBar* jogBar = nullptr;
  QPushButton* xyZero = nullptr;      // "XY0"
  QPushButton* zZero = nullptr;       // "Z0"
  QPushButton* goXYZero = nullptr;    // ">XY<"
  QPushButton* goWorkZero = nullptr;  // ">Б<"
  std::array<JogButton, 20> jog{};
  std::array<QPushButton*, 3> groupLabels{};  // "XY", "Z", "A": captions only
};

struct RunButtons {
  QPushButton* stop = nullptr;
  QPushButton* start = nullptr;
  QPushButton* pause = nullptr;
  QPushButton* startFrom = nullptr;
  QPushButton* spindle = nullptr;
  QPushButton* coolant = nullptr;
  QPushButton* mist = nullptr;
};

struct StatusFields {
  QStatusBar* bar = nullptr;
  QLabel* connection = nullptr;  // field 0
  QLabel* spare = nullptr;       // field 1
  QPushButton* follow = nullptr;  // "Следить": the list follows the executing row while pressed
  QLabel* text = nullptr;         // field 2: progress text, run timer
  QProgressBar* progress = nullptr;  // field 3
};

struct Controls {
  QWidget* client = nullptr;  // the client area; W × H is its size
  StatusFields status;
  views::TabBarCanvas* tabBar = nullptr;  // 16
  QFrame* container = nullptr;            // 17
  QStackedWidget* panel = nullptr;        // 2
  std::array<QWidget*, 4> pages{};
  ViewPage view;
  PlaybackPage playback;
  ControlPage control;
  QSplitter* splitter = nullptr;      // 15
  QScrollArea* plotArea = nullptr;    // 13
  QWidget* plotImage = nullptr;       // 12
  QTableView* programList = nullptr;  // 14
  QListWidget* log = nullptr;
  RunButtons run;
};

}  // namespace zelvo::app
