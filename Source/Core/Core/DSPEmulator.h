// What the DSP interface needs of an emulator of the audio DSP. Every call comes from the CPU
// thread, or from a thread that holds it paused.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"

class PointerWrap;
namespace Core
{
class System;
}

class DSPEmulator
{
public:
  virtual ~DSPEmulator() = default;

  virtual bool IsLLE() const = 0;
  // False ends the boot.
  virtual bool Initialize(bool wii, bool dsp_thread) = 0;
  virtual void Shutdown() = 0;
  virtual void DoState(PointerWrap& p) = 0;

  // An emulator with a thread of its own stays quiet between these two.
  virtual void PauseAndLock() = 0;
  virtual void UnpauseAndUnlock() = 0;

  // The CPU mailbox is the one that the CPU writes and the DSP reads. Writing the low half
  // completes a mail and reading it consumes one; the top bit of the high half says one is pending.
  virtual void WriteMailBoxHigh(bool cpu_mailbox, u16 value) = 0;
  virtual void WriteMailBoxLow(bool cpu_mailbox, u16 value) = 0;
  virtual u16 ReadMailBoxHigh(bool cpu_mailbox) = 0;
  virtual u16 ReadMailBoxLow(bool cpu_mailbox) = 0;

  // Only the bits of DSP::Control::EMULATOR_BITS count in the results.
  virtual u16 ReadControlRegister() = 0;
  virtual u16 WriteControlRegister(u16 value) = 0;

  // Both in CPU ticks: Update is called once every GetUpdateRate.
  virtual void Update(int cycles) = 0;
  virtual void StopDSPThread() = 0;
  virtual u32 GetUpdateRate() = 0;
};

std::unique_ptr<DSPEmulator> CreateDSPEmulator(Core::System& system, bool hle);
