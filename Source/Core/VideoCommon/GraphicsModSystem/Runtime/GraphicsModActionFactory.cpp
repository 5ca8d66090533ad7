/*
 * Maps an action's name in a mod file to a new action object. Names are compared exactly, and
 * "print" and "skip" ignore the action data.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModActionFactory.h"

#include "VideoCommon/GraphicsModSystem/Runtime/Actions/CustomPipelineAction.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/MoveAction.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/PrintAction.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/ScaleAction.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/SkipAction.h"

std::unique_ptr<GraphicsModAction>
CreateGraphicsModAction(std::string_view name, const picojson::value& action_data,
                        std::shared_ptr<VideoCommon::CustomAssetLibrary> library)
{
  if (name == "print")
    return std::make_unique<PrintAction>();
  if (name == "skip")
    return std::make_unique<SkipAction>();
  if (name == "move")
    return MoveAction::Create(action_data);
  if (name == "scale")
    return ScaleAction::Create(action_data);
  if (name == "custom_pipeline")
    return CustomPipelineAction::Create(action_data, std::move(library));
  // An unknown name gives null without a message, and the Create functions above give null for
  // data they refuse, so the caller must test the result in either case.
  return nullptr;
}
