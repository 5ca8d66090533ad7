/*
 * Streams vertices, indices and texels into OpenGL buffers through mapped pointers. Initialize
 * makes the streams. Each batch then goes from ResetBuffer, which maps room for the largest batch
 * and hands out the write pointers, to CommitBuffer, which states how many bytes were used and
 * returns where the batch begins, counted in vertices and indices. Texels take a path of their
 * own: they are copied into one buffer that is seen through a view for each format, and the caller
 * gets their position in elements.
 */
#include "VideoBackends/OGL/OGLVertexManager.h"

#include <algorithm>
#include <bit>

#include "Common/Align.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/OGLGfx.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Statistics.h"

namespace OGL
{
namespace
{
constexpr u32 VERTEX_STREAM_SIZE = 48 << 20;
constexpr u32 INDEX_STREAM_SIZE = 8 << 20;
constexpr u32 MAX_TEXEL_STREAM_SIZE = 16 << 20;

// The storage buffer from which vertex shaders fetch vertices by themselves.
constexpr GLuint VERTEX_STORAGE_BINDING = 1;

// Indexed by TexelBufferFormat, so the order must follow that enum. The elements take 1, 2, 4 and
// 8 bytes in turn.
constexpr std::array<GLenum, NUM_TEXEL_BUFFER_FORMATS> TEXEL_VIEW_FORMATS = {GL_R8UI, GL_R16UI,
                                                                             GL_RGBA8UI, GL_RG32UI};
}  // namespace

OGLVertexManager::~OGLVertexManager()
{
  // Views that were never generated are still zero, which glDeleteTextures ignores.
  glDeleteTextures(NUM_TEXEL_BUFFER_FORMATS, m_texel_views.data());
}

bool OGLVertexManager::Initialize()
{
  if (!VertexManagerBase::Initialize())
    return false;

  // The index buffer is bound to a vertex array, not to the context. It goes into the empty array
  // here and into every other as that is made, so it can be mapped whichever is in use.
  ProgramShaderCache::UseVertexFormat(nullptr);
  m_vertex_stream = StreamBuffer::Create(GL_ARRAY_BUFFER, VERTEX_STREAM_SIZE);
  m_index_stream = StreamBuffer::Create(GL_ELEMENT_ARRAY_BUFFER, INDEX_STREAM_SIZE);

  if (g_backend_info.bSupportsVSLinePointExpand || g_backend_info.bSupportsDynamicVertexLoader)
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, VERTEX_STORAGE_BINDING, GetVertexBufferName());
  if (g_backend_info.bSupportsPaletteConversion)
    CreateTexelStream();
  return true;
}

void OGLVertexManager::CreateTexelStream()
{
  // The limit counts texels, and the smallest texel is one byte, so a buffer of that many bytes
  // stays within it in every format. A limit of 100000 gives 65536 bytes.
  const u32 limit = std::bit_floor(u32(GLHelpers::GetInteger(GL_MAX_TEXTURE_BUFFER_SIZE)));
  m_texel_stream = StreamBuffer::Create(GL_TEXTURE_BUFFER, std::min(limit, MAX_TEXEL_STREAM_SIZE));

  glGenTextures(NUM_TEXEL_BUFFER_FORMATS, m_texel_views.data());
  for (u32 format = 0; format < NUM_TEXEL_BUFFER_FORMATS; ++format)
  {
    BindTexelView(OGLGfx::SCRATCH_TEXTURE_UNIT, TexelBufferFormat(format));
    glTexBuffer(GL_TEXTURE_BUFFER, TEXEL_VIEW_FORMATS[format], m_texel_stream->GetGLBufferId());
  }
}

void OGLVertexManager::BindTexelView(u32 unit, TexelBufferFormat format)
{
  GetOGLGfx().BindUntrackedTexture(unit, GL_TEXTURE_BUFFER, m_texel_views[u32(format)]);
}

