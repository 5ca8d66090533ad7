// A linked program with the state that it is drawn in. The device applies both.

#pragma once

#include <memory>
#include <span>

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"

namespace OGL
{
struct PipelineProgram;

class OGLPipeline final : public AbstractPipeline
{
public:
  static std::unique_ptr<OGLPipeline> Create(const AbstractPipelineConfig& config,
                                             std::span<const u8> cache_data);

  // Takes over a reference to the program.
  OGLPipeline(const AbstractPipelineConfig& config, PipelineProgram& program);
  ~OGLPipeline() override;

  // The driver's number for the format, in four bytes, and the program's binary. Of the pipelines
  // that share a program only one hands it out.
  std::vector<u8> GetCacheData() const override;

  const PipelineProgram& GetProgram() const { return m_program; }
  GLenum GetGLPrimitive() const { return m_gl_primitive; }

private:
  PipelineProgram& m_program;
  const GLenum m_gl_primitive;
};
}  // namespace OGL
