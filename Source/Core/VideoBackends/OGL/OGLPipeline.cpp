/*
 * Ties an abstract pipeline configuration to a linked program, which several pipelines may share,
 * and hands out that program's binary for caching. Create gets a counted reference from
 * ProgramShaderCache, and the destructor gives it back. A program that cannot be obtained yields a
 * null pipeline.
 */
#include "VideoBackends/OGL/OGLPipeline.h"

#include <array>
#include <cstring>

#include "VideoBackends/OGL/OGLAsyncShaderCompiler.h"
#include "VideoBackends/OGL/OGLGfx.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoCommon/BackendInfo.h"

namespace OGL
{
namespace
{
// Indexed by PrimitiveType.
constexpr std::array<GLenum, 4> PRIMITIVES = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_TRIANGLE_STRIP};
}  // namespace

std::unique_ptr<OGLPipeline> OGLPipeline::Create(const AbstractPipelineConfig& config,
                                                 std::span<const u8> cache_data)
{
  PipelineProgram* const program = ProgramShaderCache::GetPipelineProgram(config, cache_data);
  return program ? std::make_unique<OGLPipeline>(config, *program) : nullptr;
}

OGLPipeline::OGLPipeline(const AbstractPipelineConfig& config, PipelineProgram& program)
    : AbstractPipeline(config), m_program(program),
      m_gl_primitive(PRIMITIVES[u32(config.rasterization_state.GetPrimitive())])
{
}

OGLPipeline::~OGLPipeline()
{
  // The main context's device may still hold this pipeline as its current one, so it has to drop
  // the pointer. A pipeline destroyed on a worker context skips this.
  if (!IsOnWorkerContext())
    GetOGLGfx().Forget(this);
  ProgramShaderCache::ReleasePipelineProgram(&m_program);
}

std::vector<u8> OGLPipeline::GetCacheData() const
{
  if (!g_backend_info.bSupportsPipelineCacheData || m_program.binary_taken)
    return {};

  GLint length = 0;
  glGetProgramiv(m_program.program_id, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0)
    return {};

  GLenum format = 0;
  std::vector<u8> data(sizeof(format) + length);
  // Clears an earlier error, so that it is not taken for a failure of glGetProgramBinary.
  glGetError();
  glGetProgramBinary(m_program.program_id, length, &length, &format, &data[sizeof(format)]);
  if (glGetError() != GL_NO_ERROR || length == 0)
    return {};

  std::memcpy(data.data(), &format, sizeof(format));
  // The driver may write less than it announced. With a final length of 1000 the result has 1004
  // bytes, the format first.
  data.resize(sizeof(format) + length);
  // Set only on success, so a failed attempt leaves the binary for a later call.
  m_program.binary_taken = true;
  return data;
}
}  // namespace OGL
