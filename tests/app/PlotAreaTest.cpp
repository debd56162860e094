// The plot in the window: the scroll area holds the whole plot and no more, only the part it
// shows is drawn, and every part shows the very pixels of a plain drawing of the whole path.
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/gui/ProgramListModel.h"
#include "tests/app/WindowFixture.h"
#include "views/Plot.h"

namespace zelvo::testing {
namespace {

class PlotAreaTest : public WindowTest {
 protected:
  void Open(const std::filesystem::path& program) {
    answer = program.string();
    for (QAction* menu : window().menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (item->text() == QString::fromUtf8("Открыть")) item->trigger();
    ASSERT_TRUE(PumpUntil(
        [&] { return !host().programLines.empty() && window().programModel().rowCount() > 0; }));
    Pump(50);
  }

  QSize PlotSize() {
    std::lock_guard<std::mutex> hold(window().plot().lock);
    return window().plot().plotSize;
  }
  QRect DrawnPart() {
    std::lock_guard<std::mutex> hold(window().plot().lock);
    return QRect(window().plot().imageOrigin, window().plot().image.size());
  }
  QSize Inner() { return controls().plotArea->widget()->size(); }
  QSize Viewport() { return controls().plotArea->viewport()->size(); }
};

// The plain drawing: field, box and base as a redraw of an empty program draws them, then one
// line per motion point, none left out, in the colour the options ask for.
QImage PlainDrawing(const config::Settings& settings, const gcode::LineList& lines, int32_t mode,
                    const views::PlotOptions& options, QRect visible, QPoint& origin) {
  views::Plot plot;
  plot.visible = visible;
  base::ShellState shell;
  const gcode::LineList none;
  views::DrawPlot(plot, mode, settings, none, options, shell);
  origin = plot.imageOrigin;
  const views::PlotTransform t = plot.transform;
  QImage image = plot.image;
  QPainter painter(&image);
  painter.translate(-origin);
  const auto pixel = [&](float x, float y) {
    const QPointF p = views::PlotPixel(t, std::nearbyint(x), std::nearbyint(y));
    return QPoint(int(std::nearbyint(p.x())), int(std::nearbyint(p.y())));
  };
  QPoint previous = pixel(config::LoadWorkZero(settings.channels[t.axisX]),
                          config::LoadWorkZero(settings.channels[t.axisY]));
  for (const gcode::ProgramLine& line : lines) {
    if (line.state < gcode::kLineMotion) continue;
    float x = line.target[t.axisX], y = line.target[t.axisY];
    if ((line.flags & 1) == 0) {
      x += config::LoadWorkZero(settings.channels[t.axisX]);
      y += config::LoadWorkZero(settings.channels[t.axisY]);
    }
    const float z = line.target[t.axisZ];
    uint32_t colour = views::Rgb(255, 255, 255);
    if (options.colour == views::PathColour::Grey) {
      const int g = int(std::nearbyint((t.offsetZ + std::nearbyint(z)) * t.depthScale + 150));
      colour = views::Rgb(g, g, g);
    } else if (options.colour == views::PathColour::Depth) {
      colour = views::DepthColour(int32_t(std::nearbyint((t.offsetZ + z) * t.depthScale)));
    }
    painter.setPen(
        QColor(int(views::RedOf(colour)), int(views::GreenOf(colour)), int(views::BlueOf(colour))));
    const QPoint point = pixel(x, y);
    painter.drawLine(previous, point);
    previous = point;
    if (line.state == gcode::kLineLast) break;
  }
  return image;
}

TEST_F(PlotAreaTest, OnePixelPerStepDrawsOnlyWhatTheAreaShowsAndEveryPartCanBeReached) {
  ASSERT_TRUE(Start());
  Open(ExamplesDir() / "programs" / "relief.nc");
  Click(controls().view.oneStepPerPixel);
  ASSERT_TRUE(PumpUntil([&] { return PlotSize().width() > 3000; }));
  const QSize whole = PlotSize();
  const QSize view = Viewport();
  EXPECT_EQ(Inner(), whole + QSize(5, 5)) << "the scroll area is as large as the plot";
  const QRect part = DrawnPart();
  EXPECT_LE(part.width(), 2 * view.width() + 1) << "the image is bounded by the screen";
  EXPECT_LE(part.height(), 2 * view.height() + 1);

  // Scrolled to the far corner: that part is drawn now, and it is the plain drawing's.
  QScrollBar* h = controls().plotArea->horizontalScrollBar();
  QScrollBar* v = controls().plotArea->verticalScrollBar();
  h->setValue(h->maximum());
  v->setValue(v->maximum());
  // The part is drawn anew on the window's own time, which a loaded machine stretches.
  PumpUntil([&] {
    const QRect shown = window().VisiblePlot();
    return shown.right() == whole.width() - 1 && shown.bottom() == whole.height() - 1 &&
           DrawnPart().contains(shown);
  });
  const QRect visible = window().VisiblePlot();
  EXPECT_EQ(visible.right(), whole.width() - 1);
  EXPECT_EQ(visible.bottom(), whole.height() - 1);
  EXPECT_TRUE(DrawnPart().contains(visible));
  QPoint origin;
  const QImage plain = PlainDrawing(host().settings, host().programLines, 1, window().PlotOptions(),
                                    visible, origin);
  EXPECT_EQ(origin, DrawnPart().topLeft());
  std::lock_guard<std::mutex> hold(window().plot().lock);
  EXPECT_TRUE(window().plot().image == plain);
}

TEST_F(PlotAreaTest, FittedPlotSizesTheScrollArea) {
  ASSERT_TRUE(Start());
  Open(ExamplesDir() / "programs" / "contour.nc");
  for (QPushButton* button :
       {controls().view.fitView, controls().view.fitWidth, controls().view.fitHeight}) {
    SCOPED_TRACE(button->text().toStdString());
    Click(button);
    ASSERT_TRUE(PumpUntil([&] { return Inner() == PlotSize() + QSize(5, 5); }))
        << Inner().width() << " x " << Inner().height();
    EXPECT_LT(PlotSize().width(), 3000);
  }
  Click(controls().view.fitView);
  ASSERT_TRUE(PumpUntil([&] { return Inner() == PlotSize() + QSize(5, 5); }));
  EXPECT_LE(Inner().width(), Viewport().width() + 5) << "the fitted plot needs no scrolling";
  EXPECT_LE(Inner().height(), Viewport().height() + 5);
}

// A dense relief raster: points 0.2 mm apart, rows 0.2 mm apart, Z on a wavy surface. Fitted
// into the area most of its lines join neighbouring pixels or stay on one.
std::string DenseRelief(int rows, int columns) {
  std::string text = "%\r\nG0 Z5\r\nG0 X0 Y0\r\nG1 Z-1 F600\r\n";
  char line[96];
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < columns; ++k) {
      const int c = r % 2 ? columns - 1 - k : k;
      const double x = c * 0.2, y = r * 0.2;
      const double z =
          -3 + 1.5 * std::sin(x / 7.0) * std::cos(y / 11.0) + 0.4 * std::sin((x + y) / 2.3);
      std::snprintf(line, sizeof line, "X%.3f Y%.3f Z%.3f\r\n", x, y, z);
      text += line;
    }
  return text;
}

// Thinning the path and drawing parts leave every pixel as the plain drawing has it: the demo
// programs and a dense relief in each mode and colour, the whole plot and a part of it.
TEST_F(PlotAreaTest, EveryPixelIsThePlainDrawingsOnTheDemoPrograms) {
  ASSERT_TRUE(Start());
  WriteFile(dir / "dense.nc", DenseRelief(40, 500));
  for (const std::filesystem::path& program :
       {ExamplesDir() / "programs" / "relief.nc", ExamplesDir() / "programs" / "contour.nc",
        ExamplesDir() / "programs" / "drill.nc", dir.path() / "dense.nc"}) {
    const std::string name = program.filename().string();
    Open(program);
    for (int32_t mode : {1, 2, 3, 4}) {
      for (views::PathColour colour :
           {views::PathColour::White, views::PathColour::Grey, views::PathColour::Depth}) {
        views::PlotOptions options = window().PlotOptions();
        options.colour = colour;
        for (bool part : {false, true}) {
          if (mode == 1 && !part) continue;  // the whole plot is too large to draw at once
          SCOPED_TRACE(name + " mode " + std::to_string(mode) + " colour " +
                       std::to_string(int(colour)) + (part ? " part" : " whole"));
          views::Plot plot;
          base::ShellState shell;
          const QRect visible = part ? QRect(700, 450, 300, 200) : QRect();
          plot.visible = visible;
          views::DrawPlot(plot, mode, host().settings, host().programLines, options, shell);
          QPoint origin;
          const QImage plain =
              PlainDrawing(host().settings, host().programLines, mode, options, visible, origin);
          ASSERT_FALSE(plot.image.isNull());
          EXPECT_EQ(plot.imageOrigin, origin);
          EXPECT_TRUE(plot.image == plain);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zelvo::testing
