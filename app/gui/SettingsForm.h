// The settings form: a window built at run time from the entries of code.cfg, since the file
// itself says how each parameter is shown (heading, caption, text field, drop-down, check box,
// per-channel column, hidden). "Сохранить" writes the form back into the list and the file;
// whatever closes the form, the records get their working units back.
#pragma once

#include <QDialog>
#include <QString>
#include <QTextBrowser>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/Settings.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QWidget;

namespace zelvo::app {

// One shown entry and its control. `entry` is the entry's place in the list, so that the
// form is written back into the entry it came from whatever order the file has.
struct FormBinding {
  int32_t number = 0;
  QWidget* control = nullptr;
  std::size_t entry = 0;
  QString shownText;  // what a text field showed when the form was built
  int32_t shownState = 0;
  QString caption;  // how a message names the entry  // what a check box (0/1) or drop-down (index)
                    // showed
};
using FormBindings = std::vector<FormBinding>;

// One column of a per-channel section: its "Канал" box and the controls it switches.
struct FormChannelCol {
  int32_t number = 0;  // parameter number of the column's "Канал" entry
  QCheckBox* box = nullptr;
  std::vector<QWidget*> controls;
};
using FormChannelCols = std::vector<FormChannelCol>;

// Where the form is while it is being built.
struct FormLayoutState {
  int32_t y = 10;
  std::string heading;  // Windows-1251, as in the entry
  bool haveFirstLabel = false;
  std::string firstLabel;  // label of the first entry of the current per-channel section
  int32_t firstRowY = 0;
  int32_t column = 0;
};

// The help pane: pages and pictures from this machine's folder only. Nothing is fetched from
// a network, whatever a page links to.
class HelpPane : public QTextBrowser {
 public:
  explicit HelpPane(QWidget* parent);
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void FollowLink(const QUrl& link);
};

class SettingsForm : public QDialog {
  Q_OBJECT

 public:
  // Puts the records back into user units and builds the form from `s.list`. `folder` holds
  // code.cfg and the help pages; `port` and `log` may be null. `boxes` tells the user of a
  // numeric entry that does not hold a number.
  SettingsForm(config::Settings& s, std::filesystem::path folder, config::LinkPort* port,
               base::MessageLog* log, base::MessageBoxes& boxes, QWidget* parent);
  ~SettingsForm() override;

  const FormBindings& bindings() const { return bindings_; }
  const FormChannelCols& columns() const { return columns_; }
  // The control of the first shown entry with `number`, or null.
  QWidget* ControlOf(int32_t number) const;
  QWidget* formArea() const { return form_; }
  QScrollArea* scrollArea() const { return scroll_; }
  HelpPane* helpPane() const { return help_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Closing by any way empties the bindings and gives the records their working units.
  void done(int result) override;

 private:
  void BuildForm();
  void PlaceHeading(const config::ParameterEntry& e);
  void PlaceSingle(const config::ParameterEntry& e, std::size_t index);
  void PlaceColumnEntry(const config::ParameterEntry& e, std::size_t index);
  QWidget* MakeSingleControl(const config::ParameterEntry& e, FormBinding& binding);
  QWidget* MakeColumnControl(const config::ParameterEntry& e, FormBinding& binding);
  void Bind(FormBinding binding);
  void ShowHelp(int32_t number);
  void OnFocusChanged(QWidget* now);
  const FormBinding* FirstBadNumber() const;
  void Collect();
  void Save();
  void Finish();

  config::Settings& settings_;
  std::filesystem::path folder_;
  config::LinkPort* port_;
  base::MessageLog* log_;
  base::MessageBoxes& boxes_;
  FormBindings bindings_;
  FormChannelCols columns_;
  FormLayoutState layout_;
  bool finished_ = false;
  QMetaObject::Connection focusWatch_;
  QTreeWidget* tree_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* form_ = nullptr;
  HelpPane* help_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Items of a drop-down: `choices` split at "|", up to the first empty item.
std::vector<std::string> SplitChoices(const std::string& choices);

// Opens the settings form and returns when it is closed; true when "Сохранить" closed it.
bool ShowSettingsDialog(config::Settings& s, const std::filesystem::path& folder,
                        config::LinkPort* port, base::MessageLog* log, base::MessageBoxes& boxes,
                        QWidget* parent);

}  // namespace zelvo::app
