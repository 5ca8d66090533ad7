// The shader compiler that the Direct3D back ends load, asked directly, so that a test can tell
// what the compiler refuses from what the back ends do wrong.

#pragma once

#include <string>
#include <string_view>

// Empty when the compiler takes the HLSL pixel shader for shader model 5; otherwise what it says.
std::string RefusalOfPixelShader(std::string_view hlsl);
