// A homebrew mixer at 48 kHz. The CPU hands it one voice at a time, which it reads from main memory
// and adds to a buffer of 1024 frames; a voice can have a second buffer queued.

#pragma once

#include <array>
#include <utility>

#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::HLE
{
class ASndUCode final : public InsistentUCode
{
public:
  struct Version;

  static bool Knows(u32 crc);
  ASndUCode(DSPHLE& dsphle, u32 crc);

  void HandleMail(u32 mail) override;
  void DoState(PointerWrap& p) override;

private:
  static constexpr u32 FRAMES = 1024;

  struct VoiceBlock
  {
    void SwapByteOrder();

    u32 output_address;
    u32 delay;
    // The upper half is the size of a source frame in bytes.
    u32 flags;
    u32 current_address;
    u32 end_address;
    u32 frequency;
    s16 current_ch1;
    s16 current_ch0;
    u32 counter;
    u16 volume_ch1;
    u16 volume_ch0;
    u32 next_start;
    u32 next_end;
    u16 next_volume_ch1;
    u16 next_volume_ch0;
    u32 start_address;
    std::array<u32, 3> reserved;
  };
  static_assert(sizeof(VoiceBlock) == 64);

  void RunCommand(u32 mail);
  void Terminate(u32 mail);
  void LoadVoice();
  void MixAndStoreVoice();
  void MixVoice();
  void StepSource();
  void AdvanceAddress();
  void ChangeBuffers();
  void FetchSourceBlock(u32 address);
  std::pair<s16, s16> ReadSourceFrame() const;

  const Version& m_version;
  bool m_voice_address_next = false;
  u32 m_voice_address = 0;
  VoiceBlock m_block{};
  // Only the first half is in use.
  std::array<u16, 32> m_input_block{};
  std::array<s16, FRAMES * 2> m_output{};
};
}  // namespace DSP::HLE
