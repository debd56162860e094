// Gives every parsed segment a speed profile the machine can follow: entry and exit speed,
// braking point and duration. One forward pass negotiates each junction with every axis;
// a lowered junction speed is reached by walking back only as far as braking needs.
#pragma once

#include <cstdint>

#include "base/MessageLog.h"
#include "base/Progress.h"
#include "config/MotorProfile.h"
#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

// Time and speed at the end of a stretch of constant acceleration.
struct Kinematics {
  float time = 0;   // s
  float speed = 0;  // steps/s
};

// From speed u towards vmax over s steps at acceleration a; cruises at vmax once reached.
Kinematics AccelerateOver(float u, float vmax, float s, float a);

// From speed u towards vmin over s steps at deceleration a; holds vmin once reached.
Kinematics DecelerateOver(float u, float vmin, float s, float a);

// Duration and exit speed of the segment stored in `segment` when its lead axis enters at u.
Kinematics SegmentProfile(const ProgramLine& segment, int32_t leadAxis, float u);

// Plans the list, or the records before the one whose lineIndex is stopLine (-1: none).
// Returns false, with the reason and the line in the log, when the program cannot be planned:
// settings that ApplySettings refused (settings.refusals), a line holding an axis word without
// a number, a target more than 2^24 steps from zero or beyond the float range, a segment with
// an acceleration or a feed of 0 or less,
// a feedStepDivisor below 0 or above 2^23 (its step would never lower a refused entry), or a
// segment that must begin by slowing down and cannot brake to its exit speed. The lines
// stay loaded either way; the caller keeps the result so that a job start can refuse them.
bool PlanFeeds(LineList& lines, const config::Settings& settings,
               const config::MotorProfiles& motors, int32_t stopLine, base::MessageLog& log,
               const base::ProgressCallback& progress);

// How a tail plan ended.
enum class TailPlan : uint8_t {
  Planned,       // the records from the first one on carry the new plan
  EntryRefused,  // the axes cannot leave the first junction at its fixed speed: try a later one
  Failed,        // the program cannot be planned (the reason is in the log)
};

// Gives the segments of records `from` on (a motion point with a segment) their feeds anew from
// the programmed feeds and the override in force, clears their braking, and plans them, the
// machine arriving at record `from` with `entry` (steps/s): the speed the board has already
// been sent for that junction, which the plan may not change. Records before `from` are left
// as they are. A refused tail leaves the records from `from` on half planned: the caller plans
// a later tail or none.
TailPlan PlanTail(LineList& lines, std::size_t from, float entry, const config::Settings& settings,
                  const config::MotorProfiles& motors, base::MessageLog& log);

}  // namespace zelvo::gcode
