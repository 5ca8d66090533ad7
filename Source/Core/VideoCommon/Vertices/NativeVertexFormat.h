// The layout of the vertices that the vertex loaders write and the back ends draw.

#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/CPVertexFormat.h"

// The bits of the components word, which tells the shaders what a vertex brings besides its
// position. The flags of coordinate i are those of coordinate 0 shifted left by i.
enum : u32
{
  VB_HAS_POSMTXIDX = 1 << 1,
  VB_HAS_TEXMTXIDX0 = 1 << 2,
  VB_HAS_TEXMTXIDXALL = 0xFF << 2,
  VB_HAS_NORMAL = 1 << 10,
  VB_HAS_TANGENT = 1 << 11,
  VB_HAS_BINORMAL = 1 << 12,
  VB_HAS_COL0 = 1 << 13,
  VB_HAS_COL1 = 1 << 14,
  VB_HAS_UV0 = 1 << 15,
  VB_HAS_UVALL = 0xFF << 15,
};

struct AttributeLayout
{
  bool operator==(const AttributeLayout&) const = default;

  ComponentFormat type = ComponentFormat::UByte;
  s32 components = 0;
  s32 offset = 0;
  bool enable = false;
  // The components are read as integers, not normalised.
  bool integer = false;
  u16 padding = 0;
};

// Cache files hold declarations as raw bytes, so every byte has a name and a value.
struct PortableVertexDeclaration
{
  bool operator==(const PortableVertexDeclaration&) const = default;

  s32 stride = 0;
  AttributeLayout position;
  // Normal, tangent and binormal.
  std::array<AttributeLayout, 3> normals;
  std::array<AttributeLayout, NUM_VERTEX_COLORS> colors;
  std::array<AttributeLayout, NUM_VERTEX_TEXCOORDS> texcoords;
  AttributeLayout posmtx;
};

static_assert(sizeof(AttributeLayout) == 16 && sizeof(PortableVertexDeclaration) == 244);

template <>
struct std::hash<PortableVertexDeclaration>
{
  std::size_t operator()(const PortableVertexDeclaration& declaration) const noexcept;
};

// A back end's own description of a declaration.
class NativeVertexFormat
{
public:
  explicit NativeVertexFormat(const PortableVertexDeclaration& declaration) : m_decl(declaration) {}
  virtual ~NativeVertexFormat() = default;

  NativeVertexFormat(const NativeVertexFormat&) = delete;
  NativeVertexFormat& operator=(const NativeVertexFormat&) = delete;

  const PortableVertexDeclaration& GetVertexDeclaration() const { return m_decl; }
  u32 GetVertexStride() const { return u32(m_decl.stride); }

protected:
  PortableVertexDeclaration m_decl;
};
