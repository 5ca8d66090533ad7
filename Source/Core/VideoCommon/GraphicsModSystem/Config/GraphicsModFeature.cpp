/*
 * Reads a feature whose members may each be missing, while a group or action that is present must
 * be a string.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModFeature.h"

#include "Common/Logging/Log.h"

bool GraphicsModFeatureConfig::ReadFromJson(const picojson::object& object)
{
  if (const auto member = object.find("group"); member != object.end())
  {
    if (!member->second.is<std::string>())
    {
      LOG_ERROR(Video, "Failed to load mod configuration file, specified feature's group is not a "
                       "string");
      return false;
    }
    group = member->second.get<std::string>();
  }

  if (const auto member = object.find("action"); member != object.end())
  {
    if (!member->second.is<std::string>())
    {
      LOG_ERROR(Video, "Failed to load mod configuration file, specified feature's action is not a "
                       "string");
      return false;
    }
    action = member->second.get<std::string>();
  }

  // The type goes unchecked because the data's form depends on the action: "move" and "scale" want
  // numbers, "custom_pipeline" wants a material.
  if (const auto member = object.find("action_data"); member != object.end())
    action_data = member->second;
  return true;
}
