// A frame from start to end. Additions into a buffer wrap in 16 bits, as they do on the DSP.

#include "Core/HW/DSPHLE/UCodes/Zelda/ZeldaRenderer.h"

#include "Common/PointerWrap.h"
#include "Core/System.h"

namespace DSP::HLE
{
// Mirrors the block in emulated memory: REVERB_LAYOUT copies it as one run of 16 words, and its
// size is the stride from one reverb to the next. Adding or moving a field breaks both.
struct ZeldaRenderer::ReverbBlock
{
  static constexpr u16 FILTER_BEFORE_MIXING = 1;
  static constexpr u16 FILTER_AFTER_MIXING = 2;

  struct Destination
  {
    u16 id;
    u16 volume;
  };

  // Zero turns the reverb off.
  u16 flags;
  // In buffers.
  u16 ring_length;
  WordPair ring_address;
  std::array<Destination, 2> destinations;
  std::array<s16, REVERB_TAPS> taps;
};

namespace
{
// A game names a buffer by its address in the DSP's memory.
constexpr u16 BUFFER_IDS[] = {0x0D00, 0x0D60, 0x0F40, 0x0CA0, 0x0E80, 0x0EE0, 0x0C00,
                              0x0C50, 0x0DC0, 0x0E20, 0x09A0, 0x0FA0, 0x0B00};

// What is written back is the front part of what is read. Both layouts leave the block from word
// 128 on unwritten; the short one puts its last run there.
struct VoiceLayout
{
  RecordLayout read;
  RecordLayout written;
};
constexpr WordRun LONG_BLOCK[] = {{0, 0, 192}};
constexpr WordRun LONG_BLOCK_WRITTEN[] = {{0, 0, 128}};
constexpr WordRun SHORT_BLOCK[] = {{0, 0, 24}, {24, 48, 24}, {48, 88, 16}, {64, 128, 64}};
constexpr VoiceLayout LONG_LAYOUT{LONG_BLOCK, LONG_BLOCK_WRITTEN};
constexpr VoiceLayout SHORT_LAYOUT{SHORT_BLOCK, std::span(SHORT_BLOCK).first(3)};
constexpr WordRun REVERB_LAYOUT[] = {{0, 0, 16}};

constexpr int VOLUME_SHIFT = 15;
constexpr int OUTPUT_VOLUME_SHIFT = 12;
constexpr u16 PAN_DECAY = 26500;
constexpr u16 FOLD_NEAR = 32767;
constexpr u16 FOLD_FAR = 47136;

struct Pan : Register16
{
  static constexpr u16 LIMIT = 127;

