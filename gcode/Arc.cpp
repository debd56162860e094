#include "gcode/Arc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo::gcode {
namespace {

constexpr double kTurn = 2 * std::numbers::pi;

double Angle(double first, double second, double centreFirst, double centreSecond) {
  return std::atan2(second - centreSecond, first - centreFirst);
}

// The angle from `start` to `end` in the arc's direction, in (0, 2π].
double Sweep(double start, double end, bool clockwise) {
  double sweep = clockwise ? start - end : end - start;
  while (sweep <= 0) sweep += kTurn;
  while (sweep > kTurn) sweep -= kTurn;
  return clockwise ? -sweep : sweep;
}

bool EndsMeet(const Arc& arc) {
  return std::hypot(arc.to[arc.first] - arc.from[arc.first],
                    arc.to[arc.second] - arc.from[arc.second]) <= kFullCircleGap;
}

}  // namespace

ArcFault ArcAboutCentre(Arc& arc, double centreFirst, double centreSecond, bool clockwise) {
  const double sf = arc.from[arc.first], ss = arc.from[arc.second];
  const double ef = arc.to[arc.first], es = arc.to[arc.second];
  arc.centreFirst = centreFirst;
  arc.centreSecond = centreSecond;
  arc.startRadius = std::hypot(sf - centreFirst, ss - centreSecond);
  arc.endRadius = std::hypot(ef - centreFirst, es - centreSecond);
  if (!(arc.startRadius > 0) || !(arc.endRadius > 0)) return ArcFault::ZeroRadius;
  const double difference = std::fabs(arc.endRadius - arc.startRadius);
  if (difference > kRadiusTolerance && difference > kRadiusShare * arc.startRadius)
    return ArcFault::RadiusMismatch;
  arc.startAngle = Angle(sf, ss, centreFirst, centreSecond);
  if (EndsMeet(arc)) {
    arc.sweep = clockwise ? -kTurn : kTurn;
  } else {
    arc.sweep = Sweep(arc.startAngle, Angle(ef, es, centreFirst, centreSecond), clockwise);
  }
  return ArcFault::None;
}

ArcFault ArcOfRadius(Arc& arc, double radius, bool clockwise) {
  const double df = arc.to[arc.first] - arc.from[arc.first];
  const double ds = arc.to[arc.second] - arc.from[arc.second];
  const double chord = std::hypot(df, ds);
  if (EndsMeet(arc)) return ArcFault::FullCircleByRadius;
  const double half = chord / 2;
  const double r = std::fabs(radius);
  if (r < half - kRadiusTolerance) return ArcFault::RadiusTooShort;
  const double rise = r > half ? std::sqrt(r * r - half * half) : 0.0;
  // Walking from start to end, the centre of the short arc lies on the right when the arc
  // turns clockwise and on the left when it turns counter-clockwise; the long arc swaps sides.
  const bool left = clockwise == (radius < 0);
  const double side = left ? 1.0 : -1.0;
  const double nf = -ds / chord * side, ns = df / chord * side;
  const double midFirst = arc.from[arc.first] + df / 2, midSecond = arc.from[arc.second] + ds / 2;
  // A radius a rounding error short puts the centre on the chord: a half circle.
  return ArcAboutCentre(arc, midFirst + rise * nf, midSecond + rise * ns, clockwise);
}

double ChordCount(const Arc& arc, double deviation, double shortest) {
  const double largest = std::max(arc.startRadius, arc.endRadius);
  const double sweep = std::fabs(arc.sweep);
  // A chord spanning the angle a strays r·(1 − cos(a/2)) from the arc at its middle.
  const double widest = 2 * std::acos(std::clamp(1 - deviation / largest, -1.0, 1.0));
  double count = std::ceil(sweep / widest);
  if (shortest > 0) {
    // A chord spanning a is 2·r·sin(a/2) long; fewer, longer chords are enough below a step.
    const double smallest = std::min(arc.startRadius, arc.endRadius);
    const double narrowest = 2 * std::asin(std::min(1.0, shortest / (2 * smallest)));
    count = std::min(count, std::floor(sweep / narrowest));
  }
  return std::isfinite(count) ? std::max(count, 1.0) : count;
}

std::array<double, 8> ChordEnd(const Arc& arc, uint32_t k, uint32_t n) {
  if (k >= n) return arc.to;
  const double t = static_cast<double>(k) / n;
  std::array<double, 8> point;
  for (int i = 0; i < 8; ++i) point[i] = arc.from[i] + (arc.to[i] - arc.from[i]) * t;
  const double angle = arc.startAngle + arc.sweep * t;
  const double radius = arc.startRadius + (arc.endRadius - arc.startRadius) * t;
  point[arc.first] = arc.centreFirst + radius * std::cos(angle);
  point[arc.second] = arc.centreSecond + radius * std::sin(angle);
  return point;
}

}  // namespace zelvo::gcode
