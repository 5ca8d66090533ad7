// The small fixed programs that the video code draws with: copies, clears, pokes, resolves, changes
// of format and the on-screen UI. All are written for the active back end.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

enum class EFBConversionType : u32;
enum class TextureFormat : u32;

namespace FramebufferShaderGen
{
// These three make up one triangle that covers the target. The second takes a source rectangle in
// texture coordinates as its uniforms, the third a colour and a depth.
std::string GenerateScreenQuadVertexShader();
std::string GenerateTextureCopyVertexShader();
std::string GenerateClearVertexShader();
std::string GenerateEFBPokeVertexShader();

// Repeats each triangle in the layers of both eyes. The text is HLSL for Direct3D.
std::string GeneratePassthroughGeometryShader(u32 texcoords, u32 colors);

std::string GenerateTextureCopyPixelShader();
std::string GenerateColorPixelShader();
// Writes colour from the first texture and depth from the second.
std::string GenerateEFBRestorePixelShader();
std::string GenerateResolveColorPixelShader(u32 samples);
std::string GenerateResolveDepthPixelShader(u32 samples);

// These two read the bits that the console would have stored in one format as another. The second
// is empty unless both formats have at most 16 bits a texel and no palette but that of C8.
std::string GenerateFormatConversionShader(EFBConversionType conversion, u32 samples);
std::string GenerateTextureReinterpretShader(TextureFormat from, TextureFormat to);

// The uniforms are 2 divided by the viewport's width and height.
std::string GenerateImGuiVertexShader();
std::string GenerateImGuiPixelShader(bool linear_output);
}  // namespace FramebufferShaderGen
