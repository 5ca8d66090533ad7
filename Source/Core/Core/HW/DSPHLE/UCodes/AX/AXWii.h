// The Wii's AX. Its frame is 3 ms; it adds a third aux bus, the speakers of four remotes, a biquad
// filter a voice, and ramps from one frame's volumes to the next.

#pragma once

#include "Core/HW/DSPHLE/UCodes/AX/AX.h"

namespace DSP::HLE
{
class AXWiiUCode final : public AXUCode
{
public:
  static constexpr u32 FRAME_SAMPLES = 3 * AX_SAMPLES_PER_MS;
  static constexpr u32 REMOTE_SAMPLES_PER_MS = 6;
  static constexpr u32 REMOTE_FRAME_SAMPLES = 3 * REMOTE_SAMPLES_PER_MS;

  struct Version
  {
    u32 crc;
    // Empty where the layout of the voice block is not known.
    RecordLayout layout = {};
    // The first command set, with updates a millisecond.
    bool is_old = false;
    bool has_filters = false;
    bool has_output_volume = true;
  };
  struct Command;

  static bool Knows(u32 crc);
  AXWiiUCode(DSPHLE& dsphle, u32 crc);

  void DoState(PointerWrap& p) override;

private:
  using VolumeRamp = std::array<u16, FRAME_SAMPLES>;

  // From the previous frame's volume, which it replaces.
  static VolumeRamp BuildVolumeRamp(u16& previous, u16 next);

  void HandleCommandList() override;
  void RunCommand(const Command& command, AXParameters parameters);
  void AddWithRamp(u32 channel, std::span<const s32> samples, const VolumeRamp& ramp);
  void AddToMainLR(u32 address, s32 volume);
  void AddLeftSubtractRight(u32 address);
  void MixAux(u32 aux, AXParameters parameters);
  void UploadAuxAndMix(u32 aux, AXParameters parameters);
  void OutputMain(AXParameters parameters, bool upload_aux_c);
  void OutputRemotes(AXParameters parameters);

  void RenderVoiceList(u32 address);
  void RenderVoice(AXWiiParameterBlock& block, u32 first_millisecond, u32 milliseconds);
  void RenderForRemotes(AXWiiParameterBlock& block, std::span<s16> samples, u32 first_millisecond);

  Version m_version;
  std::array<std::array<s32, FRAME_SAMPLES>, AX_BUS_CHANNELS> m_aux_c{};
  std::array<std::array<s32, REMOTE_FRAME_SAMPLES>, AX_REMOTES> m_remote_main{};
  std::array<std::array<s32, REMOTE_FRAME_SAMPLES>, AX_REMOTES> m_remote_aux{};
  u16 m_previous_main_volume = AX_UNITY_VOLUME;
  std::array<u16, 3> m_previous_aux_volumes = {AX_UNITY_VOLUME, AX_UNITY_VOLUME, AX_UNITY_VOLUME};
};
}  // namespace DSP::HLE
