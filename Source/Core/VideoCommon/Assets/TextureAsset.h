// A custom texture as an asset: its texels, what kind of texture it is and how it is sampled, which
// an optional metadata file gives.

#pragma once

#include <string_view>

#include <picojson.h>

#include "VideoCommon/Assets/CustomAsset.h"
#include "VideoCommon/Assets/CustomTextureData.h"
#include "VideoCommon/Assets/TextureDataType.h"
#include "VideoCommon/Gfx/RenderState.h"

namespace VideoCommon
{
struct TextureData
{
  // From the metadata's "type"; only a 2D texture reads a sampler from it. Each logs its reason
  // and answers false at the first fault, keeping what it had written.
  static bool FromJson(std::string_view asset_id, const picojson::object& json, TextureData* data);
  // "wrap_mode" and "filter_mode", over the linear sampler.
  static bool ParseSampler(std::string_view asset_id, const picojson::object& json,
                           SamplerState* sampler);

  TextureDataType type = TextureDataType::Texture2DArray;
  CustomTextureData texture_data;
  SamplerState sampler;
};

// The texels alone, as the texture cache puts them in place of a game texture.
class RawTextureAsset final : public LoadableAsset<CustomTextureData>
{
public:
  static constexpr AssetKind KIND = AssetKind::RawTexture;
  using LoadableAsset::LoadableAsset;

private:
  CustomAssetLibrary::LoadInfo LoadImpl(const CustomAssetLibrary::AssetID& asset_id) override
  {
    return LoadWith(asset_id, &CustomAssetLibrary::LoadRawTexture);
  }
};

class TextureAsset final : public LoadableAsset<TextureData>
{
public:
  static constexpr AssetKind KIND = AssetKind::Texture;
  using LoadableAsset::LoadableAsset;

private:
  CustomAssetLibrary::LoadInfo LoadImpl(const CustomAssetLibrary::AssetID& asset_id) override
  {
    return LoadWith(asset_id, &CustomAssetLibrary::LoadTexture);
  }
};
}  // namespace VideoCommon
