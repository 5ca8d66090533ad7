// A vertex loader converts vertices of one guest format, given by a descriptor and an attribute
// table, into the host's layout: every component a float, every colour four bytes.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/CPVertexFormat.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

class VertexLoaderBase
{
public:
  // A loader may write this far beyond its last vertex.
  static constexpr u32 SPARE_BYTES = 4;

  // Of the kind that the settings ask for.
  static std::unique_ptr<VertexLoaderBase> CreateVertexLoader(const VertexDescriptor& descriptor,
                                                              const VertexAttributeTable& table);

  // The bytes of one guest vertex.
  static u32 GetVertexSize(const VertexDescriptor& descriptor, const VertexAttributeTable& table);
  // The VB_HAS_ bits.
  static u32 GetVertexComponents(const VertexDescriptor& descriptor,
                                 const VertexAttributeTable& table);

  virtual ~VertexLoaderBase() = default;

  // Takes at least one vertex and returns how many it wrote: a vertex whose position index has all
  // bits set is dropped.
  virtual u32 RunVertices(const u8* source, u8* destination, u32 count) = 0;

  const PortableVertexDeclaration& GetDeclaration() const { return m_native_vtx_decl; }
  u32 GetStride() const { return u32(m_native_vtx_decl.stride); }
  u32 GetVertexSize() const { return m_vertex_size; }
  u32 GetComponents() const { return m_native_components; }
  u32 GetLoadedVertexCount() const { return m_num_loaded_vertices; }

  // Null until the loader is first used for drawing.
  NativeVertexFormat* GetNativeFormat() const { return m_native_vertex_format; }
  void SetNativeFormat(NativeVertexFormat* format) { m_native_vertex_format = format; }

protected:
  // What the declaration holds for attributes that the vertex lacks.
  enum class DisabledEntries
  {
    Zero,
    Described,
  };

  VertexLoaderBase(const VertexDescriptor& descriptor, const VertexAttributeTable& table,
                   DisabledEntries disabled = DisabledEntries::Zero);

  const VertexDescriptor m_VtxDesc;
  const VertexAttributeTable m_VtxAttr;
  const PortableVertexDeclaration m_native_vtx_decl;
  const u32 m_vertex_size;
  const u32 m_native_components;
  u32 m_num_loaded_vertices = 0;

private:
  NativeVertexFormat* m_native_vertex_format = nullptr;
};
