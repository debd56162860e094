// The checks of a resume against a board of this test: a board whose counters came back at
// zero although the job had moved the machine lost its power, and stays distrusted until the
// base is found, however it is jogged meanwhile.
#include <gtest/gtest.h>

#include <cmath>

#include "ops/JobControl.h"
#include "ops/JobResume.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::WriteFile;

// A journal of `program` that matches the rig's machine, as a job it ran would have left it.
JobJournal MatchingJournal(testing::BoardRig& rig, const std::string& program) {
  JobJournal journal;
  journal.program = program;
  EXPECT_TRUE(HashFile(program, journal.programHash));
  ApplySpeedPanel(*rig.host, rig.shell);
  journal.settingsHash = MotionSettingsHash(rig.host->settings);
  journal.override = rig.host->settings.machine.processingSpeed;
  for (std::size_t i = 0; i < 8; ++i)
    journal.workZero[i] =
        static_cast<int32_t>(std::nearbyint(config::LoadWorkZero(rig.host->settings.channels[i])));
  journal.line = 3;
  journal.lineBefore = 2;
  journal.position = {4000, 2000, -200};
  return journal;
}

TEST(Resume, ABoardBackAtZeroLostItsPowerUntilTheBaseIsFound) {
  testing::BoardRig rig;
  rig.host->machineFolder = rig.dir.path().string();
  ASSERT_TRUE(rig.Connect());
  const std::string program = (rig.dir / "part.nc").string();
  WriteFile(program, "%\nG1 F1200 X10\nG1 Y10\nG1 X20\nG1 Y20\n");
  ASSERT_TRUE(WriteJobJournal(rig.host->machineFolder, MatchingJournal(rig, program)));

  const ResumePlan refused = PrepareResume(*rig.host, rig.shell, program, 5000);
  EXPECT_EQ(refused.verdict, ResumeVerdict::PositionUnknown);
  EXPECT_NE(refused.message.find("терял питание"), std::string::npos) << refused.message;
  JobJournal kept;
  ASSERT_TRUE(ReadJobJournal(rig.host->machineFolder, kept));
  EXPECT_EQ(kept.distrust, Distrust::PowerLoss);

  link::SendSetPosition(rig.host->link, 0, 4000);  // a jog, as far as the counters tell
  ASSERT_TRUE(
      testing::WaitUntil([&] { return link::ReadStatus(rig.host->link).axisPosition[0] == 4000; }));
  EXPECT_EQ(PrepareResume(*rig.host, rig.shell, program, 5000).verdict,
            ResumeVerdict::PositionUnknown);

  NotePositionRestored(rig.host->machineFolder);  // as a complete base search does
  const ResumePlan ready = PrepareResume(*rig.host, rig.shell, program, 5000);
  EXPECT_EQ(ready.verdict, ResumeVerdict::Ready) << ready.message;
  EXPECT_EQ(ready.line, 2);
}

}  // namespace
}  // namespace zelvo::ops
