#include "Core/HW/DSPHLE/MailQueue.h"

#include "Common/PointerWrap.h"
#include "Core/HW/DSP.h"

namespace DSP::HLE
{
// A real ucode waits for the mailbox to be free before it posts and interrupts, so behind other
// mail the interrupt comes when the CPU takes the mail at the front.
void MailQueue::PushMail(u32 mail, Interrupt interrupt, int cycles_into_future)
{
  if (interrupt == Interrupt::Yes)
  {
    if (HasPending())
      m_pending.front().interrupt_when_taken = true;
    else
      m_dsp.ScheduleInterrupt(INT_DSP, cycles_into_future);
  }
  m_pending.push_back({mail});
}

u16 MailQueue::ReadMailHigh()
{
  if (ShowsNewMail())
    m_last_mail = m_pending.front().mail;
  return u16(m_last_mail >> 16);
}

u16 MailQueue::ReadMailLow()
{
  if (ShowsNewMail())
  {
    const Entry taken = m_pending.front();
    m_pending.pop_front();
    m_last_mail = taken.mail;
    if (taken.interrupt_when_taken)
      m_dsp.ScheduleInterrupt(INT_DSP);
  }
  m_last_mail &= ~MAIL_PENDING;
  return u16(m_last_mail);
}

void MailQueue::DoState(PointerWrap& p)
{
  constexpr size_t SAVED_ENTRY_SIZE = sizeof(u32) + 1;
  const u32 count = p.DoCount(m_pending.size(), SAVED_ENTRY_SIZE);
  if (p.IsReading())
    m_pending.resize(count);
  for (Entry& entry : m_pending)
    p.Do(entry.mail, entry.interrupt_when_taken);
  p.Do(m_last_mail, m_halted);
}
}  // namespace DSP::HLE
