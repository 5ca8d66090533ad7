// What a feature of a graphics mod does to the draws, copies, projections and textures that its
// group's targets match. The video core calls an action at each matching point with a small record
// through which the action may change what happens; every operation does nothing unless a kind
// overrides it.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace VideoCommon
{
class MaterialResource;
}

// Shader text that an action hands to a draw. The vertex manager collects these in action order as
// the draw's custom shader contents.
struct ActionPixelShader
{
  std::string code;
  std::string uniforms;
};

// Records are built on the caller's stack and live only during the call. Every pointer may be null.
struct DrawStartedArgs
{
  // One unit for each distinct texture name of the draw, in unit order.
  std::span<const u32> texture_units;
  bool* skip = nullptr;
  std::optional<ActionPixelShader>* pixel_shader = nullptr;
  // Bytes that stay valid until the draw's constants are uploaded.
  std::span<const u8>* uniform_buffer = nullptr;
};

struct EFBArgs
{
  // Of the copy, in guest pixels.
  u32 texture_width = 0;
  u32 texture_height = 0;
  bool* skip = nullptr;
  // The size that the copy will have at the internal resolution.
  u32* scaled_width = nullptr;
  u32* scaled_height = nullptr;
};

struct ProjectionArgs
{
  // Sixteen floats, row-major; uploaded as the actions leave them.
  float* matrix = nullptr;
};

struct TextureLoadArgs
{
  std::string_view texture_name;
};

struct TextureCreateArgs
{
  std::string_view texture_name;
  u32 texture_width = 0;
  u32 texture_height = 0;
  // No action of this system uses them; they stay null.
  void* custom_textures = nullptr;
  void* additional_dependencies = nullptr;
};

class GraphicsModAction
{
public:
  GraphicsModAction() = default;
  GraphicsModAction(const GraphicsModAction&) = delete;
  GraphicsModAction& operator=(const GraphicsModAction&) = delete;
  virtual ~GraphicsModAction() = default;

  virtual void OnDrawStarted(DrawStartedArgs*) {}
  virtual void OnEFB(EFBArgs*) {}
  // The slot starts null; an action may point it at a material that the new copy is drawn through.
  virtual void OnEFBCopyMaterial(VideoCommon::MaterialResource**) {}
  virtual void OnXFB() {}
  virtual void OnProjection(ProjectionArgs*) {}
  // The video core gives projections with and without a texture name alike to OnProjection.
  virtual void OnProjectionAndTexture(ProjectionArgs*) {}
  virtual void OnTextureLoad(TextureLoadArgs*) {}
  virtual void OnTextureCreate(TextureCreateArgs*) {}
  virtual void OnFrameEnd() {}
};
