// Lets the vertex loaders write each batch straight into OpenGL's buffers, and streams the texels
// and palettes that shaders decode.

#pragma once

#include <array>
#include <memory>

#include "VideoBackends/OGL/StreamBuffer.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace OGL
{
class OGLVertexManager final : public VertexManagerBase
{
public:
  ~OGLVertexManager() override;

  bool Initialize() override;

  void UploadUtilityUniforms(const void* data, u32 size) override;
  // False if there is no texel stream or the data would not fit in it; nothing is bound then, and
  // the offset is left as it was. On success the view is on texture unit 0.
  bool UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format, u32* offset) override;
  // Both pieces share one mapping and succeed or fail together. The texels go to unit 0 and the
  // palette to unit 1, each with an offset in its own elements.
  bool UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format, u32* offset,
                             std::span<const u8> palette, TexelBufferFormat palette_format,
                             u32* palette_offset) override;

  // Needs the stream that Initialize makes.
  GLuint GetVertexBufferName() const { return m_vertex_stream->GetGLBufferId(); }
  GLuint GetIndexBufferName() const { return m_index_stream->GetGLBufferId(); }

protected:
  void ResetBuffer(u32 vertex_stride) override;
  BatchBase CommitBuffer(u32 vertex_count, u32 vertex_stride, u32 index_count) override;
  void UploadUniforms() override;

private:
  void CreateTexelStream();
  void BindTexelView(u32 unit, TexelBufferFormat format);

  std::unique_ptr<StreamBuffer> m_vertex_stream;
  std::unique_ptr<StreamBuffer> m_index_stream;
  // True from ResetBuffer to CommitBuffer, so that a batch without a commit is unmapped before the
  // next Map.
  bool m_is_batch_mapped = false;
  // Null without texture buffers.
  std::unique_ptr<StreamBuffer> m_texel_stream;
  // One view for each format, all of the buffer in m_texel_stream. Zero until that is made.
  std::array<GLuint, NUM_TEXEL_BUFFER_FORMATS> m_texel_views = {};
};
}  // namespace OGL
