/*
 * Plays three start-up programs, all of them driven by mail. The ROM takes its mails in pairs, a
 * command and then its parameter, and collects the values in a task until START_AT makes it
 * identify the image in memory and hand over to the ucode with that CRC. The initialisation code
 * only announces itself, and the card ucode goes back to the ROM at its first mail.
 */
#include "Core/HW/DSPHLE/UCodes/ROM.h"

#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DSPHLE/DSPHLE.h"

namespace DSP::HLE
{
namespace
{
constexpr u32 MAIL_ROM_READY = 0x8071'FEED;
constexpr u32 MAIL_INIT_DONE = 0x8054'4348;
constexpr u32 MAIL_CARD_UNLOCK = 0xFF00'0000;

constexpr u16 COMMAND_PREFIX = 0x80F3;
constexpr u16 REFUSAL_PREFIX = 0xFEEE;

enum BootCommand : u32
{
  SET_SOURCE_ADDRESS = 0x80F3'A001,
  SET_LENGTH = 0x80F3'A002,
  SET_DMEM_LENGTH = 0x80F3'B002,
  SET_DEST_ADDRESS = 0x80F3'C002,
  START_AT = 0x80F3'D001,
};
}  // namespace

ROMUCode::ROMUCode(DSPHLE& dsphle, u32 crc) : UCodeBase(dsphle, crc)
{
  LOG_INFO(DSPHLE, "UCode_Rom - initialized");
}

void ROMUCode::Initialize()
{
  m_mail_queue.PushMail(MAIL_ROM_READY, Interrupt::No);
}

void ROMUCode::HandleMail(u32 mail)
{
  // A pending parameter comes first, since its own upper half may be 0x80F3 too. It is cleared
  // before the call, as START_AT replaces this ucode. A mail that is neither is refused with its
  // lower half: 0x1234'5678 gets 0xFEEE'5678.
  if (m_next_parameter != 0)
    AcceptParameter(std::exchange(m_next_parameter, 0), mail);
  else if (UpperHalf(mail) == COMMAND_PREFIX)
    m_next_parameter = mail;
  else
    m_mail_queue.PushMail(JoinHalves(REFUSAL_PREFIX, LowerHalf(mail)), Interrupt::No);
}

void ROMUCode::AcceptParameter(u32 command, u32 mail)
{
  // Only the source address uses all 32 bits. A command that has the prefix but is not listed
  // below still uses up its parameter, without effect.
  const u16 value = LowerHalf(mail);
  switch (command)
  {
  case SET_SOURCE_ADDRESS:
    m_current_ucode.m_source_address = mail;
    break;
  case SET_LENGTH:
    m_current_ucode.m_length = value;
    break;
  case SET_DMEM_LENGTH:
    m_current_ucode.m_dmem_length = value;
    if (value != 0)
      LOG_NOTICE(DSPHLE, "m_current_ucode.m_dmem_length = {:#06x}.", value);
    break;
  case SET_DEST_ADDRESS:
    m_current_ucode.m_dest_address = value;
    break;
  case START_AT:
    m_current_ucode.m_init_vector = value;
    return Boot();
  }
}

void ROMUCode::Boot()
{
  const BootTask& task = m_current_ucode;
  // Source and length alone decide which ucode follows; the other fields are only logged.
  const u32 crc = IdentifyImage(task.m_source_address, task.m_length);
  LOG_INFO(DSPHLE, "CurrentUCode SOURCE Addr: {:#010x}", task.m_source_address);
  LOG_INFO(DSPHLE, "CurrentUCode Length:      {:#010x}", task.m_length);
  LOG_INFO(DSPHLE, "CurrentUCode DEST Addr:   {:#010x}", task.m_dest_address);
  LOG_INFO(DSPHLE, "CurrentUCode DMEM Length: {:#010x}", task.m_dmem_length);
  LOG_INFO(DSPHLE, "CurrentUCode init_vector: {:#010x}", task.m_init_vector);
  LOG_INFO(DSPHLE, "CurrentUCode CRC:         {:#010x}", crc);
  LOG_INFO(DSPHLE, "BootTask - done");
  m_dsphle.ReplaceUCode(crc);
}

void ROMUCode::DoState(PointerWrap& p)
{
  // With m_next_parameter, a state taken between a command and its parameter can go on from there.
  p.Do(m_current_ucode, m_reserved, m_next_parameter);
  DoStateCommon(p);
}

INITUCode::INITUCode(DSPHLE& dsphle, u32 crc) : UCodeBase(dsphle, crc)
{
  LOG_INFO(DSPHLE, "INITUCode - initialized");
}

void INITUCode::Initialize()
{
  m_mail_queue.PushMail(MAIL_INIT_DONE, Interrupt::No);
}

CARDUCode::CARDUCode(DSPHLE& dsphle, u32 crc) : InsistentUCode(dsphle, crc)
{
  LOG_INFO(DSPHLE, "CARDUCode - initialized");
}

// No done mail is sent: the return to the ROM would clear it from the queue.
void CARDUCode::HandleMail(u32 mail)
{
  // Any other mail only adds a warning and leads back to the ROM as well.
  if (mail != MAIL_CARD_UNLOCK)
    LOG_WARNING(DSPHLE, "CARDUCode - unknown command: {:x}", mail);
  m_dsphle.ReplaceUCode(CRC_ROM);
}

void CARDUCode::DoState(PointerWrap& p)
{
  DoStateCommon(p);
  p.Do(m_reserved);
}
}  // namespace DSP::HLE
