/*
 * Sets the caller's skip flag and never clears it.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/SkipAction.h"

void SkipAction::OnDrawStarted(DrawStartedArgs* args)
{
  if (args && args->skip)
    *args->skip = true;
}

void SkipAction::OnEFB(EFBArgs* args)
{
  if (args && args->skip)
    *args->skip = true;
}
