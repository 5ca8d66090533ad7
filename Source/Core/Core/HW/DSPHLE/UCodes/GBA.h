// The ucode that answers the challenge with which a linked handheld begins its boot.

#pragma once

#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::HLE
{
// Reads a request block and writes the two answer words where it says.
void AnswerGBAHandshake(Memory::MemoryManager& memory, u32 request_address);

class GBAUCode final : public InsistentUCode
{
public:
  using InsistentUCode::InsistentUCode;

  void HandleMail(u32 mail) override;
  void DoState(PointerWrap& p) override;

private:
  enum class MailState : u32
  {
    WaitingForRequest,
    WaitingForAddress,
    Answered,
  };

  void AwaitRequest(u32 mail);

  MailState m_mail_state = MailState::WaitingForRequest;
};
}  // namespace DSP::HLE
