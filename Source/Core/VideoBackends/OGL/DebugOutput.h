// Brings the driver's own messages about the current context into the Host GPU log.

#pragma once

#include <string_view>

#include "Common/GL/GLEntryPoints.h"

namespace OGL
{
void InstallDebugOutput();
// Lets the driver speak only while somebody listens, since checking slows it down.
void UpdateDebugOutput();

// What the driver, and a graphics debugger, call the object.
void SetObjectName(GLenum kind, GLuint object, std::string_view name);
}  // namespace OGL
