// The high-level DSP. It runs no DSP instructions: it models the mailboxes and the control bits,
// and lets a host class stand in for each program ("ucode") that the guest uploads.

#pragma once

#include <memory>

#include "Common/Register.h"
#include "Core/DSPEmulator.h"
#include "Core/HW/DSPHLE/MailQueue.h"

namespace DSP::HLE
{
class UCodeBase;

class DSPHLE final : public DSPEmulator
{
public:
  explicit DSPHLE(Core::System& system);
  ~DSPHLE() override;

  bool IsLLE() const override { return false; }
  bool Initialize(bool wii, bool dsp_thread) override;
  void Shutdown() override;
  void DoState(PointerWrap& p) override;
  void PauseAndLock() override {}
  void UnpauseAndUnlock() override {}

  void WriteMailBoxHigh(bool cpu_mailbox, u16 value) override;
  void WriteMailBoxLow(bool cpu_mailbox, u16 value) override;
  u16 ReadMailBoxHigh(bool cpu_mailbox) override;
  u16 ReadMailBoxLow(bool cpu_mailbox) override;
  u16 ReadControlRegister() override;
  u16 WriteControlRegister(u16 value) override;

  void Update(int cycles) override;
  void StopDSPThread() override {}
  u32 GetUpdateRate() override;

  // Either may destroy the ucode that calls it. SwitchUCode parks the active ucode unless one is
  // parked already, and brings the parked one back when its checksum is asked for.
  void ReplaceUCode(u32 crc);
  void SwitchUCode(u32 crc);

  MailQueue& GetMailQueue() { return m_mail_queue; }
  Core::System& GetSystem() const { return m_system; }

private:
  void DoUCodeState(PointerWrap& p, std::unique_ptr<UCodeBase>& ucode, u32 saved_crc);

  bool m_wii_mode = false;
  Register32 m_cpu_mailbox;
  u32 m_reserved_mailbox = 0;
  std::unique_ptr<UCodeBase> m_active_ucode;
  std::unique_ptr<UCodeBase> m_parked_ucode;
  u16 m_control = 0;
  u64 m_init_busy_until = 0;
  MailQueue m_mail_queue;
  Core::System& m_system;
};
}  // namespace DSP::HLE
