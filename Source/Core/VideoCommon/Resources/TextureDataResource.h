// The texels of a custom texture as the texture cache reads them when it replaces a game texture.

#pragma once

#include <memory>

#include "VideoCommon/Resources/Resource.h"

namespace VideoCommon
{
class CustomTextureData;
class RawTextureAsset;

class TextureDataResource final : public Resource
{
public:
  explicit TextureDataResource(ResourceContext context);

  // Null until the asset has loaded.
  const std::shared_ptr<CustomTextureData>& GetData() const { return m_data; }
  // The asset's last load time, read with the data; it grows with every reload.
  s64 GetLoadTime() const { return m_load_time; }

private:
  void MarkAsActive() override;
  void MarkAsPending() override;
  void OnUnloadRequested() override;
  TaskResult CollectPrimaryData() override;

  RawTextureAsset* const m_texture_asset;
  std::shared_ptr<CustomTextureData> m_data;
  s64 m_load_time = 0;
};
}  // namespace VideoCommon
