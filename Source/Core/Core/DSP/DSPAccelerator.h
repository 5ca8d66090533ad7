// The block through which the DSP reads audio RAM. It decodes ADPCM and PCM, keeps the decoder's
// history and notices the end of a sample. Its addresses count samples, not bytes.

#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/Register.h"

class PointerWrap;

namespace DSP
{
struct SampleFormat : Register16
{
  enum class Size
  {
    Nibble,
    Byte,
    Word,
    Invalid,
  };
  enum class Decoding
  {
    ADPCM,
    InputInPlace,
    PCM,
    InputAdvancing,
  };
  enum class GainScale
  {
    Shift11,
    None,
    Shift16,
    Invalid,
  };

  constexpr Size GetSize() const { return Size(Bits<0, 2>()); }
  constexpr Decoding GetDecoding() const { return Decoding(Bits<2, 2>()); }
  constexpr GainScale GetGainScale() const { return GainScale(Bits<4, 2>()); }
  constexpr bool HasUnknownBits() const { return Bits<6, 10>() != 0; }
  // ADPCM in nibbles, whatever the gain scale, which ADPCM does not use.
  constexpr bool IsNibbleADPCM() const { return (hex & ~GAIN_SCALE_BITS) == 0; }

  static constexpr u16 GAIN_SCALE_BITS = 0x0030;
};

// The header of an ADPCM frame.
struct PredictorScale : Register16
{
  constexpr u16 Exponent() const { return Bits<0, 4>(); }
  constexpr u16 CoefficientPair() const { return Bits<4, 3>(); }
};

class Accelerator
{
public:
  // Eight pairs, which weigh the last sample and the one before it.
  using Coefficients = std::span<const s16, 16>;

  virtual ~Accelerator() = default;

  u16 ReadSample(Coefficients coefficients);
  // ReadSample where the answer needs nothing but the registers and the view of the block read
  // last: nibbles of ADPCM within a frame, short of the end. Answers whether it read a sample.
  bool ReadQuickSample(Coefficients coefficients, u16& sample)
  {
    const u32 address = m_current_address;
    const u32 next = address + 1;
    if (m_reads_halted || !m_sample_format.IsNibbleADPCM() || next % FRAME_NIBBLES == 0 ||
        next == m_end_address + 1 || (address / 2 & ~(VIEW_BYTES - 1)) != m_view.block ||
        !m_view.bytes)
    {
      return false;
    }
    // A byte holds two nibbles, the first one in its upper half.
    const Register8 nibbles{m_view.bytes[address / 2 % VIEW_BYTES]};
    const s32 difference = Register8{nibbles.BitsAt(address % 2 ? 0 : 4, 4)}.SignedBits<0, 4>();
    const size_t pair = m_pred_scale.CoefficientPair();
    const s16 decoded =
        PredictADPCM(m_yn1 * coefficients[2 * pair], m_yn2 * coefficients[2 * pair + 1], difference,
                     m_pred_scale.Exponent());
    m_yn2 = m_yn1;
    m_yn1 = decoded;
    SetCurrentAddress(next);
    sample = u16(decoded);
    return true;
  }
  // Where the fields that ReadQuickSample reads and writes lie, for compiled code that reads a
  // sample the same way without a call. Such code decodes a nibble without a call only where the
  // current address lies in the quick range.
  struct QuickReadFields
  {
    u32* current_address;
    const u32* end_address;
    const u32* quick_first;
    const u32* quick_count;
    const u8* const* view_bytes;
    u16* pred_scale;
    // PRED_SCALE's coefficient pair, and its exponent as the shift that brings a nibble held in
    // the top four bits of a word down to its scaled value; both kept in step with it.
    u32* nibble_shift;
    u32* pair;
    s16* yn1;
    s16* yn2;
  };
  QuickReadFields GetQuickReadFields()
  {
    return {&m_current_address,
            &m_end_address,
            &m_view.quick_first,
            &m_view.quick_count,
            &m_view.bytes,
            &m_pred_scale.hex,
            &m_nibble_shift,
            &m_pair,
            &m_yn1,
            &m_yn2};
  }
  // The same as a call of ReadSample for each sample, only faster.
  void ReadSamples(std::span<s16> samples, Coefficients coefficients);
  u16 ReadRaw();
  void WriteRaw(u16 value);

  u32 GetStartAddress() const { return m_start_address; }
  u32 GetEndAddress() const { return m_end_address; }
  u32 GetCurrentAddress() const { return m_current_address; }
  u16 GetSampleFormat() const { return m_sample_format.hex; }
  u16 GetPredScale() const { return m_pred_scale.hex; }
  s16 GetGain() const { return m_gain; }
  s16 GetYn1() const { return m_yn1; }
  s16 GetYn2() const { return m_yn2; }

  void SetStartAddress(u32 address) { m_start_address = address & ADDRESS_BITS; }
  void SetEndAddress(u32 address)
  {
    m_end_address = address & ADDRESS_BITS;
    UpdateQuickRange();
  }
  void SetCurrentAddress(u32 address) { m_current_address = address & (ADDRESS_BITS | WRITABLE); }
  void SetSampleFormat(u16 format)
  {
    m_sample_format.hex = format;
    UpdateQuickRange();
  }
  void SetPredScale(u16 value) { TakePredScale(value & PRED_SCALE_BITS); }
  void SetGain(s16 gain) { m_gain = gain; }
  void SetYn1(s16 sample) { m_yn1 = sample; }
  void SetInputSample(u16 sample) { m_input = sample; }

