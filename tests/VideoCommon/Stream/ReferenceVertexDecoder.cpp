/*
 * Decodes one guest vertex, field by field, into 32-bit words. The order of the calls in
 * Vertex::Decode is the order of the data in the stream, since each Take moves the caller's span
 * forward. Fetch hides whether a component lies in the stream itself or in an array behind an
 * index. The words gather in m_words and reach the output only at the end, so a dropped vertex is
 * still read whole and the next one starts in the right place.
 */
#include "ReferenceVertexDecoder.h"

#include <bit>
#include <cmath>

namespace
{
using Bytes = std::vector<u8>;

enum Form : u32
{
  ABSENT,
  DIRECT,
  INDEX8,
  INDEX16,
};

u32 BigEndian(std::span<const u8> bytes)
{
  u32 value = 0;
  for (const u8 byte : bytes)
    value = value << 8 | byte;
  return value;
}

class Vertex
{
public:
  Vertex(const ReferenceVertexDecoder& format, std::span<const u8>& source)
      : m_format(format), m_source(source)
  {
  }

  void Decode(std::vector<u32>& output)
  {
    const u32 low = m_format.descriptor_low;
    if (low & 1)
      m_words.push_back(Take(1)[0] % 64);
    std::array<u32, 8> tex_matrices{};
    for (u32 i = 0; i < 8; ++i)
      tex_matrices[i] = low & (2 << i) ? Take(1)[0] & m_format.tex_matrix_mask : 0;

    AddPosition(low >> 9 & 3);
    AddNormals(low >> 11 & 3);
    AddColor(low >> 13 & 3, 2, Field(14, 3));
    AddColor(low >> 15 & 3, 3, Field(18, 3));
    for (u32 i = 0; i < 8; ++i)
    {
      // A texture matrix index makes the coordinate three words long: missing numbers are filled
      // with zeros, and the index follows as a float. The indices themselves were read before the
      // position.
      const size_t start = m_words.size();
      AddTexCoord(m_format.descriptor_high >> 2 * i & 3, i);
      if (!(low & (2 << i)))
        continue;
      m_words.resize(start + 2);
      m_words.push_back(std::bit_cast<u32>(float(tex_matrices[i])));
    }

    if (!m_dropped)
      output.insert(output.end(), m_words.begin(), m_words.end());
  }

private:
  // Counts through the three words of the table as if they were one.
  u32 Field(u32 first, u32 width) const
  {
    // Bit 41, for example, is bit 9 of the second word. A field must not cross from one word into
    // the next.
    return m_format.table[first / 32] >> first % 32 & ((1 << width) - 1);
  }

  u32 Shift(u32 first) const
  {
    return m_format.obeys_dequantize_bit && !Field(30, 1) ? 0 : Field(first, 5);
  }

  static u32 SizeOf(u32 type) { return type < 2 ? 1 : type < 4 ? 2 : 4; }

  Bytes Take(u32 size)
  {
    const Bytes bytes(m_source.begin(), m_source.begin() + size);
    m_source = m_source.subspan(size);
    return bytes;
  }

  Bytes Fetch(u32 form, u32 array, u32 size, u32 offset = 0)
  {
    if (form == DIRECT)
      return Take(size);
    const u32 index = BigEndian(Take(form == INDEX8 ? 1 : 2));
    // An index of all ones into the position array drops the vertex. The width matters: 0x00FF as
    // a 16-bit index is an ordinary one.
    m_dropped |= array == 0 && index == (form == INDEX8 ? 0xFFu : 0xFFFFu);

    const std::span<const u8> elements = m_format.arrays[array];
    const size_t start = index * m_format.strides[array] + offset;
    if (start + size > elements.size())
      return Bytes(size);
    return Bytes(elements.begin() + start, elements.begin() + start + size);
  }

