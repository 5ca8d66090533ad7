// The family's versions, its two mail protocols and the frame loop.

#include "Core/HW/DSPHLE/UCodes/Zelda/Zelda.h"

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/System.h"

namespace DSP::HLE
{
namespace
{
struct Version
{
  u32 crc;
  ZeldaFlags flags;
};

constexpr Version VERSIONS[] = {
    {0x24B2'2038, {0x2BC}}, {0x6BA3'B3EA, {0x08C}}, {0xDF05'9F68, {0x184}}, {0x4BE6'A5CB, {0x184}},
    {0x42F6'4AC4, {0x284}}, {0x267F'D05A, {0x0C0}}, {0x56D3'6052, {0x0C0}}, {0x8684'0740, {0x000}},
    {0x2FCD'F1EC, {0x002}}, {0x6CA3'3A6D, {0x402}}, {0x6C3F'6F94, {0x403}}, {0xD643'001F, {0x403}},
    {0xB7EB'9A9C, {0x403}}, {0xEAEB'38CC, {0x403}},
};

constexpr u32 MAIL_LIGHT_READY = 0x8888'1111;
constexpr u32 MAIL_HANDSHAKE = 0xF355'1111;
constexpr u16 ACK_PREFIX = 0xF355;
constexpr u16 FRAME_DONE = 0xFF00;
// The light protocol answers with the address of the command's entry in a table of jumps.
constexpr u32 LIGHT_ACK_BASE = 0x8000'0062;

// What tells other ucodes to resume stops this family.
constexpr u32 TASK_HALT = TASK_RESUME;
constexpr u32 ALL_VOICES = 0xFFFF;

// Both fields start at bit 16 and overlap. 0x0001'FFFF has flag word 1 and last group 1, so it
// fills m_voice_flags[1] and releases (1 + 1) * 16 = 32 voices.
struct SyncMail : Register32
{
  constexpr u32 FlagWord() const { return Bits<16, 8>(); }
  constexpr u32 LastGroup() const { return Bits<16, 4>(); }
};

ZeldaFlags FindFlags(u32 crc)
{
  if (const Version* const version = FindVersion(VERSIONS, crc))
    return version->flags;
  ALERT_WARNING("No flags definition found for Zelda CRC {:08x}", crc);
  return {};
}
}  // namespace

bool ZeldaUCode::Knows(u32 crc)
{
  return FindVersion(VERSIONS, crc);
}

ZeldaUCode::ZeldaUCode(DSPHLE& dsphle, u32 crc)
    : UCodeBase(dsphle, crc), m_flags(FindFlags(crc)), m_renderer(dsphle.GetSystem(), m_flags)
{
  LOG_INFO(DSPHLE, "Zelda UCode loaded, crc={:08x}, flags={:08x}", crc, m_flags.hex);
}

void ZeldaUCode::Initialize()
{
  if (m_flags.UsesLightProtocol())
    return m_mail_queue.PushMail(MAIL_LIGHT_READY, Interrupt::No);
  m_mail_queue.PushMail(MAIL_UCODE_READY, Interrupt::Yes);
  m_mail_queue.PushMail(MAIL_HANDSHAKE, Interrupt::No);
}

void ZeldaUCode::Update()
{
  AnnounceResumption();
}

void ZeldaUCode::HandleMail(u32 mail)
{
  // Comes first, because boot mails are plain addresses and sizes that the states below would take
  // for commands.
  if (m_boot_setup_active)
    return AcceptBootMail(mail);

  const bool is_light = m_flags.UsesLightProtocol();
  switch (m_mail_state)
  {
  case MailState::WaitingForCommand:
    return is_light ? AcceptLightCommand({mail}) : AcceptAnnouncement(mail);
  case MailState::WaitingForSync:
    return is_light ? AcceptLightSync(mail) : AcceptSync(mail);
  case MailState::ReceivingCommand:
    return AcceptCommandWord(mail);
  case MailState::Halted:
    LOG_WARNING(DSPHLE, "Received mail {:08x} while we're halted.", mail);
  }
}

// It says how many command words follow; with none, a sync mail does.
void ZeldaUCode::AcceptAnnouncement(u32 mail)
{
  if (mail & MAIL_PENDING)
    return AcceptTask(mail);

  // A lower half of 5 means that five words follow, counted from the command word on.
  if (LowerHalf(mail) != 0)
  {
    m_command_words_expected = LowerHalf(mail);
    m_mail_state = MailState::ReceivingCommand;
  }
  else if (IsRendering())
  {
    m_mail_state = MailState::WaitingForSync;
  }
  else
  {
    LOG_NOTICE(DSPHLE, "Sync mail ({:08x}) received when rendering was not active. Halting.", mail);
    m_mail_state = MailState::Halted;
  }
}

void ZeldaUCode::AcceptTask(u32 mail)
{
  if (!IsTaskMail(mail))
    LOG_WARNING(DSPHLE, "Received rendering end mail without prefix CDD1: {:08x}", mail);

  // Past the warning the upper half no longer matters: 0x8000'0003 is handled as TASK_CONTINUE.
  switch (AsTaskMail(mail))
  {
  case TASK_NEW_UCODE:
    // The frame end closed the queue. Commands that came in since are run before the boot mails
    // take over the mailbox.
    m_commands_enabled = true;
    RunPendingCommands();
    LOG_NOTICE(DSPHLE, "UCode being replaced.");
    m_boot_setup_active = true;
    // Undoes a state that the commands just run may have left, such as Halted.
    m_mail_state = MailState::WaitingForCommand;
    return;
  case TASK_RESET_TO_ROM:
    LOG_NOTICE(DSPHLE, "UCode being rebooted to ROM.");
    return m_dsphle.ReplaceUCode(CRC_ROM);
  case TASK_CONTINUE:
    m_commands_enabled = true;
    return RunPendingCommands();
  default:
    LOG_NOTICE(DSPHLE, "Unknown end rendering action. Halting.");
    [[fallthrough]];
  case TASK_HALT:
    LOG_NOTICE(DSPHLE, "UCode asked to halt. Stopping any processing.");
    m_mail_state = MailState::Halted;
  }
}

void ZeldaUCode::AcceptLightCommand(ZeldaCommand command)
{
  if (!command.IsCommand())
    ALERT_WARNING("Mail received in waiting state has MSB=0: {:08x}", command.hex);
  if (command.GetNumber() == ZeldaCommand::ACKNOWLEDGE)
    return Write32(command.hex);

  // The command word counts too, as AcceptCommandWord stores it like any other: SET_UP expects 1 +
  // 4 = 5 words, of which four are still to come after the call below.
  m_command_words_expected = 1 + CountLightParameters(command);
  m_mail_state = MailState::ReceivingCommand;
  AcceptCommandWord(command.hex);
}

// Has to agree with what RunCommand reads for the same number, or parameters would be left in the
// ring or missing from it.
u32 ZeldaUCode::CountLightParameters(ZeldaCommand command) const
{
  switch (command.GetNumber())
  {
  case ZeldaCommand::NOP:
    return 0;
  case ZeldaCommand::SET_UP:
    return 4;
  case ZeldaCommand::RENDER:
    return 2;
  case ZeldaCommand::COMMAND_0C:
    if (m_flags.AnswersGBAHandshake())
      return 1;
    return m_flags.Command0CTakesTwoWords() ? 2 : 0;
  default:
    ALERT_WARNING("Received unknown command in light protocol: {:08x}", command.hex);
    return 0;
  }
}

void ZeldaUCode::AcceptCommandWord(u32 mail)
{
  Write32(mail);
  if (--m_command_words_expected != 0)
    return;
  ++m_pending_commands;
  // Set before the run, since a command may move on to WaitingForSync or Halted, and that has to
  // last.
  m_mail_state = MailState::WaitingForCommand;
  RunPendingCommands();
}

void ZeldaUCode::AcceptSync(u32 mail)
{
  if (m_flags.SyncsInTwoMails())
  {
    // The first mail fills words 0 and 1, the second 2 and 3, together the flags of 64 voices. The
    // limit goes up with the second, so after the first RenderAudio gets no further than preparing
    // the frame.
    const size_t first_word = m_sync_second_half ? 2 : 0;
    m_voice_flags[first_word] = UpperHalf(mail);
    m_voice_flags[first_word + 1] = LowerHalf(mail);
    if (m_sync_second_half)
      m_sync_voice_limit = ALL_VOICES;
    m_sync_second_half = !m_sync_second_half;
  }
  else
  {
    const SyncMail sync{mail};
    m_voice_flags[sync.FlagWord()] = LowerHalf(mail);
    m_sync_voice_limit = (sync.LastGroup() + 1) * VOICES_PER_GROUP;
  }

  RenderAudio();
  // Between two halves the state stays, or the second would be read as an announcement.
  if (!m_sync_second_half)
    m_mail_state = MailState::WaitingForCommand;
}

void ZeldaUCode::AcceptLightSync(u32 mail)
{
  if (mail != 0)
    ALERT_WARNING("Sync mail is not zero: {:08x}", mail);
  // Lasts for one frame, as RenderAudio puts the limit back to 0. With two frames requested, the
  // second waits for another sync mail.
  m_sync_voice_limit = ALL_VOICES;
  m_voice_flags.fill(0xFFFF);
  RenderAudio();
  m_dsphle.GetSystem().GetDSP().ScheduleInterrupt(INT_DSP);
}

void ZeldaUCode::SendCommandAck(u16 sync_value)
{
  if (m_flags.UsesLightProtocol())
  {
    // Moves the value to where a command keeps its number: 0x8100 gives command 1 and the answer
    // 0x8000'0064.
    const ZeldaCommand command{JoinHalves(sync_value, 0)};
    return m_mail_queue.PushMail(LIGHT_ACK_BASE + 2 * command.GetNumber(), Interrupt::No);
  }
  m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
  m_mail_queue.PushMail(JoinHalves(ACK_PREFIX, sync_value), Interrupt::No);
}

void ZeldaUCode::RenderAudio()
{
  if (!IsRendering())
  {
    LOG_WARNING(DSPHLE, "Trying to render audio while no rendering should be happening.");
    return;
  }

  // The loop carries on from the members, so a call after each sync mail resumes the frame where
  // the last one stopped.
  for (; m_frame_index < m_frames_requested; ++m_frame_index)
  {
    if (!RenderReleasedVoices())
      return;
    if (!m_flags.UsesLightProtocol())
      SendCommandAck(FRAME_DONE | m_frame_index);
    m_renderer.FinalizeFrame();
    m_voice_index = 0;
    // Closes the next frame until its own sync mail arrives.
    m_sync_voice_limit = 0;
  }

  if (m_flags.UsesLightProtocol())
  {
    m_mail_state = MailState::WaitingForCommand;
    return;
  }
  m_mail_queue.PushMail(MAIL_UCODE_FRAME_END, Interrupt::Yes);
  // Later commands pile up in the ring until TASK_CONTINUE or TASK_NEW_UCODE lets them run again.
  m_commands_enabled = false;
}

// False when the frame has to wait for another sync mail.
bool ZeldaUCode::RenderReleasedVoices()
{
  // May hold on several calls for the same frame, while voice 0 is unreleased; PrepareFrame
  // ignores the repeats.
  if (m_voice_index == 0)
    m_renderer.PrepareFrame();
  for (; m_voice_index < m_voices_per_frame; ++m_voice_index)
  {
    if (m_voice_index >= m_sync_voice_limit)
      return false;
    if (IsVoiceFlagged(m_voice_index))
      m_renderer.AddVoice(u16(m_voice_index));
  }
  return true;
}

bool ZeldaUCode::IsVoiceFlagged(u32 voice) const
{
  // Voice 17 is bit 0x8000 >> 1 = 0x4000 of group 1. The game sets the number of voices, which can
  // exceed the 256 * 16 = 4096 that have flags; those beyond count as unflagged.
  const u32 group = voice / VOICES_PER_GROUP;
  return group < m_voice_flags.size() &&
         (m_voice_flags[group] & 0x8000 >> voice % VOICES_PER_GROUP);
}

void ZeldaUCode::DoState(PointerWrap& p)
{
  // All bits set give the largest count that the field holds, 255.
  constexpr u32 MAX_FRAMES = ZeldaCommand{~0u}.FrameCount();
  p.Do(m_flags);
  p.DoInRange(m_mail_state, MailState::WaitingForCommand, MailState::Halted);
  p.Do(m_command_words_expected, m_sync_voice_limit, m_voice_flags, m_sync_second_half,
       m_command_ring);
  // Both positions index the ring without a further check.
  p.DoInRange(m_ring_read, 0, RING_SIZE - 1);
  p.DoInRange(m_ring_write, 0, RING_SIZE - 1);
  p.Do(m_pending_commands, m_commands_enabled);
  p.DoInRange(m_frames_requested, 0, MAX_FRAMES);
  p.Do(m_voices_per_frame, m_frame_index, m_voice_index, m_renderer);
  DoStateCommon(p);
}
}  // namespace DSP::HLE
