/*
 * Writes one log line per call and changes nothing in the records it is given.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/PrintAction.h"

#include "Common/Logging/Log.h"

void PrintAction::OnDrawStarted(DrawStartedArgs*)
{
  LOG_INFO(Video, "OnDrawStarted Called");
}

void PrintAction::OnEFB(EFBArgs* args)
{
  // The scaled sizes are read through pointers that may be null, so without both of them nothing
  // is logged. The line shows the sizes as they stand at this call.
  if (!args || !args->scaled_width || !args->scaled_height)
    return;
  LOG_INFO(Video, "OnEFB Called. Original [{}, {}], Scaled [{}, {}]", args->texture_width,
           args->texture_height, *args->scaled_width, *args->scaled_height);
}

void PrintAction::OnProjection(ProjectionArgs*)
{
  LOG_INFO(Video, "OnProjection Called");
}

void PrintAction::OnProjectionAndTexture(ProjectionArgs*)
{
  LOG_INFO(Video, "OnProjectionAndTexture Called");
}

void PrintAction::OnTextureLoad(TextureLoadArgs* args)
{
  if (args)
    LOG_INFO(Video, "OnTextureLoad Called.  Texture: {}", args->texture_name);
}
