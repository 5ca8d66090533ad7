// Decodes matrix surround in the frequency domain. For each bin, the differences in amplitude and
// phase between left and right tell where in the room that sound is; each speaker then gets its
// share of the bin, and its signal is rebuilt by overlap-add.

#pragma once

#include <array>
#include <complex>
#include <span>
#include <vector>

#include <kissfft.hh>

#include "AudioCommon/Surround/GainTables.h"

class SpectralSurroundDecoder
{
public:
  explicit SpectralSurroundDecoder(size_t block_size);

  // One block of interleaved stereo in, and one of six channels out, a block later. The result is
  // valid until the next call.
  std::span<const float> Decode(std::span<const float> input);

private:
  using Spectrum = std::vector<std::complex<double>>;

  void DecodeBlock(std::span<const float> input);
  void Analyse(std::span<const float> input, size_t channel, Spectrum& spectrum);
  void SteerBin(size_t bin);
  void Synthesise(const Spectrum& spectrum, size_t channel);

  const size_t m_size;
  const SurroundGainTables m_gains;
  const kissfft<double> m_forward;
  const kissfft<double> m_inverse;
  std::vector<double> m_window;
  // Each is a block and a half.
  std::vector<float> m_input;
  std::vector<float> m_output;

  Spectrum m_signal;
  Spectrum m_left;
  Spectrum m_right;
  // Only the bins strictly between 0 and the middle are ever set.
  std::array<Spectrum, SurroundGainTables::SPEAKER_COUNT> m_speakers;
};
