#include "app/gui/Pictures.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace zelvo::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A broken picture is not reported: the button simply shows none.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

// Decodes an open PNG file into RGBA rows; false on any libpng error.
bool DecodeRgba(std::FILE* file, std::vector<unsigned char>& pixels, uint32_t& width,
                uint32_t& height) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng reports errors by longjmp; nothing with a destructor may live between here and
  // the reads below, which is why the pixel buffer belongs to the caller.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_expand(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
      png_get_rowbytes(png, info) != width * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y)
    rows[y] = pixels.data() + static_cast<std::size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

QImage LoadPngPicture(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
  if (!in) return {};
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, in.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return {};
  std::rewind(in.get());
  std::vector<unsigned char> pixels;
  uint32_t width = 0, height = 0;
  if (!DecodeRgba(in.get(), pixels, width, height)) return {};
  QImage rgba(pixels.data(), static_cast<int>(width), static_cast<int>(height),
              static_cast<qsizetype>(width) * 4, QImage::Format_RGBA8888);
  return rgba.convertToFormat(QImage::Format_ARGB32);  // a deep copy: pixels die here
}

}  // namespace zelvo::app
