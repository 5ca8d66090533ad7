// The way of the colour `prev` into the framebuffer, as shader text: dithering, the conversion to
// the framebuffer's format, and the logic operation and blending where the host cannot do them.

#pragma once

#include "VideoCommon/Shaders/GX/Pixel/PixelInterface.h"
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"

void WriteDithering(ShaderCode& out, const pixel_shader_uid_data& uid);
void WriteLogicOp(ShaderCode& out, const pixel_shader_uid_data& uid);
void WriteColor(ShaderCode& out, const pixel_shader_uid_data& uid, const PixelOutputs& outputs);
// Only with framebuffer fetch.
void WriteBlend(ShaderCode& out, const pixel_shader_uid_data& uid);

void WriteUberDithering(ShaderCode& out);
void WriteUberLogicOp(ShaderCode& out, ShaderHostConfig host);
void WriteUberColor(ShaderCode& out, const PixelOutputs& outputs);
void WriteUberBlend(ShaderCode& out);
