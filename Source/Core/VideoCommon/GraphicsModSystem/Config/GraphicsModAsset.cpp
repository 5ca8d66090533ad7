/*
 * Turns one asset entry of a mod file into a name and a map of paths. The name is read first
 * because the messages about faulty data quote it. Both fields are written while reading goes on,
 * so after an answer of false they can hold part of the entry and must not be used.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModAsset.h"

#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"

bool GraphicsModAssetConfig::ReadFromJson(const picojson::object& object)
{
  const auto name_member = object.find("name");
  if (name_member == object.end())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, specified asset has no name");
    return false;
  }
  if (!name_member->second.is<std::string>())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, specified asset has a name that is "
                     "not a string");
    return false;
  }
  name = name_member->second.get<std::string>();

  const auto data = object.find("data");
  if (data == object.end())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, specified asset '{}' has no data",
              name);
    return false;
  }
  if (!data->second.is<picojson::object>())
  {
    LOG_ERROR(Video,
              "Failed to load mod configuration file, specified asset '{}' has data that is not an "
              "object",
              name);
    return false;
  }
  // One value that is not a string refuses the whole asset, though the entries before it are in
  // the map by then. An empty object passes and adds nothing.
  for (const auto& [key, value] : data->second.get<picojson::object>())
  {
    if (!value.is<std::string>())
    {
      LOG_ERROR(Video,
                "Failed to load mod configuration file, specified asset '{}' has data with a value "
                "for key '{}' that is not a string",
                name, key);
      return false;
    }
    map[key] = StringToPath(value.get<std::string>());
  }
  return true;
}
