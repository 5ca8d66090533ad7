// Everything of the transform unit's state that a specialised vertex shader has baked in.

#pragma once

#include <array>

#include "Common/Register.h"
#include "VideoCommon/Constants/ShaderConstants.h"
#include "VideoCommon/Registers/XFTexGen.h"
#include "VideoCommon/Shaders/GX/LightingUid.h"
#include "VideoCommon/Shaders/ShaderUid.h"

// A key packed into bits: states with equal fields share one shader, so whatever changes the
// generated text has to be stored here. The getters hide the packing from the generators.
struct vertex_shader_uid_data
{
  // Sixteen bits are in use. The layout is the uid's own and does not follow that of the control
  // register.
  struct TexGen : Register32
  {
    constexpr TexInputForm InputForm() const { return TexInputForm(Bits<0, 2>()); }
    constexpr TexGenType Type() const { return TexGenType(Bits<2, 3>()); }
    constexpr SourceRow Source() const { return SourceRow(Bits<5, 5>()); }
    constexpr u32 EmbossSource() const { return Bits<10, 3>(); }
    constexpr u32 EmbossLight() const { return Bits<13, 3>(); }

    constexpr void SetInputForm(TexInputForm form) { SetBits<0, 2>(form); }
    constexpr void SetType(TexGenType type) { SetBits<2, 3>(type); }
    constexpr void SetSource(SourceRow row) { SetBits<5, 5>(row); }
    constexpr void SetEmbossSource(u32 texgen) { SetBits<10, 3>(texgen); }
    constexpr void SetEmbossLight(u32 light) { SetBits<13, 3>(light); }
  };

  // The row takes six bits for 0 to 63, and the flag sits right above it.
  struct PostTransform : Register32
  {
    constexpr u32 FirstRow() const { return Bits<0, 6>(); }
    constexpr bool Normalizes() const { return Bit<6>(); }

    constexpr void SetFirstRow(u32 row) { SetBits<0, 6>(row); }
    constexpr void SetNormalizes(bool enable) { SetBit<6>(enable); }
  };

  // Whether the vertices bring any of these VB_HAS_ components.
  constexpr bool Has(u32 components) const { return (general.Bits<0, 23>() & components) != 0; }
  // `general` is filled exactly: 23 bits of components, 4 for this count, 2 for the channels, 1
  // flag and 2 for the expansion. The count needs four bits because eight does not fit into three.
  constexpr u32 TexGenCount() const { return general.Bits<23, 4>(); }
  constexpr u32 ColorChannelCount() const { return general.Bits<27, 2>(); }
  constexpr bool UsesPostTransform() const { return general.Bit<29>(); }
  constexpr VSExpand Expansion() const { return VSExpand(general.Bits<30, 2>()); }
  constexpr TexSize Projection(u32 texgen) const
  {
    // The projections take one bit each above the sixteen bits of component counts, so texgen 3 is
    // bit 19.
    return TexSize(texcoords.BitsAt(16 + texgen, 1));
  }

  constexpr void SetComponents(u32 components) { general.SetBits<0, 23>(components); }
  constexpr void SetTexGenCount(u32 count) { general.SetBits<23, 4>(count); }
  constexpr void SetColorChannelCount(u32 count) { general.SetBits<27, 2>(count); }
  constexpr void SetUsesPostTransform(bool enable) { general.SetBit<29>(enable); }
  constexpr void SetExpansion(VSExpand expansion) { general.SetBits<30, 2>(expansion); }
  constexpr void SetProjection(u32 texgen, TexSize size)
  {
    texcoords.SetBitsAt(16 + texgen, 1, size);
  }

  // Only a shader that expands points or lines needs these, for it fetches its vertices itself.
  constexpr bool HasPosition3D() const { return position.Bit<0>(); }
  // Two bits per coordinate allow counts from 0 to 3; index 5 lies in bits 10 and 11.
  constexpr u32 TexCoordComponents(u32 index) const { return texcoords.BitsAt(index * 2, 2); }

  constexpr void SetPosition3D(bool enable) { position.SetBit<0>(enable); }
  constexpr void SetTexCoordComponents(u32 index, u32 count)
  {
    texcoords.SetBitsAt(index * 2, 2, count);
  }

  Register32 general;
  Register32 position;
  Register32 texcoords;
  std::array<TexGen, NUM_XF_TEXGENS> texgens;
  std::array<PostTransform, NUM_XF_TEXGENS> post_transforms;
  lighting_uid_data lighting;
};

// Three registers, eight texgens and eight post transforms make 19 words or 76 bytes, and the
// lighting adds 8. A new field or padding between the members would change the sum and stop the
// build here.
static_assert(sizeof(vertex_shader_uid_data) == 84);

using VertexShaderUid = ShaderUid<vertex_shader_uid_data>;

// For the registers as they are now, and vertices with these VB_HAS_ components.
VertexShaderUid GetVertexShaderUid(u32 components);
// The same for the vertices submitted last.
VertexShaderUid GetVertexShaderUid();
