// The mails that the DSP has sent and the CPU has not yet read. The hardware has room for one; a
// ucode that runs in no time needs a queue.

#pragma once

#include <deque>

#include "Common/CommonTypes.h"

class PointerWrap;
namespace DSP
{
class DSPManager;
}

namespace DSP::HLE
{
// In both mailboxes: the receiver has not taken the mail yet.
constexpr u32 MAIL_PENDING = 0x8000'0000;

enum class Interrupt : bool
{
  No,
  Yes,
};

class MailQueue
{
public:
  explicit MailQueue(DSPManager& dsp) : m_dsp(dsp) {}

  void PushMail(u32 mail, Interrupt interrupt, int cycles_into_future = 0);
  u16 ReadMailHigh();
  u16 ReadMailLow();

  bool HasPending() const { return !m_pending.empty(); }
  void Clear() { m_pending.clear(); }
  // A halted DSP shows no new mail.
  void SetHalted(bool halted) { m_halted = halted; }

  void DoState(PointerWrap& p);

private:
  struct Entry
  {
    u32 mail = 0;
    bool interrupt_when_taken = false;
  };

  bool ShowsNewMail() const { return !m_halted && HasPending(); }

  std::deque<Entry> m_pending;
  u32 m_last_mail = 0;
  bool m_halted = false;
  DSPManager& m_dsp;
};
}  // namespace DSP::HLE
