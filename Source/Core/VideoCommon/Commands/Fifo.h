// Turns the guest's command FIFO into GPU work: copies its 32-byte bursts into a host buffer and
// runs the opcode decoder over them. There are three ways to do so.
//
// Single core: a core-timing event executes the commands on the CPU thread, a slice at a time.
// Dual core: the video thread reads the FIFO as fast as it can, or within a budget of cycles.
// Deterministic dual core: the CPU thread reads the FIFO as in single core and raises the
// interrupts; the video thread only executes what has been read.

#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Threading/Event.h"
#include "VideoCommon/Commands/AuxBuffer.h"
#include "VideoCommon/Commands/GpuWorkLoop.h"

class PointerWrap;

namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}

namespace Fifo
{
constexpr size_t VIDEO_BUFFER_SIZE = 0x20'0000;

class FifoManager
{
public:
  explicit FifoManager(Core::System& system);
  ~FifoManager();

  void Init();
  void Shutdown();
  void DoState(PointerWrap& p);
  void RegisterSyncGPUCallback();

  // The body of the video thread, and the main thread's way to end it.
  void RunGpuLoop();
  void StopGpuLoop();

  void SetEmulatorRunning(bool running);
  bool IsEmulatorRunning() const { return m_emulator_running; }
  void PauseAndLock();
  void ResumeAfterPause(bool unpause = true);
  // Lets an idle video thread sleep instead of polling.
  void AllowGpuSleep() { m_work_loop.PermitSleep(); }

  // Call while paused.
  void UpdateWantDeterminism(bool want);
  bool IsDeterministic() const { return m_deterministic.load(std::memory_order_relaxed); }
  bool IsSyncGPUEnabled() const { return m_sync_gpu.load(std::memory_order_relaxed); }
  // Whether the FIFO's progress follows emulated time alone.
  bool IsReadOnCpuThread() const;

  // The FIFO may have something new to read.
  void KickGpu();
  // There is a request for the video thread.
  void WakeForRequest();
  // Before the guest sees a register that depends on the GPU's progress.
  void SyncForRegisterAccess();
  // In dual core, waits until the video thread has read all that it can.
  void WaitGpuIdle();
  // In deterministic dual core, waits until the video thread has executed all that was read.
  void SyncGPU(bool may_move_read_position = true);

  // Drops an incomplete command. The first is for the CPU thread, the second for the GPU's.
  void DiscardBufferedCommands();
  void RewindVideoBuffer();

  // Each fetch from guest memory is pushed or skipped by the pre-decoder, and popped by the
  // decoder. Data that is too large is reported and skipped.
  bool PushAuxData(std::span<const u8> data);
  void SkipAuxData() { m_aux.Skip(); }
  std::optional<std::span<const u8>> PopAuxData(size_t size) { return m_aux.Pop(size); }

  // Both take the cycles that have passed, and return those after which they want to be called
  // again, or IDLE.
  static constexpr s32 IDLE = -1;
  s32 RunGpuSliceOnCpu(s32 ticks);
  s32 ThrottleCpuToGpu(s32 ticks);

private:
  static void OnSyncEvent(Core::System& system, u64 ticks, s64 cycles_late);
  void ReloadSettings();

  void RunGpuPass();
  void ExecutePreprocessedCommands();
  void DrainFifo();
  void ChargeGpuCycles(u32 cycles);
  void ForfeitUnusedCycles();

  s64 ExecuteWithinBudget(s64 budget);
  void PreprocessFifo();
  u32 ExecuteBurst(u32 address);
  void CopyBurstFromGuest(u32 address);
  void PreprocessBurst(u32 address);
  bool MakeRoomForPreprocessing();
  std::span<const u8> GetBuffered(size_t begin, size_t end) const;

  Core::System& m_system;
  GpuWorkLoop m_work_loop;
  std::atomic<bool> m_emulator_running = false;
  std::atomic<bool> m_deterministic = false;
  AuxBuffer m_aux;

  // The commands not yet executed lie in [read, write). In deterministic dual core the CPU thread
  // has pre-decoded those before `preprocess_read`, and the video thread has looked at those before
  // `seen`.
  std::vector<u8> m_video_buffer;
  size_t m_read = 0;
  std::atomic<size_t> m_write = 0;
  std::atomic<size_t> m_seen = 0;
  size_t m_preprocess_read = 0;

  // The cycles granted to the GPU and not yet used; negative while it is ahead of the CPU.
  std::atomic<s32> m_sync_ticks = 0;
  bool m_syncing_suspended = false;
  CoreTiming::EventType* m_sync_event = nullptr;
  Common::Event m_cpu_may_continue;

  std::optional<ConfigListenerHandle> m_settings_listener;
  std::atomic<bool> m_sync_gpu = false;
  std::atomic<s32> m_max_distance = 0;
  std::atomic<s32> m_min_distance = 0;
  std::atomic<float> m_overclock = 1.0f;
};
}  // namespace Fifo
