// The texel rules for eight texels at a time, in 128-bit registers.

#pragma once

#include <array>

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

template <int LANE>
Vector Broadcast(Vector words)
{
  return _mm_shuffle_epi32(words, _MM_SHUFFLE(LANE, LANE, LANE, LANE));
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

// In each of sixteen bytes, takes a field and puts it elsewhere.
template <int FIRST, int BITS, int TO>
Vector MoveBits(Vector bytes)
{
  const Vector moved =
      TO > FIRST ? _mm_slli_epi16(bytes, TO - FIRST) : _mm_srli_epi16(bytes, FIRST - TO);
  return moved & _mm_set1_epi8(char(((1 << BITS) - 1) << TO));
}

// The upper and the lower bytes of sixteen texels.
struct SplitTexels
{
  Vector high;
  Vector low;
};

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
  static SplitTexels SplitBytes(Vector first, Vector second)
  {
    return {_mm_packus_epi16(first & Halfwords(0xFF), second & Halfwords(0xFF)),
            _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8))};
  }

  static Vector AlphaOfRGB5A3(Vector high, Vector is_opaque)
  {
    return is_opaque | MoveBits<4, 3, 5>(high) | MoveBits<4, 3, 2>(high) | MoveBits<5, 2, 0>(high);
  }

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

  // A row of a CMPR sub-block, from its four colours.
  static Vector PickColors(Vector colors, u8 selectors)
  {
    const auto has = [=](Vector bit) {
      return _mm_cmpeq_epi32(_mm_set1_epi32(selectors) & bit, bit);
    };
    const Vector is_odd = has(_mm_setr_epi32(1 << 6, 1 << 4, 1 << 2, 1 << 0));
    const Vector is_blended = has(_mm_setr_epi32(2 << 6, 2 << 4, 2 << 2, 2 << 0));
    return Select(is_blended, Select(is_odd, Broadcast<3>(colors), Broadcast<2>(colors)),
                  Select(is_odd, Broadcast<1>(colors), Broadcast<0>(colors)));
  }
};

// The same with the byte shuffle of SSSE3.
struct Shuffling
{
  [[gnu::target("ssse3")]] static SplitTexels SplitBytes(Vector first, Vector second)
  {
    const Vector order = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    first = _mm_shuffle_epi8(first, order);
    second = _mm_shuffle_epi8(second, order);
    return {_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)};
  }

  [[gnu::target("ssse3")]] static Vector AlphaOfRGB5A3(Vector high, Vector)
  {
    static constexpr auto ALPHAS = [] {
      std::array<u8, 16> alphas;
      for (u32 nibble = 0; nibble < alphas.size(); ++nibble)
        alphas[nibble] = u8(Texel::FromRGB5A3(nibble << 12) >> 24);
      return alphas;
    }();
    return _mm_shuffle_epi8(Load(&ALPHAS), MoveBits<4, 4, 0>(high));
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

  [[gnu::target("ssse3")]] static Vector PickColors(Vector colors, u8 selectors)
  {
    static constexpr auto ORDERS = [] {
      std::array<std::array<u8, 16>, 256> orders;
      for (u32 row = 0; row < orders.size(); ++row)
      {
        for (u32 i = 0; i < 16; ++i)
          orders[row][i] = u8(Register32{row}.BitsAt(6 - i / 4 * 2, 2) * 4 + i % 4);
      }
      return orders;
    }();
    return _mm_shuffle_epi8(colors, Load(&ORDERS[selectors]));
  }

private:
  [[gnu::target("ssse3")]] static Vector ShuffleFrom(Vector bytes, char start, Vector order)
  {
    return _mm_shuffle_epi8(bytes, _mm_add_epi8(order, _mm_set1_epi8(start)));
  }
};

// A channel left in its place and multiplied by 2^(16 - its top bit) times the factor that widens
// it comes out widened in the upper halfword of the product.
inline Eight FromRGB565(Vector stored)
{
  const Vector texels = Pair(_mm_srli_epi16(stored, 8), stored);
  const Vector red = _mm_mulhi_epu16(texels & Halfwords(0xF800), Halfwords(33 << 3));
  const Vector green = _mm_mulhi_epu16(texels & Halfwords(0x07E0), Halfwords(65 << 7));
  const Vector blue = _mm_mulhi_epu16(_mm_slli_epi16(texels, 11), Halfwords(33 << 3));
  return Interleave(Pair(red, green), blue | Halfwords(0xFF00));
}

// Sixteen texels, with a register for each channel. Both modes are worked out for every texel,
// which costs less than a branch that cannot be predicted.
template <typename Bytes>
std::array<Eight, 2> FromRGB5A3Tile(Vector first, Vector second)
{
  const auto [high, low] = Bytes::SplitBytes(first, second);
  const Vector is_opaque = _mm_cmplt_epi8(high, _mm_setzero_si128());

  const Vector red5 = MoveBits<2, 5, 3>(high) | MoveBits<4, 3, 0>(high);
  const Vector green_top = MoveBits<0, 2, 6>(high) | MoveBits<5, 3, 3>(low);
  const Vector green5 = green_top | MoveBits<5, 3, 0>(green_top);
  const Vector blue5 = MoveBits<0, 5, 3>(low) | MoveBits<2, 3, 0>(low);

  const Vector red = Select(is_opaque, red5, LowNibbles(high));
  const Vector green = Select(is_opaque, green5, HighNibbles(low));
  const Vector blue = Select(is_opaque, blue5, LowNibbles(low));
  const Vector alpha = Bytes::AlphaOfRGB5A3(high, is_opaque);
  return {Interleave(_mm_unpacklo_epi8(red, green), _mm_unpacklo_epi8(blue, alpha)),
          Interleave(_mm_unpackhi_epi8(red, green), _mm_unpackhi_epi8(blue, alpha))};
}

template <typename Bytes>
Eight FromRGB5A3(Vector stored)
{
  return FromRGB5A3Tile<Bytes>(stored, stored)[0];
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
