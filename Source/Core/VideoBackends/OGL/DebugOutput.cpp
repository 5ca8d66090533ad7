/*
 * Registers a callback with the driver and turns its messages into log lines. InstallDebugOutput
 * needs a current context and a filled g_ogl_config; it asks for all messages, and the callback
 * does the filtering. UpdateDebugOutput then switches the output on or off to match the log
 * settings and can be called again when they change.
 */
#include "VideoBackends/OGL/DebugOutput.h"

#include <algorithm>
#include <array>

#include "Common/GL/GLExtensions.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/BackendInfo.h"

namespace OGL
{
namespace
{
using Common::Log::LogLevel;
using Common::Log::LogType;

// NVIDIA's driver reports this at length whenever it makes a framebuffer complete.
constexpr GLuint FRAMEBUFFER_INFO_MESSAGE = 0x200B0;

// In the order of their constants.
using Names = std::array<const char*, 6>;
// The callback subtracts the first constant of the group to get an index, so reordering these
// names would mislabel messages.
constexpr Names SOURCE_NAMES = {"API",         "Window System", "Shader Compiler",
                                "Third Party", "Application",   "Other"};
constexpr Names TYPE_NAMES = {"Error",       "Deprecated",  "Undefined",
                              "Portability", "Performance", "Other"};

// The index is unsigned, so a constant below the base wraps to a huge value and also gives
// "Unknown". GL_DEBUG_TYPE_MARKER (0x8268) less GL_DEBUG_TYPE_ERROR (0x824C) is 28, beyond the six
// names.
const char* GetName(const Names& names, GLenum index)
{
  return index < names.size() ? names[index] : "Unknown";
}

void OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei,
                    const GLchar* message, const void*)
{
  if (id == FRAMEBUFFER_INFO_MESSAGE || severity == GL_DEBUG_SEVERITY_LOW ||
      severity == GL_DEBUG_SEVERITY_NOTIFICATION)
  {
    return;
  }

  // Low and notification severities have returned above, so whatever is not medium counts as an
  // error.
  const LogLevel level = severity == GL_DEBUG_SEVERITY_MEDIUM ? LogLevel::Warning : LogLevel::Error;
  LOG_AT(level, LogType::HostGPU, "id: {:x}, source: {}, type: {} - {}", id,
         GetName(SOURCE_NAMES, source - GL_DEBUG_SOURCE_API),
         GetName(TYPE_NAMES, type - GL_DEBUG_TYPE_ERROR), message);
}
}  // namespace

void InstallDebugOutput()
{
  if (!g_ogl_config.bSupportsDebugOutput)
    return;

  const bool is_core = GLExtensions::Meets("GL_KHR_debug |VERSION_GLES_3_2");
  (is_core ? glDebugMessageControl : glDebugMessageControlARB)(GL_DONT_CARE, GL_DONT_CARE,
                                                               GL_DONT_CARE, 0, nullptr, GL_TRUE);
  (is_core ? glDebugMessageCallback : glDebugMessageCallbackARB)(OnDebugMessage, nullptr);
  // Sets the initial state, which would otherwise depend on how the context was created.
  UpdateDebugOutput();
}

void UpdateDebugOutput()
{
  if (!g_ogl_config.bSupportsDebugOutput)
    return;

  // Error is the graver of the two levels that OnDebugMessage logs at.
  if (Common::Log::IsEnabled(LogType::HostGPU, LogLevel::Error))
    glEnable(GL_DEBUG_OUTPUT);
  else
    glDisable(GL_DEBUG_OUTPUT);
}

void SetObjectName(GLenum kind, GLuint object, std::string_view name)
{
  // Every driver takes this much. The description of a shader is often longer.
  constexpr size_t MAX_LENGTH = 255;

  // The length is passed explicitly because a string_view need not end in a null. A name of 300
  // characters is cut to its first 255.
  if (!name.empty() && g_backend_info.bSupportsSettingObjectNames)
    glObjectLabel(kind, object, GLsizei(std::min(name.size(), MAX_LENGTH)), name.data());
}
}  // namespace OGL
