// The encoder's index from segment to stream offset and planned time, and the tail encoded
// again from one of its marks as a continuation of the stream before it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/StreamIndex.h"
#include "gcode/StreamReader.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

using Bytes = std::vector<uint8_t>;

// Carries one program through loading, planning and encoding, so a test can change a setting and
// plan the same lines again. The log's clock returns a zeroed time, which keeps its stamps
// independent of the real one.
struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  base::MessageLog log{[] { return std::tm{}; }};
  LineList lines;
};

// The reference machine with a demo program loaded, parsed and planned.
void Load(Machine& m, const std::string& program) {
  // The order of the steps matters: the settings list is filled from the file, then transferred to
  // the records and applied, before the parser and the planner use the settings. Planning also
  // needs the motor profiles, so they are loaded before it.
  const auto folder = zelvo::testing::ExamplesDir() / "machine";
  ASSERT_TRUE(config::LoadSettingsFile(m.settings.list, (folder / "code.cfg").string(), m.boxes));
  config::TransferParameters(m.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(m.settings, nullptr);
  ASSERT_TRUE(config::LoadMotorProfile(m.motors, (folder / "Motor.set").string(), m.boxes));
  const auto file = zelvo::testing::ExamplesDir() / "programs" / program;
  ASSERT_TRUE(ReadProgramFile(m.lines, file.string(), {}, m.boxes));
  FeedStats stats;
  ParseProgram(m.lines, m.settings, {}, kParseFromWorkZero, -1, stats, {});
  ASSERT_TRUE(PlanFeeds(m.lines, m.settings, m.motors, -1, m.log, {}));
}

Bytes Drain(ByteQueue& queue) {
  Bytes bytes(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Every call starts with a new queue, so the returned bytes begin at stream offset 0 and the
// offsets in the index can be used directly as positions in the vector.
Bytes Encode(Machine& m, StreamIndex& index, int32_t startLine = -1) {
  ByteQueue queue;
  EncodeProgram(m.lines, queue, startLine, m.settings, nullptr, {}, &index, true);
  return Drain(queue);
}

TEST(StreamIndex, EachMarkIsTheLineMarkerOfItsSegmentAndTheTimesAddUp) {
  Machine m;
  Load(m, "contour.nc");
  StreamIndex index;
  const Bytes stream = Encode(m, index);
  // Fatal, because the checks after the loop use marks 4 and 5.
  ASSERT_GT(index.marks.size(), 10u);
  EXPECT_EQ(index.endOffset, static_cast<int64_t>(stream.size()));
  double total = 0;
  for (std::size_t k = 0; k < index.marks.size(); ++k) {
    const SegmentMark& mark = index.marks[k];
    SCOPED_TRACE(k);
    StreamReader reader;
    // The span handed to the reader begins at the mark, so its offset is set to the same place in
    // the whole stream.
    reader.offset = static_cast<uint64_t>(mark.offset);
    StreamCommand command;
    ASSERT_EQ(ReadCommand(reader, std::span(stream).subspan(static_cast<std::size_t>(mark.offset)),
                          command),
              ReadStatus::Complete);
    EXPECT_EQ(command.opcode, Opcode::LineMarker);
    EXPECT_EQ(static_cast<int32_t>(command.a), m.lines[mark.record].lineIndex);
    // Adds in double, as endTime is the running total up to and including this segment, compared
    // to within a microsecond.
    total += m.lines[mark.record].segmentTime;
    EXPECT_NEAR(mark.endTime, total, 1e-6);
    EXPECT_LT(mark.record, mark.endRecord);
    if (k > 0) EXPECT_GT(mark.offset, index.marks[k - 1].offset);
  }
  EXPECT_NEAR(index.endTime, total, 1e-6);
  // Within a segment the planned time follows the bytes.
  const SegmentMark& fifth = index.marks[5];
  // The first byte of a segment stands for the end of the one before it, and the byte position
  // where it ends stands for its own end time, so time has no gap between neighbours.
  EXPECT_DOUBLE_EQ(PlannedTimeAt(index, fifth.offset), index.marks[4].endTime);
  EXPECT_DOUBLE_EQ(PlannedTimeAt(index, MarkEnd(index, 5)), fifth.endTime);
  EXPECT_EQ(MarkAt(index, fifth.offset + 1), 5u);
  EXPECT_EQ(MarkAt(index, 0), index.marks.size());  // SetFactor and SetStartSpeed come first
  EXPECT_DOUBLE_EQ(PlannedTimeAt(index, 0), 0);
}

// With the plan unchanged, the tail encoded from any mark is byte for byte the rest of the
// whole stream: positions, feeds, masks and the lead axis carry on exactly.
TEST(EncodeTail, AnUnchangedTailIsTheRestOfTheStream) {
  for (const char* program : {"contour.nc", "relief.nc"}) {
    SCOPED_TRACE(program);
    Machine m;
    Load(m, program);
    for (int32_t startLine : {-1, 40}) {
      StreamIndex index;
      const Bytes stream = Encode(m, index, startLine);
      const std::size_t count = index.marks.size();
      // The number is how many leading segments stay, so marks[keep] is the first one encoded
      // again. With count - 1 the tail is a single segment.
      for (std::size_t keep : {std::size_t{1}, std::size_t{2}, count / 3, count / 2, count - 1}) {
        SCOPED_TRACE(keep);
        ByteQueue queue;
        StreamIndex tail;
        ASSERT_TRUE(EncodeTail(m.lines, index, keep, m.settings, queue, tail));
        const Bytes bytes = Drain(queue);
        const auto from = static_cast<std::size_t>(index.marks[keep].offset);
        // Fatal, because std::equal below takes no end for the second range and would read past
        // the stream if the tail were longer.
        ASSERT_EQ(bytes.size(), stream.size() - from);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(),
                               stream.begin() + static_cast<std::ptrdiff_t>(from)));
        ASSERT_EQ(tail.marks.size(), count - keep);
        // Offsets and times in the tail's index are those of the whole stream, although its queue
        // starts empty.
        EXPECT_EQ(tail.marks.front().offset, index.marks[keep].offset);
        EXPECT_NEAR(tail.endTime, index.endTime, 1e-6);
        EXPECT_EQ(tail.endOffset, index.endOffset);
      }
      ByteQueue queue;
      StreamIndex tail;
      // Refused are a tail with no segment before it to continue from, and a count beyond the
      // marks there are.
      EXPECT_FALSE(EncodeTail(m.lines, index, 0, m.settings, queue, tail));
      EXPECT_FALSE(EncodeTail(m.lines, index, count + 1, m.settings, queue, tail));
    }
  }
}

// A tail planned at another override and spliced in: one stream start, the first feed of the
// tail written against the feed the board last got, every step of the program made once.
TEST(EncodeTail, AReplannedTailContinuesTheStreamBeforeIt) {
  // One override below 100 and one above it.
  for (const float percent : {50.0f, 120.0f}) {
    SCOPED_TRACE(percent);
    Machine m;
    Load(m, "contour.nc");
    StreamIndex index;
    const Bytes whole = Encode(m, index);
    const std::size_t keep = index.marks.size() / 2;
    // The last segment that is kept: its exit speed is where the new plan has to start, and its
    // last feed is what the tail's first feed command is measured against.
    const SegmentMark& before = index.marks[keep - 1];
    // Set only after the whole stream is encoded, so the kept bytes still follow the old plan.
    m.settings.machine.processingSpeed = percent;
    ASSERT_EQ(
        PlanTail(m.lines, index.marks[keep].record, before.exitSpeed, m.settings, m.motors, m.log),
        TailPlan::Planned);
    ByteQueue queue;
    StreamIndex tail;
    ASSERT_TRUE(EncodeTail(m.lines, index, keep, m.settings, queue, tail));
    const Bytes bytes = Drain(queue);
    Bytes spliced(whole.begin(),
                  whole.begin() + static_cast<std::ptrdiff_t>(index.marks[keep].offset));
    spliced.insert(spliced.end(), bytes.begin(), bytes.end());

    int starts = 0, feeds = 0;
    StreamSummary summary;
    uint8_t invert = 0;
    // Bit i stands for channel i, so inverted channels 0 and 2 would give 5. Without the mask the
    // replay would count those axes in the wrong direction.
    for (std::size_t i = 0; i < 8; ++i)
      if (m.settings.channels[i].invertDirection == 1) invert |= static_cast<uint8_t>(1u << i);
    ASSERT_TRUE(WalkStream(
        spliced, summary, invert, [&](const StreamCommand& command, const SegmentSteps*) {
          if (command.opcode == Opcode::SetFactor || command.opcode == Opcode::SetStartSpeed)
            ++starts;
          // The start commands are counted above this return, over the whole spliced stream, while
          // the feeds are counted in the tail alone.
          if (command.offset < static_cast<uint64_t>(index.marks[keep].offset)) return;
          const bool up = command.opcode == Opcode::FeedUp,
                     down = command.opcode == Opcode::FeedDown;
          // Every feed command in the tail is counted, but only the first is checked for its
          // direction.
          if ((up || down) && feeds++ == 0) {
            // The command holds the feed multiplied by the factor, the mark holds it without. With
            // a last feed of 500 and a factor of 10, a command of 6000 has to be FeedUp, as it is
            // above 5000.
            const float k = static_cast<float>(m.settings.machine.controllerSpeedFactor);
            EXPECT_EQ(up, static_cast<float>(command.a) > before.lastFeed * k);
          }
        }));
    // One SetFactor and one SetStartSpeed: the tail must not bring a second pair.
    EXPECT_EQ(starts, 2);
    EXPECT_GT(feeds, 0);
    // The replay counts from zero, so the start point is subtracted. Both ends are rounded before
    // that: from 0.4 to 10.6 is 11 steps, while rounding the difference of 10.2 would give 10.
    for (std::size_t i = 0; i < 8; ++i)
      EXPECT_EQ(summary.position[i],
                std::llround(m.lines.back().target[i]) - std::llround(m.lines[0].target[i]))
          << "axis " << i;
    // Makes sure the override really changed the tail; with identical bytes the checks above would
    // prove nothing about a new plan.
    EXPECT_NE(bytes, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(index.marks[keep].offset),
                           whole.end()));
  }
}

}  // namespace
}  // namespace zelvo::gcode
