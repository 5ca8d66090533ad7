// Turns the guest's eight kinds of primitive into the indices of what hosts can draw: lists of
// points, lines or triangles, or triangle strips cut by a restart index.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Commands/Primitive.h"

class IndexGenerator
{
public:
  static constexpr u16 RESTART_INDEX = 0xFFFF;

  // Picks the writers that suit the back end and the settings.
  void Init();
  void Start(u16* buffer);

  void AddIndices(OpcodeDecoder::Primitive primitive, u32 vertex_count)
  {
    m_write_pointer = m_writers[u32(primitive)](m_write_pointer, vertex_count, m_base_index);
    m_base_index += vertex_count;
  }

  void AppendIndices(std::span<const u16> indices, u32 vertex_count);

  u32 GetVertexCount() const { return m_base_index; }
  u32 GetIndexCount() const { return u32(m_write_pointer - m_buffer_start); }

  // How many more vertices 16-bit indices can name.
  u32 GetRemainingIndices(OpcodeDecoder::Primitive primitive) const;
  // How many vertices surely need no more than `index_count` indices.
  u32 GetVerticesThatFit(OpcodeDecoder::Primitive primitive, u32 index_count) const;

  bool UsesPrimitiveRestart() const { return m_restart; }
  // The vertex shader then makes four corners of each vertex, numbered vertex * 4 + corner.
  bool ExpandsLinesAndPoints() const { return m_expand; }

private:
  using Writer = u16* (*)(u16* out, u32 vertex_count, u32 base_index);

  u16* m_write_pointer = nullptr;
  u16* m_buffer_start = nullptr;
  u32 m_base_index = 0;
  bool m_restart = false;
  bool m_expand = false;
  std::array<Writer, OpcodeDecoder::NUM_PRIMITIVES> m_writers{};
};
