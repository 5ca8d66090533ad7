/*
 * Adds nothing, so the list stays as the caller passed it.
 */
#include "VideoBackends/HostBackends.h"

#include "VideoCommon/VideoBackendBase.h"

void AddHostBackends(std::vector<std::unique_ptr<VideoBackendBase>>&) {}
