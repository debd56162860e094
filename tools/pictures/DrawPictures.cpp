// Draws the button pictures of the main window into a machine folder, or the program's icon:
//   zelvo_pictures DIR
//   zelvo_pictures --icon FILE SIZE
// The jog arrows (H = fast, L = slow) and the run and machine buttons, with the "_on" look of
// the toggle buttons. Each picture has the size of its button. The icon is a button plate of
// the same kind with a milled meander and the tool on it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Draw = std::function<void(QPainter&, QSizeF)>;

// Paints on a transparent image, so whatever draw leaves untouched stays see-through. The size
// goes to draw as well, because the drawings place their shapes as fractions of the box.
bool Save(const std::string& dir, const char* name, int w, int h, const Draw& draw) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter, QSizeF(w, h));
  // Painting must be finished before the image is saved, so that no painter is still active on it.
  painter.end();
  const std::string path = dir + "/" + name;
  if (image.save(QString::fromStdString(path), "PNG")) return true;
  std::fprintf(stderr, "zelvo_pictures: cannot write %s\n", path.c_str());
  return false;
}

// An arrow pointing along `angle` degrees (0 = right, 90 = up), filling most of the box.
// A fast arrow has a long shaft and a double head; a slow one is a single small head.
Draw Arrow(double angle, bool fast) {
  return [angle, fast](QPainter& p, QSizeF size) {
    // Measured by the shorter side, so the arrow fits its box whichever way it points.
    const double s = std::min(size.width(), size.height());
    p.translate(size.width() / 2, size.height() / 2);
    // Qt's y axis points down and positive angles turn clockwise, hence the minus: for 90 the tip
    // (r, 0) lands at (0, -r), which is up.
    p.rotate(-angle);
    const QColor fill = fast ? QColor(20, 70, 170) : QColor(70, 130, 210);
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    if (fast) {
      // Two triangles end to end, from -r to r. In a 25 x 24 box s is 24, r is 10.08 and the arrow
      // is about 20 pixels long.
      const double r = s * 0.42;
      QPolygonF head1({{r, 0}, {0, -r * 0.85}, {0, r * 0.85}});
      QPolygonF head2({{0, 0}, {-r, -r * 0.85}, {-r, r * 0.85}});
      p.drawPolygon(head1);
      p.drawPolygon(head2);
    } else {
      const double r = s * 0.38;
      p.drawPolygon(QPolygonF({{r, 0}, {-r * 0.7, -r}, {-r * 0.7, r}}));
    }
  };
}

// The centre lies up and to the left, which makes the surface look lit from there. The coordinates
// are those of the whole picture, so fill with it before translating or rotating the painter.
QRadialGradient Ball(QSizeF size, QColor colour) {
  QRadialGradient g(size.width() * 0.35, size.height() * 0.3, size.width() * 0.8);
  g.setColorAt(0, colour.lighter(160));
  g.setColorAt(1, colour.darker(130));
  return g;
}

// A round plate in `colour` with a symbol drawn over it.
Draw Plate(QColor colour, const Draw& symbol) {
  // The symbol is captured by copy: callers pass temporaries that are gone by the time Save runs
  // this closure.
  return [colour, symbol](QPainter& p, QSizeF size) {
    // The inset leaves room for the outline, half of whose 1.2 pixel width falls outside the
    // ellipse.
    const QRectF r(1.5, 1.5, size.width() - 3, size.height() - 3);
    p.setPen(QPen(colour.darker(170), 1.2));
    p.setBrush(Ball(size, colour));
    p.drawEllipse(r);
    symbol(p, size);
  };
}

Draw StopSign(bool on) {
  return [on](QPainter& p, QSizeF size) {
    const double c = size.width() / 2, r = size.width() / 2 - 2;
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
      // Starting at 22.5 degrees gives flat sides at top and bottom instead of corners: the
      // corners at 67.5 and 112.5 degrees have the same sine and so the same height.
      const double a = (22.5 + 45.0 * i) * M_PI / 180;
      octagon << QPointF(c + r * std::cos(a), c + r * std::sin(a));
    }
    const QColor red = on ? QColor(230, 20, 20) : QColor(150, 60, 60);
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(Ball(size, red));
    p.drawPolygon(octagon);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Cut to whole pixels: a width of 71 gives 17.75, so 17. Qt needs a pixel size above zero, so
    // the picture must be at least 4 wide.
    font.setPixelSize(static_cast<int>(size.width() * 0.25));
    p.setFont(font);
    p.setPen(on ? Qt::white : QColor(235, 215, 215));
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, QString::fromUtf8("СТОП"));
  };
}

