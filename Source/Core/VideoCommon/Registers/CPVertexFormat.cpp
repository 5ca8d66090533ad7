/*
 * Locates the colour and texture coordinate fields of a vertex attribute table and turns both of
 * the vertex registers' structures into text. Two constant tables hold each field's word and first
 * bit, and the accessors check their index, look up the position and cast the extracted bits to an
 * enumeration. The texture coordinate fields run across three words and share them with unrelated
 * flags, which is why they are looked up and not computed. The Describe functions go through these
 * accessors and gather their output in a Lines object, which joins it at the end.
 */
#include "VideoCommon/Registers/CPVertexFormat.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "Common/Alert.h"

namespace
{
// The member pointer names a word without needing a table object, so the positions can be
// constants that serve any table.
struct FieldPosition
{
  Register32 VertexAttributeTable::*group;
  unsigned first_bit;
};

// A coordinate's elements bit is followed by its format and then, except where a word ends, by its
// shift.
struct TexCoordFields
{
  FieldPosition elements_and_format;
  FieldPosition shift;
};

constexpr auto A = &VertexAttributeTable::group_a;
constexpr auto B = &VertexAttributeTable::group_b;
constexpr auto C = &VertexAttributeTable::group_c;

constexpr std::array<FieldPosition, NUM_VERTEX_COLORS> COLOR_FIELDS = {{{A, 13}, {A, 17}}};

// A coordinate takes nine bits, four for elements and format and five for the shift. Coordinate 4
// starts at bit 27 of group B and its first part ends at bit 30; bit 31 is the vertex cache flag,
// so its shift begins group C.
constexpr std::array<TexCoordFields, NUM_VERTEX_TEXCOORDS> TEXCOORD_FIELDS = {{
    {{A, 21}, {A, 25}},
    {{B, 0}, {B, 4}},
    {{B, 9}, {B, 13}},
    {{B, 18}, {B, 22}},
    {{B, 27}, {C, 0}},
    {{C, 5}, {C, 9}},
    {{C, 14}, {C, 18}},
    {{C, 23}, {C, 27}},
}};

u32 ReadField(const VertexAttributeTable& table, FieldPosition field, unsigned width)
{
  return (table.*field.group).BitsAt(field.first_bit, width);
}

// The four bits after they have been moved down to bit 0. A colour field of 0b1011 has elements 1,
// which is RGBA, and format 5, which is RGBA8888.
struct ElementsAndFormat : Register32
{
  static constexpr unsigned FIELD_WIDTH = 4;

  constexpr u32 Elements() const { return Bits<0, 1>(); }
  constexpr u32 Format() const { return Bits<1, 3>(); }
};

// An index out of range raises a warning and yields a default field, so the position table is not
// read past its end.
ElementsAndFormat ReadColor(const VertexAttributeTable& table, u32 index)
{
  if (index < NUM_VERTEX_COLORS)
    return {ReadField(table, COLOR_FIELDS[index], ElementsAndFormat::FIELD_WIDTH)};
  ALERT_WARNING("Invalid color index {}", index);
  return {};
}

// Both the type and the shift of a coordinate are read behind this check, which warns as well as
// answering.
bool CheckTexCoordIndex(u32 coordinate)
{
  if (coordinate >= NUM_VERTEX_TEXCOORDS)
    ALERT_WARNING("Invalid tex coord index {}", coordinate);
  return coordinate < NUM_VERTEX_TEXCOORDS;
}

ElementsAndFormat ReadTexCoord(const VertexAttributeTable& table, u32 coordinate)
{
  if (!CheckTexCoordIndex(coordinate))
    return {};
  return {ReadField(table, TEXCOORD_FIELDS[coordinate].elements_and_format,
                    ElementsAndFormat::FIELD_WIDTH)};
}

// Join puts line breaks between the lines only, so the text does not end in one.
class Lines
{
public:
  template <typename... Arguments>
  void Add(fmt::format_string<Arguments...> format, Arguments&&... arguments)
  {
    m_lines.push_back(fmt::format(format, std::forward<Arguments>(arguments)...));
  }

