// Makes the action that a feature of a mod file names.

#pragma once

#include <memory>
#include <string_view>

#include <picojson.h>

#include "VideoCommon/Assets/CustomAssetLibrary.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

// Nothing for a name that no kind of action has (names are case-sensitive), or for data that its
// kind cannot use. The library is that of the load, which the action keeps for its assets.
std::unique_ptr<GraphicsModAction>
CreateGraphicsModAction(std::string_view name, const picojson::value& action_data,
                        std::shared_ptr<VideoCommon::CustomAssetLibrary> library = nullptr);
