/*
 * Regroups sound between callers that use any number of frames and a decoder that takes fixed
 * blocks. QueryFramesNeededForSurroundOutput comes first, PutFrames then decodes that many frames
 * into the ring, and ReceiveFrames drains it.
 */
#include "AudioCommon/Surround/SurroundDecoder.h"

#include <algorithm>

#include "AudioCommon/Surround/SpectralSurroundDecoder.h"

SurroundDecoder::SurroundDecoder(u32 block_size)
    : m_block_size(block_size), m_decoder(std::make_unique<SpectralSurroundDecoder>(block_size)),
      m_input_block(2 * block_size), m_ring((MAX_REQUEST + block_size) * CHANNELS)
{
}

// Defined here because the header leaves SpectralSurroundDecoder incomplete, and unique_ptr needs
// the full type to delete it.
SurroundDecoder::~SurroundDecoder() = default;

size_t SurroundDecoder::QueryFramesNeededForSurroundOutput(size_t frames) const
{
  const size_t buffered = m_count / CHANNELS;
  // With blocks of 512, 100 frames buffered and 700 wanted, 600 / 512 + 1 gives 2 blocks, or 1024
  // frames. A shortage of exactly 512 also gives 1024.
  return buffered >= frames ? 0 : ((frames - buffered) / m_block_size + 1) * m_block_size;
}

void SurroundDecoder::PutFrames(std::span<const s16> stereo)
{
  for (; stereo.size() >= m_input_block.size(); stereo = stereo.subspan(m_input_block.size()))
  {
    std::ranges::transform(stereo.first(m_input_block.size()), m_input_block.begin(),
                           [](s16 sample) { return sample / 32767.0f; });
    for (const float sample : m_decoder->Decode(m_input_block))
      m_ring[(m_read_index + m_count++) % m_ring.size()] = sample;
  }
}

// The samples must already be buffered: the count is unsigned and would wrap below zero.
void SurroundDecoder::ReceiveFrames(std::span<float> samples)
{
  for (float& sample : samples)
  {
    sample = m_ring[m_read_index];
    m_read_index = (m_read_index + 1) % m_ring.size();
  }
  m_count -= samples.size();
}
