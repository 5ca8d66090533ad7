/*
 * Moves texels between textures and memory that the CPU can reach, by way of a pixel buffer.
 * CopyFromTexture fills the buffer from a texture and CopyToTexture does the reverse; both end in
 * EndCopy, which marks the copy as pending until Flush. With persistent mapping the pointer stays
 * valid from construction on, and barriers and a fence order the accesses of CPU and GPU.
 * Otherwise Map and Unmap open and close the mapping, and a copy unmaps the buffer first.
 */
#include "VideoBackends/OGL/OGLStagingTexture.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLGfx.h"
#include "VideoBackends/OGL/OGLTexture.h"

namespace OGL
{
namespace
{
// While a pixel buffer is bound, every transfer of texels goes through it.
class BoundBuffer
{
public:
  BoundBuffer(GLenum target, GLuint buffer) : m_target(target) { glBindBuffer(target, buffer); }
  // Other transfers pass real pointers. With a buffer still bound, OpenGL would take those for
  // offsets into it.
  ~BoundBuffer() { glBindBuffer(m_target, 0); }

private:
  const GLenum m_target;
};

// The memory barrier comes with image loads and stores.
bool CanMapPersistently()
{
  return g_ogl_config.bSupportsBufferStorage && g_ogl_config.bSupportsImageLoadStore &&
         g_ogl_config.bSupportsSync;
}

GLbitfield GetAccess(StagingTextureType type)
{
  // Readback gives read access, Upload write access, and Mutable both.
  return (type != StagingTextureType::Upload ? GL_MAP_READ_BIT : 0) |
         (type != StagingTextureType::Readback ? GL_MAP_WRITE_BIT : 0);
}

void CheckCopy(const Common::Rect& src_rect, const Common::Rect& src_bounds,
               const Common::Rect& dst_rect, const Common::Rect& dst_bounds)
{
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());
  // A rectangle equals its clamped form exactly if it lies within the bounds.
  ASSERT(src_rect == src_rect.ClampedTo(src_bounds));
  ASSERT(dst_rect == dst_rect.ClampedTo(dst_bounds));
}
}  // namespace

OGLStagingTexture::OGLStagingTexture(StagingTextureType type, const TextureConfig& config)
    : AbstractStagingTexture(type, config),
      m_target(type == StagingTextureType::Readback ? GL_PIXEL_PACK_BUFFER
                                                    : GL_PIXEL_UNPACK_BUFFER),
      m_is_persistent(CanMapPersistently()),
      m_buffer_size(size_t{config.GetStride()} * config.height)
{
  m_map_stride = config.GetStride();
  glGenBuffers(1, &m_buffer);

  // The target serves for creating and mapping. A Mutable buffer is created as an unpack buffer,
  // yet CopyFromTexture can bind it for packing, since OpenGL does not tie a buffer to one target.
  const BoundBuffer bound(m_target, m_buffer);
  if (m_is_persistent)
  {
    MapPersistently();
  }
  else
  {
    glBufferData(m_target, m_buffer_size, nullptr,
                 type == StagingTextureType::Readback ? GL_STREAM_READ : GL_STREAM_DRAW);
  }
}

OGLStagingTexture::~OGLStagingTexture()
{
  // Deleting a buffer also ends its mapping, so a persistent one needs no unmapping first.
  glDeleteBuffers(1, &m_buffer);
}

void OGLStagingTexture::MapPersistently()
{
  const GLbitfield access = GetAccess(m_type) | GL_MAP_PERSISTENT_BIT;
  // Kept apart from the access bits because glBufferStorage does not accept this flag; it is valid
  // for the mapping alone. With it, CPU writes count only once CopyToTexture has flushed their
  // range.
  const GLbitfield flushing = m_type == StagingTextureType::Upload ? GL_MAP_FLUSH_EXPLICIT_BIT : 0;
  glBufferStorage(m_target, m_buffer_size, nullptr, access);
  void* const buffer_ptr = glMapBufferRange(m_target, 0, m_buffer_size, access | flushing);
  ASSERT(buffer_ptr != nullptr);
  m_map_pointer = static_cast<u8*>(buffer_ptr);
}

bool OGLStagingTexture::Map()
{
  // A persistent buffer is mapped already and keeps its pointer.
  if (!IsMapped())
  {
    const BoundBuffer bound(m_target, m_buffer);
    m_map_pointer =
        static_cast<u8*>(glMapBufferRange(m_target, 0, m_buffer_size, GetAccess(m_type)));
  }
  return IsMapped();
}

