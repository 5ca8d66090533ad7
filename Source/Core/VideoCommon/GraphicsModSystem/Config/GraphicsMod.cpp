/*
 * Loads graphics mods from their JSON files and lays a game's own settings over them.
 * CreateFromEntry turns an entry into a path and passes it to Create, which parses the file, has
 * ReadFromJson fill the mod and then stores its path relative to the source's folder.
 * ApplyGroupEntry comes afterwards, because it compares the entry with the groups and features
 * already loaded. GetAbsolutePath joins the folder and the relative path again.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsMod.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "Common/JsonUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"

namespace
{
// The final slash is needed, since relative paths are appended to the folder as they are.
constexpr std::string_view GRAPHICS_MODS_BELOW_SYS = "Load/GraphicMods/";

// Reads every element of one section with the record's own reader. A section that is not an array
// is no fault, and is passed over.
template <typename Record>
bool ReadSection(const picojson::object& root, const std::string& section, std::string_view kind,
                 std::vector<Record>* records)
{
  const auto member = root.find(section);
  if (member == root.end() || !member->second.is<picojson::array>())
    return true;
  for (const picojson::value& element : member->second.get<picojson::array>())
  {
    if (!element.is<picojson::object>())
    {
      LOG_ERROR(Video, "Failed to load mod configuration file, specified {} is not a json object",
                kind);
      return false;
    }
    Record record;
    // Records read before a fault stay in the vector, so a caller must drop the whole mod on
    // failure, as Create does.
    if (!record.ReadFromJson(element.get<picojson::object>()))
      return false;
    records->push_back(std::move(record));
  }
  return true;
}

// Truncated to 32 bits, of which the low 16 are the weight; so -1 sorts last. A number beyond 32
// bits gives 0.
u16 WeightFromNumber(double number)
{
  const double truncated = std::trunc(number);
  // Written as a negated range check so that NaN, which fails every comparison, also gives 0. It
  // must precede the cast, because converting a double that does not fit is undefined.
  if (!(truncated >= double(INT32_MIN) && truncated <= double(INT32_MAX)))
    return 0;
  // For example, 1.9 gives 1, 65537 wraps to 1, and -1 becomes 0xFFFFFFFF and then 65535.
  return static_cast<u16>(static_cast<u32>(static_cast<s32>(truncated)));
}

// Missing details are no fault: each absent text becomes empty, and without a "meta" object the
// mod keeps its defaults.
void ReadMeta(const picojson::object& root, GraphicsModConfig* mod)
{
  const auto member = root.find("meta");
  if (member == root.end() || !member->second.is<picojson::object>())
    return;
  const picojson::object& meta = member->second.get<picojson::object>();
  mod->title = JsonObjectGetString(meta, "title").value_or("");
  mod->author = JsonObjectGetString(meta, "author").value_or("");
  mod->description = JsonObjectGetString(meta, "description").value_or("");
}
}  // namespace

std::string GetGraphicsModsFolder(GraphicsModConfig::Source source)
{
  if (source == GraphicsModConfig::Source::System)
    return fmt::format("{}{}", File::GetSysDirectory(), GRAPHICS_MODS_BELOW_SYS);
  return File::GetUserPath(UserPathIndex::GraphicModsDir);
}

std::optional<GraphicsModConfig> GraphicsModConfig::Create(const std::string& path, Source source)
{
  picojson::value root;
  std::string error;
  if (!ReadJsonFile(path, &root, &error))
  {
    LOG_ERROR(Video, "Failed to load graphics mod json file '{}' due to parse error: {}", path,
              error);
    return std::nullopt;
  }

  GraphicsModConfig mod;
  // ReadFromJson has already logged the reason, so none is added here.
  if (!mod.ReadFromJson(root))
    return std::nullopt;
  mod.source = source;

  // Only the lengths are compared: a path from a folder scan always lies below its folder.
  const std::string base = GetGraphicsModsFolder(source);
  // Without this check, substr would throw for a path shorter than the folder.
  if (path.size() < base.size())
  {
    LOG_ERROR(Video,
              "Failed to load graphics mod json file '{}' due to it not matching the base path: {}",
              path, base);
    return std::nullopt;
  }
  mod.relative_path = path.substr(base.size());
  return mod;
}

std::optional<GraphicsModConfig> GraphicsModConfig::CreateFromEntry(const picojson::object& entry)
{
  const auto source = entry.find("source");
  const auto path = entry.find("path");
  // An entry without both members is skipped silently; nothing is logged.
  if (source == entry.end() || path == entry.end())
    return std::nullopt;

  // Any source other than "system" counts as the user's.
  const Source from = source->second.to_str() == "system" ? Source::System : Source::User;
  return Create(GetGraphicsModsFolder(from) + path->second.to_str(), from);
}

void GraphicsModConfig::ApplyGroupEntry(const picojson::object& entry)
{
  // The settings of single groups and features are matched by position; none is defined yet, so
  // only whether they fit is read.
  if (const auto member = entry.find("groups");
      member != entry.end() && member->second.is<picojson::array>() &&
      member->second.get<picojson::array>().size() != groups.size())
  {
    // Both size checks come before any assignment, so an entry that does not fit changes nothing.
    // Settings for 3 groups on a mod with 2 also discard "enabled" and "weight". An absent list
    // counts as fitting.
    return;
  }
  if (const auto member = entry.find("features");
      member != entry.end() && member->second.is<picojson::array>() &&
      member->second.get<picojson::array>().size() != features.size())
  {
    return;
  }

  // A member that is absent or of the wrong type leaves the current value, which is disabled for a
  // newly loaded mod.
  if (const auto member = entry.find("enabled"); member != entry.end() && member->second.is<bool>())
  {
    enabled = member->second.get<bool>();
  }
  if (const auto member = entry.find("weight");
      member != entry.end() && member->second.is<double>())
  {
    weight = WeightFromNumber(member->second.get<double>());
  }
}

std::string GraphicsModConfig::GetAbsolutePath() const
{
  return WithForwardSlashes(GetGraphicsModsFolder(source) + relative_path);
}

bool GraphicsModConfig::ReadFromJson(const picojson::value& root)
{
  if (!root.is<picojson::object>())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, its root is not a json object");
    return false;
  }
  const picojson::object& object = root.get<picojson::object>();

  ReadMeta(object, this);
  // The sections are read in this order and the first fault stops the rest, so a bad group leaves
  // features and assets unread.
  return ReadSection(object, "groups", "group", &groups) &&
         ReadSection(object, "features", "feature", &features) &&
         ReadSection(object, "assets", "asset", &assets);
}
