/*
 * Compiles GLSL behind a common prelude, links it, and reports what the driver says. Each compile
 * or link is followed by a status query; success with a log gives a warning, while failure goes
 * through the log, a dump file and an alert before the GL object is deleted. The compiler's only
 * member is constant, so threads share it freely except for the dump counter, which is atomic.
 */
#include "VideoBackends/OGL/ShaderCompiler.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Version.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/ShaderPrelude.h"
#include "VideoCommon/VideoBackendBase.h"

namespace OGL
{
namespace
{
struct StageInfo
{
  GLenum type;
  const char* short_name;
};

// Indexed by ShaderStage.
constexpr std::array<StageInfo, 4> STAGES = {{{GL_VERTEX_SHADER, "vs"},
                                              {GL_GEOMETRY_SHADER, "gs"},
                                              {GL_FRAGMENT_SHADER, "ps"},
                                              {GL_COMPUTE_SHADER, "cs"}}};

// Numbers the dumps across all threads, so that two failures at once do not get the same number.
std::atomic<s32> s_dump_counter = 0;

struct Verdict
{
  bool succeeded;
  std::string log;
};

// Shaders and programs are asked alike, through functions of their own.
Verdict ReadVerdict(GLuint object, GLenum status_name, PFNGLGETSHADERIVPROC get_value,
                    PFNGLGETSHADERINFOLOGPROC get_log)
{
  // A query that fails leaves these as they are, which reads as a failure with an empty log.
  GLint status = GL_FALSE;
  GLint length = 0;
  get_value(object, status_name, &status);
  get_value(object, GL_INFO_LOG_LENGTH, &length);

  std::string log;
  // The length counts the terminating null, so 1 means an empty log. The second resize drops the
  // null: for a length of 12, get_log writes back 11.
  if (length > 1)
  {
    log.resize(length);
    get_log(object, length, &length, log.data());
    log.resize(length);
  }
  return {status == GL_TRUE, std::move(log)};
}

// Returns the file's name.
std::string Dump(std::string_view prefix, std::string_view sources, std::string_view log)
{
  const std::string path = MakeBadShaderDumpFilename(prefix, s_dump_counter++);
  File::CreateFullPath(path);
  File::WriteStringToFile(path, fmt::format("{}{}\nCorvane Version: {}\nVideo Backend: {}", sources,
                                            log, GetProductVersionString(),
                                            g_video_backend->GetDisplayName()));
  return path;
}

std::string DescribeDriver()
{
  return fmt::format("{}, {}, {}", g_ogl_config.gl_vendor, g_ogl_config.gl_renderer,
                     g_ogl_config.gl_version);
}
}  // namespace

// The prelude is built once from the global configuration, which must be filled in by now. Later
// changes to it do not reach this compiler.
ShaderCompiler::ShaderCompiler() : m_prelude(BuildPrelude()) {}

GLuint ShaderCompiler::CompileShaderObject(ShaderStage stage, std::string_view code) const
{
  const GLuint shader = glCreateShader(STAGES[u32(stage)].type);
  // The lengths are passed along, so the code need not end in a null.
  const char* const texts[] = {m_prelude.data(), code.data()};
  const GLint lengths[] = {GLint(m_prelude.size()), GLint(code.size())};
  glShaderSource(shader, GLsizei(std::size(texts)), texts, lengths);
  glCompileShader(shader);
  if (CheckCompileStatus(shader, stage, code))
    return shader;

  glDeleteShader(shader);
  return 0;
}

GLuint ShaderCompiler::CompileComputeProgram(std::string_view code) const
{
  // The ES versions come after the desktop ones in the enum, so they count as core here and get no
  // ARB directive. On desktop the prelude holds only preprocessor lines, so an #extension line may
  // still follow it.
  const bool is_core = g_ogl_config.eGLSLVersion >= GLSLVersion::GLSL_430;
  const std::string full_code =
      fmt::format("{}{}", is_core ? "" : "#extension GL_ARB_compute_shader : enable\n", code);
  const GLuint shader = CompileShaderObject(ShaderStage::Compute, full_code);
  if (shader == 0)
    return 0;

  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  // The shader is only marked for deletion while it is attached, and goes away with the program.
  glDeleteShader(shader);
  if (Link(program, {full_code}))
    return program;

  glDeleteProgram(program);
  return 0;
}

bool ShaderCompiler::Link(GLuint program, Sources sources) const
{
  glLinkProgram(program);
  return CheckLinkStatus(program, sources);
}

bool ShaderCompiler::CheckCompileStatus(GLuint shader, ShaderStage stage,
                                        std::string_view code) const
{
  const char* const name = STAGES[u32(stage)].short_name;
  const auto [compiled, log] =
      ReadVerdict(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog);
  if (compiled)
  {
    if (!log.empty())
      LOG_WARNING(Video, "{} compiled with warnings:\n{}", name, log);
    return true;
  }

  LOG_ERROR(Video, "{} failed compilation:\n{}", name, log);
  const std::string path = Dump(name, fmt::format("{}{}", m_prelude, code), log);
  ALERT_WARNING("Failed to compile {} shader: {}\nDebug info ({}):\n{}", name, path,
                DescribeDriver(), log);
  return false;
}

bool ShaderCompiler::CheckLinkStatus(GLuint program, Sources sources) const
{
  const auto [linked, log] =
      ReadVerdict(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog);
  if (linked)
  {
    if (!log.empty())
      LOG_WARNING(Video, "Program linked with warnings:\n{}", log);
    return true;
  }

  LOG_ERROR(Video, "Program failed linking:\n{}", log);
  std::string all_sources;
  for (const std::string_view code : sources)
  {
    // An empty source stands for an absent stage, which would otherwise add a lone prelude to the
    // dump.
    if (!code.empty())
      all_sources += fmt::format("{}{}\n", m_prelude, code);
  }
  const std::string path = Dump("p", all_sources, log);
  ALERT_WARNING("Failed to link shaders: {}\nDebug info ({}):\n{}", path, DescribeDriver(), log);
  return false;
}
}  // namespace OGL
