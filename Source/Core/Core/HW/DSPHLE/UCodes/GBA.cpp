#include "Core/HW/DSPHLE/UCodes/GBA.h"

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"

namespace DSP::HLE
{
namespace
{
constexpr u32 MAIL_REQUEST = 0xABBA'0000;
constexpr u32 REQUEST_ADDRESS_BITS = 0x0FFF'FFFF;

struct HandshakeRequest
{
  // As the handheld sent it: little-endian.
  u32 challenge;
  Common::BigEndian<u32> parameter_a;
  Common::BigEndian<u32> parameter_b;
  Common::BigEndian<u32> length;
  Common::BigEndian<u32> destination;
};
static_assert(sizeof(HandshakeRequest) == 20);

// The program's 8-byte blocks after its header.
u16 CountBlocks(u32 length)
{
  constexpr s64 BLOCK_SIZE = 8;
  constexpr s64 HEADER_SIZE = 512;
  const s64 blocks = (length + BLOCK_SIZE - 1) / BLOCK_SIZE - HEADER_SIZE / BLOCK_SIZE;
  return u16(std::max<s64>(blocks, 0));
}

// UNVERIFIED. The two keys, the formula of `settings` and the way in which it is mixed with the
// block count are our own placeholders, so a real handheld would refuse these answers. What
// depends on what, and the choice of the second key, are as the protocol has them.
std::array<u32, 2> ComputeAnswer(const HandshakeRequest& request)
{
  constexpr u32 FIRST_KEY = 0xA5A5'A5A5;
  constexpr u32 SECOND_KEY = 0x5A5A'5A5A;
  constexpr u16 SELECTS_FIRST_KEY = 0x100;

  const u16 settings = u16(request.parameter_a << 8) + s8(request.parameter_b);
  const u16 blocks = CountBlocks(request.length);
  return {request.challenge ^ FIRST_KEY,
          JoinHalves(settings, blocks) ^ (blocks & SELECTS_FIRST_KEY ? FIRST_KEY : SECOND_KEY)};
}
}  // namespace

void AnswerGBAHandshake(Memory::MemoryManager& memory, u32 request_address)
{
  const u8* const source = memory.GetPointerForRange(request_address, sizeof(HandshakeRequest));
  if (!source)
    return;
  HandshakeRequest request;
  std::memcpy(&request, source, sizeof(request));
  CopyToEmuByteSwapped(memory, request.destination, ComputeAnswer(request));
}

void GBAUCode::HandleMail(u32 mail)
{
  if (m_boot_setup_active)
    return AcceptBootMail(mail);

  switch (m_mail_state)
  {
  case MailState::WaitingForRequest:
    return AwaitRequest(mail);
  case MailState::WaitingForAddress:
    AnswerGBAHandshake(m_memory, mail & REQUEST_ADDRESS_BITS);
    m_mail_queue.PushMail(MAIL_UCODE_DONE, Interrupt::No);
    m_mail_state = MailState::Answered;
    return;
  case MailState::Answered:
    return HandleTaskMail(mail, "GBAUCode");
  }
}

void GBAUCode::AwaitRequest(u32 mail)
{
  if (mail != MAIL_REQUEST)
  {
    LOG_WARNING(DSPHLE, "GBAUCode - Expected request mail but got {:08x}", mail);
    return;
  }
  LOG_INFO(DSPHLE, "GBAUCode - Received request mail");
  m_mail_state = MailState::WaitingForAddress;
}

void GBAUCode::DoState(PointerWrap& p)
{
  DoStateCommon(p);
  p.DoInRange(m_mail_state, MailState::WaitingForRequest, MailState::Answered);
}
}  // namespace DSP::HLE
