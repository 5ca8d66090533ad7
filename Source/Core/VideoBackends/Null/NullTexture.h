// Textures without texels, and staging textures that no copy ever changes.

#pragma once

#include <vector>

#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace Null
{
// Inherits the base constructors and keeps just what they store; copies, resolves and uploads are
// accepted and dropped.
class NullTexture final : public AbstractTexture
{
public:
  using AbstractTexture::AbstractTexture;

  void CopyRectangleFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32,
                                const Common::Rect&, u32, u32) override
  {
  }
  void ResolveFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32) override {}
  void Load(u32, u32, u32, u32, std::span<const u8>, u32) override {}
};

// Always mapped.
class NullStagingTexture : public AbstractStagingTexture
{
public:
  // Allocates the whole buffer at once and points the base class's map pointer at it.
  NullStagingTexture(StagingTextureType type, const TextureConfig& config);

  void CopyFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32,
                       const Common::Rect&) override;
  void CopyToTexture(const Common::Rect&, AbstractTexture*, const Common::Rect&, u32, u32) override;
  // Succeeds without work because the constructor has already set the pointer and the stride.
  bool Map() override { return true; }
  void Unmap() override {}
  // Clears the flag that both copy methods set; there is no GPU work to wait for.
  void Flush() override { m_needs_flush = false; }

private:
  // Zeroed on construction and written by none of the methods here, so a read after a copy finds
  // zeros.
  std::vector<u8> m_texels;
};
}  // namespace Null
