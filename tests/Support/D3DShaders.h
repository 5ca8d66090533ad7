// Every kind of shader that the generators make for a Direct3D device, for the tests that take
// them along the back ends' road to HLSL and judge what comes out.

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractShader.h"

namespace Support
{
struct GeneratedShader
{
  std::string name;
  ShaderStage stage;
  std::string glsl;
};

// What the system's compiler takes, which the back ends ask it before they offer the features that
// need it.
struct CompilerSupport
{
  bool clip_distances = true;
  bool geometry_shaders = true;
  bool sample_shading = true;
};

// What a Direct3D 11 device of the full feature level offers the generators, as far as the
// compiler takes it.
void UseD3DCapabilities(CompilerSupport compiler = {});

// The specialised vertex and pixel shaders of random GX states, with pixel lighting, multisampling,
// supersampling, texture sampling and the bounding box varied between them, and each state's vertex
// shader once more drawing lines or points. They change the settings and the GPU's registers.
std::vector<GeneratedShader> GuestShaders(u32 states);
// Without and, when asked, with the bounding box.
std::vector<GeneratedShader> UberShaders(bool bounding_box_too = true);
// The framebuffer programs, every EFB format conversion and every texel reinterpretation.
std::vector<GeneratedShader> UtilityShaders();
// Every EFB copy encoder and copy to VRAM, with and without depth, the palette converters and the
// GPU decoder of every format and palette.
std::vector<GeneratedShader> TextureConversionShaders();

// Tokens of hand-assembled instructions of shader model 5.
namespace Bytecode
{
enum class Opcode : u32
{
  Add = 0,
  CustomData = 53,
  Mov = 54,
};

enum class Operand : u32
{
  Temp = 0,
  Input = 1,
  IndexableTemp = 3,
  Immediate32 = 4,
};

constexpr u32 X = 1, Y = 2, Z = 4, W = 8;

constexpr u32 Instruction(Opcode opcode, u32 length)
{
  return u32(opcode) | length << 24;
}

// Four components of a register with one immediate index, the destination under a mask.
constexpr u32 Written(Operand type, u32 mask)
{
  return 2 | mask << 4 | u32(type) << 12 | 1 << 20;
}

// Four components of a register with one immediate index, read through a swizzle such as "yyzw".
constexpr u32 Read(Operand type, std::string_view swizzle)
{
  u32 places = 0;
  for (size_t place = 0; place < 4; ++place)
    places |= u32(std::string_view("xyzw").find(swizzle[place])) << (place * 2);
  return 2 | 1 << 2 | places << 4 | u32(type) << 12 | 1 << 20;
}

// A container of a vertex program made of `instructions`, laid out and checksummed as the compiler
// lays one out.
std::vector<u8> Container(std::span<const u32> instructions);
}  // namespace Bytecode
}  // namespace Support
