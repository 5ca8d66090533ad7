// The low-level DSP: runs the guest's own DSP program on the emulated DSP, on the CPU thread or on
// a thread of its own that works one update behind the CPU.

#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Common/Threading/Event.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSPEmulator.h"
#include "Core/HW/DSPLLE/DSPHost.h"
#include "Core/HW/DSPLLE/DSPRoms.h"

namespace DSP::LLE
{

class DSPLLE final : public DSPEmulator
{
public:
  explicit DSPLLE(Core::System& system);
  ~DSPLLE() override;

  bool IsLLE() const override { return true; }
  bool Initialize(bool wii, bool dsp_thread) override;
  void Shutdown() override;
  void DoState(PointerWrap& p) override;
  void PauseAndLock() override;
  void UnpauseAndUnlock() override;

  void WriteMailBoxHigh(bool cpu_mailbox, u16 value) override;
  void WriteMailBoxLow(bool cpu_mailbox, u16 value) override;
  u16 ReadMailBoxHigh(bool cpu_mailbox) override;
  u16 ReadMailBoxLow(bool cpu_mailbox) override;
  u16 ReadControlRegister() override;
  u16 WriteControlRegister(u16 value) override;

  void Update(int cycles) override;
  void StopDSPThread() override;
  u32 GetUpdateRate() override;

  DSPCore& GetCore() { return m_core; }
  bool IsOnThread() const { return m_on_thread; }

private:
  // Keeps the DSP thread's batches out while the CPU thread touches the core, and wakes the thread
  // for a batch that came meanwhile, since the thread sleeps on a batch that it could not take.
  class BatchesKeptOut
  {
  public:
    explicit BatchesKeptOut(DSPLLE& dsp);
    ~BatchesKeptOut();
    BatchesKeptOut(const BatchesKeptOut&) = delete;
    BatchesKeptOut& operator=(const BatchesKeptOut&) = delete;

  private:
    DSPLLE& m_dsp;
    std::unique_lock<std::mutex> m_lock;
  };

  // One side's wait for the other at a hand-over, which spins before the caller sleeps.
  class HandoffWait
  {
  public:
    // Answers whether the answer came while spinning.
    template <typename Answered>
    bool Spin(const Answered& answered);

  private:
    bool m_long_watch = true;
  };

  void ThreadLoop();
  void LeaveThreadMode();
  void WaitForBatchDone();

  SystemHost m_host;
  bool m_wii = false;
  DSPCore m_core;
  std::thread m_thread;
  std::mutex m_thread_mutex;
  // Only the thread that holds the mutex for a pause changes this, and the CPU thread then waits.
  bool m_paused = false;
  bool m_on_thread = false;
  std::atomic<bool> m_thread_running = false;
  std::atomic<s32> m_pending_cycles = 0;
  Common::Event m_dsp_event;
  Common::Event m_cpu_event;
  HandoffWait m_cpu_wait;
  bool m_disable_thread_request = false;
};
}  // namespace DSP::LLE
