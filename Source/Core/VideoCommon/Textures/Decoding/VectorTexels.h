// The texel rules for eight texels at a time, in 128-bit registers.

#pragma once

#include <tmmintrin.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/Textures/Decoding/TexelRules.h"

namespace VectorTexels
{
using Vector = __m128i;

// Decoded texels, four in each half.
struct Eight
{
  Vector first;
  Vector second;
};

inline Vector Load(const void* src)
{
  return _mm_loadu_si128(static_cast<const Vector*>(src));
}

inline void Store(void* dst, Vector value)
{
  _mm_storeu_si128(static_cast<Vector*>(dst), value);
}

inline Vector Select(Vector mask, Vector if_set, Vector if_clear)
{
  return if_clear ^ (mask & (if_set ^ if_clear));
}

inline Vector Halfwords(u16 value)
{
  return _mm_set1_epi16(s16(value));
}

// Two channels, one in each byte of a halfword.
inline Vector Pair(Vector low, Vector high)
{
  return low | _mm_slli_epi16(high, 8);
}

inline Eight Interleave(Vector red_green, Vector blue_alpha)
{
  return {_mm_unpacklo_epi16(red_green, blue_alpha), _mm_unpackhi_epi16(red_green, blue_alpha)};
}

template <u32 FIRST, u32 BITS>
Vector Channel(Vector texels)
{
  using Widening = Texel::Widening<BITS>;
  const Vector field = _mm_srli_epi16(texels, FIRST) & Halfwords((1 << BITS) - 1);
  return _mm_srli_epi16(_mm_mullo_epi16(field, Halfwords(Widening::FACTOR)), Widening::SHIFT);
}

// These two widen one nibble of each of sixteen bytes.
inline Vector HighNibbles(Vector bytes)
{
  const Vector nibbles = bytes & Halfwords(0xF0F0);
  return nibbles | _mm_srli_epi16(nibbles, 4);
}

inline Vector LowNibbles(Vector bytes)
{
  const Vector nibbles = bytes & Halfwords(0x0F0F);
  return nibbles | _mm_slli_epi16(nibbles, 4);
}

// Moves bytes about with what every x86-64 processor has. The arguments are in the guest's order.
struct Unpacking
{
  static Vector SwapBytes(Vector stored) { return Pair(_mm_srli_epi16(stored, 8), stored); }

  // Takes the first or the second eight of sixteen texels.
  template <int HALF>
  static Eight FromI8(Vector stored)
  {
    const Vector doubled =
        HALF == 0 ? _mm_unpacklo_epi8(stored, stored) : _mm_unpackhi_epi8(stored, stored);
    return Interleave(doubled, doubled);
  }

  static Eight FromIA8(Vector stored)
  {
    const Vector intensity = _mm_srli_epi16(stored, 8);
    return Interleave(Pair(intensity, intensity), Pair(intensity, stored));
  }

  static Eight FromRGBA8(Vector alpha_red, Vector green_blue)
  {
    return Interleave(Pair(_mm_srli_epi16(alpha_red, 8), green_blue),
                      Pair(_mm_srli_epi16(green_blue, 8), alpha_red));
  }
};

// The same with the byte shuffle of SSSE3.
struct Shuffling
{
  [[gnu::target("ssse3")]] static Vector SwapBytes(Vector stored)
  {
    return _mm_shuffle_epi8(stored,
                            _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }

  template <int HALF>
  [[gnu::target("ssse3")]] static Eight FromI8(Vector stored)
  {
    const Vector order = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return {ShuffleFrom(stored, HALF * 8, order), ShuffleFrom(stored, HALF * 8 + 4, order)};
  }

  [[gnu::target("ssse3")]] static Eight FromIA8(Vector stored)
  {
    const Vector order = _mm_setr_epi8(1, 1, 1, 0, 3, 3, 3, 2, 5, 5, 5, 4, 7, 7, 7, 6);
    return {ShuffleFrom(stored, 0, order), ShuffleFrom(stored, 8, order)};
  }

  [[gnu::target("ssse3")]] static Eight FromRGBA8(Vector alpha_red, Vector green_blue)
  {
    const Vector order = _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    const Eight argb = Interleave(alpha_red, green_blue);
    return {_mm_shuffle_epi8(argb.first, order), _mm_shuffle_epi8(argb.second, order)};
  }

private:
  [[gnu::target("ssse3")]] static Vector ShuffleFrom(Vector bytes, char start, Vector order)
  {
    return _mm_shuffle_epi8(bytes, _mm_add_epi8(order, _mm_set1_epi8(start)));
  }
};

inline Eight FromRGB565(Vector stored)
{
  const Vector texels = Unpacking::SwapBytes(stored);
  return Interleave(Pair(Channel<11, 5>(texels), Channel<5, 6>(texels)),
                    Pair(Channel<0, 5>(texels), Halfwords(0xFF)));
}

// Works out both modes for every texel, which costs less than a branch that cannot be predicted.
template <typename Bytes>
Eight FromRGB5A3(Vector stored)
{
  const Vector texels = Bytes::SwapBytes(stored);
  const Vector is_opaque = _mm_srai_epi16(texels, 15);
  const Vector red_green = Select(is_opaque, Pair(Channel<10, 5>(texels), Channel<5, 5>(texels)),
                                  Pair(Channel<8, 4>(texels), Channel<4, 4>(texels)));
  const Vector blue = Select(is_opaque, Channel<0, 5>(texels), Channel<0, 4>(texels));
  return Interleave(red_green, Pair(blue, is_opaque | Channel<12, 3>(texels)));
}

inline Eight FromYUYV(Vector stored)
{
  using namespace Texel::YUV;
  const auto component = [stored](int index, int zero) {
    const Vector value = _mm_srli_epi32(stored, index * 8) & _mm_set1_epi32(0xFF);
    return _mm_cvtepi32_ps(_mm_sub_epi32(value, _mm_set1_epi32(zero)));
  };
  const __m128 even_y = LUMA_GAIN * component(0, BLACK);
  const __m128 odd_y = LUMA_GAIN * component(2, BLACK);
  const __m128 u = component(1, NO_CHROMA);
  const __m128 v = component(3, NO_CHROMA);

  // The four even texels come first, then the four odd ones.
  const auto channel = [=](auto from_luma) {
    const Vector value =
        _mm_packs_epi32(_mm_cvttps_epi32(from_luma(even_y)), _mm_cvttps_epi32(from_luma(odd_y)));
    return _mm_min_epi16(_mm_max_epi16(value, Halfwords(0)), Halfwords(0xFF));
  };
  const Vector red = channel([=](__m128 y) { return y + V_TO_RED * v; });
  const Vector green = channel([=](__m128 y) { return y - U_TO_GREEN * u - V_TO_GREEN * v; });
  const Vector blue = channel([=](__m128 y) { return y + U_TO_BLUE * u; });

  const auto [even, odd] = Interleave(Pair(red, green), Pair(blue, Halfwords(0xFF)));
  return {_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd)};
}
}  // namespace VectorTexels
