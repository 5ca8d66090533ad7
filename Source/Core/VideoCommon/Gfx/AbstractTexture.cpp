/*
 * Answers questions about texture formats from one table and saves a texture level as an image.
 * Sizes, strides and the checks for compression, depth and stencil all go through GetLayout, so a
 * format's properties are set in one place. Save copies the level into a readback staging texture,
 * because the PNG writer needs texels in mapped memory.
 */
#include "VideoCommon/Gfx/AbstractTexture.h"

#include <algorithm>
#include <array>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Image.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"

namespace
{
struct FormatLayout
{
  u32 block_bytes = 0;
  u32 block_edge = 1;
  bool has_depth = false;
  bool has_stencil = false;
};

// Indexed by the enum's value, so the rows must keep the order of AbstractTextureFormat, whose
// Undefined entry gives the row count. A row left out at the end would have 0 bytes and set off
// the warning in GetTexelSizeForFormat.
constexpr std::array<FormatLayout, size_t(AbstractTextureFormat::Undefined)> FORMAT_LAYOUTS = {{
    {4},                 // RGBA8
    {4},                 // BGRA8
    {4},                 // RGB10_A2
    {8},                 // RGBA16F
    {8, 4},              // DXT1
    {16, 4},             // DXT3
    {16, 4},             // DXT5
    {16, 4},             // BPTC
    {2},                 // R16
    {2, 1, true},        // D16
    {4, 1, true, true},  // D24_S8
    {4},                 // R32F
    {4, 1, true},        // D32F
    {8, 1, true, true},  // D32F_S8
}};

FormatLayout GetLayout(AbstractTextureFormat format)
{
  // Undefined and anything beyond it get the default layout: 0 bytes, a block edge of 1, no depth
  // and no stencil.
  return size_t(format) < FORMAT_LAYOUTS.size() ? FORMAT_LAYOUTS[size_t(format)] : FormatLayout{};
}
}  // namespace

u32 TextureConfig::GetStride() const
{
  return AbstractTexture::CalculateStrideForFormat(format, width);
}

u32 TextureConfig::GetMipStride(u32 level) const
{
  return AbstractTexture::CalculateStrideForFormat(format, GetMipWidth(level));
}

bool AbstractTexture::IsCompressedFormat(AbstractTextureFormat format)
{
  return GetLayout(format).block_edge > 1;
}

bool AbstractTexture::IsDepthFormat(AbstractTextureFormat format)
{
  return GetLayout(format).has_depth;
}

bool AbstractTexture::IsStencilFormat(AbstractTextureFormat format)
{
  return GetLayout(format).has_stencil;
}

bool AbstractTexture::IsCompatibleDepthAndColorFormats(AbstractTextureFormat depth_format,
                                                       AbstractTextureFormat color_format)
{
  using enum AbstractTextureFormat;
  // Equal size is not enough: D24_S8 and R32F both take 4 bytes but do not match.
  return (depth_format == D16 && color_format == R16) ||
         (depth_format == D32F && color_format == R32F);
}

u32 AbstractTexture::CalculateStrideForFormat(AbstractTextureFormat format, u32 row_length)
{
  // A DXT1 row of 256 texels has 256 / 4 = 64 blocks of 8 bytes, so 512 bytes. The lower bound
  // serves small mip levels: a row of 2 texels would otherwise give 0 blocks, but takes one.
  const u32 blocks = IsCompressedFormat(format)
                         ? std::max(1u, row_length / GetBlockSizeForFormat(format))
                         : row_length;
  return blocks * GetTexelSizeForFormat(format);
}

u32 AbstractTexture::GetTexelSizeForFormat(AbstractTextureFormat format)
{
  const u32 bytes = GetLayout(format).block_bytes;
  if (bytes == 0)
    ALERT_WARNING("Unhandled texture format.");
  return bytes;
}

u32 AbstractTexture::GetBlockSizeForFormat(AbstractTextureFormat format)
{
  return GetLayout(format).block_edge;
}

std::array<float, 4> AbstractTexture::NormalizeRect(const Common::Rect& rect) const
{
  // In a 256 by 128 texture, the rectangle from (64, 32) to (192, 96) gives 0.25, 0.25, 0.5, 0.5.
  const float width = float(m_config.width);
  const float height = float(m_config.height);
  return {float(rect.left) / width, float(rect.top) / height, float(rect.GetWidth()) / width,
          float(rect.GetHeight()) / height};
}

bool AbstractTexture::Save(const std::string& path, u32 level, int compression) const
{
  ASSERT(!IsCompressedFormat(m_config.format));
  ASSERT(level < m_config.levels);
  ASSERT(m_config.format != AbstractTextureFormat::RGBA16F);

  const TextureConfig config{.width = m_config.GetMipWidth(level),
                             .height = m_config.GetMipHeight(level)};
  const auto readback = g_gfx->CreateStagingTexture(StagingTextureType::Readback, config);
  if (!readback)
    return false;

  readback->CopyFromTexture(this, 0, level);
  // The copy has to finish before the memory is read, or the file could hold texels from before
  // it.
  readback->Flush();
  if (!readback->Map())
    return false;

  return SavePNG(path, readback->GetMappedPointer(), PixelByteFormat::RGBA, config.width,
                 config.height, readback->GetMappedStride(), compression);
}
