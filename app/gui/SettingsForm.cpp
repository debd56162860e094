#include "app/gui/SettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/Cp1251.h"
#include "base/Numbers.h"
#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"

namespace zelvo::app {

namespace {

constexpr int32_t kRowStep = 30;
constexpr int32_t kFlagNumeric = 1;
constexpr int32_t kFlagHidden = 2;
constexpr int32_t kFlagChoice = 16;
constexpr const char* kCheckChoice = "Check";
constexpr const char* kChannelLabel = "Канал";

QString Shown(const std::string& cp1251) {
  return QString::fromStdString(base::Cp1251ToUtf8(cp1251));
}
std::string Stored(const QString& text) {
  return base::Utf8ToCp1251(text.toStdString());
}

QLabel* Caption(const QString& text, QWidget* parent, int x, int y, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(x, y, width, height);
  return label;
}

// A caption too long for its box is set a size smaller, and on two lines if that is not
// enough, rather than cut; its whole text is in the tooltip then. The colon stays with the
// last word.
QLabel* FittedCaption(const QString& label, QWidget* parent, int y, int width, int height) {
  const QString text = label + QChar(0x00A0) + ":";
  QLabel* caption = Caption(text, parent, 0, y, width, height);
  QFont font = caption->font();
  if (QFontMetrics(font).horizontalAdvance(text) <= width) return caption;
  font.setPixelSize(std::max(font.pixelSize() - 1, 9));
  caption->setFont(font);
  caption->setToolTip(text);
  if (QFontMetrics(font).horizontalAdvance(text) <= width) return caption;
  caption->setWordWrap(true);
  caption->setGeometry(0, y - 5, width, std::max(height, 30));
  return caption;
}

// The value or the text of an entry as its text field shows it.
// The shortest decimal text that reads back as the same 32-bit value: 0.01, not the
// 0.0099999998 that ten digits show. The file keeps its own text; this is only what is shown,
// and an entry whose text is not touched is not written.
std::string ShortestReal(float value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (ec != std::errc{}) return config::FormatParameterReal(value);
  return std::string(text, end);
}

QString FieldText(const config::ParameterEntry& e) {
  if (e.flags & kFlagNumeric) return QString::fromStdString(ShortestReal(e.value));
  return Shown(e.text);
}

// Read-only text fields are greyed, so that a switched-off channel reads as such at a glance.
void SetEditable(QWidget* control, bool editable) {
  if (auto* field = qobject_cast<QLineEdit*>(control)) {
    field->setReadOnly(!editable);
    QPalette look = field->parentWidget()->palette();
    if (!editable) {
      look.setColor(QPalette::Base, QColor(0xe4, 0xe4, 0xe4));
      look.setColor(QPalette::Text, QColor(0x60, 0x60, 0x60));
    }
    field->setPalette(look);
  } else {
    control->setEnabled(editable);
  }
}

int32_t StateOf(QWidget* control) {
  if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked() ? 1 : 0;
  if (auto* list = qobject_cast<QComboBox*>(control)) return list->currentIndex();
  return 0;
}

// A numeric entry takes a decimal number with "." as the point, as code.cfg writes it.
bool IsNumber(const QString& text) {
  std::string typed = text.trimmed().toStdString();
  if (!typed.empty() && typed[0] == '+') typed.erase(0, 1);
  double value = 0;
  const char* end = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), end, value, std::chars_format::fixed);
  return !typed.empty() && error == std::errc{} && stop == end && std::isfinite(value);
}

// Writes one control back into its entry; a control the user left as it was keeps the
// entry's bytes and value exactly as they were read.
void CollectInto(config::ParameterEntry& e, const FormBinding& b) {
  const bool numeric = (e.flags & kFlagNumeric) != 0;
  if (auto* field = qobject_cast<QLineEdit*>(b.control)) {
    if (field->text() == b.shownText) return;
    if (numeric)
      e.value = base::ParseLeadingFloat(field->text().trimmed().toStdString());
    else
      e.text = Stored(field->text());
    return;
  }
  const int32_t state = StateOf(b.control);
  if (state == b.shownState) return;
  if (auto* list = qobject_cast<QComboBox*>(b.control); list && !numeric) {
    e.text = Stored(list->currentText());
    return;
  }
  e.value = static_cast<float>(state);
}

}  // namespace

