#include "Core/DSPEmulator.h"

#include "Core/HW/DSP.h"

namespace
{
// A DSP that never leaves its halted state.
class HaltedDSP final : public DSPEmulator
{
public:
  bool IsLLE() const override { return false; }
  bool Initialize(bool, bool) override { return true; }
  void Shutdown() override {}
  void DoState(PointerWrap&) override {}
  void PauseAndLock() override {}
  void UnpauseAndUnlock() override {}
  void WriteMailBoxHigh(bool, u16) override {}
  void WriteMailBoxLow(bool, u16) override {}
  u16 ReadMailBoxHigh(bool) override { return 0; }
  u16 ReadMailBoxLow(bool) override { return 0; }
  u16 ReadControlRegister() override { return DSP::Control::HALT; }
  u16 WriteControlRegister(u16) override { return DSP::Control::HALT; }
  void Update(int) override {}
  void StopDSPThread() override {}
  u32 GetUpdateRate() override { return 486'000; }
};
}  // namespace

std::unique_ptr<DSPEmulator> CreateDSPEmulator(Core::System&, bool)
{
  return std::make_unique<HaltedDSP>();
}
