// The list of the video back ends that this build has.

#include <vector>

#include "VideoBackends/HostBackends.h"
#include "VideoBackends/Null/NullVideoBackend.h"
#include "VideoBackends/OGL/OGLVideoBackend.h"
#include "VideoBackends/Software/SWVideoBackend.h"
#include "VideoBackends/Vulkan/VulkanBackend.h"
#include "VideoCommon/VideoBackendBase.h"

std::span<const std::unique_ptr<VideoBackendBase>> VideoBackendBase::GetBackendList()
{
  // Built once, on the first call; later calls return the same list.
  static const auto backends = [] {
    std::vector<std::unique_ptr<VideoBackendBase>> list;
    list.push_back(std::make_unique<OGL::OGLVideoBackend>());
    list.push_back(std::make_unique<Vulkan::VulkanBackend>());
    AddHostBackends(list);
    list.push_back(std::make_unique<SW::SWVideoBackend>());
    list.push_back(std::make_unique<Null::NullVideoBackend>());
    // The first call also makes the front entry the current back end. The pointer survives the
    // move of the vector out of the lambda, because each back end sits in a heap allocation of its
    // own.
    g_video_backend = list.front().get();
    return list;
  }();
  return backends;
}
