// The graphics device of the software renderer. Like the null device it has nothing to do with
// shaders and pipelines, but its textures hold their texels and it can show one in a window.

#pragma once

#include "VideoBackends/Null/NullGfx.h"
#include "VideoBackends/Software/SWOGLWindow.h"

namespace SW
{
class SWGfx final : public Null::NullGfx
{
public:
  // Null for a run without a window.
  explicit SWGfx(std::unique_ptr<SWOGLWindow> window);

  bool IsHeadless() const override { return !m_window || m_window->IsHeadless(); }
  SurfaceInfo GetSurfaceInfo() const override;
  bool BindBackbuffer(const ClearColor& color) override;
  void ShowImage(const AbstractTexture* texture, const Common::Rect& rect) override;

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;

  // These two go by the registers, not by their arguments.
  void SetScissorRect(const Common::Rect& rect) override;
  void ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                   bool depth_enable, u32 color, u32 depth) override;

  void ScaleTexture(AbstractFramebuffer* dst_framebuffer, const Common::Rect& dst_rect,
                    const AbstractTexture* src_texture, const Common::Rect& src_rect) override;

private:
  std::unique_ptr<SWOGLWindow> m_window;
};
}  // namespace SW
