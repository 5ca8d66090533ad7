// The text in front of every shader: the driver's dialect of GLSL, the extensions that it needs,
// and the macros that the shader generators write in place of what differs between APIs.

#pragma once

#include <string>

namespace OGL
{
std::string BuildPrelude();
}
