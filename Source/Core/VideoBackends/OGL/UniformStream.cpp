/*
 * Copies constants into a stream buffer and binds the ranges to the shaders' uniform blocks. Both
 * uploads go through Map, which aligns the start, then copy, unmap and bind. Emulated draws get
 * one range per block, while utility draws get a single range under four bindings.
 */
#include "VideoBackends/OGL/UniformStream.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "Common/Align.h"
#include "Common/GL/GLHelpers.h"
#include "Core/System.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Statistics.h"

namespace OGL
{
namespace
{
constexpr u32 STREAM_SIZE = 64 << 20;

struct Block
{
  GLuint binding;
  const void* data;
  u32 size;
};
}  // namespace

UniformStream::UniformStream()
    : m_alignment(u32(std::max(GLHelpers::GetInteger(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 1))),
      m_stream(StreamBuffer::Create(GL_UNIFORM_BUFFER, STREAM_SIZE))
{
}

StreamBuffer::Region UniformStream::Map(u32 size)
{
  // GL accepts only multiples of the alignment as range offsets, so this must precede the mapping.
  m_stream->AlignCurrentOffset(m_alignment);
  return m_stream->Map(size);
}

void UniformStream::Bind(GLuint binding, u32 offset, u32 size) const
{
  glBindBufferRange(GL_UNIFORM_BUFFER, binding, m_stream->GetGLBufferId(), offset, size);
}

void UniformStream::UploadShaderConstants()
{
  const Core::System& system = Core::System::GetInstance();
  PixelShaderManager& pixel = system.GetPixelShaderManager();
  VertexShaderManager& vertex = system.GetVertexShaderManager();
  GeometryShaderManager& geometry = system.GetGeometryShaderManager();
  if (!pixel.dirty && !vertex.dirty && !geometry.dirty && !pixel.custom_constants_dirty)
    return;
  // All blocks are uploaded together, so all flags can be cleared whichever was set.
  pixel.dirty = vertex.dirty = geometry.dirty = pixel.custom_constants_dirty = false;

  const Block blocks[] = {
      {PIXEL_BLOCK, &pixel.constants, sizeof(pixel.constants)},
      {VERTEX_BLOCK, &vertex.constants, sizeof(vertex.constants)},
      {CUSTOM_PIXEL_BLOCK, pixel.custom_constants.data(), u32(pixel.custom_constants.size())},
      {GEOMETRY_BLOCK, &geometry.constants, sizeof(geometry.constants)},
  };
  // Visits the blocks that are not empty, each with its place in the region. Returns their end.
  const auto lay_out = [&](auto visit) {
    u32 position = 0;
    for (const Block& block : blocks)
    {
      // GL rejects a range of size 0, which empty custom constants would give.
      if (block.size != 0)
        visit(block, position);
      // With an alignment of 256, a block of 300 bytes puts the next one at 512.
      position += Common::AlignUp(block.size, m_alignment);
    }
    return position;
  };

  const u32 size = lay_out([](const Block&, u32) {});
  const StreamBuffer::Region region = Map(size);
  lay_out([&](const Block& block, u32 position) {
    std::memcpy(region.pointer + position, block.data, block.size);
  });
  // Some strategies hand over the data only here, so binding comes after.
  m_stream->Unmap(size);
  lay_out([&](const Block& block, u32 position) {
    Bind(block.binding, region.offset + position, block.size);
  });
  g_video_stats.frame_counters.bytes_uniform_streamed += size;
}

void UniformStream::UploadUtilityConstants(const void* data, u32 size)
{
  const u32 padded_size = Common::AlignUp(size, m_alignment);
  const StreamBuffer::Region region = Map(padded_size);
  std::memcpy(region.pointer, data, size);
  m_stream->Unmap(padded_size);

  // This replaces the ranges of UploadShaderConstants, which binds its own again only once a flag
  // is dirty.
  for (GLuint binding = PIXEL_BLOCK; binding <= GEOMETRY_BLOCK; ++binding)
    Bind(binding, region.offset, size);
  g_video_stats.frame_counters.bytes_uniform_streamed += size;
}
}  // namespace OGL