  constexpr u16 Side() const { return Bits<8, 7>(); }
  constexpr u16 Depth() const { return Bits<0, 7>(); }
};

void ScaleInPlace(ZeldaBuffer& buffer, u16 volume, int shift)
{
  for (s16& sample : buffer)
    sample = ClampToSample((sample * volume) >> shift);
}

// As many samples as the source has.
void AddScaled(ZeldaBuffer& destination, std::span<const s16> source, u16 volume)
{
  for (size_t i = 0; i < source.size(); ++i)
    destination[i] += ClampToSample((source[i] * volume) >> VOLUME_SHIFT);
}

// Returns the volume reached.
s16 MixWithVolumeRamp(ZeldaBuffer& destination, const ZeldaBuffer& source, s16 start,
                      s16 difference)
{
  if (start == 0 && difference == 0)
    return 0;

  // The volume runs in 16.16 fixed point, so that it can change by less than 1 per sample. The
  // division drops a remainder, so the volume reached may fall short of start + difference.
  const s32 step = difference * 0x1'0000 / s32{ZELDA_FRAME_SAMPLES};
  u32 volume = JoinHalves(start, 0);
  for (size_t i = 0; i < ZELDA_FRAME_SAMPLES; ++i, volume += step)
    destination[i] += (source[i] * s16(UpperHalf(volume))) >> 16;
  return UpperHalf(volume);
}

void ApplyOnePoleFilter(ZeldaVoiceBlock& voice, ZeldaBuffer& samples)
{
  constexpr int COEFFICIENT_SHIFT = 7;
  ZeldaVoiceBlock::LowPassState& state = voice.lpf_state;
  if (voice.reset)
    state = {};
  for (s16& sample : samples)
  {
    // The output follows the change of the input. With a coefficient of 64, an output of 100 and
    // an input going from 200 to 300, it becomes 100 + (100 * 64 >> 7) = 150.
    const s64 change = s64{sample - state.input} * voice.lpf_coef;
    state = {ClampToSample(state.output + (change >> COEFFICIENT_SHIFT)), sample};
    sample = state.output;
  }
}

// An input is heard only from the next output on.
void ApplyFourTapFilter(ZeldaVoiceBlock& voice, ZeldaBuffer& samples)
{
  constexpr std::array<s16, 4> NEUTRAL = {0x7FFF, 0, 0, 0};
  const std::array<s16, 4> c = voice.iir_coefs;
  // Running these coefficients would delay the voice by one sample and scale it by 32767 / 32768.
  if (c == NEUTRAL)
    return;

  ZeldaVoiceBlock::IIRState& state = voice.iir_state;
  for (s16& sample : samples)
  {
    const s64 sum = s64{c[0] * state.x1} + c[1] * state.x2 + c[2] * state.y1 + c[3] * state.y2;
    state = {sample, state.x1, ClampToSample(sum >> VOLUME_SHIFT), state.y1};
    sample = state.y1;
  }
}

// Each result replaces the oldest sample that it was made from.
void FilterReverb(std::span<s16> work, std::span<const s16> taps)
{
  for (size_t i = 0; i < ZELDA_FRAME_SAMPLES; ++i)
  {
    s64 sum = 0;
    // Entries from i on are still unfiltered, so working in place does not feed results back. The
    // span needs room for a frame and the taps behind it.
    for (size_t tap = 0; tap < taps.size(); ++tap)
      sum += work[i + tap] * taps[tap];
    work[i] = ClampToSample(sum >> VOLUME_SHIFT);
  }
}
}  // namespace

ZeldaRenderer::ZeldaRenderer(Core::System& system, ZeldaFlags flags)
    : m_flags(flags), m_system(system), m_memory(system.GetMemory())
{
}

void ZeldaRenderer::SetUp(const Setup& addresses)
{
  // The tables lie one after another in memory, so the order of the reads is fixed. Under the
  // light protocol there is no pan table to read.
  u32 next_table = addresses.tables;
  const auto read_table = [&](auto& table) {
    CopyFromEmuByteSwapped(m_memory, table, next_table);
    next_table += sizeof(table);
  };
  read_table(m_resampling_coefs);
  std::ranges::for_each(m_patterns, read_table);
  if (!m_flags.UsesLightProtocol())
    read_table(m_pan_table);

  CopyFromEmuByteSwapped(m_memory, m_adpcm_coefs, addresses.adpcm_coefficients);
  m_voice_block_base = addresses.voice_blocks;
  m_reverb_block_base = addresses.reverb_blocks;
}

void ZeldaRenderer::SetOutput(u32 left_address, u32 right_address, u16 volume)
{
  m_output_left_address = left_address;
  m_output_right_address = right_address;
  m_output_volume = volume;
}

ZeldaBuffer* ZeldaRenderer::FindBuffer(u16 id)
{
  static_assert(std::size(BUFFER_IDS) == BUFFER_COUNT);
  // Relies on BUFFER_IDS having the order of the BufferIndex values; the assertion checks just the
  // length. An unlisted address gives null, and callers skip that mix.
  const size_t index = std::ranges::find(BUFFER_IDS, id) - BUFFER_IDS;
  return index < BUFFER_COUNT ? &m_buffers[index] : nullptr;
}

void ZeldaRenderer::PrepareFrame()
{
  // Repeats within a frame do nothing until FinalizeFrame clears the flag. Without this the pan
  // buffers would decay again and voices already mixed would be lost.
  if (std::exchange(m_frame_prepared, true))
    return;

  m_buffers[LEFT] = m_buffers[RIGHT] = {};
  ScaleInPlace(m_buffers[PAN_LEFT], PAN_DECAY, VOLUME_SHIFT);
  ScaleInPlace(m_buffers[PAN_RIGHT], PAN_DECAY, VOLUME_SHIFT);
  // Runs before the folding, because each echo overwrites its reverb's buffer and would erase what
  // was folded in.
  for (u32 reverb = 0; reverb < REVERBS; ++reverb)
    RunReverb(reverb);
  FoldPanAuxBuffers();
  RegeneratePatterns();
}

// Of the right buffer the ucode folds only the second half, and into the first.
void ZeldaRenderer::FoldPanAuxBuffers()
{
  const auto right_half = std::span(m_buffers[PAN_AUX_RIGHT]).last<ZELDA_FRAME_SAMPLES / 2>();
  AddScaled(m_buffers[REVERB_2], m_buffers[PAN_AUX_LEFT], FOLD_NEAR);
  AddScaled(m_buffers[REVERB_3], m_buffers[PAN_AUX_LEFT], FOLD_FAR);
  AddScaled(m_buffers[REVERB_2], right_half, FOLD_FAR);
  AddScaled(m_buffers[REVERB_3], right_half, FOLD_NEAR);
  m_buffers[PAN_AUX_LEFT] = m_buffers[PAN_AUX_RIGHT] = {};
}

// Pattern 2 is noise, and pattern 3 a sawtooth whose slope wanders.
void ZeldaRenderer::RegeneratePatterns()
{
  // A copy, since the loop needs neighbours that it has already replaced.
  const Pattern noise = m_patterns[2];
  for (u32 i = 0; i < PATTERN_LENGTH; ++i)
  {
    // At i = 0 the subtraction wraps, and finds the last entries as long as PATTERN_LENGTH is a
    // power of two.
    const s64 product = noise[(i - 1) % PATTERN_LENGTH] * noise[(i - 2) % PATTERN_LENGTH];
    const s64 own = s64{noise[i]} << 16;
    m_patterns[2][i] = s16((i % 2 ? 2 * (product + own) : product - own) >> 16);
  }

  constexpr u16 BASE_SLOPE = 0x2000;
  constexpr u16 WANDERING_BITS = 0x1FF;
  Pattern& saw = m_patterns[3];
  // The wave goes on from the last entry, and the slope is drawn from old entries before the loop
  // replaces them. It lies between 0x2000 and 0x21FF, so the value wraps around about every eight
  // entries.
  s16 value = saw.back();
  const s64 random = (((s64{value} + 0x1'0000) * saw[PATTERN_LENGTH - 2] + value) >> 16) + saw[0];
  const s16 slope = BASE_SLOPE | (random & WANDERING_BITS);
  for (s16& entry : saw)
    entry = value += slope;
}

void ZeldaRenderer::AddVoice(u16 index)
{
  const VoiceLayout& layout = m_flags.HasShortBlocks() ? SHORT_LAYOUT : LONG_LAYOUT;
  const u32 address = m_voice_block_base + index * GuestSize(layout.read);
  auto voice = ReadRecord<ZeldaVoiceBlock>(m_memory, address, layout.read);
  if (!voice.enabled || voice.done)
    return;

  ZeldaBuffer samples = ProduceSamples(voice);
  if (voice.lpf_coef != 0)
    ApplyOnePoleFilter(voice, samples);
  if (voice.filter_flags & ZeldaVoiceBlock::IIR_ENABLED)
    ApplyFourTapFilter(voice, samples);

  if (voice.use_pan)
    MixPanned(voice, samples);
  else
    MixChannels(voice, samples);

  // Cleared after the filters have seen it. With hold set, the next frame resets the voice again.
  if (!voice.hold)
    voice.reset = 0;
  // The filter history and the volumes live in this block alone, so without the write each frame
  // would start from the old ones.
  WriteRecord(m_memory, address, layout.written, voice);
}

void ZeldaRenderer::MixPanned(ZeldaVoiceBlock& voice, const ZeldaBuffer& samples)
{
  if (voice.end_reached)
  {
    // An ended voice fades by halves. From 4 it goes to 2, 1 and 0, and the frame that ramps down
    // to 0 marks it done and is still mixed.
    voice.pan_target_volume = voice.pan_current_volume / 2;
    if (voice.pan_target_volume == 0)
      voice.done = 1;
  }

  // The shift applies to the gain and again to the volume, so 15 makes the dry mix about four
  // times as loud as 16 does, and the auxiliary mix eight times.
  const int shift = m_flags.PansLouder() ? 15 : 16;
  const auto scale = [shift](s16 a, s16 b) { return s16((a * b) >> shift); };
  const auto mix_corner = [&](u16 side, u16 depth, BufferIndex dry, BufferIndex aux) {
    const s16 gain = scale(m_pan_table[side], m_pan_table[depth]);
    const s16 start = scale(voice.pan_current_volume, gain);
    const s16 difference = scale(voice.pan_target_volume - voice.pan_current_volume, gain);
    MixWithVolumeRamp(m_buffers[dry], samples, start, difference);
    MixWithVolumeRamp(m_buffers[aux], samples, scale(voice.pan_aux_volume, start),
                      scale(voice.pan_aux_volume, difference));
  };

  // The voice is split over four corners. A pan of 0x4010 has side 64 and depth 16, so LEFT takes
  // table entries 63 and 111, and PAN_LEFT takes 63 and 16.
  const Pan pan{voice.pan};
  mix_corner(Pan::LIMIT - pan.Side(), Pan::LIMIT - pan.Depth(), LEFT, REVERB_2);
  mix_corner(Pan::LIMIT - pan.Side(), pan.Depth(), PAN_LEFT, PAN_AUX_LEFT);
  mix_corner(pan.Side(), Pan::LIMIT - pan.Depth(), RIGHT, REVERB_3);
  mix_corner(pan.Side(), pan.Depth(), PAN_RIGHT, PAN_AUX_RIGHT);
  voice.pan_current_volume = voice.pan_target_volume;
}

void ZeldaRenderer::MixChannels(ZeldaVoiceBlock& voice, const ZeldaBuffer& samples)
{
  using Channel = ZeldaVoiceBlock::Channel;
  const std::span channels = std::span(voice.channels).first(m_flags.HasFourChannels() ? 4 : 6);
  if (voice.end_reached)
  {
    for (Channel& channel : channels)
      channel.target_volume = channel.current_volume / 2;
    if (std::ranges::none_of(channels, std::identity{}, &Channel::target_volume))
      voice.done = 1;
  }

  for (Channel& channel : channels)
  {
    ZeldaBuffer* const buffer = FindBuffer(channel.dest_id);
    if (!buffer)
      continue;
    const s16 difference =
        channel.target_volume - (m_flags.TargetIsDifference() ? 0 : channel.current_volume);
    // Keeps the volume reached, not the target, so that the next frame's ramp starts where this
    // one ended.
    channel.current_volume =
        MixWithVolumeRamp(*buffer, samples, channel.current_volume, difference);
  }
}

void ZeldaRenderer::FinalizeFrame()
{
  const auto output = [this](ZeldaBuffer& buffer, u32& address) {
    ScaleInPlace(buffer, m_output_volume, OUTPUT_VOLUME_SHIFT);
    CopyToEmuByteSwapped(m_memory, address, buffer);
    address += sizeof(buffer);
  };
  output(m_buffers[LEFT], m_output_left_address);
  output(m_buffers[RIGHT], m_output_right_address);

  for (u32 reverb = 0; reverb < REVERBS; ++reverb)
    FeedReverb(reverb);
  m_frame_prepared = false;
}

ZeldaRenderer::ReverbBlock ZeldaRenderer::ReadReverbBlock(u32 reverb) const
{
  return ReadRecord<ReverbBlock>(m_memory, m_reverb_block_base + reverb * sizeof(ReverbBlock),
                                 REVERB_LAYOUT);
}

u32 ZeldaRenderer::GetRingAddress(u32 reverb, const ReverbBlock& block) const
{
  return block.ring_address.Get() + m_reverb_ring_index[reverb] * sizeof(ZeldaBuffer);
}

// The oldest buffer of the ring is played, and becomes the start of what goes round again.
void ZeldaRenderer::RunReverb(u32 reverb)
{
  const ReverbBlock block = ReadReverbBlock(reverb);
  // The end of the previous buffer comes first, so that the filter has its earlier samples. The
  // echo therefore lags the ring by REVERB_TAPS samples, filtered or not.
  std::array<s16, REVERB_TAPS + ZELDA_FRAME_SAMPLES> work;
  const std::span all(work);
  if (block.flags == 0 || !CopyFromEmuByteSwapped(m_memory, all.last<ZELDA_FRAME_SAMPLES>(),
                                                  GetRingAddress(reverb, block)))
  {
    return;
  }
  std::ranges::copy(m_reverb_history[reverb], work.begin());
  std::ranges::copy(all.last<REVERB_TAPS>(), m_reverb_history[reverb].begin());

  const std::span echo = all.first<ZELDA_FRAME_SAMPLES>();
  // Filtering here changes both what is heard and what goes round; filtering after the mix changes
  // just the latter.
  if (block.flags & ReverbBlock::FILTER_BEFORE_MIXING)
    FilterReverb(work, block.taps);
  for (const auto [id, volume] : block.destinations)
  {
    if (ZeldaBuffer* const buffer = FindBuffer(id))
      AddScaled(*buffer, echo, volume);
  }
  if (block.flags & ReverbBlock::FILTER_AFTER_MIXING)
    FilterReverb(work, block.taps);
  std::ranges::copy(echo, m_buffers[REVERB_BUFFERS[reverb]].begin());
}

void ZeldaRenderer::FeedReverb(u32 reverb)
{
  const ReverbBlock block = ReadReverbBlock(reverb);
  if (block.flags == 0)
    return;
  // Overwrites the slot that RunReverb played in this frame. With a ring length of 3 the slots go
  // 0, 1, 2, 0, so a buffer is heard again three frames later.
  CopyToEmuByteSwapped(m_memory, GetRingAddress(reverb, block), m_buffers[REVERB_BUFFERS[reverb]]);
  u16& index = m_reverb_ring_index[reverb];
  // A length of 0 would divide by zero.
  index = block.ring_length == 0 ? 0 : (index + 1) % block.ring_length;
}

void ZeldaRenderer::DoState(PointerWrap& p)
{
  // Voices are absent, as their state is kept in emulated memory.
  p.Do(m_flags, m_frame_prepared, m_output_left_address, m_output_right_address, m_output_volume,
       m_buffers, m_resampling_coefs, m_patterns, m_pan_table, m_adpcm_coefs, m_aram_base,
       m_voice_block_base, m_reverb_block_base, m_reverb_ring_index, m_reverb_history);
}
}  // namespace DSP::HLE
