// The button pictures decoded with libpng: colour, grey and palette files, and files that
// are missing or are no pictures at all.
#include <gtest/gtest.h>

#include <QImage>

#include "app/gui/Pictures.h"
#include "tests/support/TempDir.h"

namespace zelvo::testing {
namespace {

// Qt's own writer makes the test files, so the reader under test decodes another library's output.
std::filesystem::path Written(const TempDir& dir, const char* name, const QImage& image) {
  const auto path = dir / name;
  // EXPECT rather than ASSERT, because gtest's fatal checks can only stand in a function that
  // returns void, and this one returns the path.
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

TEST(Pictures, DecodesColourGreyAndPaletteFilesPixelForPixel) {
  TempDir dir;
  QImage colour(7, 5, QImage::Format_ARGB32);
  // Column 0 is fully transparent and the other columns are opaque, so one picture covers both
  // ends of alpha. The largest values, 30 * 6 = 180 and 40 * 4 = 160, still fit a colour byte.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) colour.setPixel(x, y, qRgba(30 * x, 40 * y, 200, x == 0 ? 0 : 255));
  QImage grey(4, 3, QImage::Format_Grayscale8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) grey.setPixel(x, y, qRgb(60 * x + y, 60 * x + y, 60 * x + y));
  // The step through RGB32 drops the alpha, so the palette picture is opaque throughout.
  QImage palette =
      colour.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);

  struct Row {
    const char* name;
    QImage image;
  };
  const Row rows[] = {{"colour.png", colour}, {"grey.png", grey}, {"palette.png", palette}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage read = app::LoadPngPicture(Written(dir, row.name, row.image));
    // This has to stop the row: the loops below run over the size of the picture read, so an empty
    // one would compare nothing and pass.
    ASSERT_EQ(read.size(), row.image.size());
    // The wanted pixels come from the image that was saved, not from the formulas above, so a
    // colour shifted by the palette conversion does not count against the reader.
    const QImage expected = row.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < read.height(); ++y)
      for (int x = 0; x < read.width(); ++x) {
        const QRgb want = expected.pixel(x, y), got = read.pixel(x, y);
        EXPECT_EQ(qAlpha(got), qAlpha(want)) << x << "," << y;
        // Under zero alpha no colour is visible, so there only the alpha has to agree.
        if (qAlpha(want) > 0) {
          EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
      }
  }
}

TEST(Pictures, MissingOrBrokenFilesGiveNoPicture) {
  TempDir dir;
  WriteFile(dir / "text.png", "this is no picture");
  QImage small(16, 16, QImage::Format_ARGB32);
  small.fill(Qt::red);
  const std::string whole = ReadFile(Written(dir, "whole.png", small));
  // Half of a real file still begins with the PNG signature, so unlike text.png it has to be
  // refused for what is missing further on.
  WriteFile(dir / "cut.png", whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(app::LoadPngPicture(dir / "absent.png").isNull());
  EXPECT_TRUE(app::LoadPngPicture(dir / "text.png").isNull());
  EXPECT_TRUE(app::LoadPngPicture(dir / "cut.png").isNull());
  EXPECT_FALSE(app::LoadPngPicture(dir / "whole.png").isNull());
}

TEST(Pictures, ShippedPicturesHaveTheSizesOfTheirButtons) {
  struct Row {
    const char* name;
    int width, height;
  };
  const Row rows[] = {{"stop.png", 71, 71},     {"stop_on.png", 71, 71}, {"start.png", 35, 35},
                      {"tyman_on.png", 35, 35}, {"from.png", 35, 35},    {"UPH.png", 25, 24},
                      {"UPL.png", 25, 15},      {"LL.png", 15, 25},      {"RDN.png", 24, 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A null QImage has the size 0 x 0, so a picture that is missing or cannot be decoded fails
    // here too.
    const QImage image = app::LoadPngPicture(ExamplesDir() / "machine" / row.name);
    EXPECT_EQ(image.size(), QSize(row.width, row.height));
  }
}

}  // namespace
}  // namespace zelvo::testing