void OGLStagingTexture::Unmap()
{
  if (!IsMapped() || m_is_persistent)
    return;

  const BoundBuffer bound(m_target, m_buffer);
  glUnmapBuffer(m_target);
  m_map_pointer = nullptr;
}

size_t OGLStagingTexture::GetOffset(const Common::Rect& rect) const
{
  // With a stride of 256 and 4 bytes per texel, left 8 and top 2 give 2 * 256 + 8 * 4 = 544.
  return size_t(rect.top) * m_map_stride + size_t(rect.left) * m_texel_size;
}

void OGLStagingTexture::CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                        u32 src_layer, u32 src_level, const Common::Rect& dst_rect)
{
  ASSERT(m_type == StagingTextureType::Readback || m_type == StagingTextureType::Mutable);
  CheckCopy(src_rect, src->GetRect(), dst_rect, GetRect());
  // OpenGL refuses to copy into a buffer that is mapped without persistence. This has to come
  // before the buffer is bound below, because Unmap leaves its target unbound.
  Unmap();

  const BoundBuffer bound(GL_PIXEL_PACK_BUFFER, m_buffer);
  // Rows in the buffer are as long as the whole staging texture, even if the rectangle is
  // narrower. The length goes back to 0 afterwards, so that later reads are packed by their own
  // width.
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(GetWidth()));
  ReadIntoBuffer(static_cast<const OGLTexture&>(*src), src_rect, src_layer, src_level,
                 GetOffset(dst_rect));
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);

  // Makes the GPU's writes visible through the mapping. It must precede the fence that EndCopy
  // places, so that the data can be read once the fence has been passed.
  if (m_is_persistent)
    glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  EndCopy();
}

void OGLStagingTexture::ReadIntoBuffer(const OGLTexture& src, const Common::Rect& rect, u32 layer,
                                       u32 level, size_t offset) const
{
  const GLFormat& gl = GetGLFormat(src.GetFormat());
  // CopyFromTexture has bound the pack buffer, so this pointer is an offset into it and not an
  // address.
  void* const position = GLHelpers::BufferOffset(offset);
  if (g_ogl_config.bSupportsGetTextureSubImage)
  {
    glGetTextureSubImage(src.GetGLTextureId(), level, rect.left, rect.top, layer, rect.GetWidth(),
                         rect.GetHeight(), 1, gl.format, gl.type, GLsizei(m_buffer_size - offset),
                         position);
    return;
  }

  // Without glGetTextureSubImage the texture is read through a scratch framebuffer, after which
  // the current one has to be bound again.
  OGLGfx& gfx = GetOGLGfx();
  gfx.BindScratchReadFramebuffer();
  src.AttachAlone(GL_READ_FRAMEBUFFER, layer, level);
  glReadPixels(rect.left, rect.top, rect.GetWidth(), rect.GetHeight(), gl.format, gl.type,
               position);
  gfx.RebindCurrentFramebuffer();
}

void OGLStagingTexture::CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                                      const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level)
{
  ASSERT(m_type == StagingTextureType::Upload || m_type == StagingTextureType::Mutable);
  CheckCopy(src_rect, GetRect(), dst_rect, dst->GetRect());
  Unmap();

  const size_t offset = GetOffset(src_rect);
  const BoundBuffer bound(GL_PIXEL_UNPACK_BUFFER, m_buffer);
  if (m_is_persistent)
  {
    if (m_type == StagingTextureType::Upload)
    {
      const size_t size = size_t(src_rect.GetHeight()) * m_map_stride;
      // The size covers whole rows, which can overrun the end if the rectangle does not start at
      // the left. With 64 rows of 256 bytes and an offset of 32, 16384 is cut to 16352.
      glFlushMappedBufferRange(m_target, offset, std::min(size, m_buffer_size - offset));
    }
    glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  }

  static_cast<OGLTexture*>(dst)->Upload(dst_rect, dst_layer, dst_level, GetWidth(),
                                        GLHelpers::BufferOffset(offset));
  EndCopy();
}

void OGLStagingTexture::EndCopy()
{
  if (m_is_persistent)
  {
    // The fence follows the copy in the command stream, so passing it means that the copy is done.
    // The glFlush sends both to the GPU now instead of whenever the driver next submits its
    // commands.
    m_fence.Place();
    glFlush();
  }
  m_needs_flush = true;
}

void OGLStagingTexture::Flush()
{
  // A persistent mapping gives no other sign that the copy has finished, so its memory must not be
  // used before this. Other buffers place no fence.
  m_fence.Wait();
  m_needs_flush = false;
}
}  // namespace OGL
