/*
 * Reads a group's optional name and its list of targets, leaving the parsing of each target to
 * ReadGraphicsTarget.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsTargetGroup.h"

#include "Common/Logging/Log.h"

bool GraphicsTargetGroupConfig::ReadFromJson(const picojson::object& object)
{
  if (const auto member = object.find("name"); member != object.end())
  {
    if (!member->second.is<std::string>())
    {
      LOG_ERROR(Video, "Failed to load mod configuration file, specified group's name is not a "
                       "string");
      return false;
    }
    name = member->second.get<std::string>();
  }

  const auto member = object.find("targets");
  // A group without targets is valid and stays empty, while a "targets" member of another type is
  // an error.
  if (member == object.end())
    return true;
  if (!member->second.is<picojson::array>())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, specified group's targets is not an "
                     "array");
    return false;
  }
  for (const picojson::value& element : member->second.get<picojson::array>())
  {
    if (!element.is<picojson::object>())
    {
      LOG_ERROR(Video, "Failed to load shader configuration file, specified target is not a json "
                       "object");
      return false;
    }
    std::optional<GraphicsTargetConfig> target =
        ReadGraphicsTarget(element.get<picojson::object>());
    // ReadGraphicsTarget has logged the reason already. A single bad target refuses the whole
    // group, and the targets before it stay in the list, so the group is to be dropped on false.
    if (!target)
      return false;
    targets.push_back(std::move(*target));
  }
  return true;
}
