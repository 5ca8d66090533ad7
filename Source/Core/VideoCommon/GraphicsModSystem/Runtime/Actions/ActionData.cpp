/*
 * Reads three optional numbers from an action's data, with the action's name used only in the log
 * message.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/ActionData.h"

#include "Common/Logging/Log.h"

namespace
{
float ReadFactor(const picojson::object& object, const char* key)
{
  const auto found = object.find(key);
  // A number written as a string, such as "2", is no double and so counts as 0, without a message.
  if (found == object.end() || !found->second.is<double>())
    return 0;
  return float(found->second.get<double>());
}
}  // namespace

std::optional<Vec3f> ReadActionVector(const picojson::value& action_data, const char* action)
{
  if (!action_data.is<picojson::object>())
  {
    LOG_ERROR(Video, "Failed to load {} action, its action data is not a json object", action);
    return std::nullopt;
  }
  const picojson::object& object = action_data.get<picojson::object>();
  return Vec3f{ReadFactor(object, "X"), ReadFactor(object, "Y"), ReadFactor(object, "Z")};
}