  // This is also what lets reads go on after the end of a sample.
  void SetYn2(s16 sample)
  {
    m_yn2 = sample;
    m_reads_halted = false;
    UpdateQuickRange();
  }

  void DoState(PointerWrap& p);

protected:
  virtual void OnRawReadEnd() {}
  virtual void OnRawWrite() {}
  // The address is back at the start by now, and reads are halted.
  virtual void OnSampleEnd() = 0;
  virtual u8 ReadMemory(u32 address) = 0;
  virtual void WriteMemory(u32 address, u8 value) = 0;
  // Where the bytes from this address on lie together in host memory, a pointer to them, so that
  // ReadMemory need not be asked byte by byte. Null otherwise. The accelerator keeps the pointer
  // and reads through it later, so it must stay valid as long as the accelerator does.
  virtual const u8* ViewMemory(u32 /*address*/, u32 /*size*/) { return nullptr; }

  u16 GetCurrentSample();

public:
  static constexpr u32 ADDRESS_BITS = 0x3FFF'FFFF;
  static constexpr u32 WRITABLE = 0x8000'0000;
  static constexpr u16 PRED_SCALE_BITS = 0x7F;

  static constexpr u32 FRAME_BYTES = 8;
  static constexpr u32 FRAME_NIBBLES = 2 * FRAME_BYTES;
  // A frame opens with one byte of predictor and scale.
  static constexpr u32 HEADER_NIBBLES = 2;
  static constexpr int COEFFICIENT_SHIFT = 11;
  // A nibble shifted this far up sits in the top bits of a 32-bit word, sign and all.
  static constexpr u32 NIBBLE_TOP_SHIFT = 28;
  // Not -32768 at the lower end: the decoder's range is symmetric.
  static constexpr s32 ADPCM_LIMIT = 32767;
  // Bytes are read through a view of the aligned block of this many that holds them. Audio RAM is
  // a power of two in size, so every block lies whole in it; a block holds 7168 samples of ADPCM,
  // and decoding seldom stops to ask for the next.
  static constexpr u32 VIEW_BYTES = 0x1000;

private:
  static s16 PredictADPCM(s32 weighted_yn1, s32 weighted_yn2, s32 difference, u32 exponent)
  {
    constexpr s32 ROUNDING = 1 << (COEFFICIENT_SHIFT - 1);
    const s32 prediction = s32(s64{weighted_yn1} + weighted_yn2 + ROUNDING) >> COEFFICIENT_SHIFT;
    return s16(std::clamp(prediction + (difference << exponent), -ADPCM_LIMIT, ADPCM_LIMIT));
  }
  u8 ReadByte(u32 address);

  // Every format but nibbles of ADPCM; says how far the address moved for the end test.
  s16 ReadOtherSample(Coefficients coefficients, u32& advance);
  s16 DecodeADPCM(s32 weighted_yn1, s32 weighted_yn2);
  bool IsPlainADPCM() const;
  // Returns how many samples it decoded.
  size_t DecodePlainADPCM(std::span<s16> samples, Coefficients coefficients);
  const u8* ReadFrame(u32 first_byte, std::array<u8, FRAME_BYTES>& copy);
  s16 DecodePCM(s32 weighted_yn1, s32 weighted_yn2);
  u32 AdvanceADPCM();
  void UpdateQuickRange();
  void TakePredScale(u16 value)
  {
    m_pred_scale.hex = value;
    m_nibble_shift = NIBBLE_TOP_SHIFT - m_pred_scale.Exponent();
    m_pair = m_pred_scale.CoefficientPair();
  }
  u32 GetGainShift() const;

  u32 m_start_address = 0;
  u32 m_end_address = 0;
  u32 m_current_address = 0;
  SampleFormat m_sample_format;
  s16 m_gain = 0;
  s16 m_yn1 = 0;
  s16 m_yn2 = 0;
  PredictorScale m_pred_scale;
  u32 m_nibble_shift = NIBBLE_TOP_SHIFT;
  u32 m_pair = 0;
  u16 m_input = 0;
  bool m_reads_halted = false;

  // The view of the block last read. A copy of the accelerator asks afresh, since the view
  // belongs to the memory of the one that asked for it.
  struct View
  {
    // No block starts here, so the first read asks for a view.
    static constexpr u32 NO_BLOCK = 1;

    View() = default;
    View(const View&) {}
    View& operator=(const View&)
    {
      Forget();
      return *this;
    }
    void Forget()
    {
      block = NO_BLOCK;
      quick_count = 0;
    }

    u32 block = NO_BLOCK;
    // Null where the memory gave no view of the block.
    const u8* bytes = nullptr;
    // The nibble addresses from quick_first on, quick_count of them, lie in the block and short
    // of the sample's end, and reads of them go on in plain nibbles of ADPCM; none while there is
    // no view.
    u32 quick_first = 0;
    u32 quick_count = 0;
  };
  View m_view;
};
}  // namespace DSP
