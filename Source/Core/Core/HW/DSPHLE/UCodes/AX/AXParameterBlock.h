// How a game describes a voice to AX: a record of 16-bit words, which the ucode reads, advances and
// writes back every frame. The Wii's is larger, but made of the same parts.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"

namespace DSP::HLE
{
// Volumes and coefficients are 1.15 numbers.
constexpr int AX_VOLUME_SHIFT = 15;
constexpr u16 AX_UNITY_VOLUME = 1 << AX_VOLUME_SHIFT;

// The mixing buffers, in the order in which commands walk them. Aux C and the remotes are the
// Wii's.
enum AXChannel : u32
{
  MAIN_LEFT,
  MAIN_RIGHT,
  MAIN_SURROUND,
  AUX_A_LEFT,
  AUX_A_RIGHT,
  AUX_A_SURROUND,
  AUX_B_LEFT,
  AUX_B_RIGHT,
  AUX_B_SURROUND,
  AUX_C_LEFT,
  AUX_C_RIGHT,
  AUX_C_SURROUND,
  // Each remote has a main and an aux channel.
  FIRST_REMOTE,
};
constexpr u32 AX_BUS_CHANNELS = 3;
constexpr u32 AX_REMOTES = 4;
constexpr u32 AX_REMOTE_CHANNELS = 2 * AX_REMOTES;

enum class AXConverter : u16
{
  Polyphase,
  Linear,
  // And any value above.
  None,
};

struct AXVolumeRamp
{
  u16 volume;
  // Added after every sample.
  u16 delta;
};

struct AXResampler
{
  u16 fraction;
  // Oldest first.
  std::array<s16, 4> history;
};

struct AXDecoderState
{
  u16 pred_scale;
  s16 yn1;
  s16 yn2;
};

// Where a voice's samples are, and how far it has come in them.
struct AXSource
{
  u16 looping;
  u16 format;
  WordPair loop_address;
  WordPair end_address;
  WordPair current_address;
  std::array<s16, 16> coefficients;
  s16 gain;
  AXDecoderState decoder;
  // Input samples per output sample, in 16.16.
  WordPair ratio;
  AXResampler resampler;
  AXDecoderState decoder_at_loop;
};

struct AXLowPass
{
  s16 history;
  u16 input_coefficient;
  s16 feedback_coefficient;
};

struct AXBiquad
{
  s16 x1, x2, y1, y2;
  s16 b0, b1, b2, a1, a2;
};

// Changes to the block that take effect at the start of a given millisecond of the frame.
template <size_t Milliseconds>
struct AXUpdateSchedule
{
  std::array<u16, Milliseconds> counts;
  WordPair list_address;
};

struct AXInitialTimeDelay
{
  u16 enabled;
  std::array<u16, 6> unused;
};

// The values of `running` and `is_stream` that count as set.
constexpr u16 AX_ON = 1;

struct AXParameterBlock
{
  // Where each channel's volume and last sample are, by AXChannel.
  static constexpr std::array<u8, 9> VOLUME_SLOTS = {0, 1, 7, 2, 3, 8, 4, 5, 6};
  static constexpr std::array<u8, 9> DEPOP_SLOTS = {0, 3, 6, 1, 4, 7, 2, 5, 8};
  using EnvelopeVolume = s16;

  WordPair next_address;
  std::array<u16, 2> unused_0;
  AXConverter converter;
  u16 coefficient_set;
  u16 mixer_control;
  u16 running;
  u16 is_stream;
  std::array<AXVolumeRamp, 9> volumes;
  AXInitialTimeDelay initial_time_delay;
  AXUpdateSchedule<5> updates;
  std::array<s16, 9> depop;
  AXVolumeRamp envelope;
  std::array<u16, 3> unused_1;
  AXSource source;
  u16 low_pass_enabled;
  AXLowPass low_pass;
  u16 loop_counter;
  std::array<u16, 24> unused_2;
};
static_assert(sizeof(AXParameterBlock) == 244);
static_assert(offsetof(AXParameterBlock, updates) == 0x44);
static_assert(offsetof(AXParameterBlock, source) == 0x6E);
static_assert(offsetof(AXParameterBlock, loop_counter) == 0xC2);

struct AXWiiParameterBlock
{
  static constexpr std::array<u8, 12> VOLUME_SLOTS = {0, 1, 8, 2, 3, 9, 4, 5, 10, 6, 7, 11};
  static constexpr std::array<u8, 12> DEPOP_SLOTS = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
  using EnvelopeVolume = u16;

  WordPair next_address;
  std::array<u16, 2> unused_0;
  AXConverter converter;
  u16 coefficient_set;
  WordPair mixer_control;
  u16 running;
  u16 is_stream;
  std::array<AXVolumeRamp, 12> volumes;
  AXInitialTimeDelay initial_time_delay;
  std::array<s16, 12> depop;
  AXUpdateSchedule<3> updates;
  AXVolumeRamp envelope;
  AXSource source;
  u16 low_pass_enabled;
  AXLowPass low_pass;
  u16 biquad_enabled;
  AXBiquad biquad;
  u16 remote_enabled;
  u16 remote_mixer_control;
  std::array<AXVolumeRamp, AX_REMOTE_CHANNELS> remote_volumes;
  // The four main channels, then the four aux channels.
  std::array<s16, AX_REMOTE_CHANNELS> remote_depop;
  AXResampler remote_resampler;
  u16 remote_filter_mode;
  // As a low-pass filter, it uses the first three words.
  AXBiquad remote_filter;
  std::array<u16, 2> unused_1;
};
static_assert(sizeof(AXWiiParameterBlock) == 310);
static_assert(offsetof(AXWiiParameterBlock, updates) == 0x6A);
static_assert(offsetof(AXWiiParameterBlock, source) == 0x78);
static_assert(offsetof(AXWiiParameterBlock, remote_enabled) == 0xE0);
static_assert(offsetof(AXWiiParameterBlock, remote_filter_mode) == 0x11E);
}  // namespace DSP::HLE
