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

// The output's thread plays freely, as the host's would, while the emulation feeds it a few blocks
// ahead: enough that the output finds granules queued behind the one it plays, and few enough that
// nothing is dropped and warned about. The feeding goes on until the output has heard something.
// Once it stops, the output is starved into repeating and fading out, and then asked for more
// surround sound than the decoder takes at once, with the largest of its blocks.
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
  std::atomic<bool> was_heard = false;
  Counts output_counts;
  std::thread output([&] {
    std::vector<s16> stereo(2 * 240);
    std::vector<float> surround(6 * 5000);
    output_counts = Watch([&] {
      while (is_fed.load(std::memory_order_relaxed))
      {
        mixer->Mix(stereo);
        if (std::ranges::any_of(stereo, [](s16 sample) { return sample != 0; }))
          was_heard.store(true, std::memory_order_relaxed);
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
    constexpr u32 LEAD = 4, BLOCKS = 400, MOST_BLOCKS = 100'000;
    const auto is_done = [&](u32 block) {
      return block >= MOST_BLOCKS || (block >= BLOCKS && was_heard.load(std::memory_order_relaxed));
    };
    for (u32 block = 0; !is_done(block); ++block)
    {
      while (mixes.load(std::memory_order_relaxed) + LEAD < block)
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
  ASSERT_TRUE(LockCount::IsAvailable()) << "this host gave the lock count no place to keep it";
  std::mutex mutex;
  std::shared_mutex shared;
  EXPECT_EQ(Watch([&] { const std::scoped_lock lock(mutex); }).locks, 1u)
      << "the count is not working";
  // Where the library builds a shared mutex of a mutex and a condition, it locks more than once.
  EXPECT_GE(Watch([&] { const std::shared_lock reading(shared); }).locks, 1u)
      << "the count is not working";

  const Threads threads = PlayWhileFeeding();
  EXPECT_EQ(threads.output.locks, 0u);
  EXPECT_EQ(threads.feeding.locks, 0u);
}
}  // namespace
