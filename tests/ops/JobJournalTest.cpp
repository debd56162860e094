// The job journal on disk: its text both ways, the keeper's choice of what to record (not the
// approach, not a line the previous job left on the board), its pace and its two endings.
#include <gtest/gtest.h>

#include <filesystem>

#include "ops/JobJournal.h"
#include "ops/JobResume.h"
#include "tests/support/TempDir.h"

namespace zelvo::ops {
namespace {

using testing::TempDir;

JobJournal Sample() {
  JobJournal journal;
  journal.program = "/home/op/детали/plate.nc";
  journal.programHash = 0x0123456789abcdefull;
  journal.settingsHash = 0xfedcba9876543210ull;
  journal.override = 87.5f;
  journal.workZero = {1000, -2000, 30, 0, 0, 0, 0, 7};
  journal.startLine = 12;
  journal.line = 40;
  journal.lineBefore = 38;
  journal.position = {5, 6, 7, 8, 0, 0, 0, -1};
  journal.distrust = Distrust::LimitSwitch;
  journal.positionRestored = true;
  return journal;
}

TEST(JobJournal, ItsTextReadsBackAsItWasWritten) {
  JobJournal back;
  ASSERT_TRUE(ParseJobJournal(FormatJobJournal(Sample()), back));
  const std::string text = FormatJobJournal(back);
  EXPECT_EQ(text, FormatJobJournal(Sample()));
  EXPECT_NE(text.find("\nline 40\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndistrust limit-switch\n"), std::string::npos) << text;
}

TEST(JobJournal, TextsThatAreNoJournalAreRefused) {
  const std::string good = FormatJobJournal(Sample());
  for (const std::string& bad :
       {std::string(), std::string("zelvo job journal 2\nprogram a.nc\n"), good + "colour red\n",
        good + "line forty\n", std::string("zelvo job journal 1\nline 3\n")}) {
    SCOPED_TRACE(bad);
    JobJournal journal;
    EXPECT_FALSE(ParseJobJournal(bad, journal));
  }
}

TEST(JobJournal, TheMotionHashFollowsTheMotionParametersOnly) {
  config::Settings settings;
  settings.channels[0].axisLetter = "X";
  settings.channels[0].stepsPerUnit = 200;
  const uint64_t base = MotionSettingsHash(settings);
  config::Settings other = settings;
  other.machine.processingSpeed = 50;  // the override is kept apart
  other.channels[0].workZero = 400;    // so is the work zero
  other.channels[0].upperLimit = 9000;
  EXPECT_EQ(MotionSettingsHash(other), base);
  other.channels[0].stepsPerUnit = 201;
  EXPECT_NE(MotionSettingsHash(other), base);
  other = settings;
  other.machine.workFeed = 1200;
  EXPECT_NE(MotionSettingsHash(other), base);
}

TEST(JournalKeeper, RecordsOnlyTheProgramsLinesAndWritesTwiceASecondAtMost) {
  TempDir dir;
  JournalKeeper keeper;
  JobJournal journal = Sample();
  journal.line = journal.lineBefore = -1;
  journal.distrust = Distrust::None;
  journal.positionRestored = false;
  keeper.Begin(dir.path().string(), journal, 1000, 112, 9000);  // approach 100 bytes + the lead
  JobJournal onDisk;
  ASSERT_TRUE(ReadJobJournal(dir.path().string(), onDisk));
  EXPECT_EQ(onDisk.line, -1);
  const std::array<int32_t, 8> at{1, 2, 3};
  keeper.NoteReport(1050, 57, at, 10000);  // the previous job's last line, still on the board
  keeper.NoteReport(1100, 3, at, 10000);   // the approach's
  EXPECT_EQ(keeper.Snapshot().line, -1);
  keeper.NoteReport(1112, 12, at, 10000);  // written: 1 s since the start
  keeper.NoteReport(1200, 13, at, 10100);  // too soon for the file
  EXPECT_EQ(keeper.Snapshot().line, 13);
  EXPECT_EQ(keeper.Snapshot().lineBefore, 12);
  ASSERT_TRUE(ReadJobJournal(dir.path().string(), onDisk));
  EXPECT_EQ(onDisk.line, 12);
  keeper.Flush(10400);
  ASSERT_TRUE(ReadJobJournal(dir.path().string(), onDisk));
  EXPECT_EQ(onDisk.line, 12);
  keeper.Flush(10500);
  ASSERT_TRUE(ReadJobJournal(dir.path().string(), onDisk));
  EXPECT_EQ(onDisk.line, 13);
  EXPECT_EQ(onDisk.lineBefore, 12);
  EXPECT_EQ(onDisk.position, at);
}

TEST(JournalKeeper, OnlyAFinishedOrOperatorStoppedJobRemovesIt) {
  TempDir dir;
  const std::string folder = dir.path().string();
  JournalKeeper keeper;
  keeper.Begin(folder, Sample(), 0, 0, 0);
  keeper.NoteReport(100, 41, {}, 0);
  keeper.NoteDistrust(Distrust::BoardRestart);
  keeper.Keep();
  JobJournal kept;
  ASSERT_TRUE(ReadJobJournal(folder, kept));
  EXPECT_EQ(kept.line, 41);
  EXPECT_EQ(kept.distrust, Distrust::LimitSwitch);  // the first reason stays
  keeper.Clear();  // idle now: a journal left for a resume is not the keeper's to remove
  EXPECT_TRUE(std::filesystem::exists(JournalPath(folder)));
  NotePositionRestored(folder);
  ASSERT_TRUE(ReadJobJournal(folder, kept));
  EXPECT_TRUE(kept.positionRestored);
  keeper.Begin(folder, Sample(), 0, 0, 0);
  keeper.Clear();
  EXPECT_FALSE(std::filesystem::exists(JournalPath(folder)));
}

}  // namespace
}  // namespace zelvo::ops

