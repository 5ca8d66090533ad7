// The host's audio thread must never wait: what it calls of the mixer, and what the emulation calls
// to feed it, neither allocate nor take a lock.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

#include "AudioCommon/Mixer.h"
#include "Support/AllocationCount.h"
#include "Support/LockCount.h"
#include "Support/Machine.h"

namespace
{
struct Counts
{
  u64 allocations;
  u32 locks;
};

// What the current thread does while the job runs.
Counts Watch(const auto& job)
{
  const u64 allocations = Support::CountAllocationsOfThisThread();
  const u32 locks = LockCount::OfThisThread();
  job();
  return {Support::CountAllocationsOfThisThread() - allocations, LockCount::OfThisThread() - locks};
}

struct Threads
{
  Counts output;
  Counts feeding;
};

// The output's thread plays freely, as the host's would, while the emulation feeds it at most a
// block ahead, so that nothing is dropped and warned about. Once the feeding stops, the output is
// starved into repeating and fading out, and then asked for more surround sound than the decoder
// takes at once, with the largest of its blocks.
Threads PlayWhileFeeding()
{
  const Support::Machine machine(
      {.settings = {"Main.Core.DPL2Quality=3", "Main.Core.WiimoteAudioRoutingEnabled=True",
                    "Main.Core.Wiimote1AudioOutputEnabled=True"}});
  const auto mixer = std::make_unique<Mixer>(48000);
  std::vector<GuestFrame> dma(160), stream(240);
  for (size_t i = 0; i < stream.size(); ++i)
    stream[i] = dma[i % dma.size()] = {.right = s16(100 * int(i)), .left = s16(-50 * int(i))};
  const std::vector<s16> speaker(15, 1000);

  // Relaxed, so that the pacing orders nothing of the mixer's own.
  std::atomic<u32> mixes = 0;
  std::atomic<bool> is_fed = true;
  bool was_heard = false;
  Counts output_counts;
  std::thread output([&] {
    std::vector<s16> stereo(2 * 240);
    std::vector<float> surround(6 * 5000);
    output_counts = Watch([&] {
      while (is_fed.load(std::memory_order_relaxed))
      {
        mixer->Mix(stereo);
        was_heard |= std::ranges::any_of(stereo, [](s16 sample) { return sample != 0; });
        mixer->MixWiimoteSpeaker(0, stereo);
        mixes.fetch_add(1, std::memory_order_relaxed);
      }
      for (int i = 0; i < 200; ++i)
        mixer->Mix(stereo);
      mixer->MixSurround(surround);
      mixer->MixSurround(std::span(surround).first(6 * 100));
    });
  });

  const Counts feeding_counts = Watch([&] {
    for (u32 block = 0; block < 400; ++block)
    {
      while (mixes.load(std::memory_order_relaxed) < block)
        std::this_thread::yield();
      mixer->PushSamples(dma);
      mixer->PushStreamingSamples(stream);
      mixer->PushWiimoteSpeakerSamples(0, speaker, 36000);
    }
  });
  is_fed.store(false, std::memory_order_relaxed);
  output.join();
  EXPECT_TRUE(was_heard);
  return {output_counts, feeding_counts};
}

TEST(RealTime, MixingAndFeedingAllocateNothing)
{
  // A call, unlike a new expression, cannot be left out by the compiler.
  const Counts test = Watch([] { ::operator delete(::operator new(1)); });
  EXPECT_EQ(test.allocations, 1u) << "the count is not working";
  const Threads threads = PlayWhileFeeding();
  EXPECT_EQ(threads.output.allocations, 0u);
  EXPECT_EQ(threads.feeding.allocations, 0u);
}

TEST(RealTime, MixingAndFeedingTakeNoLock)
{
  if (!LockCount::IsAvailable())
    GTEST_SKIP() << "This host's locks cannot be counted.";
  std::mutex mutex;
  std::shared_mutex shared;
  const Counts test = Watch([&] {
    const std::scoped_lock lock(mutex);
    const std::shared_lock reading(shared);
  });
  EXPECT_EQ(test.locks, 2u) << "the count is not working";

  const Threads threads = PlayWhileFeeding();
  EXPECT_EQ(threads.output.locks, 0u);
  EXPECT_EQ(threads.feeding.locks, 0u);
}
}  // namespace