  std::string Join() const { return fmt::format("{}", fmt::join(m_lines, "\n")); }

private:
  std::vector<std::string> m_lines;
};

const char* DescribePresence(bool present)
{
  return present ? "Present" : "Not present";
}

// Shows the raw shift and the factor it stands for: 3 becomes "3 (0.125)". The cast to int comes
// before the minus, since negating a u32 would wrap to a huge exponent.
std::string DescribeShift(u32 shift)
{
  return fmt::format("{} ({})", shift, std::ldexp(1.0f, -int(shift)));
}

// Kept apart from the shift because the two halves of coordinate 4 lie in different words, with a
// flag between them.
void DescribeTexCoordType(Lines& lines, const VertexAttributeTable& table, u32 i)
{
  lines.Add("Texture coord {} elements: {}", i, table.TexElements(i));
  lines.Add("Texture coord {} format: {}", i, table.TexFormat(i));
}

void DescribeTexCoordShift(Lines& lines, const VertexAttributeTable& table, u32 i)
{
  lines.Add("Texture coord {} shift: {}", i, DescribeShift(table.TexShift(i)));
}

// Both ends are included, so 0, 0 describes coordinate 0 alone.
void DescribeTexCoords(Lines& lines, const VertexAttributeTable& table, u32 first, u32 last)
{
  for (u32 i = first; i <= last; ++i)
  {
    DescribeTexCoordType(lines, table, i);
    DescribeTexCoordShift(lines, table, i);
  }
}
}  // namespace

u32 GetElementSize(ComponentFormat format)
{
  // A format field has three bits, so the table has eight entries: 5 to 7 have no name but count
  // as Float, with four bytes. Only a value from elsewhere can reach the warning.
  constexpr std::array<u32, 8> sizes = {1, 1, 2, 2, 4, 4, 4, 4};
  if (u32(format) < sizes.size())
    return sizes[u32(format)];
  ALERT_WARNING("Unknown format {}", format);
  return 0;
}

ColorComponentCount VertexAttributeTable::ColorElements(u32 index) const
{
  return ColorComponentCount(ReadColor(*this, index).Elements());
}

// Values 6 and 7 are passed on as they are. Check them with IsValid before GetColorSize, whose
// table has six entries.
ColorFormat VertexAttributeTable::GetColorFormat(u32 index) const
{
  return ColorFormat(ReadColor(*this, index).Format());
}

TexComponentCount VertexAttributeTable::TexElements(u32 coordinate) const
{
  return TexComponentCount(ReadTexCoord(*this, coordinate).Elements());
}

ComponentFormat VertexAttributeTable::TexFormat(u32 coordinate) const
{
  return ComponentFormat(ReadTexCoord(*this, coordinate).Format());
}

u32 VertexAttributeTable::TexShift(u32 coordinate) const
{
  return CheckTexCoordIndex(coordinate) ? ReadField(*this, TEXCOORD_FIELDS[coordinate].shift, 5)
                                        : 0;
}

std::string Describe(const VertexDescriptor& descriptor)
{
  const auto& [low, high] = descriptor;
  Lines lines;
  lines.Add("Position and normal matrix index: {}", DescribePresence(low.HasPosMatrixIndex()));
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    lines.Add("Texture Coord {} matrix index: {}", i, DescribePresence(low.HasTexMatrixIndex(i)));
  lines.Add("Position: {}", low.Position());
  lines.Add("Normal: {}", low.Normal());
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    lines.Add("Color {}: {}", i, low.Color(i));
  // These come last because they are in the descriptor's second word.
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    lines.Add("Texture Coord {}: {}", i, high.TexCoord(i));
  return lines.Join();
}

// In the order of the bits.
std::string Describe(const VertexAttributeTable& table)
{
  Lines lines;
  lines.Add("Position elements: {}", table.PosElements());
  lines.Add("Position format: {}", table.PosFormat());
  lines.Add("Position shift: {}", DescribeShift(table.PosShift()));
  lines.Add("Normal elements: {}", table.NormalElements());
  lines.Add("Normal format: {}", table.NormalFormat());
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
  {
    lines.Add("Color {} elements: {}", i, table.ColorElements(i));
    lines.Add("Color {} format: {}", i, table.GetColorFormat(i));
  }
  // Coordinate 0 fits completely into group A, followed by the two flags in bits 30 and 31.
  DescribeTexCoords(lines, table, 0, 0);
  lines.Add("Byte dequant: {}", table.Dequantize() ? "shift applies to u8/s8 components"
                                                   : "shift does not apply to u8/s8 components");
  lines.Add("Normal index 3: {}", table.NormalThreeIndices()
                                      ? "three indices, one each for normal, tangent, and binormal"
                                      : "single index shared by normal, tangent, and binormal");

  // Group B starts here and ends with the flag after coordinate 4's type.
  DescribeTexCoords(lines, table, 1, 3);
  DescribeTexCoordType(lines, table, 4);
  lines.Add("Enhance VCache (must always be on): {}", table.EnhancesVertexCache() ? "Yes" : "No");

  DescribeTexCoordShift(lines, table, 4);
  DescribeTexCoords(lines, table, 5, 7);
  return lines.Join();
}
