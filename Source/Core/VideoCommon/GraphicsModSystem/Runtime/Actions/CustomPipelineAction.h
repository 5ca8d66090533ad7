// Draws the EFB copies that it matches through a custom material.

#pragma once

#include <memory>
#include <string>

#include <picojson.h>

#include "VideoCommon/Assets/CustomAssetLibrary.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

class CustomPipelineAction final : public GraphicsModAction
{
public:
  // Nothing, with the reason logged, unless the data names a "material_asset".
  static std::unique_ptr<CustomPipelineAction>
  Create(const picojson::value& action_data,
         std::shared_ptr<VideoCommon::CustomAssetLibrary> library);

  CustomPipelineAction(std::shared_ptr<VideoCommon::CustomAssetLibrary> library,
                       std::string material_asset);

  void OnEFBCopyMaterial(VideoCommon::MaterialResource** material) override;

private:
  std::shared_ptr<VideoCommon::CustomAssetLibrary> m_library;
  VideoCommon::CustomAssetLibrary::AssetID m_material_asset;
};
