// Turns stereo into 5.1. The decoding itself works on fixed blocks; a ring in front of it lets the
// output take any number of frames.

#pragma once

#include <memory>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

class SpectralSurroundDecoder;

class SurroundDecoder
{
public:
  // Front left, front right, centre, LFE, surround left, surround right.
  static constexpr size_t CHANNELS = 6;
  // All in frames.
  static constexpr size_t MAX_BLOCK_SIZE = 4096;
  static constexpr size_t MAX_REQUEST = 4096;
  static constexpr size_t MAX_FRAMES_NEEDED = MAX_REQUEST + MAX_BLOCK_SIZE;

  explicit SurroundDecoder(u32 block_size);
  ~SurroundDecoder();

  // How many stereo frames have to be put in before `frames` can be received: whole blocks.
  size_t QueryFramesNeededForSurroundOutput(size_t frames) const;
  void PutFrames(std::span<const s16> stereo);
  void ReceiveFrames(std::span<float> samples);

private:
  const size_t m_block_size;
  const std::unique_ptr<SpectralSurroundDecoder> m_decoder;
  std::vector<float> m_input_block;

  // The index and the count are in samples, and always whole frames.
  std::vector<float> m_ring;
  size_t m_read_index = 0;
  size_t m_count = 0;
};