Draw PlayTriangle(QColor colour) {
  return [colour](QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The corners' x values average (0.38 + 0.74 + 0.38) / 3 = 0.5, so the triangle's centre of
    // mass sits on the middle of the plate.
    p.drawPolygon(QPolygonF({{w * 0.38, h * 0.27}, {w * 0.74, h * 0.5}, {w * 0.38, h * 0.73}}));
  };
}

Draw PauseBars(QColor colour) {
  return [colour](QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The bars span 0.33 to 0.45 and 0.55 to 0.67 of the width, mirrored about the middle; change
    // both together.
    p.drawRect(QRectF(w * 0.33, h * 0.28, w * 0.12, h * 0.44));
    p.drawRect(QRectF(w * 0.55, h * 0.28, w * 0.12, h * 0.44));
  };
}

Draw FromLine() {
  return [](QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(w * 0.28, h * 0.27, w * 0.09, h * 0.46));
    // Starts at 0.44, a gap of 0.07 after the bar that ends at 0.37, and shares the bar's top and
    // bottom.
    p.drawPolygon(QPolygonF({{w * 0.44, h * 0.27}, {w * 0.76, h * 0.5}, {w * 0.44, h * 0.73}}));
  };
}

// Three blades around a hub: the spindle.
Draw Blades(QColor colour) {
  return [colour](QPainter& p, QSizeF size) {
    // The width serves for both directions, so the picture has to be square.
    const double c = size.width() / 2, r = size.width() * 0.3;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int i = 0; i < 3; ++i) {
      // Each blade starts from the untouched coordinates; without save and restore the shifts and
      // turns would add up from blade to blade.
      p.save();
      p.translate(c, c);
      p.rotate(120.0 * i);
      QPainterPath blade;
      blade.moveTo(0, 0);
      blade.cubicTo(r * 0.2, -r * 0.9, r * 0.9, -r * 0.6, r, -r * 0.1);
      blade.closeSubpath();
      p.drawPath(blade);
      p.restore();
    }
    p.setBrush(colour.darker(150));
    // Painted last to cover the roots of the blades. The painter is back in picture coordinates
    // here, so the centre is (c, c) again.
    p.drawEllipse(QPointF(c, c), size.width() * 0.07, size.width() * 0.07);
  };
}

