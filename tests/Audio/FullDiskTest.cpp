/*
 * Lets a WaveFileWriter run into a file size limit and checks the audio length it left in the
 * header.
 */
#include <csignal>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "AudioCommon/WaveFileWriter.h"
#include "Support/ScratchFolder.h"

TEST(WaveFileWriter, OnAFullDiskTheHeaderCountsTheFramesThatArrived)
{
  const Support::ScratchFolder folder;
  rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  // 1003 bytes hold 250 whole frames of four bytes, 1000 in all, and three bytes over that must
  // not be counted.
  const rlimit small{44 + 1003, before.rlim_max};
  // Left at its default, the signal would end the process at the first write past the limit.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  {
    WaveFileWriter writer;
    writer.Start(folder.Path("full.wav"), 3375);
    for (int i = 0; i < 100; ++i)
      writer.AddStereoSamplesBE(std::vector<GuestFrame>(100), 3375, 256, 256);
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);

  u32 audio_size = 0;
  folder.Read("full.wav").copy(reinterpret_cast<char*>(&audio_size), 4, 40);
  EXPECT_EQ(audio_size, 1000u);
}
