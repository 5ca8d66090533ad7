#include "AudioCommon/Surround/SpectralSurroundDecoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AudioCommon/Surround/SurroundDecoder.h"

namespace
{
using Speaker = SurroundGainTables::Speaker;

constexpr size_t CHANNELS = SurroundDecoder::CHANNELS;
// By speaker. The LFE channel, 3, stays silent.
constexpr size_t OUTPUT_CHANNELS[] = {0, 1, 2, 4, 5};

constexpr float PI = std::numbers::pi_v<float>;
constexpr float SILENCE = 1e-6f;

// A term of a polynomial in the amplitude difference and the phase difference.
struct Term
{
  double factor;
  int amplitude_power;
  int phase_power;
};
constexpr int MAX_POWER = 12;

constexpr Term X_TERMS[] = {
    {1.0047, 1, 0},       {0.46804, 1, 3},    {-0.2042, 1, 4},     {0.0080586, 1, 7},
    {-0.0001526, 1, 10},  {-0.073512, 3, 1},  {-0.2499, 3, 4},     {0.016932, 3, 7},
    {-0.00027707, 3, 10}, {0.048105, 5, 7},   {-0.0065947, 5, 10}, {0.0016006, 5, 11},
    {-0.0071132, 7, 9},   {0.0022336, 7, 11}, {-0.0004804, 7, 12},
};
constexpr Term Y_TERMS[] = {
    {0.98592, 0, 0},       {-0.62237, 0, 1}, {0.077875, 0, 2},
    {-0.0026929, 0, 5},    {0.4971, 2, 1},   {-0.00032124, 2, 6},
    {0.0000092491, 4, 10}, {0.051549, 8, 0}, {1.0727e-14, 10, 0},
};

std::array<double, MAX_POWER + 1> PowersOf(double base)
{
  std::array<double, MAX_POWER + 1> powers{1};
  for (int i = 1; i <= MAX_POWER; ++i)
    powers[i] = powers[i - 1] * base;
  return powers;
}

// From left to right, and from rear to front.
std::pair<float, float> SteeringPosition(double amplitude_difference, double phase_difference)
{
  const auto amplitude = PowersOf(amplitude_difference);
  const auto phase = PowersOf(phase_difference);
  const auto evaluate = [&](std::span<const Term> terms) {
    double sum = 0;
    for (const Term& term : terms)
      sum += term.factor * amplitude[term.amplitude_power] * phase[term.phase_power];
    return float(std::clamp(sum, -1.0, 1.0));
  };
  return {evaluate(X_TERMS), evaluate(Y_TERMS)};
}

// Rooted in single precision, as the steering tables were made.
float Amplitude(std::complex<double> bin)
{
  return std::sqrt(float(bin.imag() * bin.imag()) + float(bin.real() * bin.real()));
}

double Phase(std::complex<double> bin)
{
  return std::atan2(bin.imag(), bin.real());
}

// The bin's phase as a number of magnitude one, which spares the sine and the cosine.
std::complex<double> Direction(std::complex<double> bin)
{
  const double magnitude = std::sqrt(std::norm(bin));
  return magnitude == 0 ? 1 : bin / magnitude;
}

// The smaller angle between the two phases, from 0 to pi.
double PhaseDifference(double left, double right)
{
  const double difference = std::abs(left - right);
  return difference > PI ? 2 * PI - difference : difference;
}
}  // namespace

// The window is the root of a Hann window, as it is applied twice; it also undoes the gain of the
// inverse transform.
SpectralSurroundDecoder::SpectralSurroundDecoder(size_t block_size)
    : m_size(block_size), m_forward(block_size, false), m_inverse(block_size, true),
      m_window(block_size), m_input(2 * block_size * 3 / 2),
      m_output(CHANNELS * block_size * 3 / 2), m_signal(block_size), m_left(block_size),
      m_right(block_size)
{
  m_speakers.fill(Spectrum(block_size));
  for (size_t i = 0; i < m_size; ++i)
    m_window[i] = std::sqrt((1 - std::cos(2 * PI * i / m_size)) * 0.5 / m_size);
}

std::span<const float> SpectralSurroundDecoder::Decode(std::span<const float> input)
{
  // In stereo samples, half a block is as long as a whole one is in frames.
  const size_t half_block = m_size;
  std::ranges::copy(input, m_input.begin() + half_block);
  DecodeBlock(m_input);
  DecodeBlock(std::span(m_input).subspan(half_block));
  std::copy_n(m_input.end() - half_block, half_block, m_input.begin());
  return std::span(m_output).first(m_size * CHANNELS);
}

void SpectralSurroundDecoder::DecodeBlock(std::span<const float> input)
{
  Analyse(input, 0, m_left);
  Analyse(input, 1, m_right);
  for (size_t bin = 1; bin < m_size / 2; ++bin)
    SteerBin(bin);

  std::fill(std::shift_left(m_output.begin(), m_output.end(), m_size / 2 * CHANNELS),
            m_output.end(), 0.0f);
  for (size_t speaker = 0; speaker < m_speakers.size(); ++speaker)
    Synthesise(m_speakers[speaker], OUTPUT_CHANNELS[speaker]);
}

void SpectralSurroundDecoder::Analyse(std::span<const float> input, size_t channel,
                                      Spectrum& spectrum)
{
  for (size_t i = 0; i < m_size; ++i)
    m_signal[i] = input[2 * i + channel] * m_window[i];
  m_forward.transform(m_signal.data(), spectrum.data());
}

void SpectralSurroundDecoder::SteerBin(size_t bin)
{
  const float left = Amplitude(m_left[bin]);
  const float right = Amplitude(m_right[bin]);
  const std::complex<double> left_phase = Direction(m_left[bin]);
  const std::complex<double> right_phase = Direction(m_right[bin]);

  const float balance =
      left + right < SILENCE ? 0 : std::clamp((right - left) / (left + right), -1.0f, 1.0f);
  const auto [x, y] =
      SteeringPosition(balance, PhaseDifference(Phase(m_left[bin]), Phase(m_right[bin])));
  const auto gains = m_gains.GetGains(x, y);

  const double amplitude = std::sqrt(double{left} * left + double{right} * right);
  const auto play = [&](Speaker speaker, std::complex<double> phase) {
    m_speakers[speaker][bin] = amplitude * gains[speaker] * phase;
  };
  play(Speaker::LEFT, left_phase);
  play(Speaker::SURROUND_LEFT, left_phase);
  play(Speaker::CENTRE, Direction(m_left[bin] + m_right[bin]));
  play(Speaker::RIGHT, right_phase);
  play(Speaker::SURROUND_RIGHT, right_phase);
}

// The mirrored upper half of the spectrum is left out; all that it would do is double the real
// part.
void SpectralSurroundDecoder::Synthesise(const Spectrum& spectrum, size_t channel)
{
  m_inverse.transform(spectrum.data(), m_signal.data());
  for (size_t i = 0; i < m_size; ++i)
    m_output[(m_size / 2 + i) * CHANNELS + channel] += float(2 * m_signal[i].real() * m_window[i]);
}
