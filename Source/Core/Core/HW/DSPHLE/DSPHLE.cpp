/*
 * Answers the CPU's accesses to the DSP mailboxes and control register, and owns the ucode that
 * reacts to them. A mail from the CPU goes to the active ucode once its low half is written; the
 * ucode's replies wait in the mail queue until the CPU reads them. Control writes halt the queue,
 * or load the ROM or init ucode. Replacing a ucode and bringing back a parked one both empty the
 * queue, so no reply outlives the change.
 */
#include "Core/HW/DSPHLE/DSPHLE.h"

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace DSP::HLE
{
namespace
{
// In ticks of the time base.
constexpr u64 INIT_CODE_DURATION = 130;
// While the CPU polls for the end of the init code, time has to move on in small steps.
constexpr s64 INIT_POLL_CYCLES = 50;

void RefuseWriteToDSPMailbox(u16 value)
{
  ALERT_WARNING("CPU can't write {:08x} to DSP mailbox", value);
}
}  // namespace

DSPHLE::DSPHLE(Core::System& system) : m_mail_queue(system.GetDSP()), m_system(system) {}

DSPHLE::~DSPHLE() = default;

bool DSPHLE::Initialize(bool wii, bool)
{
  m_wii_mode = wii;
  m_parked_ucode.reset();
  ReplaceUCode(CRC_ROM);

  m_control = Control::INIT | Control::HALT;
  // The queue has to agree with the HALT bit set above, because WriteControlRegister tells it only
  // when that bit changes.
  m_mail_queue.SetHalted(true);
  m_cpu_mailbox = {};
  m_reserved_mailbox = 0;
  return true;
}

void DSPHLE::Shutdown()
{
  m_active_ucode.reset();
}

void DSPHLE::Update(int)
{
  if (m_active_ucode)
    m_active_ucode->Update();
}

u32 DSPHLE::GetUpdateRate()
{
  return m_system.GetSystemTimers().GetTicksPerSecond() / 1000;
}

void DSPHLE::ReplaceUCode(u32 crc)
{
  m_mail_queue.Clear();
  m_active_ucode = CreateUCode(crc, *this, m_wii_mode);
  if (m_active_ucode)
    m_active_ucode->Initialize();
}

void DSPHLE::SwitchUCode(u32 crc)
{
  if (!m_parked_ucode)
  {
    m_parked_ucode = std::move(m_active_ucode);
  }
  else if (GetCRC(m_parked_ucode.get()) == crc)
  {
    m_mail_queue.Clear();
    // The returning ucode goes on from where it was parked, without another Initialize. The ucode
    // that was active until now is destroyed here.
    m_active_ucode = std::move(m_parked_ucode);
    return;
  }
  ReplaceUCode(crc);
}

void DSPHLE::WriteMailBoxHigh(bool cpu_mailbox, u16 value)
{
  if (!cpu_mailbox)
    return RefuseWriteToDSPMailbox(value);
  m_cpu_mailbox.SetBits<16, 16>(value);
}

void DSPHLE::WriteMailBoxLow(bool cpu_mailbox, u16 value)
{
  if (!cpu_mailbox)
    return RefuseWriteToDSPMailbox(value);

  // The low half completes a mail, so the CPU has to write the high half first.
  m_cpu_mailbox.SetBits<0, 16>(value);
  if (m_active_ucode)
    m_active_ucode->HandleMail(m_cpu_mailbox.hex);
  // Clearing the bit after HandleMail shows a polling CPU that the mail was taken, even when no
  // ucode is active.
  m_cpu_mailbox.hex &= ~MAIL_PENDING;
}

u16 DSPHLE::ReadMailBoxHigh(bool cpu_mailbox)
{
  return cpu_mailbox ? m_cpu_mailbox.Bits<16, 16>() : m_mail_queue.ReadMailHigh();
}

u16 DSPHLE::ReadMailBoxLow(bool cpu_mailbox)
{
  return cpu_mailbox ? m_cpu_mailbox.Bits<0, 16>() : m_mail_queue.ReadMailLow();
}

u16 DSPHLE::ReadControlRegister()
{
  if (m_control & Control::INIT_CODE_BUSY)
  {
    // No event ends the busy time: the bit falls on the first read at or after the deadline.
    if (m_system.GetSystemTimers().GetTimeBase() < m_init_busy_until)
      m_system.GetCoreTiming().ShortenSlice(INIT_POLL_CYCLES);
    else
      m_control &= ~Control::INIT_CODE_BUSY;
  }
  return m_control;
}

u16 DSPHLE::WriteControlRegister(u16 value)
{
  if ((value ^ m_control) & Control::HALT)
  {
    LOG_INFO(DSPHLE, "DSP_CONTROL halt bit changed: {:04x} -> {:04x}", m_control, value);
    m_mail_queue.SetHalted(value & Control::HALT);
  }
  if (value & Control::RESET)
  {
    ReplaceUCode(CRC_ROM);
    value &= ~Control::RESET;
  }
  // True only when INIT goes from 1 to 0. As this comes after the reset, a write that does both
  // ends with the init ucode.
  if (m_control & ~value & Control::INIT)
  {
    ReplaceUCode(CRC_INIT);
    m_init_busy_until = m_system.GetSystemTimers().GetTimeBase() + INIT_CODE_DURATION;
    value |= Control::INIT_CODE_BUSY;
  }
  return m_control = value;
}

void DSPHLE::DoState(PointerWrap& p)
{
  bool is_hle = true;
  p.Do(is_hle);
  if (!is_hle)
  {
    Core::DisplayMessage("State is incompatible with current DSP engine. Aborting load state.",
                         REFUSAL_DISPLAY_MS);
    return p.FailLoad();
  }

  u32 active_crc = GetCRC(m_active_ucode.get());
  u32 parked_crc = GetCRC(m_parked_ucode.get());
  p.Do(m_control, m_init_busy_until, m_cpu_mailbox, m_reserved_mailbox, active_crc, parked_crc);
  DoUCodeState(p, m_active_ucode, active_crc);
  DoUCodeState(p, m_parked_ucode, parked_crc);
  p.Do(m_mail_queue);
}

void DSPHLE::DoUCodeState(PointerWrap& p, std::unique_ptr<UCodeBase>& ucode, u32 saved_crc)
{
  // A ucode with the right checksum is kept and only has its state read. A new one gets no
  // Initialize, since its state follows at once.
  if (p.IsReading() && saved_crc != GetCRC(ucode.get()))
    ucode = CreateUCode(saved_crc, *this, m_wii_mode);
  if (ucode)
    ucode->DoState(p);
}
}  // namespace DSP::HLE
