/*
 * Links shaders into programs and shares each program between the pipelines that use the same
 * shaders. GetPipelineProgram looks for the key in a map, otherwise links from source or loads a
 * cached binary, sets the resource bindings and publishes the result; ReleasePipelineProgram drops
 * one reference and deletes the program with the last. A mutex guards the map, since worker
 * contexts link too. The cache also remembers the bound program and vertex array to skip needless
 * binds, so code that binds behind its back must restore or forget them.
 */
#include "VideoBackends/OGL/ProgramShaderCache.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "VideoBackends/OGL/OGLAsyncShaderCompiler.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLNativeVertexFormat.h"
#include "VideoBackends/OGL/OGLShader.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Shaders/ShaderAttrib.h"
#include "VideoCommon/Statistics.h"

namespace OGL
{
namespace
{
constexpr GLint NAMED_SAMPLERS = 8;

std::optional<ShaderCompiler> s_compiler;
std::optional<UniformStream> s_uniform_stream;

GLuint s_empty_vertex_buffer = 0;
GLuint s_empty_vertex_array = 0;
// What UseVertexFormat last bound. Direct calls to glBindVertexArray leave it alone, which is how
// RestoreVertexArray knows what to return to.
GLuint s_bound_vertex_array = 0;
GLuint s_current_program = 0;

// Guards the map and the reference counts in it. Entries of a std::map do not move, so pointers to
// them outlive changes to other entries.
std::mutex s_pipeline_programs_mutex;
std::map<PipelineProgramKey, PipelineProgram> s_pipeline_programs;

// Some drivers draw nothing unless attribute 0 is enabled, whether or not the shader reads it.
void CreateEmptyVertexArray()
{
  constexpr GLsizeiptr BUFFER_SIZE = 64;

  glGenVertexArrays(1, &s_empty_vertex_array);
  glGenBuffers(1, &s_empty_vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, s_empty_vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, BUFFER_SIZE, nullptr, GL_STATIC_DRAW);
  // Attribute pointers are recorded in the bound vertex array, along with the buffer bound to
  // GL_ARRAY_BUFFER, so both binds must come before the next two calls.
  ProgramShaderCache::UseVertexFormat(nullptr);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
}

GLuint GetVertexArray(const NativeVertexFormat* format)
{
  return format ? static_cast<const OGLNativeVertexFormat*>(format)->GetVAO()
                : s_empty_vertex_array;
}

const OGLShader* AsOGLShader(const AbstractShader* shader)
{
  return static_cast<const OGLShader*>(shader);
}

bool HasRightStages(const AbstractPipelineConfig& config)
{
  const auto is = [](const AbstractShader* shader, ShaderStage stage) {
    return shader && shader->GetStage() == stage;
  };
  return is(config.vertex_shader, ShaderStage::Vertex) &&
         is(config.pixel_shader, ShaderStage::Pixel) &&
         (!config.geometry_shader || is(config.geometry_shader, ShaderStage::Geometry));
}

// A missing geometry shader counts as 0. The vertex format is not part of the key, so pipelines
// that differ only in that share a program.
PipelineProgramKey MakeKey(const AbstractPipelineConfig& config)
{
  const auto id = [](const AbstractShader* shader) {
    return shader ? AsOGLShader(shader)->GetId() : 0;
  };
  return {id(config.vertex_shader), id(config.geometry_shader), id(config.pixel_shader)};
}

// Assigns the locations of attributes and outputs, unless the shaders can.
void BindProgramInputs(GLuint program)
{
  constexpr std::pair<ShaderAttrib, const char*> ATTRIBUTES[] = {
      {ShaderAttrib::Position, "rawpos"},      {ShaderAttrib::PositionMatrix, "posmtx"},
      {ShaderAttrib::Normal, "rawnormal"},     {ShaderAttrib::Tangent, "rawtangent"},
      {ShaderAttrib::Binormal, "rawbinormal"}, {ShaderAttrib::Color0, "rawcolor0"},
      {ShaderAttrib::Color1, "rawcolor1"}};

  if (g_ogl_config.bSupportsExplicitAttribLocation)
    return;

  // Both outputs go to color 0, as its first and second blend source. Like the attribute locations
  // below, this takes effect only at the next link.
  if (g_backend_info.bSupportsDualSourceBlend)
  {
    glBindFragDataLocationIndexed(program, 0, 0, "ocol0");
    glBindFragDataLocationIndexed(program, 0, 1, "ocol1");
  }
  for (const auto& [location, name] : ATTRIBUTES)
    glBindAttribLocation(program, GLuint(location), name);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    glBindAttribLocation(program, GLuint(ShaderAttrib::TexCoord0 + i),
                         fmt::format("rawtex{}", i).c_str());
  }
}

bool LinkFromSource(GLuint program, const AbstractPipelineConfig& config)
{
  const auto attach = [program](const AbstractShader* shader) -> std::string_view {
    if (!shader)
      return {};
    glAttachShader(program, AsOGLShader(shader)->GetGLName());
    return AsOGLShader(shader)->GetSource();
  };

  // Has to be set before linking for the driver to keep a binary that can be read back.
  if (g_backend_info.bSupportsPipelineCacheData)
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  BindProgramInputs(program);

  // Drivers that build the vertex fetch into the program look at the bound array.
  const bool has_vertex_arrays = !IsOnWorkerContext();
  // Vertex arrays are not shared between contexts, so a worker cannot bind these. The bind
  // bypasses UseVertexFormat, so that the tracked array can be restored after the link.
  if (has_vertex_arrays)
    glBindVertexArray(GetVertexArray(config.vertex_format));
  const bool linked =
      s_compiler->Link(program, {attach(config.vertex_shader), attach(config.pixel_shader),
                                 attach(config.geometry_shader)});
  if (has_vertex_arrays)
    ProgramShaderCache::RestoreVertexArray();
  return linked;
}

bool LoadBinary(GLuint program, std::span<const u8> cache_data)
{
  // The cached data is the driver's binary format in 4 bytes, then the binary: 20 bytes hold a
  // binary of 16. The caller makes sure that the first 4 are there.
  u32 format;
  std::memcpy(&format, cache_data.data(), sizeof(format));
  const std::span<const u8> binary = cache_data.subspan(sizeof(format));
  glProgramBinary(program, format, binary.data(), GLsizei(binary.size()));

  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE)
    LOG_WARNING(Video, "Failed to create GL program from program binary.");
  return status == GL_TRUE;
}

