// A StreamData frame the board never acknowledges: twenty tries about 1.1 s apart, then the
// link drops and the rest of the transfer is thrown away, so no job resumes with a gap.
// Slow by its nature (about 22 s), hence its own executable.
#include <gtest/gtest.h>

#include "tests/link/LinkRig.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

TEST(StreamGiveUp, TwentyTriesThenTheLinkDropsAndTheQueueIsDiscarded) {
  Script script;
  script.stream = Answer::Nothing;
  // The connection's blank command wants no answer; an Ack for it arriving behind the first
  // stream frame would be taken for that frame's.
  script.command = Answer::Nothing;
  ScriptedBoard board(script);
  ASSERT_TRUE(board.ok());
  LinkRig rig(board.path());
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);

  for (int i = 0; i < 3000; ++i) rig.link.streamQueue.Put8(static_cast<uint8_t>(i));
  rig.link.streaming = 1;
  rig.link.semBuf.release();

  // The drop itself is brief: the sender handshakes again at once. Its message stays.
  ASSERT_TRUE(Eventually(
      [&] {
        return link::LinkLog(rig.link).find("|NC_Do -> Ошибка передачи нет ACK") !=
               std::string::npos;
      },
      40000));
  // The discard happened together with the drop.
  EXPECT_EQ(rig.link.streaming.load(), 0);
  EXPECT_EQ(rig.link.streamQueue.Count(), 0);

  const auto tries = board.FramesOf(FrameType::StreamData);
  ASSERT_EQ(tries.size(), 20u);
  for (const HostFrame& f : tries) {
    EXPECT_EQ(f.sequence, 1);  // the same frame, unchanged
    EXPECT_EQ(f.payload, tries[0].payload);
  }
  EXPECT_EQ(tries[0].payload.size(), 1000u);
  EXPECT_GE(tries[1].atMs - tries[0].atMs, 1000);  // 20 polls 50 ms apart, then 100 ms

  // The sender still runs and handshakes again; nothing of the abandoned job follows.
  ASSERT_TRUE(Eventually([&] { return board.FramesOf(FrameType::Handshake).size() >= 2; }, 3000));
  EXPECT_TRUE(Eventually([&] { return rig.link.connected.load() == 1; }, 3000));
  base::SleepMs(500);
  EXPECT_EQ(board.FramesOf(FrameType::StreamData).size(), 20u);
}

}  // namespace
}  // namespace zelvo::testing
