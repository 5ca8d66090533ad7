#include "VideoBackends/OGL/StreamBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "Common/Align.h"
#include "Common/MemoryUtil.h"
#include "VideoBackends/OGL/Fence.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace OGL
{
namespace
{
u8* MapUnsynchronized(GLenum target, u32 offset, u32 size)
{
  constexpr GLbitfield ACCESS =
      GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
  // An empty range cannot be mapped.
  return static_cast<u8*>(glMapBufferRange(target, offset, std::max(size, 1u), ACCESS));
}

void FlushAndUnmap(GLenum target, u32 used_size)
{
  glFlushMappedBufferRange(target, 0, used_size);
  glUnmapBuffer(target);
}

// At the end of the buffer the driver is asked for new memory, and keeps the old for the GPU.
class MapAndOrphanStreamBuffer final : public StreamBuffer
{
public:
  MapAndOrphanStreamBuffer(GLenum target, u32 size) : StreamBuffer(target, size) { Orphan(); }

  Region Map(u32 size) override
  {
    if (m_iterator + size >= m_size)
      Orphan();
    return {MapUnsynchronized(m_target, m_iterator, size), m_iterator};
  }

  void Unmap(u32 used_size) override
  {
    FlushAndUnmap(m_target, used_size);
    m_iterator += used_size;
  }

private:
  void Orphan()
  {
    glBufferData(m_target, m_size, nullptr, GL_STREAM_DRAW);
    m_iterator = 0;
  }
};

// A ring of slots. Each is fenced once it has been filled, and awaited before it is filled again.
class FencedStreamBuffer : public StreamBuffer
{
protected:
  using StreamBuffer::StreamBuffer;

  // Makes the next `size` bytes free to write, going back to the start if they do not fit.
  void AllocMemory(u32 size)
  {
    FenceSlots(GetSlot(m_used_iterator), GetSlot(m_iterator));
    m_used_iterator = m_iterator;

    const u32 end = m_iterator + size;
    AwaitSlots(GetSlot(m_free_iterator) + 1, GetSlot(end) + 1);
    m_free_iterator = std::max(m_free_iterator, end);
    if (end < m_size)
      return;

    FenceSlots(GetSlot(m_used_iterator), SLOT_COUNT);
    m_iterator = m_used_iterator = 0;
    AwaitSlots(0, GetSlot(size) + 1);
    m_free_iterator = size;
  }

private:
  static constexpr u32 SLOT_COUNT = 16;

  u32 GetSlot(u32 offset) const { return offset >> m_bit_per_slot; }

  void FenceSlots(u32 first, u32 end)
  {
    for (u32 slot = first; slot < std::min(end, SLOT_COUNT); ++slot)
      m_fences[slot].Place();
  }

  void AwaitSlots(u32 first, u32 end)
  {
    for (u32 slot = first; slot < std::min(end, SLOT_COUNT); ++slot)
      m_fences[slot].Wait();
  }

  const int m_bit_per_slot = std::countr_zero(m_size / SLOT_COUNT);
  // The ends of what has been fenced, and of what the GPU is known to have finished with.
  u32 m_used_iterator = 0;
  u32 m_free_iterator = 0;
  std::array<Fence, SLOT_COUNT> m_fences;
};

class MapAndSyncStreamBuffer final : public FencedStreamBuffer
{
public:
  MapAndSyncStreamBuffer(GLenum target, u32 size) : FencedStreamBuffer(target, size)
  {
    glBufferData(m_target, m_size, nullptr, GL_STREAM_DRAW);
  }

  Region Map(u32 size) override
  {
    AllocMemory(size);
    return {MapUnsynchronized(m_target, m_iterator, size), m_iterator};
  }

  void Unmap(u32 used_size) override
  {
    FlushAndUnmap(m_target, used_size);
    m_iterator += used_size;
  }
};

// The GPU sees what the CPU writes without any call to the driver.
class SharedMemoryStreamBuffer : public FencedStreamBuffer
{
public:
  Region Map(u32 size) final
  {
    AllocMemory(size);
    return {m_pointer + m_iterator, m_iterator};
  }

  void Unmap(u32 used_size) final { m_iterator += used_size; }

protected:
  using FencedStreamBuffer::FencedStreamBuffer;

  u8* m_pointer = nullptr;
};

class BufferStorageStreamBuffer final : public SharedMemoryStreamBuffer
{
public:
  BufferStorageStreamBuffer(GLenum target, u32 size) : SharedMemoryStreamBuffer(target, size)
  {
    constexpr GLbitfield ACCESS = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glBufferStorage(m_target, m_size, nullptr, ACCESS);
    m_pointer = static_cast<u8*>(glMapBufferRange(m_target, 0, m_size, ACCESS));
  }
};

// The memory is ours, and lent to the driver.
class PinnedMemoryStreamBuffer final : public SharedMemoryStreamBuffer
{
public:
  PinnedMemoryStreamBuffer(GLenum target, u32 size) : SharedMemoryStreamBuffer(target, size)
  {
    constexpr u32 PAGE = 4096;
    const u32 pinned_size = Common::AlignUp(m_size, PAGE);
    m_memory = MakeUniqueAligned<u8>(pinned_size, PAGE);
    m_pointer = m_memory.get();

    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, m_buffer);
    glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, pinned_size, m_pointer, GL_STREAM_COPY);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
  }

  // The GPU must have finished with the memory before it is freed.
  ~PinnedMemoryStreamBuffer() override { glFinish(); }

private:
  UniqueAligned<u8> m_memory;
};

