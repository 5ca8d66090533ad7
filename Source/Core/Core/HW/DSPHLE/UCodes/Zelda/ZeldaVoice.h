// What the Zelda family's renderer works on: the traits of a version, and a voice's block.

#pragma once

#include <array>

#include "Common/Register.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"

namespace DSP::HLE
{
constexpr u32 ZELDA_FRAME_SAMPLES = 80;
using ZeldaBuffer = std::array<s16, ZELDA_FRAME_SAMPLES>;

struct ZeldaFlags : Register32
{
  constexpr bool HasWiiDAC() const { return Bit<0>(); }
  constexpr bool PansLouder() const { return Bit<1>(); }
  constexpr bool UsesLightProtocol() const { return Bit<2>(); }
  constexpr bool HasFourChannels() const { return Bit<3>(); }
  constexpr bool HasShortBlocks() const { return Bit<4>(); }
  // A channel's target volume is then the distance to go, not the goal.
  constexpr bool TargetIsDifference() const { return Bit<5>(); }
  constexpr bool SyncsInTwoMails() const { return Bit<6>(); }
  constexpr bool LacksCommand0D() const { return Bit<7>(); }
  constexpr bool AnswersGBAHandshake() const { return Bit<8>(); }
  constexpr bool Command0CTakesTwoWords() const { return Bit<9>(); }
  constexpr bool RenderTakesExtraWords() const { return Bit<10>(); }
};

enum class ZeldaSourceType : u16
{
  Square = 0,
  Sawtooth = 1,
  Pulse = 3,
  Pattern1 = 4,
  // These two are also the size of a frame in bytes.
  ADPCM2 = 5,
  ADPCM4 = 9,
  Pattern0 = 7,
  PCM8 = 8,
  ModulatedPattern0 = 10,
  Pattern2 = 11,
  Pattern3 = 12,
  PCM16 = 16,
  MainMemoryPCM16 = 33,
};

struct ZeldaVoiceBlock
{
  static constexpr u16 IIR_ENABLED = 0x20;

  struct Channel
  {
    u16 dest_id;
    s16 target_volume;
    s16 current_volume;
    u16 unused;
  };
  struct IIRState
  {
    s16 x1, x2, y1, y2;
  };
  struct LowPassState
  {
    s16 output, input;
  };

  u16 enabled;
  u16 done;
  // Source samples per output sample, in 4.12.
  u16 ratio;
  u16 unused_0;
  u16 reset;
  u16 end_pending;
  u16 hold;
  u16 unused_1;
  std::array<Channel, 6> channels;
  std::array<u16, 8> unused_2;
  u16 pan;
  s16 pan_aux_volume;
  s16 pan_current_volume;
  s16 pan_target_volume;
  u16 use_pan;
  std::array<u16, 3> unused_3;
  u16 position;
  u16 unused_4;
  u16 decoded_left;
  s16 last_sample;
  WordPair current_offset;
  u16 until_end;
  u16 unused_5;
  WordPair read_address;
  WordPair remaining;
  std::array<s16, 4> history;
  std::array<u16, 20> unused_6;
  IIRState iir_state;
  // The last ADPCM frame. Its end is also the decoder's history.
  std::array<s16, 16> decoded;
  LowPassState lpf_state;
  std::array<u16, 22> unused_7;

  // From here on the block is the game's alone: it is not written back.
  ZeldaSourceType source_type;
  u16 loop_enabled;
  s16 loop_yn1;
  s16 loop_yn2;
  u16 filter_flags;
  u16 end_reached;
  std::array<u16, 2> unused_8;
  WordPair loop_address;
  WordPair end_address;
  WordPair base_address;
  std::array<u16, 22> unused_9;
  std::array<s16, 4> iir_coefs;
  u16 lpf_coef;
  std::array<u16, 23> unused_10;
};
static_assert(sizeof(ZeldaVoiceBlock) == 384);
static_assert(offsetof(ZeldaVoiceBlock, pan) == 80);
static_assert(offsetof(ZeldaVoiceBlock, read_address) == 112);
static_assert(offsetof(ZeldaVoiceBlock, iir_state) == 168);
static_assert(offsetof(ZeldaVoiceBlock, source_type) == 256);
static_assert(offsetof(ZeldaVoiceBlock, iir_coefs) == 328);
}  // namespace DSP::HLE