std::vector<std::string> SplitChoices(const std::string& choices) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= choices.size()) {
    const std::size_t bar = choices.find('|', start);
    const std::size_t end = bar == std::string::npos ? choices.size() : bar;
    if (end == start) break;  // an empty item ends the list
    items.push_back(choices.substr(start, end - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return items;
}

// ---- help pane

HelpPane::HelpPane(QWidget* parent) : QTextBrowser(parent) {
  setOpenExternalLinks(false);
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { FollowLink(link); });
}

QVariant HelpPane::loadResource(int type, const QUrl& name) {
  const QUrl url = name.isRelative() ? source().resolved(name) : name;
  if (!url.isLocalFile()) return {};
  return QTextBrowser::loadResource(type, url);
}

void HelpPane::FollowLink(const QUrl& link) {
  const QUrl url = link.isRelative() ? source().resolved(link) : link;
  if (url.isLocalFile()) setSource(url);
}

// ---- the form

SettingsForm::SettingsForm(config::Settings& s, std::filesystem::path folder,
                           config::LinkPort* port, base::MessageLog* log, base::MessageBoxes& boxes,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      settings_(s),
      folder_(std::move(folder)),
      port_(port),
      log_(log),
      boxes_(boxes) {
  setWindowTitle(QString());
  setFixedSize(1000, 500);
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  tree_ = new QTreeWidget(this);
  tree_->setGeometry(10, 10, 30, 480);
  tree_->setHeaderHidden(true);
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(70, 10, 570, 480);
  form_ = new QWidget;
  form_->resize(550, 680);
  scroll_->setWidget(form_);
  // One wheel notch moves about one row of the form.
  scroll_->verticalScrollBar()->setSingleStep(kRowStep / 3);
  help_ = new HelpPane(this);
  help_->setGeometry(650, 10, 340, 440);
  save_ = new QPushButton(QString::fromUtf8("Сохранить"), this);
  save_->setGeometry(760, 460, 100, 30);
  cancel_ = new QPushButton(QString::fromUtf8("Отменить"), this);
  cancel_->setGeometry(890, 460, 100, 30);
  save_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget*, QWidget* now) { OnFocusChanged(now); });

  config::TransferParameters(settings_, config::TransferDirection::ToRecords);
  BuildForm();
}

SettingsForm::~SettingsForm() {
  Finish();
}

QWidget* SettingsForm::ControlOf(int32_t number) const {
  for (const FormBinding& b : bindings_)
    if (b.number == number) return b.control;
  return nullptr;
}

void SettingsForm::BuildForm() {
  const std::vector<config::ParameterEntry>& entries = settings_.list.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const config::ParameterEntry& e = entries[i];
    if (e.flags & kFlagHidden) continue;
    PlaceHeading(e);
    if (!e.group.empty())
      PlaceSingle(e, i);
    else
      PlaceColumnEntry(e, i);
  }
  form_->resize(550, layout_.y + 100);
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    QCheckBox* box = columns_[k].box;
    if (!box) continue;
    if (box->isChecked())
      for (QWidget* control : columns_[k].controls) SetEditable(control, true);
    connect(box, &QCheckBox::toggled, this, [this, k](bool on) {
      if (k >= columns_.size()) return;  // the form has closed
      for (QWidget* control : columns_[k].controls) SetEditable(control, on);
    });
  }
}

// A section begins where the entry's group (or per-channel group) differs from the last one.
void SettingsForm::PlaceHeading(const config::ParameterEntry& e) {
  QString text;
  if (!e.group.empty()) {
    if (e.group == layout_.heading) return;
    layout_.heading = e.group;
    text = "-[ " + Shown(e.group) + " ]-";
  } else {
    if (e.multiGroup == layout_.heading) return;
    layout_.heading = e.multiGroup;
    text = QString::fromUtf8("-[ Мультгруппа ") + Shown(e.multiGroup) + " ]-";
  }
  QLabel* heading = Caption(text, form_, 0, layout_.y, 250, 20);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout_.y += kRowStep;
}

void SettingsForm::PlaceSingle(const config::ParameterEntry& e, std::size_t index) {
  FittedCaption(Shown(e.label), form_, layout_.y, 250, 20);
  FormBinding binding;
  binding.number = e.number;
  binding.entry = index;
  binding.caption = Shown(e.label);
  binding.control = MakeSingleControl(e, binding);
  binding.control->setGeometry(255, layout_.y - 2, 200, 20);
  Bind(std::move(binding));
  layout_.y += kRowStep;
  layout_.haveFirstLabel = false;
  layout_.column = 0;
}

QWidget* SettingsForm::MakeSingleControl(const config::ParameterEntry& e, FormBinding& binding) {
  if ((e.flags & kFlagChoice) && e.choices != kCheckChoice) {
    auto* list = new QComboBox(form_);
    for (const std::string& item : SplitChoices(e.choices)) list->addItem(Shown(item));
    const double selected = std::nearbyint(static_cast<double>(e.value));
    // A value that names no item selects nothing and is kept as it is.
    list->setCurrentIndex(selected >= 0 && selected < list->count() ? static_cast<int>(selected)
                                                                    : -1);
    binding.shownState = list->currentIndex();
    return list;
  }
  auto* field = new QLineEdit(FieldText(e), form_);
  field->setCursorPosition(0);
  binding.shownText = field->text();
  return field;
}

