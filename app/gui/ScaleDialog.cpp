/*
 * Lets the user correct the plot's scale against a drawn 50 mm ruler. The dialog edits its own
 * copy of the two scales, work_, and the shared settings change only through Save. Redraw paints
 * the ruler from that copy into an image, which the canvas widget shows. Each recalculation reads
 * both measured lengths, replaces the copy and redraws, so the user can measure again and refine
 * the result before saving.
 */
#include "app/gui/ScaleDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <charconv>
#include <cmath>
#include <string>

#include "base/Numbers.h"
#include "config/SettingsFile.h"

namespace zelvo::app {

namespace {

constexpr int kCanvasSize = 300;
constexpr double kRulerMetres = 0.05;
// The same length as kRulerMetres, in millimetres; the two must change together, or an untouched
// field would alter the scale.
constexpr const char* kRulerLength = "50";
constexpr const char* kBadLength =
    "Измеренная длина линейки должна быть положительным числом миллиметров, например 49.5. "
    "Масштаб не изменён.";

int RoundPixel(double x) {
  return static_cast<int>(std::nearbyint(x));
}

QString ScaleText(float pixelsPerMetre) {
  return QString::fromStdString(base::FormatFixed(pixelsPerMetre, 3)) +
         QString::fromUtf8(" пикс. на метр");
}

// Shows the ruler image the dialog keeps.
class RulerCanvas : public QWidget {
 public:
  RulerCanvas(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
  }

