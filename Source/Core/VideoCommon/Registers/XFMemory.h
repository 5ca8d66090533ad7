// The image of the transform unit's (XF) address space: matrices, lights and registers, one 32-bit
// word an address, in the host's byte order.

#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "Common/Register.h"
#include "VideoCommon/Registers/MatrixIndices.h"
#include "VideoCommon/Registers/XFLighting.h"
#include "VideoCommon/Registers/XFTexGen.h"
#include "VideoCommon/Registers/XFViewport.h"

// Word addresses; a name in the plural is that of the first of a run.
namespace XFAddress
{
enum : u32
{
  POSITION_MATRICES = 0x0000,
  POSITION_MATRICES_END = 0x0100,
  NORMAL_MATRICES = 0x0400,
  NORMAL_MATRICES_END = 0x0460,
  POST_MATRICES = 0x0500,
  POST_MATRICES_END = 0x0600,
  LIGHTS = 0x0600,
  LIGHTS_END = 0x0680,

  REGISTERS = 0x1000,
  CLIP_DISABLE = 0x1005,
  PERFORMANCE = 0x1006,
  VERTEX_INPUTS = 0x1008,
  COLOR_CHANNEL_COUNT = 0x1009,
  AMBIENT_COLORS = 0x100A,
  MATERIAL_COLORS = 0x100C,
  COLOR_CONTROLS = 0x100E,
  ALPHA_CONTROLS = 0x1010,
  DUAL_TEX_TRANSFORM = 0x1012,
  MATRIX_INDEX_A = 0x1018,
  MATRIX_INDEX_B = 0x1019,
  VIEWPORT = 0x101A,
  PROJECTION = 0x1020,
  PROJECTION_TYPE = 0x1026,
  TEXGEN_COUNT = 0x103F,
  TEXGEN_CONTROLS = 0x1040,
  POST_TRANSFORM_CONTROLS = 0x1050,
  END = 0x1058,
};
}  // namespace XFAddress

struct ClipDisable : Register32
{
  constexpr bool DisablesClipping() const { return Bit<0>(); }
  constexpr bool DisablesTrivialRejection() const { return Bit<1>(); }
  constexpr bool DisablesClippingAcceleration() const { return Bit<2>(); }
};

// What the transform unit expects of each vertex that the command processor sends it.
struct VertexInputs : Register32
{
  constexpr u32 ColorCount() const { return Bits<0, 2>(); }
  // None, the normal alone, or the normal with its tangent and binormal.
  constexpr u32 NormalCount() const { return Bits<2, 2>() < 2 ? Bits<2, 2>() : 3; }
  constexpr u32 TexCoordCount() const { return Bits<4, 4>(); }
};

struct XFMemory
{
  // Three rows of four, and three rows of three.
  using Matrix3x4 = std::array<float, 12>;
  using Matrix3x3 = std::array<float, 9>;

  u32 Word(u32 address) const { return Read<u32>(address); }

  void SetWord(u32 address, u32 value)
  {
    std::memcpy(reinterpret_cast<u8*>(this) + address * sizeof(u32), &value, sizeof(u32));
  }

  template <typename T>
  T Read(u32 address) const
  {
    T value;
    std::memcpy(&value, reinterpret_cast<const u8*>(this) + address * sizeof(u32), sizeof(T));
    return value;
  }

  static constexpr u32 PositionMatrixAddress(u32 index)
  {
    return XFAddress::POSITION_MATRICES + (index & MATRIX_INDEX_MASK) * 4;
  }

  static constexpr u32 NormalMatrixAddress(u32 index)
  {
    return XFAddress::NORMAL_MATRICES + index % 32 * 3;
  }

  // A matrix can begin at any row, so the last two of each kind reach beyond their region.
  // Texture matrices share the memory of the position matrices.
  Matrix3x4 PositionMatrix(u32 index) const
  {
    return Read<Matrix3x4>(PositionMatrixAddress(index));
  }
  Matrix3x3 NormalMatrix(u32 index) const { return Read<Matrix3x3>(NormalMatrixAddress(index)); }
  Matrix3x4 PostMatrix(u32 index) const
  {
    return Read<Matrix3x4>(XFAddress::POST_MATRICES + (index & MATRIX_INDEX_MASK) * 4);
  }

  alignas(16) std::array<float, 0x100> position_matrices{};
  std::array<u32, 0x300> unused_0100{};
  std::array<float, 0x60> normal_matrices{};
  std::array<u32, 0xA0> unused_0460{};
  std::array<float, 0x100> post_matrices{};
  std::array<Light, NUM_XF_LIGHTS> lights;
  std::array<u32, 0x980> unused_0680{};

  // Errors, diagnostics, internal state and the clock.
  std::array<u32, 5> unused_1000{};
  ClipDisable clip_disable;
  std::array<u32, 2> unused_1006{};
  VertexInputs vertex_inputs;
  ColorChannelCountRegister color_channels;
  std::array<XFColor, NUM_XF_COLOR_CHANNELS> ambient_colors;
  std::array<XFColor, NUM_XF_COLOR_CHANNELS> material_colors;
  std::array<LightingControl, NUM_XF_COLOR_CHANNELS> color_controls;
  std::array<LightingControl, NUM_XF_COLOR_CHANNELS> alpha_controls;
  DualTexTransform dual_tex_transform;
  std::array<u32, 5> unused_1013{};
  MatrixIndexA matrix_index_a;
  MatrixIndexB matrix_index_b;
  Viewport viewport;
  Projection projection;
  std::array<u32, 24> unused_1027{};
  TexGenCountRegister texgens;
  std::array<TexGenControl, NUM_XF_TEXGENS> texgen_controls;
  std::array<u32, 8> unused_1048{};
  std::array<PostTransformControl, NUM_XF_TEXGENS> post_transform_controls;
};

static_assert(sizeof(XFMemory) == XFAddress::END * sizeof(u32));
static_assert(offsetof(XFMemory, normal_matrices) == XFAddress::NORMAL_MATRICES * sizeof(u32));
static_assert(offsetof(XFMemory, post_matrices) == XFAddress::POST_MATRICES * sizeof(u32));
static_assert(offsetof(XFMemory, lights) == XFAddress::LIGHTS * sizeof(u32));
static_assert(offsetof(XFMemory, clip_disable) == XFAddress::CLIP_DISABLE * sizeof(u32));
static_assert(offsetof(XFMemory, vertex_inputs) == XFAddress::VERTEX_INPUTS * sizeof(u32));
static_assert(offsetof(XFMemory, viewport) == XFAddress::VIEWPORT * sizeof(u32));
static_assert(offsetof(XFMemory, texgens) == XFAddress::TEXGEN_COUNT * sizeof(u32));

// Belongs to the thread that executes GPU commands.
inline constinit XFMemory xfmem;
