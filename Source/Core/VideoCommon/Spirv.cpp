/*
 * Compiles GLSL source to SPIR-V with glslang. Each public function only chooses a stage; Compile
 * then parses, links and passes the intermediate tree to Generate, and a failure in parsing or
 * linking is written to a dump file and ends in nullopt. glslang is started on the first compile
 * and finalized when the process exits. Compiles can run on worker threads, so the state they
 * share here is limited to that one-time start and an atomic dump counter.
 */
#include "VideoCommon/Spirv.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Version.h"
#include "Core/Config/GraphicsSettings.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"
#include "VideoCommon/VideoBackendBase.h"

namespace SPIRV
{
namespace
{
// Applies only to source without a #version line, since parse is told not to force it.
constexpr int DEFAULT_GLSL_VERSION = 450;

// Up to these lengths the logs hold only what glslang says about every shader.
constexpr size_t ROUTINE_SHADER_LOG_LENGTH = 108;
constexpr size_t ROUTINE_PROGRAM_LOG_LENGTH = 25;

struct Stage
{
  EShLanguage language;
  const char* name;
};

bool InitializeGlslang()
{
  // The initializer of a local static runs once even if several threads arrive together, and its
  // result is kept: after a failure no later call tries again, but each one alerts. Cleanup is
  // registered only after a successful start.
  static const bool initialized = [] {
    if (!glslang::InitializeProcess())
      return false;
    std::atexit([] { glslang::FinalizeProcess(); });
    return true;
  }();

  if (!initialized)
    ALERT_WARNING("Failed to initialize glslang shader compiler");
  return initialized;
}

void ReportBadShader(const Stage& stage, std::string_view source, std::string_view message,
                     glslang::TShader& shader, glslang::TProgram* program = nullptr)
{
  // Atomic because several workers can fail at the same time, and each dump needs a number of its
  // own within the run.
  static std::atomic<s32> s_dump_counter = 0;

  std::string text = fmt::format("{}\n{}\nShader Info Log:\n{}\n{}\n", source, message,
                                 shader.getInfoLog(), shader.getInfoDebugLog());
  if (program)
  {
    text += fmt::format("Program Info Log:\n{}\n{}\n", program->getInfoLog(),
                        program->getInfoDebugLog());
  }
  text += fmt::format("\nCorvane Version: {}\nVideo Backend: {}", GetProductVersionString(),
                      g_video_backend ? g_video_backend->GetDisplayName() : "");

  const std::string path = MakeBadShaderDumpFilename(stage.name, s_dump_counter++);
  File::WriteFileAtomically(path, text);
  ALERT_WARNING("{} (written to {})\nDebug info:\n{}", message, path, shader.getInfoLog());
}

void LogIfLonger(std::string_view title, std::string_view log, size_t routine_length = 0)
{
  // The limit is inclusive: a shader info log of 108 characters stays silent and one of 109 is
  // reported. With the default of 0, any text at all is reported.
  if (log.size() > routine_length)
    LOG_WARNING(Video, "{}: {}", title, log);
}

CodeVector Generate(const Stage& stage, std::string_view source,
                    glslang::TIntermediate& intermediate)
{
  glslang::SpvOptions options;
  // Read from the settings, not the active configuration, which the video thread rewrites while
  // the compiler's workers run.
  if (GetSetting(Config::Graphics::EnableValidationLayer))
  {
    // Graphics debuggers then show the source.
    intermediate.setSourceFile(stage.name);
    intermediate.addSourceText(source.data(), source.size());
    options.generateDebugInfo = true;
    options.disableOptimizer = true;
    options.validate = true;
  }
  else
  {
    options.stripDebugInfo = true;
    options.disableOptimizer = false;
  }

  CodeVector code;
  spv::SpvBuildLogger logger;
  // Messages from the conversion are logged but do not fail the compile; the code is returned
  // either way.
  glslang::GlslangToSpv(intermediate, code, &logger, &options);
  LogIfLonger("SPIR-V conversion messages", logger.getAllMessages());
  return code;
}

std::optional<CodeVector> Compile(const Stage& stage, std::string_view source, APIType api,
                                  Version version, glslang::TShader::Includer* includer)
{
  if (!InitializeGlslang())
    return std::nullopt;

  // A string_view need not end in a null character, so the length goes along with the pointer.
  // glslang keeps the addresses of both and does not copy the text, so these locals have to live
  // until parse is done.
  const char* const text = source.data();
  const int length = int(source.size());
  glslang::TShader shader(stage.language);
  // The cast is direct, so the enumerators of Version have to carry glslang's own values.
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetLanguageVersion(version));
  shader.setStringsWithLengths(&text, &length, 1);

  // Source for Metal is held to the same rules as source for Vulkan; the other APIs get only the
  // general SPIR-V rules.
  const bool vulkan_rules = api == APIType::Vulkan || api == APIType::Metal;
  const auto messages =
      EShMessages(EShMsgSpvRules | (vulkan_rules ? EShMsgVulkanRules : EShMsgDefault));
  glslang::TShader::ForbidIncluder no_includes;
  if (!shader.parse(GetDefaultResources(), DEFAULT_GLSL_VERSION, ECoreProfile,
                    /*forceDefaultVersionAndProfile=*/false, /*forwardCompatible=*/true, messages,
                    includer ? *includer : no_includes))
  {
    ReportBadShader(stage, source, "Failed to parse shader", shader);
    return std::nullopt;
  }

  // Declared after the shader so that it is destroyed first, as glslang requires of a program that
  // refers to a shader.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages))
  {
    ReportBadShader(stage, source, "Failed to link program", shader, &program);
    return std::nullopt;
  }

  // The tree belongs to the program, so Generate has to finish with it before this function
  // returns.
  glslang::TIntermediate* const intermediate = program.getIntermediate(stage.language);
  if (!intermediate)
  {
    ReportBadShader(stage, source, "Failed to generate SPIR-V", shader, &program);
    return std::nullopt;
  }

  LogIfLonger("Shader info log", shader.getInfoLog(), ROUTINE_SHADER_LOG_LENGTH);
  LogIfLonger("Shader debug info log", shader.getInfoDebugLog());
  LogIfLonger("Program info log", program.getInfoLog(), ROUTINE_PROGRAM_LOG_LENGTH);
  LogIfLonger("Program debug info log", program.getInfoDebugLog());
  return Generate(stage, source, *intermediate);
}
}  // namespace

std::optional<CodeVector> CompileVertexShader(std::string_view source, APIType api, Version version,
                                              VideoCommon::ShaderIncluder* includer)
{
  // A null includer is allowed here and in the other stages, and makes an #include in the source
  // fail to parse.
  return Compile({EShLangVertex, "vs"}, source, api, version, includer);
}

std::optional<CodeVector> CompileGeometryShader(std::string_view source, APIType api,
                                                Version version,
                                                VideoCommon::ShaderIncluder* includer)
{
  return Compile({EShLangGeometry, "gs"}, source, api, version, includer);
}

std::optional<CodeVector> CompileFragmentShader(std::string_view source, APIType api,
                                                Version version,
                                                VideoCommon::ShaderIncluder* includer)
{
  return Compile({EShLangFragment, "ps"}, source, api, version, includer);
}

std::optional<CodeVector> CompileComputeShader(std::string_view source, APIType api,
                                               Version version,
                                               VideoCommon::ShaderIncluder* includer)
{
  return Compile({EShLangCompute, "cs"}, source, api, version, includer);
}
}  // namespace SPIRV
