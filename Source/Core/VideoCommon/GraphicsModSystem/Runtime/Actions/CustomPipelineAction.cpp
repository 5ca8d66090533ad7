/*
 * Makes an action that puts a custom material in the slot of an EFB copy. Creation only settles
 * the asset's id; the material itself is requested from the resource manager at every copy, so the
 * action keeps no pointer to it between calls.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/CustomPipelineAction.h"

#include "Common/JsonUtil.h"
#include "Common/Logging/Log.h"
#include "Core/System.h"
#include "VideoCommon/Resources/CustomResourceManager.h"

std::unique_ptr<CustomPipelineAction>
CustomPipelineAction::Create(const picojson::value& action_data,
                             std::shared_ptr<VideoCommon::CustomAssetLibrary> library)
{
  std::optional<std::string> material;
  // Data that is not an object leaves the optional empty and ends in the same error as a missing
  // member.
  if (action_data.is<picojson::object>())
    material = JsonObjectGetString(action_data.get<picojson::object>(), "material_asset");
  if (!material)
  {
    LOG_ERROR(Video,
              "Failed to load custom pipeline action, 'material_asset' does not have a value");
    return nullptr;
  }
  return std::make_unique<CustomPipelineAction>(std::move(library), std::move(*material));
}

CustomPipelineAction::CustomPipelineAction(std::shared_ptr<VideoCommon::CustomAssetLibrary> library,
                                           std::string material_asset)
    : m_library(std::move(library)), m_material_asset(std::move(material_asset))
{
}

void CustomPipelineAction::OnEFBCopyMaterial(VideoCommon::MaterialResource** material)
{
  // An empty id passes Create, and then the slot is left as it was.
  if (!material || m_material_asset.empty())
    return;
  *material = Core::System::GetInstance().GetCustomResourceManager().GetMaterialFromAsset(
      m_material_asset, m_library);
}
