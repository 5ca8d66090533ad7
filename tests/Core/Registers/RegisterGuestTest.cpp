#include "Support/GuestRun.h"

namespace
{
using Hardware = Support::OnEveryCore;

TEST_P(Hardware, VideoInterruptsComeAtTheFieldRate)
{
  EXPECT_TRUE(Passed(RunGuest("video_timing.dol")));
}

// The static core's build of the program allows for the cycle budget of recompiled code.
TEST_P(Hardware, AudioRAMAndAudioDMAMoveDataOnTime)
{
  EXPECT_TRUE(
      Passed(RunGuest(GetCore() == "static" ? "audio_dma_recompiled.dol" : "audio_dma.dol")));
}

TEST_P(Hardware, TheGatherPipeFillsTheFifoAcrossItsWrap)
{
  EXPECT_TRUE(Passed(RunGuest("gather_pipe.dol")));
}

INSTANTIATE_ON_EVERY_CORE(Hardware);
}  // namespace
