// A homebrew mixer. The CPU hands it one voice at a time, which it reads from audio RAM and adds to
// a buffer of 96 frames; it resamples by holding the last sample.

#pragma once

#include <array>

#include "Core/HW/DSPHLE/UCodes/ARAMAccelerator.h"
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::HLE
{
// Every sample loops.
class AESndAccelerator final : public ARAMAccelerator
{
public:
  using ARAMAccelerator::ARAMAccelerator;

private:
  void OnSampleEnd() override;
};

class AESndUCode final : public InsistentUCode
{
public:
  struct Version;

  static bool Knows(u32 crc);
  AESndUCode(DSPHLE& dsphle, u32 crc);

  void HandleMail(u32 mail) override;
  void DoState(PointerWrap& p) override;

private:
  static constexpr u32 FRAMES = 96;
  static constexpr u32 GUEST_BLOCK_SIZE = 44;

  struct VoiceBlock
  {
    void SwapByteOrder();

    u32 output_address;
    u32 sample_start;
    u32 sample_end;
    u32 sample_current;
    s16 yn1;
    s16 yn2;
    u16 pred_scale;
    // A misaligned 16.16 number: source frames per output frame.
    std::array<u8, 4> step;
    u16 step_fraction;
    s16 current_ch1;
    s16 current_ch0;
    u16 volume_ch1;
    u16 volume_ch0;
    u32 delay;
    u32 flags;
    std::array<u8, 20> padding;
  };
  static_assert(sizeof(VoiceBlock) == 64 && offsetof(VoiceBlock, padding) == GUEST_BLOCK_SIZE);

  void RunCommand(u32 mail);
  void Terminate(u32 mail);
  void ProcessVoice();
  void MixVoice();
  void WarnOfFormat(u32 format);
  void LoadAccelerator(u32 format);
  void MixFrame(u32 frame, u32 format);

  const Version& m_version;
  bool m_block_address_next = false;
  u32 m_block_address = 0;
  VoiceBlock m_block{};
  std::array<s16, FRAMES * 2> m_output{};
  AESndAccelerator m_accelerator;
  bool m_warned_of_format = false;
};
}  // namespace DSP::HLE
