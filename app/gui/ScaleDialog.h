// The screen-scale dialog: draws a 50 mm ruler with the current pixels per metre, takes the
// length the user measured on the glass and corrects the scale, so that the plot shows the
// work at its true size. Only "Сохранить" stores the new scale.
#pragma once

#include <QDialog>
#include <QImage>
#include <filesystem>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/Settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::app {

// The scale being calibrated, pixels per metre.
struct ScaleWorkCopy {
  float x = 0;
  float y = 0;
};

// Draws both rulers into `canvas` (from its top left corner) at `work` pixels per metre.
void DrawRuler(QImage& canvas, const ScaleWorkCopy& work);

// The corrected scale for a ruler of 50 mm that measured `measuredMm` on the screen.
float RescaleForMeasurement(float pixelsPerMetre, double measuredMm);

// A measured length as the user typed it, in millimetres; false unless the whole text is
// one positive number.
bool ReadMeasuredLength(const QString& text, double& mm);

class ScaleDialog : public QDialog {
  Q_OBJECT

 public:
  // `folder` holds code.cfg; `port` and `log` may be null.
  ScaleDialog(config::Settings& s, std::filesystem::path folder, config::LinkPort* port,
              base::MessageLog* log, base::MessageBoxes& boxes, QWidget* parent);

  const ScaleWorkCopy& work() const { return work_; }
  const QImage& ruler() const { return canvasImage_; }
  QLineEdit* measuredX() const { return measuredX_; }
  QLineEdit* measuredY() const { return measuredY_; }
  QLabel* scaleTextX() const { return scaleX_; }
  QLabel* scaleTextY() const { return scaleY_; }
  QPushButton* recalculateButton() const { return recalculate_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void Redraw();
  void Recalculate();
  void Save();
  void Cancel();

  config::Settings& settings_;
  std::filesystem::path folder_;
  config::LinkPort* port_;
  base::MessageLog* log_;
  base::MessageBoxes& boxes_;
  ScaleWorkCopy work_;
  QImage canvasImage_;
  QWidget* canvas_ = nullptr;
  QLineEdit* measuredX_ = nullptr;
  QLineEdit* measuredY_ = nullptr;
  QLabel* scaleX_ = nullptr;
  QLabel* scaleY_ = nullptr;
  QPushButton* recalculate_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Opens the screen-scale dialog and returns when it is closed; true when the scale was stored.
bool ShowScaleDialog(config::Settings& s, const std::filesystem::path& folder,
                     config::LinkPort* port, base::MessageLog* log, base::MessageBoxes& boxes,
                     QWidget* parent);

}  // namespace zelvo::app
