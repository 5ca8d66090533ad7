// Draws the emulated picture into the back buffer. The default program corrects colours, converts
// to HDR and resamples; the user program is the player's shader, or a plain copy. If both have work
// to do, the first draws into an intermediary texture for the second.

#pragma once

#include <memory>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "Common/Timer.h"
#include "VideoCommon/Gfx/TextureConfig.h"
#include "VideoCommon/PostProcessing/PostProcessingConfiguration.h"

class AbstractFramebuffer;
class AbstractPipeline;
class AbstractShader;
class AbstractTexture;

namespace VideoCommon
{
struct PostProcessingUniforms;

class PostProcessing
{
public:
  static constexpr int ALL_LAYERS = -1;

  PostProcessing();
  ~PostProcessing();

  bool Initialize(AbstractTextureFormat target_format);
  void RecompileShader();
  bool RecompilePipeline();

  // Draws into the current framebuffer.
  void BlitFromTexture(const Common::Rect& target, const Common::Rect& source_rect,
                       const AbstractTexture* texture, int layer = ALL_LAYERS);

private:
  struct Program
  {
    std::unique_ptr<AbstractShader> vertex_shader;
    std::unique_ptr<AbstractShader> pixel_shader;
    std::unique_ptr<AbstractPipeline> pipeline;
    ConfigurationOptions options;
  };

  struct Source
  {
    const AbstractTexture* texture;
    Common::Rect rect;
    int layer;
  };

  bool CompileProgram();
  bool CompilePixelShader();
  bool CompileVertexShader();
  bool HasUserShader() const { return !m_config.GetShaderName().empty(); }
  bool NeedsDefaultProgram() const;

  bool PrepareIntermediary(const Source& source, u32 layers);
  Source DrawIntermediaryPass(const Source& source);
  void DrawPass(const Program& program, const Source& source, const Common::Rect& target);
  PostProcessingUniforms GetUniforms(const Source& source) const;

  Common::Timer m_timer;
  PostProcessingConfiguration m_config;
  AbstractTextureFormat m_framebuffer_format = AbstractTextureFormat::Undefined;

  Program m_default;
  Program m_user;
  std::vector<u8> m_uniform_buffer;

  std::unique_ptr<AbstractTexture> m_intermediary_texture;
  std::unique_ptr<AbstractFramebuffer> m_intermediary_framebuffer;
};
}  // namespace VideoCommon
