// The road of one AX voice, the same on both consoles: accelerator, resampler, envelope, filters,
// and into the mixing buffers.

#pragma once

#include <numeric>
#include <span>
#include <vector>

#include "Common/Register.h"
#include "Core/HW/DSPHLE/UCodes/ARAMAccelerator.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXParameterBlock.h"

namespace DSP::HLE
{
constexpr u32 AX_SAMPLES_PER_MS = 32;

// Four taps for each of 128 phases. Without a set, polyphase voices are resampled linearly.
constexpr size_t AX_COEFFICIENT_SET_SIZE = 512;
using AXCoefficientSet = std::span<const s16>;

// Two bits a channel: whether a voice is mixed into it, and whether its volume ramps.
struct AXMixFlags : Register32
{
  static constexpr u32 ALL_RAMPS = 0xAA'AAAA;

  static constexpr u32 Mix(auto... channels) { return ((1u << 2 * channels) | ...); }
  static constexpr u32 Ramp(auto... channels) { return Mix(channels...) << 1; }

  constexpr bool Mixes(u32 channel) const { return hex & Mix(channel); }
  constexpr bool Ramps(u32 channel) const { return hex & Ramp(channel); }
};

// `meanings` holds the flags that each bit of the control word stands for.
AXMixFlags CollectMixFlags(u32 control, std::span<const u32> meanings);

// At the end of its sample, the voice that is loaded loops or stops.
class AXAccelerator final : public ARAMAccelerator
{
public:
  struct Voice
  {
    AXSource& source;
    u16& running;
    bool is_stream;
  };

  using ARAMAccelerator::ARAMAccelerator;

  // Returns how often a stream has looped meanwhile.
  u16 ReadVoice(const Voice& voice, AXConverter converter, AXCoefficientSet coefficients,
                std::span<s16> output);

private:
  void OnSampleEnd() override;
  void SetDecoderState(const AXDecoderState& state);

  const Voice* m_voice = nullptr;
  u16 m_stream_loops = 0;
};

// Takes the 32 kHz of a voice down to the 6 kHz of a remote's speaker.
void ResampleForRemote(std::span<const s16> input, std::span<s16> output, AXResampler& state,
                       AXCoefficientSet coefficients);

// Volume is s16 or u16.
template <typename Volume>
void ApplyEnvelope(std::span<s16> samples, AXVolumeRamp& envelope);
void ApplyLowPass(std::span<s16> samples, AXLowPass& filter);
void ApplyBiquad(std::span<s16> samples, AXBiquad& filter);
// Returns the last value added, which the game needs to stop the voice without a pop.
s16 MixVoiceInto(std::span<s32> buffer, std::span<const s16> samples, AXVolumeRamp& volume,
                 bool ramps);

// Up to and including the low-pass filter.
template <typename Block>
void ProduceSamples(AXAccelerator& accelerator, Block& block, AXCoefficientSet coefficients,
                    std::span<s16> samples)
{
  const u16 loops = accelerator.ReadVoice({block.source, block.running, block.is_stream == AX_ON},
                                          block.converter, coefficients, samples);
  if constexpr (requires { block.loop_counter; })
    block.loop_counter += loops;

  ApplyEnvelope<typename Block::EnvelopeVolume>(samples, block.envelope);
  if (block.low_pass_enabled)
    ApplyLowPass(samples, block.low_pass);
}

void ReportInitialTimeDelay();

template <typename Block>
void MixIntoChannels(std::span<const std::span<s32>> channels, u32 offset, Block& block,
                     AXMixFlags flags, std::span<const s16> samples)
{
  for (u32 channel = 0; channel < block.volumes.size(); ++channel)
  {
    if (!flags.Mixes(channel))
      continue;
    block.depop[Block::DEPOP_SLOTS[channel]] =
        MixVoiceInto(channels[channel].subspan(offset), samples,
                     block.volumes[Block::VOLUME_SLOTS[channel]], flags.Ramps(channel));
  }
  if (block.initial_time_delay.enabled)
    ReportInitialTimeDelay();
}

// The (word index, value) pairs that a game has scheduled for one block and frame.
class AXUpdateList
{
public:
  template <size_t Milliseconds>
  AXUpdateList(const Memory::MemoryManager& memory, const AXUpdateSchedule<Milliseconds>& schedule)
      : m_is_empty(schedule.counts == std::array<u16, Milliseconds>{})
  {
    if (!m_is_empty)
      CopyFromEmuByteSwapped(memory, m_words, schedule.list_address.Get());
  }

  bool IsEmpty() const { return m_is_empty; }

  // Pairs beyond the list's capacity, and indices beyond the block, are ignored.
  template <typename Block>
  void Apply(Block& block, u32 millisecond) const
  {
    const auto& counts = block.updates.counts;
    if (counts[millisecond] == 0)
      return;

    const u32 first = std::accumulate(counts.begin(), counts.begin() + millisecond, 0u);
    const u32 end = std::min(first + counts[millisecond], MAX_PAIRS);
    auto words = std::bit_cast<WordsOf<Block>>(block);
    for (u32 pair = first; pair < end; ++pair)
    {
      if (const u16 index = m_words[2 * pair]; index < words.size())
        words[index] = m_words[2 * pair + 1];
    }
    block = std::bit_cast<Block>(words);
  }

private:
  static constexpr u32 MAX_PAIRS = 32;

  bool m_is_empty;
  std::array<u16, 2 * MAX_PAIRS> m_words{};
};

// Walks a chain of blocks. A chain that runs into itself ends there.
class AXVoiceChain
{
public:
  template <typename Block>
  void ForEach(Memory::MemoryManager& memory, u32 address, RecordLayout layout, auto render)
  {
    m_visited.clear();
    while (address != 0 && Visit(address))
    {
      Block block = ReadRecord<Block>(memory, address, layout);
      render(block);
      WriteRecord(memory, address, layout, block);
      address = block.next_address.Get();
    }
  }

private:
  // False the second time.
  bool Visit(u32 address);

  // Sorted. It is kept from frame to frame for its capacity.
  std::vector<u32> m_visited;
};
}  // namespace DSP::HLE
