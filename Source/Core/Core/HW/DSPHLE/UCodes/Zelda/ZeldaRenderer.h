// The Zelda family's audio engine. A frame is 80 samples: each voice is filtered and added with
// volume ramps into thirteen 16-bit buffers, four of which pass through reverbs in main memory.

#pragma once

#include <array>
#include <span>

#include "Core/HW/DSPHLE/UCodes/Zelda/ZeldaVoice.h"

namespace Core
{
class System;
}

namespace DSP::HLE
{
// ProduceSamples and the methods it calls are const: they read the patterns, coefficients and
// buffers held here, and put whatever must last until the next frame into the voice's block.
class ZeldaRenderer
{
public:
  struct Setup
  {
    u32 voice_blocks;
    u32 tables;
    u32 adpcm_coefficients;
    u32 reverb_blocks;
  };

  ZeldaRenderer(Core::System& system, ZeldaFlags flags);

  void SetUp(const Setup& addresses);
  void SetOutput(u32 left_address, u32 right_address, u16 volume);
  void SetARAMBase(u32 address) { m_aram_base = address; }

  void PrepareFrame();
  void AddVoice(u16 index);
  void FinalizeFrame();

  void DoState(PointerWrap& p);

private:
  static constexpr u32 REVERBS = 4;
  static constexpr u32 REVERB_TAPS = 8;
  // PlayPattern takes the top six bits of a 32-bit phase as its index, so this length and that
  // shift of 26 have to change together.
  static constexpr u32 PATTERN_LENGTH = 64;

  enum BufferIndex
  {
    LEFT,
    RIGHT,
    PAN_LEFT,
    // It also modulates the pitch of pattern voices.
    PAN_RIGHT,
    REVERB_2,
    REVERB_3,
    PAN_AUX_LEFT,
    PAN_AUX_RIGHT,
    REVERB_0,
    REVERB_1,
    // The names cover indices 0 to 9, so the last three buffers have none.
    BUFFER_COUNT = 13,
  };
  // The reverbs' buffers are neither adjacent nor in order: reverb 0 uses index 8, reverb 2 index
  // 4.
  static constexpr BufferIndex REVERB_BUFFERS[REVERBS] = {REVERB_0, REVERB_1, REVERB_2, REVERB_3};

  struct ReverbBlock;
  using Pattern = std::array<s16, PATTERN_LENGTH>;

  ZeldaBuffer* FindBuffer(u16 id);
  void FoldPanAuxBuffers();
  void RegeneratePatterns();
  void MixPanned(ZeldaVoiceBlock& voice, const ZeldaBuffer& samples);
  void MixChannels(ZeldaVoiceBlock& voice, const ZeldaBuffer& samples);

  ReverbBlock ReadReverbBlock(u32 reverb) const;
  u32 GetRingAddress(u32 reverb, const ReverbBlock& block) const;
  void RunReverb(u32 reverb);
  void FeedReverb(u32 reverb);

  ZeldaBuffer ProduceSamples(ZeldaVoiceBlock& voice) const;
  ZeldaBuffer PlayPattern(ZeldaVoiceBlock& voice, const Pattern& pattern) const;
  ZeldaBuffer PlayStoredSamples(ZeldaVoiceBlock& voice) const;
  void ReadPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const;
  void ReadMainMemoryPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const;
  void ReadADPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const;
  void DecodeADPCMFrames(ZeldaVoiceBlock& voice, std::span<s16> output) const;
  void DecodeADPCMFrame(ZeldaVoiceBlock& voice) const;
  // Null where there is no audio RAM.
  const u8* FindInARAM(u32 address, size_t size) const;

  ZeldaFlags m_flags;
  bool m_frame_prepared = false;
  u32 m_output_left_address = 0;
  u32 m_output_right_address = 0;
  u16 m_output_volume = 0;
  // A ModulatedPattern0 voice reads PAN_RIGHT while its samples are made, so its pitch depends on
  // what has been mixed there by then.
  std::array<ZeldaBuffer, BUFFER_COUNT> m_buffers{};
  u32 m_voice_block_base = 0;
  std::array<s16, 128> m_pan_table{};
  std::array<Pattern, 4> m_patterns{};
  // Four taps for each of 64 phases.
  std::array<s16, 256> m_resampling_coefs{};
  // Added to a voice's sample address on the Wii only, where FindInARAM looks in main memory
  // instead.
  u32 m_aram_base = 0;
  // Sixteen pairs, picked by the low four bits of an ADPCM frame's header. The first of a pair
  // weighs the newest sample, the second the one before it.
  std::array<s16, 32> m_adpcm_coefs{};
  std::array<u16, REVERBS> m_reverb_ring_index{};
  std::array<std::array<s16, REVERB_TAPS>, REVERBS> m_reverb_history{};
  u32 m_reverb_block_base = 0;
  Core::System& m_system;
  Memory::MemoryManager& m_memory;
};
}  // namespace DSP::HLE
