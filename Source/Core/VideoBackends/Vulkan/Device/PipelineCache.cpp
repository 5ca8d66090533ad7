/*
 * Keeps the driver's pipeline cache and moves its contents to and from a file. Opening works out
 * the path for the active configuration, loads and checks the stored data, and creates a cache
 * from it, or an empty one if that fails. Each new cache is appended to a list under a lock, and
 * its last element is the one handed out. Older caches live until the destructor, so handles
 * already given out stay usable.
 */
#include "VideoBackends/Vulkan/Device/PipelineCache.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoCommon/Shaders/Cache/ShaderDiskCacheFile.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/VideoConfig.h"

namespace Vulkan
{
namespace
{
// The file holds this one record.
constexpr u32 RECORD_KEY = 1;

// Returns the first mismatch as text, or an empty string if the header fits the device.
std::string FindFault(std::span<const u8> data, const VulkanDeviceInfo& device)
{
  VkPipelineCacheHeaderVersionOne header;
  static_assert(sizeof(header) == 32);
  if (data.size() < sizeof(header))
    return "Invalid header";
  // The bytes need not be aligned for the structure, so they are copied, which is valid only after
  // the size check above.
  std::memcpy(&header, data.data(), sizeof(header));

  if (header.headerSize < sizeof(header))
    return "Invalid header length";
  if (header.headerVersion != VK_PIPELINE_CACHE_HEADER_VERSION_ONE)
    return "Invalid header version";
  if (header.vendorID != device.vendorID)
  {
    return fmt::format("Incorrect vendor ID (file: {:#X}, device: {:#X})", header.vendorID,
                       device.vendorID);
  }
  if (header.deviceID != device.deviceID)
  {
    return fmt::format("Incorrect device ID (file: {:#X}, device: {:#X})", header.deviceID,
                       device.deviceID);
  }
  if (!std::ranges::equal(header.pipelineCacheUUID, device.pipelineCacheUUID))
    return "Incorrect UUID";
  return {};
}
}  // namespace

bool IsPipelineCacheDataUsable(std::span<const u8> data, const VulkanDeviceInfo& device)
{
  const std::string fault = FindFault(data, device);
  if (!fault.empty())
    LOG_ERROR(Video, "Pipeline cache failed validation: {}", fault);
  return fault.empty();
}

PipelineCache::~PipelineCache()
{
  for (const VkPipelineCache cache : m_caches)
    vkDestroyPipelineCache(GetDevice(), cache, nullptr);
}

bool PipelineCache::Open()
{
  m_path = GetDiskShaderCacheFileName(APIType::Vulkan, "Pipeline", /*include_game_id=*/false,
                                      /*include_host_config=*/true);
  if (g_active_video_config.ShaderCache &&
      CHECK_VULKAN(CreatePipelineCache(LoadPipelineCache()),
                   "vkCreatePipelineCache failed, trying empty cache: "))
  {
    return true;
  }
  // Reached with the shader cache off, or when the driver refused the stored data. Failure here
  // means that not even an empty cache could be made.
  return CHECK_VULKAN(CreatePipelineCache({}), "vkCreatePipelineCache failed: ");
}

std::vector<u8> PipelineCache::LoadPipelineCache() const
{
  std::vector<u8> data;
  ShaderDiskCacheFile<u32> file;
  const u32 records = file.LoadAndOpen(
      m_path, [&data](u32, std::span<const u8> value) { data.assign(value.begin(), value.end()); });
  file.CloseFile();
  // Anything but one non-empty record counts as no data, and the cache then starts empty.
  if (records != 1 || data.empty())
    return {};
  if (IsPipelineCacheDataUsable(data, g_vulkan_context->GetDeviceInfo()))
    return data;

  // The stored data does not fit this device, so it would be refused at each start.
  File::Delete(m_path);
  return {};
}

// On failure the list is untouched, so the previous cache remains current.
VkResult PipelineCache::CreatePipelineCache(std::span<const u8> data)
{
  const VkPipelineCacheCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
      .initialDataSize = data.size(),
      .pInitialData = data.data(),
  };
  VkPipelineCache cache;
  const VkResult result = vkCreatePipelineCache(GetDevice(), &info, nullptr, &cache);
  if (result == VK_SUCCESS)
  {
    const std::lock_guard lock(m_mutex);
    m_caches.push_back(cache);
  }
  return result;
}

void PipelineCache::Save() const
{
  const VkPipelineCache cache = GetHandle();
  if (!cache)
    return;

  size_t size = 0;
  const auto fetch = [&](u8* data) {
    return vkGetPipelineCacheData(GetDevice(), cache, &size, data);
  };
  if (!CHECK_VULKAN(fetch(nullptr), "vkGetPipelineCacheData failed: "))
    return;
  std::vector<u8> data(size);
  // The second call sets the size to the bytes really written, so only that part is saved below.
  // Both calls come before the deletion, so a failure leaves the old file in place.
  if (!CHECK_VULKAN(fetch(data.data()), "vkGetPipelineCacheData failed: "))
    return;

  // The record is appended, so without this an existing file would end up with two, and loading
  // accepts only one.
  File::Delete(m_path, File::MissingPathReport::Quiet);
  ShaderDiskCacheFile<u32> file;
  file.LoadAndOpen(m_path, [](u32, std::span<const u8>) {});
  file.AppendRecord(RECORD_KEY, std::span(data).first(size));
}

VkPipelineCache PipelineCache::GetHandle() const
{
  // Another thread's push_back may move the list's storage during the read.
  const std::lock_guard lock(m_mutex);
  return m_caches.empty() ? VK_NULL_HANDLE : m_caches.back();
}
}  // namespace Vulkan
