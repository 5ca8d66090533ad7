/*
 * Turns the words at a moving address into samples by adding a scaled value to two weighted
 * earlier samples, then steps the address and tests it against the end. ReadSample tries the
 * inline quick path first and falls back to a full decode; ReadSamples runs through whole ADPCM
 * frames in a local loop and hands the awkward samples to ReadSample. Both must leave the same
 * address, history and predictor behind. Byte reads go through one cached memory block, and
 * whatever changes the block, format, end or halt must also refresh the quick range.
 */
#include "Core/DSP/DSPAccelerator.h"

#include <algorithm>
#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace DSP
{
u16 Accelerator::ReadSample(Coefficients coefficients)
{
  if (m_reads_halted)
    return 0;
  if (u16 quick; ReadQuickSample(coefficients, quick))
    return quick;

  s16 sample;
  u32 advance = 1;
  if (m_sample_format.IsNibbleADPCM())
  {
    // The pair and exponent are used before AdvanceADPCM, which may replace them with those of the
    // next frame.
    const size_t pair = m_pred_scale.CoefficientPair();
    const u32 address = m_current_address;
    const Register8 nibbles{ReadByte(address / 2)};
    const s32 difference = Register8{nibbles.BitsAt(address % 2 ? 0 : 4, 4)}.SignedBits<0, 4>();
    sample = PredictADPCM(m_yn1 * coefficients[2 * pair], m_yn2 * coefficients[2 * pair + 1],
                          difference, m_pred_scale.Exponent());
    advance = AdvanceADPCM();
  }
  else
  {
    sample = ReadOtherSample(coefficients, advance);
  }
  m_yn2 = m_yn1;
  m_yn1 = sample;

  // The end address itself is still played: with the end at 0x1F, a step over the header leads to
  // 0x22, which is 0x1F + 3. The test needs the unmasked address, since an end of 0x3FFFFFFF is
  // passed at 0x40000000.
  if (m_current_address == m_end_address + advance) [[unlikely]]
  {
    // Address and halt are set before the callback, so that a SetYn2 made from within it can let
    // reads go on; halting afterwards would undo that.
    m_current_address = m_start_address;
    m_reads_halted = true;
    UpdateQuickRange();
    OnSampleEnd();
  }
  SetCurrentAddress(m_current_address);
  return sample;
}

s16 Accelerator::ReadOtherSample(Coefficients coefficients, u32& advance)
{
  if (m_sample_format.HasUnknownBits())
    LOG_WARNING(DSPLLE, "ReadSample() format {:#x} has unknown upper bits set", GetSampleFormat());

  const size_t pair = m_pred_scale.CoefficientPair();
  const s32 weighted_yn1 = m_yn1 * coefficients[2 * pair];
  const s32 weighted_yn2 = m_yn2 * coefficients[2 * pair + 1];
  if (m_sample_format.GetDecoding() == SampleFormat::Decoding::ADPCM)
  {
    const s16 sample = DecodeADPCM(weighted_yn1, weighted_yn2);
    advance = AdvanceADPCM();
    return sample;
  }
  const s16 sample = DecodePCM(weighted_yn1, weighted_yn2);
  // For input decoded in place the address stays put, though `advance` keeps the caller's 1.
  if (m_sample_format.GetDecoding() != SampleFormat::Decoding::InputInPlace)
    ++m_current_address;
  return sample;
}

s16 Accelerator::DecodeADPCM(s32 weighted_yn1, s32 weighted_yn2)
{
  // Only the low four bits count, as a signed number, whatever the sample size: 0xF gives -1.
  const s32 difference = Register16{GetCurrentSample()}.SignedBits<0, 4>();
  return PredictADPCM(weighted_yn1, weighted_yn2, difference, m_pred_scale.Exponent());
}

void Accelerator::ReadSamples(std::span<s16> samples, Coefficients coefficients)
{
  while (!samples.empty())
  {
    samples = samples.subspan(DecodePlainADPCM(samples, coefficients));
    // One ReadSample gets past whatever stopped the fast loop, so every round makes progress even
    // when that loop decoded nothing. Once halted, the remaining samples are zeros unless the halt
    // is lifted.
    if (!samples.empty())
    {
      samples.front() = s16(ReadSample(coefficients));
      samples = samples.subspan(1);
    }
  }
}

bool Accelerator::IsPlainADPCM() const
{
  return !m_reads_halted && !m_sample_format.HasUnknownBits() &&
         m_sample_format.GetDecoding() == SampleFormat::Decoding::ADPCM &&
         m_sample_format.GetSize() == SampleFormat::Size::Nibble;
}

// Decodes from the current address until the samples are full or the next one needs ReadSample:
// the one at the end address, one whose step into a header leads to the start, or one where the
// address would wrap. The history stays in registers, and each frame is read from memory once.
size_t Accelerator::DecodePlainADPCM(std::span<s16> samples, Coefficients coefficients)
{
  if (!IsPlainADPCM())
    return 0;

  s32 yn1 = m_yn1;
  s32 yn2 = m_yn2;
  u32 address = m_current_address;
  size_t count = 0;
  std::array<u8, FRAME_BYTES> copy;
  while (count < samples.size() && (address & ADDRESS_BITS) <= ADDRESS_BITS - FRAME_NIBBLES)
  {
    const u32 frame_start = address - address % FRAME_NIBBLES;
    const u32 last_nibble = frame_start + FRAME_NIBBLES - 1;
    const u8* const frame = ReadFrame(frame_start / 2, copy);
    // Looked up anew for each frame, because the header taken at the bottom of the loop changes
    // pair and exponent.
    const size_t pair = m_pred_scale.CoefficientPair();
    const s32 yn1_coefficient = coefficients[2 * pair];
    const s32 yn2_coefficient = coefficients[2 * pair + 1];
    const u32 exponent = m_pred_scale.Exponent();
    const auto decode_next = [&] {
      // A byte holds two nibbles, the first one in its upper half.
      const Register8 nibbles{frame[address / 2 % FRAME_BYTES]};
      const s32 difference = Register8{nibbles.BitsAt(address % 2 ? 0 : 4, 4)}.SignedBits<0, 4>();
      const s16 sample =
          PredictADPCM(yn1 * yn1_coefficient, yn2 * yn2_coefficient, difference, exponent);
      samples[count++] = sample;
      yn2 = std::exchange(yn1, sample);
    };

    for (; count < samples.size() && address != m_end_address && address != last_nibble; ++address)
      decode_next();
    // The last nibble is still undecoded here. Ends one or two nibbles further on lie in the next
    // header, where AdvanceADPCM has its own rules; for a last nibble of 0x1F those are 0x20 and
    // 0x21.
    if (count == samples.size() || address == m_end_address || address + 1 == m_end_address ||
        address + 2 == m_end_address)
    {
      break;
    }
    decode_next();
    TakePredScale(ReadByte((last_nibble + 1) / 2));
    address = last_nibble + 1 + HEADER_NIBBLES;
  }
  m_yn1 = s16(yn1);
  m_yn2 = s16(yn2);
  m_current_address = address;
  return count;
}

// The result may point into `copy`, so it is good only until the caller reuses that array for the
// next frame.
const u8* Accelerator::ReadFrame(u32 first_byte, std::array<u8, FRAME_BYTES>& copy)
{
  if (const u8* const bytes = ViewMemory(first_byte, FRAME_BYTES))
    return bytes;
  for (u32 i = 0; i < FRAME_BYTES; ++i)
    copy[i] = ReadMemory(first_byte + i);
  return copy.data();
}

// Returns the distance that counts for the end of the sample. An end address that lies in a frame's
// header is never read, so such a sample loops without anybody being told.
u32 Accelerator::AdvanceADPCM()
{
  const u32 next = ++m_current_address;
  if (next % FRAME_NIBBLES != 0) [[likely]]
    return 1;

  // With the end at 0x20, a step from 0x1F lands on the start plus one; with the end at 0x21 it
  // lands on the start itself. Neither takes a new predictor.
  if (next == m_end_address)
  {
    m_current_address = m_start_address + 1;
    return 1;
  }
  if (next + 1 == m_end_address)
  {
    m_current_address = m_start_address;
    return 1;
  }
  // A step from 0x1F to 0x20 reads the header in byte 0x10, then goes on at 0x22 and returns 3.
  TakePredScale(ReadByte(next / 2));
  m_current_address += HEADER_NIBBLES;
  return 1 + HEADER_NIBBLES;
}

s16 Accelerator::DecodePCM(s32 weighted_yn1, s32 weighted_yn2)
{
  const bool from_memory = m_sample_format.GetDecoding() == SampleFormat::Decoding::PCM;
  const s16 raw = from_memory ? GetCurrentSample() : m_input;
  const u32 shift = GetGainShift();
  // Each term is shifted on its own, so their fractions are dropped separately. The sum is 64 bits
  // wide because three unshifted products can exceed 32; the result then wraps to 16 bits instead
  // of being clamped as in ADPCM. A gain of 2048 with shift 11 leaves the raw value as it is.
  return s16(s64{(m_gain * raw) >> shift} + (weighted_yn1 >> shift) + (weighted_yn2 >> shift));
}

u32 Accelerator::GetGainShift() const
{
  switch (m_sample_format.GetGainScale())
  {
  case SampleFormat::GainScale::Shift11:
    return 11;
  case SampleFormat::GainScale::Shift16:
    return 16;
  case SampleFormat::GainScale::None:
    return 0;
  default:
    LOG_ERROR(DSPLLE, "ReadSample() invalid gain mode in format {:#x}", GetSampleFormat());
    return 0;
  }
}

// The sample reads ask for a view once a block, not for every byte.
inline u8 Accelerator::ReadByte(u32 address)
{
  const u32 block = address & ~(VIEW_BYTES - 1);
  if (block != m_view.block) [[unlikely]]
  {
    // The block is remembered even if no view came back, so later reads in it go straight to
    // ReadMemory without asking again.
    m_view.block = block;
    m_view.bytes = ViewMemory(block, VIEW_BYTES);
    UpdateQuickRange();
  }
  return m_view.bytes ? m_view.bytes[address % VIEW_BYTES] : ReadMemory(address);
}

void Accelerator::UpdateQuickRange()
{
  m_view.quick_count = 0;
  if (m_reads_halted || !m_sample_format.IsNibbleADPCM() || m_view.block == View::NO_BLOCK ||
      !m_view.bytes)
  {
    return;
  }
  m_view.quick_first = 2 * m_view.block;
  // An end below the block leaves all of it.
  m_view.quick_count = std::min(m_end_address - m_view.quick_first, 2 * VIEW_BYTES);
}

u16 Accelerator::GetCurrentSample()
{
  const u32 address = m_current_address;
  switch (m_sample_format.GetSize())
  {
  case SampleFormat::Size::Nibble:
    return Register8{ReadByte(address / 2)}.BitsAt(address % 2 ? 0 : 4, 4);
  case SampleFormat::Size::Byte:
    return ReadByte(address);
  case SampleFormat::Size::Word:
    return ReadByte(2 * address) << 8 | ReadByte(2 * address + 1);
  default:
    LOG_ERROR(DSPLLE, "GetCurrentSample() - bad format {:#x}", GetSampleFormat());
    return 0;
  }
}

u16 Accelerator::ReadRaw()
{
  const u16 value = GetCurrentSample();

  // With the invalid size, nothing carries out of the address's lowest two bits.
  Register32 next{m_current_address};
  // For example, 0x103 is followed by 0x100.
  if (m_sample_format.GetSize() == SampleFormat::Size::Invalid)
    next.SetBits<0, 2>(next.hex + 1);
  else
    ++next.hex;

  // The word at the end address is still read. Unlike ReadSample, this goes on from the start
  // without halting, and leaves history and predictor alone.
  if (next.hex == m_end_address + 1)
  {
    m_current_address = m_start_address;
    OnRawReadEnd();
  }
  else
  {
    SetCurrentAddress(next.hex);
  }
  return value;
}

void Accelerator::WriteRaw(u16 value)
{
  if (!(m_current_address & WRITABLE))
  {
    LOG_ERROR(DSPLLE, "WriteRaw() - tried to write to address {:#x} without high bit set",
              m_current_address);
    return;
  }
  // Doubling shifts the write bit out of the 32-bit address: 0x80000010 writes bytes 0x20 and
  // 0x21, upper half first.
  WriteMemory(2 * m_current_address, u8(value >> 8));
  WriteMemory(2 * m_current_address + 1, u8(value));
  ++m_current_address;
  OnRawWrite();
}

void Accelerator::DoState(PointerWrap& p)
{
  p.Do(m_start_address, m_end_address, m_current_address, m_sample_format, m_yn1, m_yn2,
       m_pred_scale, m_reads_halted);
  // The shift and pair derived from the predictor are not in the state, so they are rebuilt from
  // it. The view is dropped as well, which keeps the quick range empty until the next byte read.
  TakePredScale(m_pred_scale.hex);
  m_view.Forget();
}
}  // namespace DSP