 private:
  // Refers to the dialog's canvasImage_, so a repaint shows what was last drawn there; the image
  // must outlive every paint.
  const QImage& image_;
};

// The ticks at `mm` millimetres: `length` pixels long, across both bars.
void DrawTicks(QPainter& p, const ScaleWorkCopy& work, double mm, int length) {
  const double metres = mm / 1000;
  // The horizontal ruler has its zero at pixel 10, the vertical one at 55. At 4000 pixels per
  // metre the 50 mm tick falls at x = 0.05 * 4000 + 10 = 210.
  p.fillRect(RoundPixel(metres * work.x + 10), 10, 1, length, Qt::black);
  p.fillRect(10, RoundPixel(metres * work.y + 55), length, 1, Qt::black);
}

}  // namespace

void DrawRuler(QImage& canvas, const ScaleWorkCopy& work) {
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  const QColor bar(200, 155, 166);
  // The bars have a fixed length and are clipped at the edge of the dialog's smaller canvas; only
  // the ticks depend on the scale.
  p.fillRect(10, 10, 500, 50, bar);
  p.fillRect(10, 10, 50, 500, bar);
  // Five centimetres, with long ticks at both ends of each and a middle one at 5 mm. Ticks drawn
  // twice at one place do no harm, as they share the colour and the longer one stays visible.
  for (int c = 0; c <= 4; ++c) {
    DrawTicks(p, work, c * 10.0, 40);
    for (int m = 0; m <= 9; ++m) DrawTicks(p, work, c * 10.0 + m, m == 5 ? 30 : 20);
    DrawTicks(p, work, (c + 1) * 10.0, 40);
  }
}

// The ruler's pixel count divided by its real length. At 4000 pixels per metre it spans 200
// pixels; if they measure 40 mm, the scale becomes 200 / 0.04 = 5000. The length must not be zero.
float RescaleForMeasurement(float pixelsPerMetre, double measuredMm) {
  return static_cast<float>(pixelsPerMetre * kRulerMetres / (measuredMm / 1000));
}

bool ReadMeasuredLength(const QString& text, double& mm) {
  const std::string typed = text.trimmed().toStdString();
  if (typed.empty()) return false;
  double value = 0;
  const char* end = typed.data() + typed.size();
  // Fixed format takes no exponent and no leading plus, and the point must be ".": "49,5" stops at
  // the comma and is refused. The words "inf" and "nan" do parse, hence the isfinite check. On
  // failure `mm` keeps its value.
  const auto [stop, error] = std::from_chars(typed.data(), end, value, std::chars_format::fixed);
  if (error != std::errc{} || stop != end || !std::isfinite(value) || value <= 0) return false;
  mm = value;
  return true;
}

ScaleDialog::ScaleDialog(config::Settings& s, std::filesystem::path folder, config::LinkPort* port,
                         base::MessageLog* log, base::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      settings_(s),
      folder_(std::move(folder)),
      port_(port),
      log_(log),
      boxes_(boxes),
      work_{s.workspace.screenPixelsPerMetreX, s.workspace.screenPixelsPerMetreY},
      canvasImage_(kCanvasSize, kCanvasSize, QImage::Format_RGB32) {
  setWindowTitle(QString::fromUtf8("Масштаб экрана"));
  setFixedSize(500, 410);
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  canvas_ = new RulerCanvas(canvasImage_, this);
  canvas_->setGeometry(30, 20, kCanvasSize, kCanvasSize);
  measuredX_ = new QLineEdit(this);
  measuredX_->setGeometry(360, 40, 120, 20);
  measuredY_ = new QLineEdit(this);
  measuredY_->setGeometry(30, 360, 120, 20);
  cancel_ = new QPushButton(QString::fromUtf8("Отменить"), this);
  cancel_->setGeometry(260, 360, 90, 30);
  save_ = new QPushButton(QString::fromUtf8("Сохранить"), this);
  save_->setGeometry(370, 360, 90, 30);
  recalculate_ = new QPushButton(QString::fromUtf8("Пересчитать"), this);
  recalculate_->setGeometry(360, 80, 110, 30);
  auto* hint = new QLabel(
      QString::fromUtf8(
          "Для калибровки экрана нужно измерить изображенную линейку, ввести этот размер в "
          "соответствующее поле и нажать кнопку Пересчитать. Если размер линеки отличается от "
          "50мм повтроить операцию еще раз."),
      this);
  hint->setGeometry(360, 130, 110, 180);
  hint->setWordWrap(true);
  QFont hintFont = hint->font();
  hintFont.setPixelSize(10);  // the whole instruction in its box
  hint->setFont(hintFont);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scaleX_ = new QLabel(this);
  scaleX_->setGeometry(360, 10, 140, 20);
  scaleY_ = new QLabel(this);
  scaleY_->setGeometry(30, 330, 140, 20);
  // Otherwise Enter in a length field would press one of these buttons.
  for (QPushButton* button : {cancel_, save_, recalculate_}) button->setAutoDefault(false);

  connect(recalculate_, &QPushButton::clicked, this, [this] { Recalculate(); });
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  Redraw();
}

void ScaleDialog::Redraw() {
  DrawRuler(canvasImage_, work_);
  canvas_->update();
  // Back to the nominal length, so pressing the button again without a new measurement leaves the
  // scale as it is.
  measuredX_->setText(QString::fromLatin1(kRulerLength));
  measuredY_->setText(QString::fromLatin1(kRulerLength));
  scaleX_->setText(ScaleText(work_.x));
  scaleY_->setText(ScaleText(work_.y));
}

// A length that is not a positive number would make the scale infinite or negative; it is
// refused and the scale stays as it was, so the user can type it again.
void ScaleDialog::Recalculate() {
  double mx = 0;
  double my = 0;
  if (!ReadMeasuredLength(measuredX_->text(), mx) || !ReadMeasuredLength(measuredY_->text(), my)) {
    boxes_.Show("Zelvo", kBadLength, base::MessageIcon::Warning);
    return;
  }
  const ScaleWorkCopy next{RescaleForMeasurement(work_.x, mx), RescaleForMeasurement(work_.y, my)};
  // A tiny positive length passes the first check but can push the scale beyond a float. Both axes
  // are tested before work_ changes, so neither is updated alone.
  if (!std::isfinite(next.x) || !std::isfinite(next.y)) {
    boxes_.Show("Zelvo", kBadLength, base::MessageIcon::Warning);
    return;
  }
  work_ = next;
  Redraw();
}

void ScaleDialog::Save() {
  const ScaleWorkCopy work = work_;
  config::StoreSettings(
      settings_, (folder_ / "code.cfg").string(),
      [work](config::Settings& s) {
        s.workspace.screenPixelsPerMetreX = work.x;
        s.workspace.screenPixelsPerMetreY = work.y;
      },
      port_, log_);
  accept();
}

void ScaleDialog::Cancel() {
  work_ = {settings_.workspace.screenPixelsPerMetreX, settings_.workspace.screenPixelsPerMetreY};
  reject();
}

bool ShowScaleDialog(config::Settings& s, const std::filesystem::path& folder,
                     config::LinkPort* port, base::MessageLog* log, base::MessageBoxes& boxes,
                     QWidget* parent) {
  ScaleDialog dialog(s, folder, port, log, boxes, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace zelvo::app
