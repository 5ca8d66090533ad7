// The transform unit's registers that generate texture coordinates from a vertex's attributes.

#pragma once

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

constexpr u32 NUM_XF_TEXGENS = 8;

enum class TexSize : u32
{
  ST,
  STQ,
};
NAME_ENUM(TexSize::STQ, "ST (2x4 matrix)", "STQ (3x4 matrix)");

enum class TexInputForm : u32
{
  AB11,
  ABC1,
};
NAME_ENUM(TexInputForm::ABC1, "AB11", "ABC1");

// Values 4 to 7 are undefined.
enum class TexGenType : u32
{
  Regular,
  EmbossMap,
  Color0,
  Color1,
};
NAME_ENUM(TexGenType::Color1, "Regular", "Emboss map (used when bump mapping)", "Color channel 0",
          "Color channel 1");

// Values above Tex7 are undefined.
enum class SourceRow : u32
{
  Geom,
  Normal,
  Colors,
  BinormalT,
  BinormalB,
  Tex0,
  Tex1,
  Tex2,
  Tex3,
  Tex4,
  Tex5,
  Tex6,
  Tex7,
};
NAME_ENUM(SourceRow::Tex7, "Geometry (input is ABC1)", "Normal (input is ABC1)", "Colors",
          "Binormal T (input is ABC1)", "Binormal B (input is ABC1)", "Tex 0", "Tex 1", "Tex 2",
          "Tex 3", "Tex 4", "Tex 5", "Tex 6", "Tex 7");

struct TexGenCountRegister : Register32
{
  // The guest's own count, which can exceed NUM_XF_TEXGENS.
  constexpr u32 Count() const { return Bits<0, 4>(); }
};

struct TexGenControl : Register32
{
  constexpr TexSize Projection() const { return TexSize(Bits<1, 1>()); }
  constexpr TexInputForm InputForm() const { return TexInputForm(Bits<2, 1>()); }
  constexpr TexGenType Type() const { return TexGenType(Bits<4, 3>()); }
  constexpr SourceRow Source() const { return SourceRow(Bits<7, 5>()); }
  constexpr u32 EmbossSource() const { return Bits<12, 3>(); }
  constexpr u32 EmbossLight() const { return Bits<15, 3>(); }
};

// Whether generated coordinates pass through a second matrix.
struct DualTexTransform : Register32
{
  constexpr bool Enabled() const { return Bit<0>(); }
};

struct PostTransformControl : Register32
{
  constexpr u32 MatrixIndex() const { return Bits<0, 6>(); }
  constexpr bool Normalizes() const { return Bit<8>(); }
};
