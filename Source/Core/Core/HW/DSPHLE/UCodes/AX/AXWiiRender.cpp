// The Wii's voice list, with the second filter and the remotes' speakers.

#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXWii.h"

namespace DSP::HLE
{
namespace
{
constexpr u32 FRAME_MILLISECONDS = AXWiiUCode::FRAME_SAMPLES / AX_SAMPLES_PER_MS;

// Any other mode is a low-pass filter.
enum RemoteFilterMode : u16
{
  REMOTE_FILTER_OFF = 0,
  REMOTE_FILTER_BIQUAD = 2,
};

// Each bus has five bits in the control word. A ramp bit turns its channels on as well.
constexpr std::array<u32, 32> CONTROL_BITS = [] {
  using Flags = AXMixFlags;
  std::array<u32, 32> bits{};
  u32 left = MAIN_LEFT;
  for (const u32 first_bit : {0, 16, 21, 26})
  {
    const u32 right = left + 1;
    const u32 surround = left + 2;
    // The five bits in turn: left, right, a ramp for both, surround, a ramp for surround. If
    // `left` is 0, the third gives 0b1111, both channels on and both ramping. Bits 5 to 15 and 31
    // stay zero and turn nothing on.
    std::ranges::copy(std::array{Flags::Mix(left), Flags::Mix(right),
                                 Flags::Mix(left, right) | Flags::Ramp(left, right),
                                 Flags::Mix(surround),
                                 Flags::Mix(surround) | Flags::Ramp(surround)},
                      bits.begin() + first_bit);
    left += AX_BUS_CHANNELS;
  }
  return bits;
}();

// The low-pass filter keeps its three words where the biquad has x1, x2 and y1. Only x1 is written
// back: it carries the history, without which the next slice would not continue from this one.
void ApplyRemoteLowPass(std::span<s16> samples, AXBiquad& words)
{
  AXLowPass filter{words.x1, u16(words.x2), words.y1};
  ApplyLowPass(samples, filter);
  words.x1 = filter.history;
}

void ApplyRemoteFilter(std::span<s16> samples, AXWiiParameterBlock& block)
{
  if (block.remote_filter_mode == REMOTE_FILTER_BIQUAD)
  {
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesAXWiimoteBiquad);
    ApplyBiquad(samples, block.remote_filter);
  }
  else if (block.remote_filter_mode != REMOTE_FILTER_OFF)
  {
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesAXWiimoteLowpass);
    ApplyRemoteLowPass(samples, block.remote_filter);
  }
}
}  // namespace

// Only the old versions' layout has updates; in the others the counts read as zero.
void AXWiiUCode::RenderVoiceList(u32 address)
{
  // With updates the frame falls into three slices of 32 samples, so that a change takes effect at
  // its millisecond: one that starts a voice in millisecond 1 is heard from sample 32 on. Without
  // them one pass renders all 96.
  const auto render = [this](AXWiiParameterBlock& block) {
    const AXUpdateList updates(m_memory, block.updates);
    if (updates.IsEmpty())
      return RenderVoice(block, 0, FRAME_MILLISECONDS);

    for (u32 millisecond = 0; millisecond < FRAME_MILLISECONDS; ++millisecond)
    {
      updates.Apply(block, millisecond);
      RenderVoice(block, millisecond, 1);
    }
  };
  m_voice_chain.ForEach<AXWiiParameterBlock>(m_memory, address, m_version.layout, render);
}

void AXWiiUCode::RenderVoice(AXWiiParameterBlock& block, u32 first_millisecond, u32 milliseconds)
{
  if (block.running != AX_ON)
    return;

  std::array<s16, FRAME_SAMPLES> storage;
  const std::span samples = std::span(storage).first(milliseconds * AX_SAMPLES_PER_MS);
  ProduceSamples(m_accelerator, block, GetCoefficientSet(block.coefficient_set), samples);
  if (m_version.has_filters && block.biquad_enabled)
    ApplyBiquad(samples, block.biquad);

  MixIntoChannels(m_channels, first_millisecond * AX_SAMPLES_PER_MS, block,
                  CollectMixFlags(block.mixer_control.Get(), CONTROL_BITS), samples);
  // Comes after the mixing, since the remote's filter changes `samples` in place.
  if (block.remote_enabled)
    RenderForRemotes(block, samples, first_millisecond);
}

void AXWiiUCode::RenderForRemotes(AXWiiParameterBlock& block, std::span<s16> samples,
                                  u32 first_millisecond)
{
  if (m_version.has_filters)
    ApplyRemoteFilter(samples, block);

  std::array<s16, REMOTE_FRAME_SAMPLES> storage;
  // 18 samples for a whole frame, 6 for a single millisecond.
  const std::span slow =
      std::span(storage).first(samples.size() / AX_SAMPLES_PER_MS * REMOTE_SAMPLES_PER_MS);
  ResampleForRemote(samples, slow, block.remote_resampler, GetCoefficientSet(0));

  // This control word already has the form of AXMixFlags and needs no CONTROL_BITS. Here a ramp
  // bit alone is enough for the voice to be mixed.
  const AXMixFlags flags{block.remote_mixer_control};
  for (u32 channel = 0; channel < AX_REMOTE_CHANNELS; ++channel)
  {
    if (!flags.Mixes(channel) && !flags.Ramps(channel))
      continue;
    const std::span<s32> buffer = m_channels[FIRST_REMOTE + channel];
    // The slots hold the main values of all remotes first and then the aux ones, while the
    // channels alternate: channel 5, the aux of the third remote, has slot 1 * 4 + 2 = 6.
    block.remote_depop[channel % 2 * AX_REMOTES + channel / 2] =
        MixVoiceInto(buffer.subspan(first_millisecond * REMOTE_SAMPLES_PER_MS), slow,
                     block.remote_volumes[channel], flags.Ramps(channel));
  }
}
}  // namespace DSP::HLE
