// Whether the settings can drive the machine at all. A speed factor whose low byte is 0
// gives a stream that moves nothing, and a channel without steps, speeds or a readable letter
// silently drops out of every program; such settings are refused with the parameter named,
// so that the user hears why instead of watching a job that does nothing.
#pragma once

#include <string>
#include <vector>

#include "config/Settings.h"

namespace zelvo::config {

// One text per fault of the records in user units (as TransferParameters leaves them): the
// controller speed factor (20) outside 1..255, and on every channel that programs move (a
// letter and limitCheck set) a letter that is not one capital other than G and F or that
// another channel carries too, stepsPerUnit not above 0, or a minSpeed, startSpeed or
// maxSpeed that comes to less than one step per second (the feed time unit, 12, above 0
// first). Empty when the settings can be used.
std::vector<std::string> CheckSettings(const Settings& s);

// The texts of CheckSettings as one message for a box, or empty when there are none.
std::string RefusalMessage(const std::vector<std::string>& refusals);

}  // namespace zelvo::config
