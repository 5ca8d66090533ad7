// Small things that every user of OpenGL needs. They act on the current context.

#pragma once

#include <string>
#include <string_view>

#include "Common/GL/GLEntryPoints.h"

namespace GLHelpers
{
// These give zero or nothing if the driver does not answer.
GLint GetInteger(GLenum name);
std::string_view GetString(GLenum name);

// How OpenGL takes a position in a bound buffer.
inline void* BufferOffset(size_t offset)
{
  return reinterpret_cast<void*>(offset);
}

// For sources that are known to be good: the program is returned even if it failed to link.
GLuint CompileProgram(const std::string& vertex_source, const std::string& pixel_source);

// Makes the largest 16-bit index end a strip.
void EnablePrimitiveRestart(const GLContext& context);
}  // namespace GLHelpers
