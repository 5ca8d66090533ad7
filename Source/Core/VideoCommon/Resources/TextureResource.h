// A GPU texture made from a custom texture asset, with every level of every slice loaded.

#pragma once

#include <memory>

#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Gfx/TextureConfig.h"
#include "VideoCommon/Resources/Resource.h"

namespace VideoCommon
{
class TextureAsset;
struct TextureData;

class TextureResource final : public Resource
{
public:
  struct Data
  {
    std::shared_ptr<TextureData> asset_data;
    std::unique_ptr<AbstractTexture> texture;
    TextureConfig config;
  };

  explicit TextureResource(ResourceContext context);
  ~TextureResource() override;

  // Null until the first build, and after the asset was unloaded.
  const std::shared_ptr<Data>& GetData() const { return m_current; }

private:
  void MarkAsActive() override;
  void MarkAsPending() override;
  void OnUnloadRequested() override;
  void ResetData() override;
  TaskResult CollectPrimaryData() override;
  TaskResult ProcessData() override;

  void ReleaseTexture(const std::shared_ptr<Data>& data);

  TextureAsset* const m_texture_asset;
  std::shared_ptr<Data> m_current;
  std::shared_ptr<Data> m_pending;
};
}  // namespace VideoCommon
