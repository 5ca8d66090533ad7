// The ring in which commands wait, and what each of them does.

#include "Common/Alert.h"
#include "Core/HW/DSPHLE/UCodes/GBA.h"
#include "Core/HW/DSPHLE/UCodes/Zelda/Zelda.h"

namespace DSP::HLE
{
void ZeldaUCode::Write32(u32 word)
{
  m_command_ring[m_ring_write] = word;
  // Equal positions mean an empty ring, so at most 63 words can wait in it.
  m_ring_write = (m_ring_write + 1) % RING_SIZE;
}

u32 ZeldaUCode::Read32()
{
  if (m_ring_read == m_ring_write)
  {
    LOG_ERROR(DSPHLE, "Reading too many command params");
    return 0;
  }
  return m_command_ring[std::exchange(m_ring_read, (m_ring_read + 1) % RING_SIZE)];
}

void ZeldaUCode::RunPendingCommands()
{
  if (IsRendering() || !m_commands_enabled)
    return;

  while (m_pending_commands != 0)
  {
    // Noted before the read moves the position. An empty ring drops the pending count, and the 0
    // that Read32 then returns is no command, so the loop ends.
    const bool is_ring_empty = m_ring_read == m_ring_write;
    const ZeldaCommand command{Read32()};
    if (is_ring_empty)
      m_pending_commands = 0;
    // Parameters that a previous command left unread are skipped here, until a word with bit 31
    // set.
    if (!command.IsCommand())
      continue;

    --m_pending_commands;
    // Commands behind a render or a halt stay in the ring for a later run.
    if (!RunCommand(command))
      return;
  }
}

bool ZeldaUCode::RunCommand(ZeldaCommand command)
{
  switch (command.GetNumber())
  {
  case ZeldaCommand::NOP:
  case ZeldaCommand::NOP_0A:
  case ZeldaCommand::NOP_0B:
  case ZeldaCommand::NOP_0F:
    LOG_NOTICE(DSPHLE, "Received a NOP command: {}", command.GetNumber());
    break;
  case ZeldaCommand::SET_UP:
    m_voices_per_frame = command.Operand();
    // Braces evaluate their initializers from left to right, so the four words are taken in the
    // order of the fields.
    m_renderer.SetUp({.voice_blocks = Read32(),
                      .tables = Read32(),
                      .adpcm_coefficients = Read32(),
                      .reverb_blocks = Read32()});
    break;
  case ZeldaCommand::RENDER:
    // Returns past the acknowledgement below, as rendering sends its own answers.
    StartRendering(command);
    return false;
  case ZeldaCommand::ACKNOWLEDGE:
    if (!m_flags.UsesLightProtocol())
      break;
    ALERT_WARNING("Received a 03 command on light protocol.");
    return true;
  case ZeldaCommand::COMMAND_0C:
    RunCommand0C();
    break;
  case ZeldaCommand::COMMAND_0D:
    RunCommand0D();
    break;
  case ZeldaCommand::SET_ARAM_BASE:
    if (!m_flags.HasWiiDAC())
      ALERT_WARNING("Setting base ARAM addr on non Wii DAC.");
    m_renderer.SetARAMBase(Read32());
    break;
  default:
    HaltOn(command);
    return false;
  }
  SendCommandAck(UpperHalf(command.hex));
  return true;
}

void ZeldaUCode::StartRendering(ZeldaCommand command)
{
  // Two statements, since the order in which function arguments are evaluated is not fixed.
  const u32 left_address = Read32();
  const u32 right_address = Read32();
  m_renderer.SetOutput(left_address, right_address, command.Operand());
  if (m_flags.RenderTakesExtraWords())
  {
    // Taken out of the ring, so that the next read starts at the next command.
    Read32();
    Read32();
  }

  // 0x8204'1000 asks for 4 frames at volume 0x1000, which is 1.0 after the shift by 12 in
  // FinalizeFrame.
  m_frames_requested = command.FrameCount();
  m_frame_index = 0;
  m_voice_index = 0;
  // As m_sync_voice_limit is still 0, this prepares the first frame and then waits for a sync
  // mail. With 0 frames it logs a warning and returns.
  if (!m_flags.UsesLightProtocol())
    return RenderAudio();

  // The ucode has overwritten the command's number by now, and so answers as if to command 0.
  SendCommandAck(u16(m_frames_requested));
  m_mail_state = MailState::WaitingForSync;
}

// The words are read outside of the log calls, which evaluate nothing while the log is off.
void ZeldaUCode::RunCommand0C()
{
  if (m_flags.AnswersGBAHandshake())
  {
    AnswerGBAHandshake(m_memory, Read32());
  }
  else if (m_flags.Command0CTakesTwoWords())
  {
    const u32 first = Read32();
    const u32 second = Read32();
    LOG_NOTICE(DSPHLE, "Received an unhandled 0C command, params: {:08x} {:08x}", first, second);
  }
  else
  {
    LOG_WARNING(DSPHLE, "Received a NOP 0C command. Flags={:08x}", m_flags.hex);
  }
}

void ZeldaUCode::RunCommand0D()
{
  if (m_flags.LacksCommand0D())
  {
    LOG_WARNING(DSPHLE, "Received a 0D command which is NOP'd on this UCode.");
    return;
  }
  // Taken out even though it is merely logged, to keep the ring in step.
  const u32 parameter = Read32();
  LOG_WARNING(DSPHLE, "CMD0D: {:08x}", parameter);
}

void ZeldaUCode::HaltOn(ZeldaCommand command)
{
  const u32 number = command.GetNumber();
  if (number >= ZeldaCommand::FIRST_CRASHING && number <= ZeldaCommand::LAST_CRASHING)
    LOG_NOTICE(DSPHLE, "Received a crashy command: {}", number);
  else
    LOG_NOTICE(DSPHLE, "Received a non-existing command ({}), halting.", number);
  m_mail_state = MailState::Halted;
}
}  // namespace DSP::HLE