// The caller must hold s_pipeline_programs_mutex and owes a release for each program returned.
PipelineProgram* FindAndRetain(const PipelineProgramKey& key)
{
  const auto found = s_pipeline_programs.find(key);
  if (found == s_pipeline_programs.end())
    return nullptr;
  ++found->second.ref_count;
  return &found->second;
}

// Another thread may have linked the same shaders meanwhile; then its program is the one.
PipelineProgram* Publish(const PipelineProgramKey& key, GLuint program_id, bool from_binary)
{
  // Held over both the search and the insertion, so two threads cannot both add the same key.
  const std::lock_guard lock(s_pipeline_programs_mutex);
  if (PipelineProgram* const earlier = FindAndRetain(key))
  {
    glDeleteProgram(program_id);
    return earlier;
  }

  // The count is not raised here, so its initial value has to stand for the caller's reference.
  PipelineProgram& program = s_pipeline_programs[key];
  program.key = key;
  program.program_id = program_id;
  program.binary_taken = from_binary;
  return &program;
}
}  // namespace

void PipelineProgram::Bind() const
{
  if (program_id == s_current_program)
    return;
  ++g_video_stats.frame_counters.num_shader_changes;
  glUseProgram(program_id);
  s_current_program = program_id;
}

namespace ProgramShaderCache
{
void Init()
{
  s_uniform_stream.emplace();
  s_compiler.emplace();
  CreateEmptyVertexArray();
  s_current_program = 0;
}

void Shutdown()
{
  s_uniform_stream.reset();
  s_compiler.reset();
  glBindVertexArray(0);
  glDeleteBuffers(1, &s_empty_vertex_buffer);
  glDeleteVertexArrays(1, &s_empty_vertex_array);
  // A later Init may get the same names from the driver. If the old one were still recorded as
  // bound, UseVertexFormat would skip the bind.
  s_empty_vertex_buffer = s_empty_vertex_array = s_bound_vertex_array = 0;
  s_pipeline_programs.clear();
}

const ShaderCompiler& GetCompiler()
{
  return *s_compiler;
}

UniformStream& GetUniformStream()
{
  return *s_uniform_stream;
}

PipelineProgram* GetPipelineProgram(const AbstractPipelineConfig& config,
                                    std::span<const u8> cache_data)
{
  ASSERT(HasRightStages(config));
  if (!HasRightStages(config))
    return nullptr;

  const PipelineProgramKey key = MakeKey(config);
  {
    // Released before the link, so a slow link does not hold up other threads. Publish settles the
    // case where two of them link the same shaders.
    const std::lock_guard lock(s_pipeline_programs_mutex);
    if (PipelineProgram* const program = FindAndRetain(key))
      return program;
  }

  const GLuint program_id = glCreateProgram();
  // Data too short to hold the format is treated as none, and the program is linked from source. A
  // binary that the driver rejects gives null instead, without a second try from source.
  const bool from_binary = cache_data.size() >= sizeof(u32);
  if (!(from_binary ? LoadBinary(program_id, cache_data) : LinkFromSource(program_id, config)))
  {
    glDeleteProgram(program_id);
    return nullptr;
  }

  // Done before Publish, so no other thread can get a program whose bindings are not set.
  BindProgramResources(program_id);
  // A program must be complete before another context uses it.
  if (IsOnWorkerContext())
    glFinish();
  return Publish(key, program_id, from_binary);
}

void ReleasePipelineProgram(PipelineProgram* program)
{
  const std::lock_guard lock(s_pipeline_programs_mutex);
  if (--program->ref_count != 0)
    return;
  glDeleteProgram(program->program_id);
  // The key is copied because the original lies in the entry that is being erased.
  s_pipeline_programs.erase(PipelineProgramKey(program->key));
}

void BindProgramResources(GLuint program)
{
  constexpr std::pair<const char*, GLuint> BLOCKS[] = {{"PSBlock", PIXEL_BLOCK},
                                                       {"VSBlock", VERTEX_BLOCK},
                                                       {"GSBlock", GEOMETRY_BLOCK},
                                                       {"UBERBlock", UBER_BLOCK}};
  if (g_backend_info.bSupportsBindingLayout)
    return;

  // glUniform1i writes to the program in use, so this one has to be made current for the samplers.
  glUseProgram(program);
  for (const auto& [name, binding] : BLOCKS)
  {
    // A block that the program does not have gives GL_INVALID_INDEX and is passed over.
    const GLuint index = glGetUniformBlockIndex(program, name);
    if (index != GL_INVALID_INDEX)
      glUniformBlockBinding(program, index, binding);
  }
  for (GLint unit = 0; unit < NAMED_SAMPLERS; ++unit)
  {
    // Samplers may be an array or separate uniforms: samp[3] and samp3 both get unit 3.
    GLint location = glGetUniformLocation(program, fmt::format("samp[{}]", unit).c_str());
    if (location < 0)
      location = glGetUniformLocation(program, fmt::format("samp{}", unit).c_str());
    if (location >= 0)
      glUniform1i(location, unit);
  }
  // The current program belongs to each context, and s_current_program describes only the main
  // one. A worker is left with none.
  glUseProgram(IsOnWorkerContext() ? 0 : s_current_program);
}

void UseVertexFormat(const NativeVertexFormat* format)
{
  const GLuint array = GetVertexArray(format);
  if (array == s_bound_vertex_array)
    return;
  glBindVertexArray(array);
  s_bound_vertex_array = array;
}

// To be called before the array is deleted. Deleting a bound array makes OpenGL fall back to array
// 0, and its name may be given out again, so UseVertexFormat would take the new array for one
// already bound.
void ForgetVertexArray(GLuint array)
{
  if (array == s_bound_vertex_array)
    UseVertexFormat(nullptr);
}

void RestoreVertexArray()
{
  glBindVertexArray(s_bound_vertex_array);
}

void ForgetCurrentProgram()
{
  // No linked program has the name 0, so the next Bind is sure to call glUseProgram.
  s_current_program = 0;
}
}  // namespace ProgramShaderCache
}  // namespace OGL
