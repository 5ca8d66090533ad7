// What a graphics mod addresses: guest textures by name, EFB and XFB copies by size and format, and
// projections by type.

#pragma once

#include <optional>
#include <string>
#include <variant>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/GraphicsModSystem/Config/FBInfo.h"
#include "VideoCommon/Registers/XFViewport.h"

struct DrawStartedTextureTarget
{
  std::string texture_info_string;
};

struct LoadTextureTarget
{
  std::string texture_info_string;
};

struct CreateTextureTarget
{
  std::string texture_info_string;
};

struct EFBTarget
{
  FBInfo texture_info;
};

struct XFBTarget
{
  FBInfo texture_info;
};

struct ProjectionTarget
{
  std::optional<std::string> texture_info_string;
  ProjectionType projection_type = ProjectionType::Perspective;
};

// The manager dispatches on the index of the alternative.
using GraphicsTargetConfig =
    std::variant<DrawStartedTextureTarget, LoadTextureTarget, CreateTextureTarget, EFBTarget,
                 XFBTarget, ProjectionTarget>;

// Each logs its reason and answers nothing when the target object is not valid.
std::optional<GraphicsTargetConfig> ReadGraphicsTarget(const picojson::object& object);
std::optional<std::string> ReadTargetTextureName(const picojson::object& object);
std::optional<FBInfo> ReadFBInfoFromTextureName(const picojson::object& object);
