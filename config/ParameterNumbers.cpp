/*
 * Turns a parameter number into a typed pointer at the record member that holds it.
 * FindParameterField picks the record by number range, one switch per record picks the member, and
 * the small wrappers Real, Byte, Int and Text pair its address with the matching kind. No value is
 * copied: the result points into the Settings passed in and may be followed only while that object
 * lives. A number without a member gives kind None and null pointers.
 */
#include "config/ParameterNumbers.h"

namespace zelvo::config {
namespace {

// The initialisers in this and the next three wrappers follow the member order of ParameterField:
// kind, real, byte, int32, text. Reordering that struct means changing all four.
ParameterField Real(float& f) {
  return {FieldKind::Real, &f, nullptr, nullptr, nullptr};
}
ParameterField Byte(uint8_t& b) {
  return {FieldKind::Byte, nullptr, &b, nullptr, nullptr};
}
ParameterField Int(int32_t& i) {
  return {FieldKind::Int32, nullptr, nullptr, &i, nullptr};
}
ParameterField Text(std::string& t) {
  return {FieldKind::Text, nullptr, nullptr, nullptr, &t};
}

ParameterField MachineField(MachineSettings& m, int32_t number) {
  switch (number) {
    case 1:
      return Real(m.maxMachineFeed);
    case 2:
      return Real(m.traverseFeed);
    case 3:
      return Real(m.workFeed);
    case 4:
      return Byte(m.traverseFeedMode);
    case 5:
      return Byte(m.workFeedMode);
    case 6:
      return Real(m.feedStepDivisor);
    case 7:
      return Real(m.traverseDriveUse);
    case 8:
      return Real(m.workDriveUse);
    case 9:
      return Real(m.spare9);
    case 10:
      return Real(m.minSegmentLength);
    case 11:
      return Real(m.spare11);
    case 12:
      return Real(m.feedTimeFactor);
    case 13:
      return Real(m.processingSpeed);
    case 14:
      return Real(m.jogSpeedMax);
    case 15:
      return Real(m.jogSpeedFast);
    case 16:
      return Real(m.jogSpeedSlow);
    case 17:
      return Real(m.spindleSpeedMax);
    case 18:
      return Real(m.spindleSpeed);
    case 19:
      return Int(m.portNumber);
    case 20:
      return Int(m.controllerSpeedFactor);
    case 21:
      return Int(m.spare21);
    // An empty ParameterField has kind None, so callers must look at the kind before following a
    // pointer.
    default:
      return {};
  }
}

ParameterField WorkspaceField(WorkspaceSettings& w, int32_t number) {
  switch (number) {
    case 23:
      return Real(w.screenPixelsPerMetreX);
    case 24:
      return Real(w.screenPixelsPerMetreY);
    case 25:
      return Real(w.fieldSizeX);
    case 26:
      return Real(w.fieldSizeY);
    case 27:
      return Real(w.plotZoom);
    default:
      // The five names are consecutive: 28 is index 0 and 32 is index 4. The bounds test keeps the
      // index inside the array.
      if (number >= 28 && number <= 32) return Text(w.favouriteProgram[number - 28]);
      return {};
  }
}

// `field` is the position inside one channel's block of 39 numbers, not a parameter number.
// Changing a case label would load the values of existing files into a different member.
ParameterField ChannelField(AxisChannel& c, int field) {
  switch (field) {
    case 0:
      return Int(c.limitCheck);
    case 1:
      return Text(c.axisLetter);
    case 2:
      return Int(c.invertDirection);
    case 3:
      return Int(c.spare3);
    case 4:
      return Real(c.stepsPerUnit);
    case 5:
      return Real(c.spare5);
    case 6:
      return Int(c.spare6);
    case 7:
      return Int(c.spare7);
    case 8:
      return Real(c.minSpeed);
    case 9:
      return Real(c.startSpeed);
    case 10:
      return Real(c.maxSpeed);
    case 11:
      return Real(c.traverseAccel);
    case 12:
      return Real(c.workAccel);
    case 13:
      return Real(c.maxAccel);
    case 14:
      return Real(c.accelLimit);
    case 15:
      return Real(c.planningFactor);
    case 16:
      return Real(c.spare16);
    case 17:
      return Int(c.shownPosition);
    case 18:
      return Int(c.spare18);
    case 19:
      return Real(c.upperLimit);
    case 20:
      return Real(c.lowerLimit);
    case 25:
      return Int(c.homeOrder);
    case 26:
      return Real(c.homeSearchFeed);
    case 27:
      return Real(c.homeBackoffFeed);
    case 28:
      return Real(c.homeDirection);
    case 29:
      return Real(c.homePosition);
    case 30:
      return Real(c.homeBackoff);
    case 31:
      return Real(c.workZero);
    case 32:
      return Real(c.startupWorkZero);
    case 38:
      return Real(c.spare38);
    default:
      if (field >= 33 && field <= 37) return Real(c.baseSlot[field - 33]);
      return {};  // 21..24 are run-time values without a number
  }
}

}  // namespace

ParameterField FindParameterField(Settings& s, int32_t number) {
  if (number >= 1 && number <= 21) return MachineField(s.machine, number);
  if (number >= 23 && number <= 32) return WorkspaceField(s.workspace, number);
  // 34 + 39·7 + 38 = 345, the last field of the eighth channel; the bound keeps the channel index
  // below 8.
  const int32_t last = ChannelParameterNumber(7, kChannelStride - 1);
  if (number >= kChannelFirstNumber && number <= last) {
    // For number 77 the offset is 43: 43 / 39 gives channel 1 and 43 % 39 gives field 4, its
    // stepsPerUnit.
    const int32_t offset = number - kChannelFirstNumber;
    return ChannelField(s.channels[offset / kChannelStride], offset % kChannelStride);
  }
  return {};
}

}  // namespace zelvo::config
