// The geometry of a circular arc of a program line: where its centre lies, how far round it
// goes, and the straight chords the machine follows instead. Lengths are in millimetres, a
// rotary axis in degrees; angles are radians, increasing counter-clockwise as seen from the
// positive end of the plane's normal axis, with the plane's axes taken in their order.
#pragma once

#include <array>
#include <cstdint>

namespace zelvo::gcode {

// An arc from `from` to `to` in the plane of channels `first` and `second`. Every other axis
// goes linearly from its `from` to its `to` meanwhile (the normal axis makes a helix). CAM
// output rounds the end point, so the radius may change slightly along the arc.
struct Arc {
  int first = 0;   // channel of the plane's first axis
  int second = 1;  // channel of its second axis
  std::array<double, 8> from{};
  std::array<double, 8> to{};
  double centreFirst = 0;
  double centreSecond = 0;
  double startRadius = 0;
  double endRadius = 0;
  double startAngle = 0;  // of `from` about the centre
  double sweep = 0;       // negative clockwise; ±2π for a full circle
};

enum class ArcFault {
  None,
  ZeroRadius,          // the start or the end lies on the centre
  RadiusMismatch,      // the ends lie at radii further apart than rounding explains
  RadiusTooShort,      // an R smaller than half the distance between the ends
  FullCircleByRadius,  // an R arc whose ends meet: the centre is not determined
};

// Ends of a full circle lie closer than this in the plane, mm.
inline constexpr double kFullCircleGap = 1e-7;
// Radii of one arc may differ by this much, mm, or by kRadiusShare of the start radius.
inline constexpr double kRadiusTolerance = 0.005;
inline constexpr double kRadiusShare = 0.001;

// Completes `arc` (from, to and the plane set) around the centre given in the plane.
ArcFault ArcAboutCentre(Arc& arc, double centreFirst, double centreSecond, bool clockwise);

// Completes `arc` from a radius: the short way round for a positive radius, the long way for
// a negative one. A radius short of reaching by no more than kRadiusTolerance makes a half circle.
ArcFault ArcOfRadius(Arc& arc, double radius, bool clockwise);

// The difference of the end radius from the start radius, mm.
inline double RadiusDifference(const Arc& arc) {
  return arc.endRadius - arc.startRadius;
}

// How many equal chords keep every point of the arc within `deviation` of the path, where no
// chord need be shorter than `shortest`; at least 1. A double, so a huge arc can be told from
// a possible one before anything is allocated for it.
double ChordCount(const Arc& arc, double deviation, double shortest);

// Where chord k of n ends (1 ≤ k ≤ n); chord n ends exactly on `to`.
std::array<double, 8> ChordEnd(const Arc& arc, uint32_t k, uint32_t n);

}  // namespace zelvo::gcode
