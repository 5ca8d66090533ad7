/*
 * Parses a mod's target objects into the variant that stands for what the mod addresses.
 * ReadGraphicsTarget picks the alternative by "type" and hands the same object to one of three
 * helpers, according to whether the target needs a texture name, the size and format of a copy, or
 * a projection type. Whichever function finds a fault logs it and returns an empty optional, which
 * the helpers pass up without a message of their own.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsTarget.h"

#include <string_view>

#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "VideoCommon/Textures/TextureFormat.h"

namespace
{
// The copy names that the texture dumper writes, "efb1_n000012_640x528_6", carry a count that
// differs from run to run; a mod names the copy without it.
std::optional<std::string> StripCopyCount(std::string name, std::string_view kind)
{
  // In "efb1_n000012_640x528_6" this finds position 4, the underscore before the count. The count
  // is required here, and a name without one is refused.
  const std::size_t count = name.find("_n");
  if (count == std::string::npos)
  {
    LOG_ERROR(Video,
              "Failed to load mod configuration file, value in 'texture_filename' is {} without "
              "a count",
              kind);
    return std::nullopt;
  }
  // The search starts behind "_n" and finds the underscore at 12, so eight characters go and
  // "efb1_640x528_6" remains. When no underscore follows, everything from the count on is erased,
  // and "efb1_n000012" becomes "efb1".
  const std::size_t next = count + 2 < name.size() ? name.find('_', count + 2) : std::string::npos;
  name.erase(count, next == std::string::npos ? std::string::npos : next - count);
  return name;
}

std::optional<std::string> ReadTextureFilename(const picojson::object& object)
{
  const auto member = object.find("texture_filename");
  if (member == object.end())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, option 'texture_filename' not found");
    return std::nullopt;
  }
  if (!member->second.is<std::string>())
  {
    LOG_ERROR(Video,
              "Failed to load mod configuration file, option 'texture_filename' is not a string "
              "type");
    return std::nullopt;
  }
  return member->second.get<std::string>();
}

// The reason is appended directly to "not valid", so it brings its own comma and space, or is
// empty when there is nothing to add.
void ReportInvalidName(std::string_view reason)
{
  LOG_ERROR(Video,
            "Failed to load mod configuration file, value in 'texture_filename' is not valid{}",
            reason);
}

// The match is exact and case counts: "2d" is accepted and "2D" is refused.
std::optional<ProjectionType> ReadProjectionType(const picojson::object& object)
{
  const auto member = object.find("value");
  if (member == object.end())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, option 'value' not found");
    return std::nullopt;
  }
  if (!member->second.is<std::string>())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, option 'value' is not a string type");
    return std::nullopt;
  }
  const std::string& value = member->second.get<std::string>();
  if (value == "2d")
    return ProjectionType::Orthographic;
  if (value == "3d")
    return ProjectionType::Perspective;
  LOG_ERROR(Video, "Failed to load mod configuration file, option 'value' is not a valid value, "
                   "valid values are: 2d, 3d");
  return std::nullopt;
}

// Serves the targets that consist of a texture name alone. The caller gives the type explicitly,
// since those structs have the same shape and only the chosen variant alternative tells them
// apart.
template <typename Target>
std::optional<GraphicsTargetConfig> ReadNamedTarget(const picojson::object& object)
{
  std::optional<std::string> name = ReadTargetTextureName(object);
  if (!name)
    return std::nullopt;
  return Target{std::move(*name)};
}

// The counterpart for EFB and XFB copies, which are described by size and format instead of by
// name.
template <typename Target>
std::optional<GraphicsTargetConfig> ReadCopyTarget(const picojson::object& object)
{
  const std::optional<FBInfo> info = ReadFBInfoFromTextureName(object);
  if (!info)
    return std::nullopt;
  return Target{*info};
}

std::optional<GraphicsTargetConfig> ReadProjectionTarget(const picojson::object& object)
{
  ProjectionTarget target;
  // The name is optional for a projection, so its presence is tested first; reading it regardless
  // would log an error and refuse a target that has none. A name that is present but faulty still
  // refuses the target.
  if (object.contains("texture_filename"))
  {
    target.texture_info_string = ReadTargetTextureName(object);
    if (!target.texture_info_string)
      return std::nullopt;
  }
  // Unlike the name, the type is required. The default in the struct does not stand in for a
  // missing "value".
  const std::optional<ProjectionType> type = ReadProjectionType(object);
  if (!type)
    return std::nullopt;
  target.projection_type = *type;
  return target;
}
}  // namespace

std::optional<GraphicsTargetConfig> ReadGraphicsTarget(const picojson::object& object)
{
  const auto member = object.find("type");
  if (member == object.end())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, option 'type' not found");
    return std::nullopt;
  }
  if (!member->second.is<std::string>())
  {
    LOG_ERROR(Video, "Failed to load mod configuration file, option 'type' is not a string type");
    return std::nullopt;
  }

  const std::string& type = member->second.get<std::string>();
  if (type == "draw_started")
    return ReadNamedTarget<DrawStartedTextureTarget>(object);
  if (type == "load_texture")
    return ReadNamedTarget<LoadTextureTarget>(object);
  if (type == "create_texture")
    return ReadNamedTarget<CreateTextureTarget>(object);
  if (type == "efb")
    return ReadCopyTarget<EFBTarget>(object);
  if (type == "xfb")
    return ReadCopyTarget<XFBTarget>(object);
  if (type == "projection")
    return ReadProjectionTarget(object);

  LOG_ERROR(Video, "Failed to load mod configuration file, option 'type' is not a valid value");
  return std::nullopt;
}

// Names that start with "efb1" or "xfb1" lose their running count, so that one target fits the
// same copy in different runs. Other names are returned exactly as written.
std::optional<std::string> ReadTargetTextureName(const picojson::object& object)
{
  std::optional<std::string> name = ReadTextureFilename(object);
  if (!name)
    return std::nullopt;
  if (name->starts_with("efb1"))
    return StripCopyCount(std::move(*name), "an efb");
  if (name->starts_with("xfb1"))
    return StripCopyCount(std::move(*name), "a xfb");
  return name;
}

// The name is that of a copy without its count, "efb1_640x528_6": width, height and format.
std::optional<FBInfo> ReadFBInfoFromTextureName(const picojson::object& object)
{
  const std::optional<std::string> name = ReadTextureFilename(object);
  if (!name)
    return std::nullopt;
  // Guards the substr(5) below, which throws when the string is shorter than that.
  if (name->size() < 5)
  {
    ReportInvalidName(", it is too short to name a copy");
    return std::nullopt;
  }

  // Drops the five characters of a prefix such as "efb1_", which leaves "640x528_6" of
  // "efb1_640x528_6". A rest without an underscore cannot hold a format and is refused at once.
  const std::string_view rest = std::string_view(*name).substr(5);
  if (SplitString(rest, '_').size() == 1)
  {
    ReportInvalidName("");
    return std::nullopt;
  }

  // Gives "640" and "528_6". Exactly two pieces are needed, as both are indexed below and a second
  // 'x' would make the split ambiguous.
  const std::vector<std::string> size = SplitString(rest, 'x');
  if (size.size() != 2)
  {
    ReportInvalidName(", width and height separator found more matches than expected");
    return std::nullopt;
  }

  const std::string& width_piece = size[0];
  // Only what follows the last underscore is the width, so a name that still has its count works
  // too: "n000012_640" gives 640.
  const std::size_t width_start = width_piece.rfind('_');
  FBInfo info;
  if (!TryParseUInt32(width_start == std::string::npos ? width_piece
                                                       : width_piece.substr(width_start + 1),
                      &info.width))
  {
    ReportInvalidName(", width not a number");
    return std::nullopt;
  }

  const std::string& height_piece = size[1];
  const std::size_t height_end = height_piece.find('_');
  // Refuses both "528", which has no format part, and "528_", whose format part is empty.
  if (height_end == std::string::npos || height_end + 1 == height_piece.size())
  {
    ReportInvalidName(", underscore after height is missing or incomplete");
    return std::nullopt;
  }
  if (!TryParseUInt32(height_piece.substr(0, height_end), &info.height))
  {
    ReportInvalidName(", height not a number");
    return std::nullopt;
  }

  // The format ends at the next underscore or at the end of the name, so "528_6" and "528_6_a"
  // both give 6.
  const std::size_t format_end = height_piece.find('_', height_end + 1);
  const std::string format = height_piece.substr(height_end + 1, format_end == std::string::npos
                                                                     ? std::string::npos
                                                                     : format_end - height_end - 1);
  if (!TryParseUInt32(format, &info.texture_format))
  {
    ReportInvalidName(", texture format is not a number");
    return std::nullopt;
  }
  // The bound is tested on the plain number first, so only values up to CMPR are cast to the enum
  // and checked for gaps in its range.
  if (info.texture_format > u32(TextureFormat::CMPR) ||
      !IsValidTextureFormat(TextureFormat(info.texture_format)))
  {
    ReportInvalidName(", texture format is not valid");
    return std::nullopt;
  }
  return info;
}
