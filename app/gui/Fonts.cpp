/*
 * Builds a bold font of a given pixel height, then stretches it so that its digits come out at the
 * requested width.
 */
#include "app/gui/Fonts.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace zelvo::app {

namespace {

QFont BoldFont(const QString& family, int heightPixels) {
  QFont font(family);
  font.setPixelSize(heightPixels);
  font.setBold(true);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace

QFont MakeFieldFont(int heightPixels, int widthPixels) {
  QFont font = BoldFont(QStringLiteral("Courier New"), heightPixels);
  if (QFontInfo(font).family() != QStringLiteral("Courier New"))
    font = BoldFont(QStringLiteral("DejaVu Sans Mono"), heightPixels);
  const int measured = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
  // If "0" measures 10 pixels and 8 are wanted, the stretch is 80 percent; a zero measurement
  // would divide by zero.
  if (measured > 0 && measured != widthPixels)
    font.setStretch(qBound(50, 100 * widthPixels / measured, 200));
  return font;
}

}  // namespace zelvo::app
