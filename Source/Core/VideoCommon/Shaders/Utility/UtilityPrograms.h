// The programs and pipelines of the video code's own jobs: copying, encoding, decoding and
// converting textures. The keyed ones are compiled on the first request. Whatever the device lacks
// or has failed to compile is null, and is not tried again.

#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Shaders/ShaderTarget.h"
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"
#include "VideoCommon/Textures/EFBCopy.h"

namespace VideoCommon
{
class UtilityPrograms
{
public:
  const AbstractShader* GetScreenQuadVertexShader() const { return m_screen_quad_vs.get(); }
  const AbstractShader* GetTextureCopyVertexShader() const { return m_texture_copy_vs.get(); }
  // These two repeat a draw for the second eye, and exist only in stereo.
  const AbstractShader* GetTexcoordGeometryShader() const { return m_texcoord_gs.get(); }
  const AbstractShader* GetColorGeometryShader() const { return m_color_gs.get(); }
  const AbstractShader* GetTextureCopyPixelShader() const { return m_texture_copy_ps.get(); }
  const AbstractShader* GetColorPixelShader() const { return m_color_ps.get(); }

  const AbstractPipeline* GetRGBA8CopyPipeline() const { return m_copy.get(); }
  const AbstractPipeline* GetRGBA8StereoCopyPipeline() const { return m_stereo_copy.get(); }
  const AbstractPipeline* GetPaletteConversionPipeline(TLUTFormat format) const;

  const AbstractPipeline* GetEFBToRAMPipeline(const EFBCopyToRAMUid& uid);
  const AbstractPipeline* GetEFBToVRAMPipeline(const EFBCopyToVRAMUid& uid);
  const AbstractPipeline* GetReinterpretPipeline(TextureFormat from, TextureFormat to);
  const AbstractShader* GetDecodingShader(TextureFormat format,
                                          std::optional<TLUTFormat> palette_format);

protected:
  UtilityPrograms() = default;
  ~UtilityPrograms() = default;

  bool CreateUtilityPrograms(const ShaderTarget& target);
  void ReleaseUtilityPrograms();

private:
  using Program = std::unique_ptr<AbstractShader>;
  using Pipeline = std::unique_ptr<AbstractPipeline>;

  static constexpr std::size_t NUM_PALETTE_CONVERSION_SHADERS = 3;

  bool CreateSharedPrograms();
  bool CreateStereoPrograms();
  bool CreatePalettePipelines();

  APIType m_api_type = APIType::None;

  Program m_screen_quad_vs;
  Program m_texture_copy_vs;
  Program m_efb_copy_vs;
  Program m_texcoord_gs;
  Program m_color_gs;
  Program m_texture_copy_ps;
  Program m_color_ps;

  Pipeline m_copy;
  Pipeline m_stereo_copy;
  std::array<Pipeline, NUM_PALETTE_CONVERSION_SHADERS> m_palette_conversions;

  std::map<EFBCopyToRAMUid, Pipeline> m_efb_to_ram;
  std::map<EFBCopyToVRAMUid, Pipeline> m_efb_to_vram;
  std::map<std::pair<TextureFormat, TextureFormat>, Pipeline> m_reinterpretations;
  std::map<std::pair<TextureFormat, TLUTFormat>, Program> m_decoders;
};
}  // namespace VideoCommon