void OGLVertexManager::ResetBuffer(u32 vertex_stride)
{
  // A batch that came to nothing has not been committed.
  if (m_is_batch_mapped)
    CommitBuffer(0, 0, 0);
  m_is_batch_mapped = true;

  // CommitBuffer divides the offset by the stride, so it has to be a multiple: with a stride of
  // 24, a batch at byte 120 begins at vertex 5. The max keeps a stride of zero from becoming the
  // alignment.
  m_vertex_stream->AlignCurrentOffset(std::max(vertex_stride, 1u));
  m_base_buffer_pointer = m_cur_buffer_pointer = m_vertex_stream->Map(MAXVBUFFERSIZE).pointer;
  m_end_buffer_pointer = m_base_buffer_pointer + MAXVBUFFERSIZE;

  u8* const indices = m_index_stream->Map(MAXIBUFFERSIZE * sizeof(u16)).pointer;
  m_index_generator.Start(reinterpret_cast<u16*>(indices));
}

VertexManagerBase::BatchBase OGLVertexManager::CommitBuffer(u32 vertex_count, u32 vertex_stride,
                                                            u32 index_count)
{
  // Taken before the unmaps, while the offsets still mark the start of the batch. An abandoned
  // batch passes a stride of zero, which must not be a divisor. Indices need no alignment, as each
  // commit adds whole u16s.
  const BatchBase base = {
      .vertex = vertex_stride == 0 ? 0 : m_vertex_stream->GetCurrentOffset() / vertex_stride,
      .index = m_index_stream->GetCurrentOffset() / u32(sizeof(u16))};

  const u32 vertex_bytes = vertex_count * vertex_stride;
  const u32 index_bytes = index_count * sizeof(u16);
  m_vertex_stream->Unmap(vertex_bytes);
  m_index_stream->Unmap(index_bytes);
  m_is_batch_mapped = false;

  g_video_stats.frame_counters.bytes_vertex_streamed += vertex_bytes;
  g_video_stats.frame_counters.bytes_index_streamed += index_bytes;
  return base;
}

void OGLVertexManager::UploadUniforms()
{
  ProgramShaderCache::GetUniformStream().UploadShaderConstants();
}

void OGLVertexManager::UploadUtilityUniforms(const void* data, u32 size)
{
  // Utility data goes through the same uniform stream as the shader constants, so those have to be
  // uploaded again afterwards.
  InvalidateShaderConstants();
  ProgramShaderCache::GetUniformStream().UploadUtilityConstants(data, size);
}

bool OGLVertexManager::UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format,
                                         u32* offset)
{
  if (!m_texel_stream || data.size() >= m_texel_stream->GetSize())
    return false;

  const u32 size = u32(data.size());
  const u32 element_size = GetTexelBufferElementSize(format);
  // Makes the division below exact: with elements of 4 bytes, byte 256 is element 64.
  m_texel_stream->AlignCurrentOffset(element_size);
  const StreamBuffer::Region region = m_texel_stream->Map(size);
  std::ranges::copy(data, region.pointer);
  m_texel_stream->Unmap(size);
  g_video_stats.frame_counters.bytes_uniform_streamed += size;

  *offset = region.offset / element_size;
  BindTexelView(0, format);
  return true;
}

bool OGLVertexManager::UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format,
                                             u32* offset, std::span<const u8> palette,
                                             TexelBufferFormat palette_format, u32* palette_offset)
{
  const u32 element_size = GetTexelBufferElementSize(format);
  const u32 entry_size = GetTexelBufferElementSize(palette_format);
  // The extra entry_size covers the padding before the palette, which is at most one byte less
  // than that.
  if (!m_texel_stream || data.size() + palette.size() + entry_size >= m_texel_stream->GetSize())
    return false;

  // With 1001 bytes of texels and entries of 2 bytes, the palette starts at 1002. In a region at
  // byte 4096, its offset is then 5098 / 2 = 2549.
  const u32 palette_start = Common::AlignUp(u32(data.size()), entry_size);
  const u32 size = palette_start + u32(palette.size());
  // Element sizes are powers of two, so a start that is aligned to the larger one suits both.
  m_texel_stream->AlignCurrentOffset(std::max(element_size, entry_size));
  const StreamBuffer::Region region = m_texel_stream->Map(size);
  std::ranges::copy(data, region.pointer);
  std::ranges::copy(palette, region.pointer + palette_start);
  m_texel_stream->Unmap(size);
  g_video_stats.frame_counters.bytes_uniform_streamed += size;

  *offset = region.offset / element_size;
  *palette_offset = (region.offset + palette_start) / entry_size;
  BindTexelView(0, format);
  BindTexelView(1, palette_format);
  return true;
}
}  // namespace OGL