namespace zelvo::ops {
namespace {

// Lines 0 ("%"), 1..6 motion points, 7 a comment, 8 motion: what the line markers can carry.
gcode::LineList Markers() {
  gcode::LineList lines;
  for (int32_t i = 0; i <= 8; ++i) {
    gcode::ProgramLine line;
    line.lineIndex = i;
    line.state = i == 0 ? gcode::kLineStart : i == 7 ? gcode::kLineNoMotion : gcode::kLinePlanned;
    lines.push_back(line);
  }
  return lines;
}

TEST(ResumeLine, StartsBeforeTheLastLineReachedAndNeverBeforeTheJobsStart) {
  struct Row {
    const char* name;
    int32_t startLine, line, lineBefore, boardLine;
    bool boardKnown;
    int32_t expected;
  };
  const Row rows[] = {
      {"nothing reported yet", 0, -1, -1, 0, false, 0},
      {"the line reported before the last", 0, 5, 3, 0, false, 4},  // 4 is the segment before 5
      {"the last line only", 0, 5, -1, 0, false, 4},
      {"the first line", 0, 1, -1, 0, false, 0},
      {"a line after a comment", 0, 8, 6, 0, false, 6},
      {"a board that ran on", 0, 3, 2, 6, true, 5},
      {"a board whose line is not known", 0, 3, 2, 6, false, 2},
      {"a board behind the journal", 0, 5, 4, 2, true, 4},
      {"a resumed job's own start", 4, 5, -1, 0, false, 4},
      {"a resumed job before its first report", 4, -1, -1, 0, false, 4},
  };
  const gcode::LineList lines = Markers();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JobJournal journal;
    journal.startLine = row.startLine;
    journal.line = row.line;
    journal.lineBefore = row.lineBefore;
    EXPECT_EQ(ResumeLine(lines, journal, row.boardLine, row.boardKnown), row.expected);
  }
}

}  // namespace
}  // namespace zelvo::ops
