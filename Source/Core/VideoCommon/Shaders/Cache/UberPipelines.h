// Which pipelines of the uber shaders are compiled in advance, and how they are fitted to the host.

#pragma once

#include <functional>

#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Shaders/ShaderTarget.h"

namespace VideoCommon
{
// What ApplyDriverBugs is to the specialised pipelines.
UberPipelineUid FixUberPipelineUid(const UberPipelineUid& requested);

// Every combination of programs that the guest can call for. The fixed state is made up: once the
// driver has seen the programs, it builds another variant quickly.
void EnumerateUberPipelineUids(const ShaderTarget& target,
                               const std::function<void(const UberPipelineUid&)>& callback);
}  // namespace VideoCommon
