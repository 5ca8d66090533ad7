// The linked programs, each shared by all pipelines that have the same shaders, and the record of
// which program and vertex array the main context has bound.

#pragma once

#include <array>
#include <atomic>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/GL/GLEntryPoints.h"
#include "VideoBackends/OGL/ShaderCompiler.h"
#include "VideoBackends/OGL/UniformStream.h"

class NativeVertexFormat;
struct AbstractPipelineConfig;

namespace OGL
{
// The ids of the vertex, geometry and pixel shader; 0 for an absent one.
using PipelineProgramKey = std::array<u64, 3>;

struct PipelineProgram
{
  // For the video thread.
  void Bind() const;

  PipelineProgramKey key = {};
  GLuint program_id = 0;
  // Guarded by the cache's lock.
  u32 ref_count = 1;
  // The pipeline cache has the program's binary already.
  std::atomic<bool> binary_taken = false;
};

namespace ProgramShaderCache
{
void Init();
// After every pipeline has been destroyed.
void Shutdown();

// These are for the shader compiler's workers too.
const ShaderCompiler& GetCompiler();
// Null on failure, also if the driver rejects the cache data.
PipelineProgram* GetPipelineProgram(const AbstractPipelineConfig& config,
                                    std::span<const u8> cache_data);
void ReleasePipelineProgram(PipelineProgram* program);
// Assigns the uniform blocks and samplers of a linked program, unless its shaders could.
void BindProgramResources(GLuint program);

UniformStream& GetUniformStream();

// Null stands for an array without attributes, so that one is always bound.
void UseVertexFormat(const NativeVertexFormat* format);
// For an array that is about to be deleted.
void ForgetVertexArray(GLuint array);
// For after another array or program has been bound directly.
void RestoreVertexArray();
void ForgetCurrentProgram();
}  // namespace ProgramShaderCache
}  // namespace OGL
