/*
 * Keeps the box values in one buffer that stays attached to a fixed shader binding, while reads
 * and writes go through the generic binding point.
 */
#include "VideoBackends/OGL/OGLBoundingBox.h"

#include <algorithm>

#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace OGL
{
namespace
{
constexpr GLenum TARGET = GL_SHADER_STORAGE_BUFFER;
constexpr GLuint BINDING = 0;
constexpr GLsizeiptr BUFFER_SIZE = NUM_BBOX_VALUES * sizeof(s32);
}  // namespace

OGLBoundingBox::~OGLBoundingBox()
{
  glDeleteBuffers(1, &m_buffer);
}

bool OGLBoundingBox::Initialize()
{
  constexpr s32 ZEROS[NUM_BBOX_VALUES] = {};
  glGenBuffers(1, &m_buffer);
  glBindBuffer(TARGET, m_buffer);
  glBufferData(TARGET, BUFFER_SIZE, ZEROS, GL_DYNAMIC_DRAW);
  // Attaches the indexed binding that shaders use. Later calls with buffer 0 clear just the
  // generic binding, so this one survives them.
  glBindBufferBase(TARGET, BINDING, m_buffer);
  return true;
}

std::vector<s32> OGLBoundingBox::Read(u32 index, u32 count)
{
  // Starts as zeros, which are what the caller gets if mapping fails.
  std::vector<s32> values(count);
  glBindBuffer(TARGET, m_buffer);
  // Makes what shaders have stored visible to the read that follows; without it the values could
  // be stale.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);

  if (!g_ogl_config.bIsES && !HasDriverBug(DriverBug::MapBoundingBoxBuffer))
  {
    glGetBufferSubData(TARGET, index * sizeof(s32), count * sizeof(s32), values.data());
  }
  else if (const void* const mapped = glMapBufferRange(TARGET, 0, BUFFER_SIZE, GL_MAP_READ_BIT))
  {
    // The whole buffer is mapped, so the index is applied here in elements, not bytes.
    std::copy_n(static_cast<const s32*>(mapped) + index, count, values.begin());
    glUnmapBuffer(TARGET);
  }

  glBindBuffer(TARGET, 0);
  return values;
}

void OGLBoundingBox::Write(u32 index, std::span<const s32> values)
{
  glBindBuffer(TARGET, m_buffer);
  glBufferSubData(TARGET, index * sizeof(s32), values.size_bytes(), values.data());
  glBindBuffer(TARGET, 0);
}
}  // namespace OGL
