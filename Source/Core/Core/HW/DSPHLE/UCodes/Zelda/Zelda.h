// The Zelda family of ucodes. The game sends commands through the mailbox, asks for some frames,
// and then releases the voices of each frame with sync mails. Early versions speak a lighter
// protocol, in which a command's number tells its length.

#pragma once

#include <array>

#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"
#include "Core/HW/DSPHLE/UCodes/Zelda/ZeldaRenderer.h"

namespace DSP::HLE
{
struct ZeldaCommand : Register32
{
  enum Number : u32
  {
    NOP = 0x00,
    SET_UP = 0x01,
    RENDER = 0x02,
    ACKNOWLEDGE = 0x03,
    FIRST_CRASHING = 0x04,
    LAST_CRASHING = 0x09,
    NOP_0A = 0x0A,
    NOP_0B = 0x0B,
    COMMAND_0C = 0x0C,
    COMMAND_0D = 0x0D,
    SET_ARAM_BASE = 0x0E,
    NOP_0F = 0x0F,
  };

  constexpr bool IsCommand() const { return Bit<31>(); }
  constexpr u32 GetNumber() const { return Bits<24, 7>(); }
  constexpr u32 FrameCount() const { return Bits<16, 8>(); }
  constexpr u16 Operand() const { return u16(Bits<0, 16>()); }
};

class ZeldaUCode final : public UCodeBase
{
public:
  static bool Knows(u32 crc);
  ZeldaUCode(DSPHLE& dsphle, u32 crc);

  void Initialize() override;
  void HandleMail(u32 mail) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

private:
  static constexpr u32 RING_SIZE = 64;
  static constexpr u32 VOICES_PER_GROUP = 16;

  enum class MailState : u32
  {
    WaitingForCommand,
    WaitingForSync,
    ReceivingCommand,
    Halted,
  };

  void AcceptAnnouncement(u32 mail);
  void AcceptTask(u32 mail);
  void AcceptLightCommand(ZeldaCommand command);
  u32 CountLightParameters(ZeldaCommand command) const;
  void AcceptCommandWord(u32 mail);
  void AcceptSync(u32 mail);
  void AcceptLightSync(u32 mail);
  void SendCommandAck(u16 sync_value);

  bool IsRendering() const { return m_frame_index != m_frames_requested; }
  void RenderAudio();
  bool RenderReleasedVoices();
  bool IsVoiceFlagged(u32 voice) const;

  void Write32(u32 word);
  u32 Read32();
  void RunPendingCommands();
  // False ends the run.
  bool RunCommand(ZeldaCommand command);
  void StartRendering(ZeldaCommand command);
  void RunCommand0C();
  void RunCommand0D();
  void HaltOn(ZeldaCommand command);

  ZeldaFlags m_flags;
  MailState m_mail_state = MailState::WaitingForCommand;
  u32 m_command_words_expected = 0;
  // Voices below this have been released for the current frame.
  u32 m_sync_voice_limit = 0;
  // The first voice of a group is the top bit.
  std::array<u16, 256> m_voice_flags{};
  bool m_sync_second_half = false;
  std::array<u32, RING_SIZE> m_command_ring{};
  u32 m_ring_read = 0;
  u32 m_ring_write = 0;
  u32 m_pending_commands = 0;
  bool m_commands_enabled = true;
  u32 m_frames_requested = 0;
  u16 m_voices_per_frame = 0;
  u32 m_frame_index = 0;
  u32 m_voice_index = 0;
  ZeldaRenderer m_renderer;
};
}  // namespace DSP::HLE
