// code.cfg and the records it feeds: reading and writing the fifteen-line entries, copying
// values between the list and the typed records, and deriving the working units (steps,
// steps per second) in place. Every change goes through StoreSettings so the file always
// holds what the records hold, in user units.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/Settings.h"

namespace zelvo::config {

// Fills `list` from the file. A file that cannot be opened shows a box ("Zelvo") and leaves
// the list as it was; the result is false then. Nothing in the file is validated.
bool LoadSettingsFile(ParameterList& list, const std::string& path, base::MessageBoxes& boxes);

// Replaces the file with the list, through a temporary file in the same folder that is
// flushed and renamed over it, so a crash or a full disk never leaves half a file. When the
// file holds more entries than the list would write back, or a load would not read it whole
// (a count below its entries, a count that is no number), it is first copied to PATH.bak and
// the log says so; without that copy it is not replaced. A failed write is logged (when `log`
// is given) and the old file stays.
bool SaveSettingsFile(const ParameterList& list, const std::string& path, base::MessageLog* log);

enum class TransferDirection { ToRecords, ToList };

// Copies every entry's value into the record field of its number, or back.
void TransferParameters(Settings& s, TransferDirection direction);

// Converts the channels in place to steps and steps per second, rebuilds the axis-letter map
// and hands a changed port number to the link (`port` may be null: nothing to tell). Before
// converting, it checks the records (CheckSettings) into s.refusals; false when there are any.
bool ApplySettings(Settings& s, LinkPort* port);

// Makes the first entry with `number` current; false (cursor unchanged) when there is none.
bool FindParameterEntry(ParameterList& list, int32_t number);

// Throws away unsaved changes of the records: ToRecords, then ApplySettings.
void ReloadSettings(Settings& s, LinkPort* port);

// The sequence of every stored change: ToRecords, `change` (in user units), ToList, save,
// ApplySettings. Returns the result of the save.
bool StoreSettings(Settings& s, const std::string& path,
                   const std::function<void(Settings&)>& change, LinkPort* port,
                   base::MessageLog* log);

// The way reals are written in the file: ten decimals, trailing zeros and point removed.
std::string FormatParameterReal(float value);

}  // namespace zelvo::config