  void AddNumbers(const Bytes& bytes, u32 type, u32 shift)
  {
    const u32 size = SizeOf(type);
    for (size_t i = 0; i < bytes.size(); i += size)
    {
      const u32 raw = BigEndian(std::span(bytes).subspan(i, size));
      // Types 1 and 3 are signed. Byte 0xC0 of type 1 with a shift of 6 is -64 / 64 = -1.
      // Four-byte numbers skip the scaling and keep their bits.
      const double value = type == 1 ? s8(raw) : type == 3 ? s16(raw) : double(raw);
      m_words.push_back(size == 4 ? raw : std::bit_cast<u32>(float(value / std::pow(2.0, shift))));
    }
  }

  void AddPosition(u32 form)
  {
    const u32 count = 2 + Field(0, 1);
    const u32 size = count * SizeOf(Field(1, 3));
    AddNumbers(form == ABSENT ? Bytes(size) : Fetch(form, 0, size), Field(1, 3), Shift(4));
  }

  void AddNormals(u32 form)
  {
    if (form == ABSENT)
      return;
    const u32 type = Field(10, 3);
    const u32 size = 3 * SizeOf(type);
    // Normals do not use a shift from the table: types 0 to 3 get 7, 6, 15 and 14, so a signed
    // byte of 64 means 1.0.
    const u32 shift = SizeOf(type) * 8 - 1 - type % 2;
    if (Field(9, 1) && Field(31, 1))
    {
      // Here each vector has an index of its own, yet still lies at its own offset within the
      // element. Otherwise one index serves all three.
      for (u32 vector = 0; vector < 3; ++vector)
        AddNumbers(Fetch(form, 1, size, vector * size), type, shift);
      return;
    }
    AddNumbers(Fetch(form, 1, Field(9, 1) ? 3 * size : size), type, shift);
  }

  void AddColor(u32 form, u32 array, u32 format)
  {
    if (form == ABSENT)
      return;
    if (format > 5)
      return m_words.push_back(0);

    // Red, green, blue, alpha, and bits without meaning.
    constexpr u32 widths[6][5] = {{5, 6, 5, 0, 0}, {8, 8, 8, 0, 0}, {8, 8, 8, 0, 8},
                                  {4, 4, 4, 4, 0}, {6, 6, 6, 6, 0}, {8, 8, 8, 8, 0}};
    u32 left = 0;
    for (const u32 width : widths[format])
      left += width;
    const u32 packed = BigEndian(Fetch(form, array, left / 8));

    u32 color = 0;
    for (u32 channel = 0; channel < 4; ++channel)
    {
      const u32 width = widths[format][channel];
      left -= width;
      const u32 value = packed >> left & ((1 << width) - 1);
      // Repeating the bits widens a channel to eight: 22 in five bits becomes 726, and 726 >> 2 is
      // 181. A channel without bits becomes 0xFF, which also avoids a shift count below zero.
      const u32 twice = value << width | value;
      color |= (width == 0 ? 0xFF : twice >> (2 * width - 8)) << channel * 8;
    }
    m_words.push_back(color);
  }

  void AddTexCoord(u32 form, u32 i)
  {
    if (form == ABSENT)
      return;
    // The shift of the fifth coordinate would start at bit 63 and cross into the third word, so it
    // is read from bit 64 instead.
    constexpr u32 first_bits[] = {21, 32, 41, 50, 59, 69, 78, 87};
    const u32 first = first_bits[i];
    const u32 type = Field(first + 1, 3);
    AddNumbers(Fetch(form, 4 + i, (1 + Field(first, 1)) * SizeOf(type)), type,
               Shift(i == 4 ? 64 : first + 4));
  }

  const ReferenceVertexDecoder& m_format;
  std::span<const u8>& m_source;
  std::vector<u32> m_words;
  bool m_dropped = false;
};
}  // namespace

void ReferenceVertexDecoder::Decode(std::span<const u8>& source, std::vector<u32>& words) const
{
  Vertex(*this, source).Decode(words);
}
