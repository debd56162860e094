// Text on an image needs the platform's fonts, which Qt hands out only once a
// QGuiApplication exists; each views test makes one (offscreen) before its first drawing.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <cstdint>

namespace zelvo::testing {

inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "views-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app =
      QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
}

// The pixel's colour as 0xRRGGBB.
inline uint32_t PixelAt(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

}  // namespace zelvo::testing
