// The shared video objects that a back end has to provide, in the forms that do nothing.

#pragma once

#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace Null
{
class NullVertexManager : public VertexManagerBase
{
protected:
  void DrawCurrentBatch(u32, u32, u32) override {}
};

class NullBoundingBox final : public BoundingBox
{
public:
  bool Initialize() override { return true; }

private:
  std::vector<s32> Read(u32, u32 count) override { return std::vector<s32>(count); }
  void Write(u32, std::span<const s32>) override {}
};

class NullEFBInterface final : public EFBInterface
{
public:
  bool ReinterpretPixelData(EFBConversionType) override { return false; }
  void PokeColor(u16, u16, u32) override {}
  void PokeDepth(u16, u16, u32) override {}

private:
  u32 PeekColorInternal(u16, u16) override { return 0; }
  u32 PeekDepthInternal(u16, u16) override { return 0; }
};

// An EFB copy leaves its destination as it was, which puts the zeros of a null staging texture into
// guest memory.
class NullTextureCache final : public TextureCacheBase
{
  bool CopyEFB(AbstractStagingTexture&, const EFBCopyToRAMUid&, const EFBCopyRequest&,
               const GuestRows&) override
  {
    return true;
  }
  bool CopyEFBToCacheEntry(TCacheEntry&, const EFBCopyRequest&) override { return true; }
};
}  // namespace Null
