// Plays a FIFO log in the place of a CPU core: it sets up memory and the GPU's registers and feeds
// the recorded commands through the gather pipe, one frame of them in one frame of emulated time.

#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class CPUCoreBase;
class FifoDataFile;
struct FifoFrameAnalysis;

namespace Core
{
class System;
}

class FifoPlayer
{
public:
  explicit FifoPlayer(Core::System& system);
  ~FifoPlayer();

  bool Open(const std::string& path);
  void Close();

  // Whether a log with at least one frame is open. Any thread.
  bool IsPlaying() const { return m_playing.load(std::memory_order_relaxed); }
  // The EFB copies of early logs are known to be broken. Any thread.
  bool IsPlayingLegacyLog() const { return m_playing_legacy.load(std::memory_order_relaxed); }

  // Null unless IsPlaying.
  std::unique_ptr<CPUCoreBase> CreateCPUCore();

private:
  class CPUCore;

  void LoadInitialState();
  // False once the last frame has been played and is not to be repeated.
  bool PlayNextFrame();
  void PlayFrame(u32 index, bool with_memory_updates);
  void WriteAllMemoryUpdates();

  Core::System& m_system;
  std::unique_ptr<FifoDataFile> m_file;
  std::vector<FifoFrameAnalysis> m_analyses;
  u32 m_current_frame = 0;
  std::atomic<bool> m_playing = false;
  std::atomic<bool> m_playing_legacy = false;
};