// A per-channel section: the entry whose label opened the section starts each new column.
void SettingsForm::PlaceColumnEntry(const config::ParameterEntry& e, std::size_t index) {
  if (!layout_.haveFirstLabel) {
    layout_.haveFirstLabel = true;
    layout_.firstLabel = e.label;
    layout_.firstRowY = layout_.y;
    layout_.column = -1;
  }
  if (e.label == layout_.firstLabel) {
    columns_.emplace_back();
    layout_.y = layout_.firstRowY;
    ++layout_.column;
  }
  if (layout_.column == 0) FittedCaption(Shown(e.label), form_, layout_.y, 150, 20);
  FormBinding binding;
  binding.number = e.number;
  binding.entry = index;
  binding.caption =
      Shown(e.label) + QString::fromUtf8(", канал ") + QString::number(layout_.column + 1);
  binding.control = MakeColumnControl(e, binding);
  binding.control->setGeometry(155 + 41 * layout_.column, layout_.y - 2, 40, 20);
  Bind(std::move(binding));
  layout_.y += kRowStep;
}

// Column controls start read-only; the column's "Канал" box switches them once all are placed.
QWidget* SettingsForm::MakeColumnControl(const config::ParameterEntry& e, FormBinding& binding) {
  FormChannelCol& column = columns_.back();
  if (e.choices == kCheckChoice) {
    const bool channelRow = Shown(e.label) == QString::fromUtf8(kChannelLabel);
    auto* box = new QCheckBox(channelRow ? QString::number(layout_.column + 1) : QString(), form_);
    box->setChecked(e.value == 1.0f);
    binding.shownState = box->isChecked() ? 1 : 0;
    if (channelRow) {
      column.box = box;
      column.number = e.number;
    } else {
      SetEditable(box, false);
      column.controls.push_back(box);
    }
    return box;
  }
  auto* field = new QLineEdit(FieldText(e), form_);
  // Five digits and a sign fit the narrow column.
  QFont narrow = field->font();
  narrow.setPixelSize(10);
  field->setFont(narrow);
  field->setTextMargins(0, 0, 0, 0);
  field->setCursorPosition(0);
  binding.shownText = field->text();
  SetEditable(field, false);
  column.controls.push_back(field);
  return field;
}

void SettingsForm::Bind(FormBinding binding) {
  bindings_.push_back(std::move(binding));
}

void SettingsForm::OnFocusChanged(QWidget* now) {
  if (!now || finished_) return;
  for (const FormBinding& b : bindings_)
    if (b.control == now) {
      ShowHelp(b.number);
      return;
    }
}

// The entry's help page, when the machine's folder has it and it is not empty.
void SettingsForm::ShowHelp(int32_t number) {
  config::ParameterList& list = settings_.list;
  if (!config::FindParameterEntry(list, number)) return;
  const std::string& name = list.entries[list.current].helpFile;
  if (name.empty()) return;
  const std::filesystem::path page = folder_ / base::Cp1251ToUtf8(name);
  std::error_code error;
  if (!std::filesystem::is_regular_file(page, error)) return;
  const auto size = std::filesystem::file_size(page, error);
  if (error || size == 0) return;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
  if (help_->source() != url) help_->setSource(url);
}

// The first changed numeric field that holds no number: saving it would store 0.
const FormBinding* SettingsForm::FirstBadNumber() const {
  for (const FormBinding& b : bindings_) {
    auto* field = qobject_cast<QLineEdit*>(b.control);
    if (!field || field->text() == b.shownText || b.entry >= settings_.list.entries.size())
      continue;
    if ((settings_.list.entries[b.entry].flags & kFlagNumeric) && !IsNumber(field->text()))
      return &b;
  }
  return nullptr;
}

void SettingsForm::Collect() {
  std::vector<config::ParameterEntry>& entries = settings_.list.entries;
  for (const FormBinding& b : bindings_)
    if (b.entry < entries.size()) CollectInto(entries[b.entry], b);
}

void SettingsForm::Save() {
  if (const FormBinding* bad = FirstBadNumber()) {
    auto* field = qobject_cast<QLineEdit*>(bad->control);
    const std::string text = "Значение «" + bad->caption.toStdString() +
                             "» должно быть числом, например 12.5, а введено «" +
                             field->text().toStdString() + "». Настройки не сохранены.";
    boxes_.Show("Zelvo", text, base::MessageIcon::Warning);
    scroll_->ensureWidgetVisible(field);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return;
  }
  Collect();
  config::SaveSettingsFile(settings_.list, (folder_ / "code.cfg").string(), log_);
  config::TransferParameters(settings_, config::TransferDirection::ToRecords);
  accept();
}

void SettingsForm::done(int result) {
  Finish();
  QDialog::done(result);
}

// The records went to user units when the form opened; they get their working units back
// exactly once, however the form ends.
void SettingsForm::Finish() {
  if (finished_) return;
  finished_ = true;
  // The controls lose their focus as the form is taken down; nothing may report it.
  disconnect(focusWatch_);
  bindings_.clear();
  columns_.clear();
  if (!config::ApplySettings(settings_, port_))
    boxes_.Show("Zelvo", config::RefusalMessage(settings_.refusals), base::MessageIcon::Warning);
}

bool ShowSettingsDialog(config::Settings& s, const std::filesystem::path& folder,
                        config::LinkPort* port, base::MessageLog* log, base::MessageBoxes& boxes,
                        QWidget* parent) {
  SettingsForm form(s, folder, port, log, boxes, parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace zelvo::app
