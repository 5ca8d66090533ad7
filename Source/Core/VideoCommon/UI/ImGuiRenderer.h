// Draws Dear ImGui's output through the graphics device, and keeps the textures that it asks for.

#pragma once

#include <memory>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/TextureConfig.h"

class AbstractPipeline;
class AbstractTexture;
class NativeVertexFormat;
struct ImDrawData;
struct ImTextureData;

namespace VideoCommon
{
class ImGuiRenderer
{
public:
  ImGuiRenderer();
  ~ImGuiRenderer();

  bool CreateVertexFormat();
  // Builds nothing for an undefined format, which is what a device without a window reports.
  bool CreatePipeline(AbstractTextureFormat target_format);

  // Creates, changes or destroys the texture, as its record asks.
  void UpdateImguiTexture(ImTextureData* tex);

  // Draws into the current framebuffer.
  void Draw(const ImDrawData& data, u32 width, u32 height) const;

private:
  void CreateTexture(ImTextureData* tex);
  void DestroyTexture(ImTextureData* tex);

  std::unique_ptr<NativeVertexFormat> m_vertex_format;
  std::unique_ptr<AbstractPipeline> m_pipeline;
  std::vector<std::unique_ptr<AbstractTexture>> m_textures;
};
}  // namespace VideoCommon
