/*
 * Measures how many pixels pass the depth test and adds them to the base class's results.
 * EnableQuery starts a query in the next free slot of the ring and DisableQuery ends it; results
 * are collected later, oldest first, by FlushOne. The two subclasses supply the OpenGL calls, own
 * the query names and scale the counts back to the console's resolution.
 */
#include "VideoBackends/OGL/OGLPerfQuery.h"

#include <algorithm>

#include "Common/GL/GLExtensions.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/VideoConfig.h"

namespace OGL
{
namespace
{
bool IsMeasured(PerfQueryGroup group)
{
  return group == PerfQueryGroup::EarlyZ || group == PerfQueryGroup::LateZ;
}

u64 UndoUpscaling(u64 count)
{
  // At twice the console's width and height, 400 counted pixels become 100. The count is already
  // 64 bits wide, which leaves room for the multiplication before the division; fractions are
  // dropped.
  const AbstractTexture& efb = *g_framebuffer_manager->GetEFBColorTexture();
  return count * EFB_WIDTH * EFB_HEIGHT / (u64{efb.GetWidth()} * efb.GetHeight());
}

class OGLPerfQueryGL final : public OGLPerfQuery
{
public:
  explicit OGLPerfQueryGL(GLenum target) : m_query_target(target)
  {
    glGenQueries(RING_SIZE, m_queries.data());
  }
  ~OGLPerfQueryGL() override { glDeleteQueries(RING_SIZE, m_queries.data()); }

private:
  static GLuint Ask(GLuint query, GLenum name)
  {
    GLuint value = 0;
    glGetQueryObjectuiv(query, name, &value);
    return value;
  }

  void Begin(GLuint query) override { glBeginQuery(m_query_target, query); }
  void End() override { glEndQuery(m_query_target); }
  bool IsAvailable(GLuint query) override { return Ask(query, GL_QUERY_RESULT_AVAILABLE); }
  u64 ReadPixels(GLuint query) override
  {
    // GL_SAMPLES_PASSED counts samples, so with 4x MSAA a fully covered pixel counts four times.
    // The maximum keeps a setting of 0 from dividing by zero.
    return UndoUpscaling(Ask(query, GL_QUERY_RESULT)) / std::max(g_active_video_config.MSAA, 1u);
  }

  const GLenum m_query_target;
};

class OGLPerfQueryNVSamples final : public OGLPerfQuery
{
public:
  OGLPerfQueryNVSamples() { glGenOcclusionQueriesNV(RING_SIZE, m_queries.data()); }
  ~OGLPerfQueryNVSamples() override { glDeleteOcclusionQueriesNV(RING_SIZE, m_queries.data()); }

private:
  static GLuint Ask(GLuint query, GLenum name)
  {
    GLuint value = 0;
    glGetOcclusionQueryuivNV(query, name, &value);
    return value;
  }

  void Begin(GLuint query) override { glBeginOcclusionQueryNV(query); }
  void End() override { glEndOcclusionQueryNV(); }
  bool IsAvailable(GLuint query) override { return Ask(query, GL_PIXEL_COUNT_AVAILABLE_NV); }
  u64 ReadPixels(GLuint query) override
  {
    return UndoUpscaling(Ask(query, GL_OCCLUSION_TEST_RESULT_HP));
  }
};
}  // namespace

// OpenGL ES itself can only tell whether any pixel has passed.
std::unique_ptr<PerfQueryBase> OGLPerfQuery::Create(bool is_gles)
{
  if (is_gles && GLExtensions::Supports("GL_NV_occlusion_query_samples"))
    return std::make_unique<OGLPerfQueryNVSamples>();
  return std::make_unique<OGLPerfQueryGL>(is_gles ? GL_ANY_SAMPLES_PASSED : GL_SAMPLES_PASSED);
}

void OGLPerfQuery::EnableQuery(PerfQueryGroup group)
{
  // Up to 256 queries may be pending before the driver is asked for results. Beyond that, finished
  // ones are collected without waiting; only a full ring forces a wait for the oldest, to free its
  // slot.
  if (m_query_count > RING_SIZE / 2)
  {
    while (!IsFlushed() && IsAvailable(m_queries[m_read_position]))
      FlushOne();
    if (m_query_count == RING_SIZE)
      FlushOne();
  }
  if (!IsMeasured(group))
    return;

  // The first slot behind the pending ones: reading at 510 with 5 pending gives 515 % 512 = 3.
  const u32 position = (m_read_position + m_query_count) % RING_SIZE;
  Begin(m_queries[position]);
  m_groups[position] = group;
  ++m_query_count;
}

void OGLPerfQuery::DisableQuery(PerfQueryGroup group)
{
  // Must get the same group as the EnableQuery before it, or a query would be ended that was not
  // begun, or left running.
  if (IsMeasured(group))
    End();
}

void OGLPerfQuery::FlushResults()
{
  while (!IsFlushed())
    FlushOne();
}

void OGLPerfQuery::FlushOne()
{
  // Needs at least one pending query. ReadPixels blocks until the GPU has finished it, and the
  // slot is released only after its group and count have been used.
  AddResult(m_groups[m_read_position], u32(ReadPixels(m_queries[m_read_position])));
  m_read_position = (m_read_position + 1) % RING_SIZE;
  --m_query_count;
}
}  // namespace OGL