// A drop: the coolant.
Draw Drop(QColor colour) {
  return [colour](QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    QPainterPath drop;
    drop.moveTo(w * 0.5, h * 0.2);
    drop.cubicTo(w * 0.62, h * 0.4, w * 0.72, h * 0.5, w * 0.72, h * 0.6);
    // The arc begins at the right end of its box, (0.72, 0.6), just where the curve before it
    // stopped. The negative sweep runs clockwise through the bottom to (0.28, 0.6), where the last
    // curve takes over.
    drop.arcTo(QRectF(w * 0.28, h * 0.38, w * 0.44, h * 0.44), 0, -180);
    drop.cubicTo(w * 0.28, h * 0.5, w * 0.38, h * 0.4, w * 0.5, h * 0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(drop);
  };
}

// Small dots in a cloud: the mist.
Draw Mist(QColor colour) {
  return [colour](QPainter& p, QSizeF size) {
    const double w = size.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double dots[][2] = {{0.35, 0.35}, {0.55, 0.3},  {0.68, 0.45}, {0.45, 0.5},
                              {0.3, 0.6},   {0.55, 0.62}, {0.7, 0.68},  {0.42, 0.72}};
    // Both coordinates are fractions of the width, so this too expects a square picture.
    for (const auto& d : dots) p.drawEllipse(QPointF(w * d[0], w * d[1]), w * 0.06, w * 0.06);
  };
}

// A meander as a program mills it, and the tool at its end.
Draw Meander() {
  return [](QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    QPolygonF path;
    for (int row = 0; row < 5; ++row) {
      // Rows run from 0.27 to 0.27 + 4 * 0.115 = 0.73 of the height, centred on the plate.
      const double y = h * (0.27 + 0.115 * row);
      const bool right = row % 2 == 0;
      // Every other row runs backwards, so each row ends straight above the start of the next and
      // the polyline joins them with a short vertical piece. The fifth row runs to the right and
      // ends at (0.73, 0.73), where the tool is drawn.
      path << QPointF(w * (right ? 0.27 : 0.73), y) << QPointF(w * (right ? 0.73 : 0.27), y);
    }
    p.setPen(QPen(Qt::white, w * 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(path);
    p.setPen(QPen(QColor(120, 40, 0), w * 0.015));
    p.setBrush(QColor(250, 160, 30));
    p.drawEllipse(path.back(), w * 0.075, w * 0.075);
  };
}

// The program's icon, a square of `size` pixels.
int DrawIcon(const std::filesystem::path& file, int size) {
  // Text that is not a number arrives here as 0 from atoi and is refused as well, with the same
  // exit code as a usage error.
  if (size < 16) return 2;
  const bool saved = Save(file.parent_path().string(), file.filename().string().c_str(), size, size,
                          Plate(QColor(30, 110, 220), Meander()));
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--icon") {
    QGuiApplication app(argc, argv);
    return DrawIcon(argv[2], std::atoi(argv[3]));
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelvo_pictures DIR | zelvo_pictures --icon FILE SIZE\n");
    return 2;
  }
  // Fonts need the application object, so it has to exist before StopSign draws its text.
  QGuiApplication app(argc, argv);
  const std::string dir = argv[1];
  const QColor grey(120, 120, 120), off(235, 235, 235);
  struct Picture {
    const char* name;
    int w, h;
    Draw draw;
  };
  // Nothing is painted while this table is built; each entry holds a closure that Save runs later.
  const Picture pictures[] = {
      {"UPH.png", 25, 24, Arrow(90, true)},
      {"UPL.png", 25, 15, Arrow(90, false)},
      {"DNH.png", 25, 24, Arrow(-90, true)},
      {"DNL.png", 25, 15, Arrow(-90, false)},
      {"LH.png", 24, 25, Arrow(180, true)},
      {"LL.png", 15, 25, Arrow(180, false)},
      {"RH.png", 24, 25, Arrow(0, true)},
      {"RL.png", 15, 25, Arrow(0, false)},
      {"LUP.png", 24, 25, Arrow(135, true)},
      {"RUP.png", 24, 25, Arrow(45, true)},
      {"LDN.png", 24, 25, Arrow(-135, true)},
      {"RDN.png", 24, 25, Arrow(-45, true)},
      {"stop.png", 71, 71, StopSign(false)},
      {"stop_on.png", 71, 71, StopSign(true)},
      {"start.png", 35, 35, Plate(grey, PlayTriangle(off))},
      {"start_on.png", 35, 35, Plate(QColor(30, 170, 60), PlayTriangle(Qt::white))},
      {"pause.png", 35, 35, Plate(grey, PauseBars(off))},
      {"pause_on.png", 35, 35, Plate(QColor(230, 160, 20), PauseBars(Qt::white))},
      {"from.png", 35, 35, Plate(QColor(60, 110, 170), FromLine())},
      {"spindel.png", 35, 35, Plate(grey, Blades(off))},
      {"spindel_on.png", 35, 35, Plate(QColor(200, 60, 40), Blades(Qt::white))},
      {"sog.png", 35, 35, Plate(grey, Drop(off))},
      {"sog_on.png", 35, 35, Plate(QColor(30, 110, 220), Drop(Qt::white))},
      {"tyman.png", 35, 35, Plate(grey, Mist(off))},
      {"tyman_on.png", 35, 35, Plate(QColor(40, 170, 190), Mist(Qt::white))},
  };
  int failed = 0;
  // A failed picture does not stop the others; the count only decides the exit code.
  for (const Picture& p : pictures) failed += Save(dir, p.name, p.w, p.h, p.draw) ? 0 : 1;
  return failed == 0 ? 0 : 1;
}
