// A buffer through which the CPU streams data to the GPU without waiting for the GPU to finish with
// what went before. Drivers differ so much in what is fast, and in what works, that there are six
// ways to do it. The owner keeps the buffer bound to its target.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Common/GL/GLEntryPoints.h"

namespace OGL
{
class StreamBuffer
{
public:
  enum class Strategy
  {
    MapAndOrphan,
    MapAndSync,
    BufferStorage,
    PinnedMemory,
    // These two put every region at offset 0.
    BufferSubData,
    BufferData,
  };

  struct Region
  {
    u8* pointer;
    u32 offset;
  };

  // What suits the driver.
  static Strategy ChooseStrategy(GLenum target);
  // The size is rounded up to a power of two. The new buffer is bound.
  static std::unique_ptr<StreamBuffer> Create(GLenum target, u32 size);

  virtual ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // The size must be less than the buffer's. Regions do not nest.
  virtual Region Map(u32 size) = 0;
  virtual void Unmap(u32 used_size) = 0;

  // The alignment need not be a power of two.
  void AlignCurrentOffset(u32 alignment);
  u32 GetCurrentOffset() const { return m_iterator; }
  u32 GetSize() const { return m_size; }
  GLuint GetGLBufferId() const { return m_buffer; }

protected:
  StreamBuffer(GLenum target, u32 size);

  GLuint m_buffer = 0;
  const GLenum m_target;
  const u32 m_size;
  // Where the next region begins.
  u32 m_iterator = 0;
};
}  // namespace OGL