// The driver copies each region, and sees to the waiting itself.
class CopyingStreamBuffer : public StreamBuffer
{
public:
  Region Map(u32) final { return {m_copy.get(), 0}; }

protected:
  using StreamBuffer::StreamBuffer;

  const std::unique_ptr<u8[]> m_copy = std::make_unique_for_overwrite<u8[]>(m_size);
};

class BufferSubDataStreamBuffer final : public CopyingStreamBuffer
{
public:
  BufferSubDataStreamBuffer(GLenum target, u32 size) : CopyingStreamBuffer(target, size)
  {
    glBufferData(m_target, size, nullptr, GL_STATIC_DRAW);
  }

  void Unmap(u32 used_size) override { glBufferSubData(m_target, 0, used_size, m_copy.get()); }
};

class BufferDataStreamBuffer final : public CopyingStreamBuffer
{
public:
  BufferDataStreamBuffer(GLenum target, u32 size) : CopyingStreamBuffer(target, size) {}

  void Unmap(u32 used_size) override
  {
    glBufferData(m_target, used_size, m_copy.get(), GL_STREAM_DRAW);
  }
};

bool IsBufferStorageBroken(GLenum target)
{
  return (target == GL_ARRAY_BUFFER && HasDriverBug(DriverBug::BrokenVertexBufferStorage)) ||
         (target == GL_ELEMENT_ARRAY_BUFFER && HasDriverBug(DriverBug::BrokenIndexBufferStorage));
}
}  // namespace

StreamBuffer::Strategy StreamBuffer::ChooseStrategy(GLenum target)
{
  const Strategy copying =
      HasDriverBug(DriverBug::PreferBufferSubData) ? Strategy::BufferData : Strategy::BufferSubData;
  // Without a base vertex, a batch can only be drawn from the start of the buffer.
  if (!g_ogl_config.bSupportsBaseVertex)
    return copying;
  if (!g_ogl_config.bSupportsSync)
    return Strategy::MapAndOrphan;
  if (g_ogl_config.bSupportsPinnedMemory && !HasDriverBug(DriverBug::BrokenPinnedMemory))
    return Strategy::PinnedMemory;
  if (g_ogl_config.bSupportsBufferStorage && !IsBufferStorageBroken(target))
    return Strategy::BufferStorage;
  return HasDriverBug(DriverBug::BrokenMapAndSync) ? copying : Strategy::MapAndSync;
}

std::unique_ptr<StreamBuffer> StreamBuffer::Create(GLenum target, u32 size)
{
  switch (ChooseStrategy(target))
  {
  case Strategy::MapAndOrphan:
    return std::make_unique<MapAndOrphanStreamBuffer>(target, size);
  case Strategy::MapAndSync:
    return std::make_unique<MapAndSyncStreamBuffer>(target, size);
  case Strategy::BufferStorage:
    return std::make_unique<BufferStorageStreamBuffer>(target, size);
  case Strategy::PinnedMemory:
    return std::make_unique<PinnedMemoryStreamBuffer>(target, size);
  case Strategy::BufferSubData:
    return std::make_unique<BufferSubDataStreamBuffer>(target, size);
  case Strategy::BufferData:
    return std::make_unique<BufferDataStreamBuffer>(target, size);
  }
  std::unreachable();
}

StreamBuffer::StreamBuffer(GLenum target, u32 size) : m_target(target), m_size(std::bit_ceil(size))
{
  glGenBuffers(1, &m_buffer);
  glBindBuffer(m_target, m_buffer);
}

// Deleting a buffer unmaps and unbinds it.
StreamBuffer::~StreamBuffer()
{
  glDeleteBuffers(1, &m_buffer);
}

void StreamBuffer::AlignCurrentOffset(u32 alignment)
{
  m_iterator = Common::AlignUp(m_iterator, alignment);
}
}  // namespace OGL
