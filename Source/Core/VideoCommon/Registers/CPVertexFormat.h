// The command processor's registers that describe a guest vertex: the descriptor says which
// attributes it has and where they come from, an attribute table how each of them is stored.

#pragma once

#include <array>
#include <string>

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

constexpr u32 NUM_VERTEX_COLORS = 2;
constexpr u32 NUM_VERTEX_TEXCOORDS = 8;

enum class VertexComponentFormat : u32
{
  NotPresent,
  // The value itself is in the command stream.
  Direct,
  // The command stream holds an index into the attribute's array in guest memory.
  Index8,
  Index16,
};
NAME_ENUM(VertexComponentFormat::Index16, "Not present", "Direct", "8-bit index", "16-bit index");

// Values 5 to 7 are invalid and are read as Float.
enum class ComponentFormat : u32
{
  UByte,
  Byte,
  UShort,
  Short,
  Float,
};
NAME_ENUM(ComponentFormat::Float, "Unsigned Byte", "Byte", "Unsigned Short", "Short", "Float");

// Values 6 and 7 are invalid.
enum class ColorFormat : u32
{
  RGB565,
  RGB888,
  RGB888x,
  RGBA4444,
  RGBA6666,
  RGBA8888,
};
NAME_ENUM(ColorFormat::RGBA8888, "RGB 16 bits 565", "RGB 24 bits 888", "RGB 32 bits 888x",
          "RGBA 16 bits 4444", "RGBA 24 bits 6666", "RGBA 32 bits 8888");

enum class CoordComponentCount : u32
{
  XY,
  XYZ,
};
NAME_ENUM(CoordComponentCount::XYZ, "2 (x, y)", "3 (x, y, z)");

enum class NormalComponentCount : u32
{
  N,
  // The normal, its tangent and its binormal.
  NTB,
};
NAME_ENUM(NormalComponentCount::NTB, "1 (normal)", "3 (normal, tangent, binormal)");

enum class ColorComponentCount : u32
{
  RGB,
  RGBA,
};
NAME_ENUM(ColorComponentCount::RGBA, "3 (r, g, b)", "4 (r, g, b, a)");

enum class TexComponentCount : u32
{
  S,
  ST,
};
NAME_ENUM(TexComponentCount::ST, "1 (s)", "2 (s, t)");

constexpr bool IsPresent(VertexComponentFormat form)
{
  return form != VertexComponentFormat::NotPresent;
}

constexpr bool IsIndexed(VertexComponentFormat form)
{
  return form == VertexComponentFormat::Index8 || form == VertexComponentFormat::Index16;
}

constexpr u32 GetIndexSize(VertexComponentFormat indexed_form)
{
  return indexed_form == VertexComponentFormat::Index8 ? 1 : 2;
}

constexpr bool IsValid(ComponentFormat format)
{
  return format <= ComponentFormat::Float;
}

constexpr bool IsValid(ColorFormat format)
{
  return format <= ColorFormat::RGBA8888;
}

constexpr u32 CountOf(CoordComponentCount elements)
{
  return elements == CoordComponentCount::XY ? 2 : 3;
}

constexpr u32 CountOf(NormalComponentCount vectors)
{
  return vectors == NormalComponentCount::N ? 1 : 3;
}

constexpr u32 CountOf(TexComponentCount elements)
{
  return elements == TexComponentCount::S ? 1 : 2;
}

// The bytes of one component.
u32 GetElementSize(ComponentFormat format);

// The bytes of one colour of a valid format.
constexpr u32 GetColorSize(ColorFormat format)
{
  return std::array<u32, 6>{2, 3, 4, 2, 3, 4}[u32(format)];
}

// Integer normals have a fixed point, whatever the attribute table says.
constexpr u32 GetNormalShift(ComponentFormat format)
{
  return std::array<u32, 8>{7, 6, 15, 14}[u32(format)];
}

struct VertexDescriptor
{
  struct Low : Register32
  {
    constexpr bool HasPosMatrixIndex() const { return Bit<0>(); }
    constexpr bool HasTexMatrixIndex(u32 coordinate) const { return BitsAt(1 + coordinate, 1); }
    // The nine flags above as one field.
    constexpr u32 MatrixIndices() const { return Bits<0, 9>(); }
    constexpr VertexComponentFormat Position() const { return VertexComponentFormat(Bits<9, 2>()); }
    constexpr VertexComponentFormat Normal() const { return VertexComponentFormat(Bits<11, 2>()); }
    constexpr VertexComponentFormat Color(u32 index) const
    {
      return VertexComponentFormat(BitsAt(13 + index * 2, 2));
    }
  };

  struct High : Register32
  {
    constexpr VertexComponentFormat TexCoord(u32 coordinate) const
    {
      return VertexComponentFormat(BitsAt(coordinate * 2, 2));
    }
  };

  constexpr bool operator==(const VertexDescriptor&) const = default;

  Low low;
  High high;
};

// An integer component is its value divided by two to the power of the attribute's shift.
struct VertexAttributeTable
{
  constexpr bool operator==(const VertexAttributeTable&) const = default;

  constexpr CoordComponentCount PosElements() const
  {
    return CoordComponentCount(group_a.Bits<0, 1>());
  }
  constexpr ComponentFormat PosFormat() const { return ComponentFormat(group_a.Bits<1, 3>()); }
  constexpr u32 PosShift() const { return group_a.Bits<4, 5>(); }

  constexpr NormalComponentCount NormalElements() const
  {
    return NormalComponentCount(group_a.Bits<9, 1>());
  }
  constexpr ComponentFormat NormalFormat() const { return ComponentFormat(group_a.Bits<10, 3>()); }

  ColorComponentCount ColorElements(u32 index) const;
  ColorFormat GetColorFormat(u32 index) const;

  TexComponentCount TexElements(u32 coordinate) const;
  ComponentFormat TexFormat(u32 coordinate) const;
  u32 TexShift(u32 coordinate) const;

  constexpr bool Dequantize() const { return group_a.Bit<30>(); }
  // Normal, tangent and binormal each have an index of their own.
  constexpr bool NormalThreeIndices() const { return group_a.Bit<31>(); }
  constexpr bool EnhancesVertexCache() const { return group_b.Bit<31>(); }

  Register32 group_a;
  Register32 group_b;
  Register32 group_c;
};

// Every field on a line of its own, for diagnostics.
std::string Describe(const VertexDescriptor& descriptor);
std::string Describe(const VertexAttributeTable& table);
