/*
 * Turns GLSL source into a compiled shader object or, for compute, a linked program.
 * CreateFromSource first expands the includes, then compiles, and returns null if the compiler
 * gives no name; otherwise the new object owns that name. ResolveShaderIncludes and ResolveLine
 * call each other, one level deeper for an included file, until the text holds no more includes
 * that can be resolved. The expanded text is what the object keeps as its source.
 */
#include "VideoBackends/OGL/OGLShader.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "VideoBackends/OGL/DebugOutput.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"

namespace OGL
{
namespace
{
// Stops a file that includes itself.
constexpr size_t MAX_INCLUDE_DEPTH = 16;

// Atomic, so that shaders created on several threads at once still get different numbers.
std::atomic<u64> s_shader_id_counter = 0;

struct IncludeDirective
{
  // A copy rather than a view, because the includer takes a C string and a piece of the line has
  // no terminator.
  std::string name;
  bool is_system;
};

std::optional<IncludeDirective> ParseInclude(std::string_view line)
{
  constexpr std::string_view KEYWORD = "#include";
  // The keyword must begin the line, so an indented directive or one written "# include" is not
  // recognized. The text is not parsed otherwise: a matching line within a block comment or a
  // disabled #if is expanded too.
  if (!line.starts_with(KEYWORD))
    return std::nullopt;

  const size_t open = line.find_first_not_of(" \t\r\v\f", KEYWORD.size());
  if (open == line.npos || (line[open] != '<' && line[open] != '"'))
    return std::nullopt;

  const bool is_system = line[open] == '<';
  const size_t close = line.find(is_system ? '>' : '"', open + 1);
  if (close == line.npos)
    return std::nullopt;
  // In #include <a.glsl> the opening bracket is at 9 and the closing one at 16, which gives the 6
  // characters from 10 on. Whatever follows the closing bracket is ignored.
  return IncludeDirective{std::string(line.substr(open + 1, close - open - 1)), is_system};
}

std::string ResolveLine(VideoCommon::ShaderIncluder& includer, std::string_view line,
                        const std::string& including_name, size_t depth)
{
  // Depth starts at 1, so files may be nested 16 deep. Below that an include is treated as plain
  // text, like one whose file is not found, which ends an endless recursion.
  if (const auto directive = ParseInclude(line); directive && depth <= MAX_INCLUDE_DEPTH)
  {
    const char* const name = directive->name.c_str();
    const auto* const file = directive->is_system
                                 ? includer.includeSystem(name, including_name.c_str(), depth)
                                 : includer.includeLocal(name, including_name.c_str(), depth);
    if (file)
      return ResolveShaderIncludes(&includer, file->headerData, directive->name, depth + 1);
  }
  // The caller cut off the newline. Adding it here also ends a last line that had none, so that
  // text after an include starts on a line of its own.
  return std::string(line) + '\n';
}
}  // namespace

std::string ResolveShaderIncludes(VideoCommon::ShaderIncluder* includer, std::string_view text,
                                  const std::string& including_name, size_t depth)
{
  if (!includer)
    return std::string(text);

  std::string resolved;
  while (!text.empty())
  {
    const std::string_view line = text.substr(0, text.find('\n'));
    resolved += ResolveLine(*includer, line, including_name, depth);
    // The last line may lack a newline, and then its size plus one would reach past the end of the
    // text.
    text.remove_prefix(std::min(line.size() + 1, text.size()));
  }
  return resolved;
}

std::unique_ptr<OGLShader> OGLShader::CreateFromSource(ShaderStage stage, std::string_view source,
                                                       VideoCommon::ShaderIncluder* includer,
                                                       std::string_view name)
{
  const ShaderCompiler& compiler = ProgramShaderCache::GetCompiler();
  std::string code = ResolveShaderIncludes(includer, source);
  const bool is_compute = stage == ShaderStage::Compute;
  const GLuint gl_name =
      is_compute ? compiler.CompileComputeProgram(code) : compiler.CompileShaderObject(stage, code);
  if (gl_name == 0)
    return nullptr;

  // A compute program is already linked at this point, so its resources can be bound. The other
  // stages are still separate shader objects.
  if (is_compute)
    ProgramShaderCache::BindProgramResources(gl_name);
  return std::make_unique<OGLShader>(stage, gl_name, std::move(code), name);
}

OGLShader::OGLShader(ShaderStage stage, GLuint gl_name, std::string source, std::string_view name)
    : AbstractShader(stage), m_id(++s_shader_id_counter), m_gl_name(gl_name),
      m_source(std::move(source))
{
  // For compute the name belongs to a program rather than to a shader object. The destructor makes
  // the same distinction.
  SetObjectName(stage == ShaderStage::Compute ? GL_PROGRAM : GL_SHADER, m_gl_name, name);
}

// The programs that were linked with a shader object keep working.
OGLShader::~OGLShader()
{
  if (m_stage == ShaderStage::Compute)
    glDeleteProgram(m_gl_name);
  else
    glDeleteShader(m_gl_name);
}
}  // namespace OGL
