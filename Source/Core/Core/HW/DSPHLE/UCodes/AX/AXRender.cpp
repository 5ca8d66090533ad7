// The GameCube's voice list: each block is rendered a millisecond at a time.

#include "Core/HW/DSPHLE/UCodes/AX/AX.h"

namespace DSP::HLE
{
namespace
{
// Voices are rendered here from the game's linked parameter blocks into the mixing buffers.
// RenderVoiceList has the chain bring in each block, applies the updates due in each millisecond
// and calls RenderVoice, which produces that millisecond's samples and mixes them at its offset.
// The ucode's checksum selects both the layout of the block and the meaning of its mixer control.
constexpr WordRun LAYOUT[] = {{0, 0, 122}};
// The old version has no low-pass filter.
constexpr WordRun OLD_LAYOUT[] = {{0, 0, 93}, {93, 97, 25}};

using Flags = AXMixFlags;

// The index is the bit's number, so 0x0019 mixes main left and aux A left and ramps main. Bits 14
// and 15 are left at zero and add nothing.
constexpr std::array<u32, 16> CONTROL_BITS = {
    Flags::Mix(MAIN_LEFT),
    Flags::Mix(MAIN_RIGHT),
    Flags::Mix(MAIN_SURROUND),
    Flags::Ramp(MAIN_LEFT, MAIN_RIGHT, MAIN_SURROUND),
    Flags::Mix(AUX_A_LEFT),
    Flags::Mix(AUX_A_RIGHT),
    Flags::Ramp(AUX_A_LEFT, AUX_A_RIGHT),
    Flags::Mix(AUX_A_SURROUND),
    Flags::Ramp(AUX_A_SURROUND),
    Flags::Mix(AUX_B_LEFT),
    Flags::Mix(AUX_B_RIGHT),
    Flags::Ramp(AUX_B_LEFT, AUX_B_RIGHT),
    Flags::Mix(AUX_B_SURROUND),
    Flags::Ramp(AUX_B_SURROUND),
};

struct OldMixerControl : Register16
{
  constexpr bool AuxA() const { return Bit<0>(); }
  constexpr bool AuxB() const { return Bit<1>(); }
  constexpr bool Surround() const { return Bit<2>(); }
  constexpr bool Ramps() const { return Bit<3>(); }
  // Aux B then carries the rear pair.
  constexpr bool MatrixSurround() const { return Bit<4>(); }
};

// Main left and right have no bit and are always mixed. A control of 0x0005 adds aux A's pair and
// the surround of both main and aux A.
AXMixFlags DecodeOldMixerControl(OldMixerControl control)
{
  AXMixFlags flags{Flags::Mix(MAIN_LEFT, MAIN_RIGHT) | (control.Ramps() ? Flags::ALL_RAMPS : 0)};
  const auto mix_if = [&flags](bool condition, auto... channels) {
    flags.hex |= condition ? Flags::Mix(channels...) : 0;
  };

  if (control.MatrixSurround())
  {
    // Combined with the aux B or surround bit, matrix surround leaves just the main pair.
    const bool is_valid = !control.AuxB() && !control.Surround();
    mix_if(is_valid, AUX_B_LEFT, AUX_B_RIGHT);
    mix_if(is_valid && control.AuxA(), AUX_A_LEFT, AUX_A_RIGHT, AUX_A_SURROUND);
    return flags;
  }
  mix_if(control.AuxA(), AUX_A_LEFT, AUX_A_RIGHT);
  mix_if(control.AuxB(), AUX_B_LEFT, AUX_B_RIGHT);
  mix_if(control.Surround(), MAIN_SURROUND);
  mix_if(control.Surround() && control.AuxA(), AUX_A_SURROUND);
  mix_if(control.Surround() && control.AuxB(), AUX_B_SURROUND);
  return flags;
}
}  // namespace

AXMixFlags AXUCode::DecodeMixerControl(u16 control) const
{
  return m_crc == OLD_VERSION ? DecodeOldMixerControl({control})
                              : CollectMixFlags(control, CONTROL_BITS);
}

void AXUCode::RenderVoiceList(u32 address)
{
  // In the old layout, the words from 93 on land at 97, past the four words of the low-pass
  // filter.
  const RecordLayout layout = m_crc == OLD_VERSION ? RecordLayout(OLD_LAYOUT) : LAYOUT;
  m_voice_chain.ForEach<AXParameterBlock>(m_memory, address, layout, [&](AXParameterBlock& block) {
    const AXUpdateList updates(m_memory, block.updates);
    for (u32 millisecond = 0; millisecond < block.updates.counts.size(); ++millisecond)
    {
      // Updates come before the rendering, so one that changes `running` can start or stop the
      // voice in mid-frame.
      updates.Apply(block, millisecond);
      RenderVoice(block, millisecond * AX_SAMPLES_PER_MS);
    }
  });
}

void AXUCode::RenderVoice(AXParameterBlock& block, u32 offset)
{
  // Any value but 1 counts as stopped. The accelerator clears it at the end of a voice that does
  // not loop, which silences the later milliseconds.
  if (block.running != AX_ON)
    return;
  std::array<s16, AX_SAMPLES_PER_MS> samples;
  ProduceSamples(m_accelerator, block, GetCoefficientSet(block.coefficient_set), samples);
  MixIntoChannels(m_channels, offset, block, DecodeMixerControl(block.mixer_control), samples);
}
}  // namespace DSP::HLE
