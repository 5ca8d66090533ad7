// What programs are generated for: the back end's dialect and the host's configuration.

#pragma once

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

struct ShaderTarget
{
  APIType api = APIType::None;
  ShaderHostConfig host;
};
