// Jogs and moves to the work zero. Each is a tiny generated program in machine coordinates
// that goes through the ordinary parser, planner, encoder and link, at the speed shown in the
// jog-speed field. A jog runs towards the travel limit; letting the control go stops it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::ops {

enum class JogMotion { XMinus, XPlus, YMinus, YPlus, ZMinus, ZPlus, AMinus, APlus };
enum class DiagonalJog { XMinusYPlus, XPlusYPlus, XMinusYMinus, XPlusYMinus };

// Runs "G53 " + line as a program. A line starting with "&N" comes from the monitor's own
// thread (the base search): the prefix is dropped and the monitor is not asked to pause.
void RunManualLine(Host& host, Shell& shell, const std::string& line);
// Runs "G53 " + line1, "G53 " + line2 as one program.
void RunManualLines(Host& host, Shell& shell, const std::string& line1, const std::string& line2);
// Runs the program the caller put into ServiceLines, each line made a machine-coordinate line.
void RunServiceLines(Host& host, Shell& shell);

void Jog(Host& host, Shell& shell, JogMotion motion);
void Jog(Host& host, Shell& shell, DiagonalJog motion);
// Lifts Z to the top of its travel, then moves X and Y to the work zero.
void GoToXYZero(Host& host, Shell& shell);
// Brings the tool to the zero of the current base with the approach program.
void GoToWorkZero(Host& host, Shell& shell);

// The line a jog sends (without "G53 "), or nothing when the axis is not configured or has no
// travel that way. `jogSpeed` is the jog-speed field's text.
std::optional<std::string> JogLine(const Host& host, std::string_view jogSpeed, JogMotion motion);
// The one or two lines of a diagonal jog: the 45° part, then the rest of the longer axis.
std::vector<std::string> DiagonalJogLines(const Host& host, std::string_view jogSpeed,
                                          DiagonalJog motion);
// The lines GoToXYZero puts into ServiceLines: "%", the lift, the XY move, a trailing empty line.
std::vector<std::string> XYZeroLines(const Host& host, std::string_view jogSpeed);

}  // namespace zelvo::ops
