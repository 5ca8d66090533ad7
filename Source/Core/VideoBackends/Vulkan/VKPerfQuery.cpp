/*
 * Brackets draws with occlusion queries and adds their results, scaled to native pixels, to the
 * totals of their group. EnableQuery and DisableQuery must surround the draw as a pair. Each
 * finished query is stamped with the fence counter of its command buffer, and is read back once
 * that counter has completed, either when EnableQuery makes room or when FlushResults waits. Slots
 * are reset as they are read, so the ring can use them again.
 */
#include "VideoBackends/Vulkan/VKPerfQuery.h"

#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/VideoConfig.h"

namespace Vulkan
{
namespace
{
// Enabling and disabling both use this test, so a query that was not begun is not ended.
bool CountsPixels(PerfQueryGroup group)
{
  return group == PerfQueryGroup::EarlyZ || group == PerfQueryGroup::LateZ;
}

// The guest sees how this rounds, so the order of the steps matters.
u32 ToNativePixels(u64 samples)
{
  // Each division rounds down. With an EFB twice as wide and high as the native one, 7 samples
  // become 3 and then 1. The multisample count divides last, with 0 taken as 1.
  const u64 pixels = samples * EFB_WIDTH / g_framebuffer_manager->GetEFBWidth() * EFB_HEIGHT /
                     g_framebuffer_manager->GetEFBHeight();
  return u32(pixels / std::max(g_active_video_config.MSAA, 1u));
}
}  // namespace

VKPerfQuery::~VKPerfQuery()
{
  vkDestroyQueryPool(GetDevice(), m_query_pool, nullptr);
}

bool VKPerfQuery::Initialize()
{
  const VkQueryPoolCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
      .queryType = VK_QUERY_TYPE_OCCLUSION,
      .queryCount = PERF_QUERY_BUFFER_SIZE,
  };
  if (!CHECK_VULKAN(vkCreateQueryPool(GetDevice(), &info, nullptr, &m_query_pool),
                    "vkCreateQueryPool failed: "))
  {
    ALERT_WARNING("Failed to create query pool");
    return false;
  }
  // Vulkan requires queries to be reset before their first use.
  ResetQuery();
  return true;
}

void VKPerfQuery::ResetQuery()
{
  PerfQueryBase::ResetQuery();
  m_readback_position = 0;
  StateTracker::GetInstance()->EndRenderPass();
  vkCmdResetQueryPool(GetDrawCommandBuffer(), m_query_pool, 0, PERF_QUERY_BUFFER_SIZE);
}

void VKPerfQuery::EnableQuery(PerfQueryGroup group)
{
  // Starts at 257 outstanding queries, half the ring, so that results can usually be collected
  // without a stall.
  if (m_query_count > PERF_QUERY_BUFFER_SIZE / 2)
    MakeRoom();

  // A query must end in the render pass that it began in, so the draw must not need another.
  StateTracker& tracker = *StateTracker::GetInstance();
  tracker.Bind();
  if (!CountsPixels(group))
    return;

  tracker.BeginRenderPass();
  // Without the precise feature, Vulkan promises only that the result is nonzero if any sample
  // passed.
  const bool precise = g_vulkan_context->GetDeviceInfo().features.occlusionQueryPrecise;
  vkCmdBeginQuery(GetDrawCommandBuffer(), m_query_pool, GetNextPosition(),
                  precise ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
}

void VKPerfQuery::DisableQuery(PerfQueryGroup group)
{
  if (!CountsPixels(group))
    return;

  // This is the slot that EnableQuery began, as the count goes up only below.
  const u32 position = GetNextPosition();
  vkCmdEndQuery(GetDrawCommandBuffer(), m_query_pool, position);
  m_queries[position] = {g_command_buffer_mgr->GetRecordingFenceCounter(), group};
  ++m_query_count;
}

void VKPerfQuery::FlushResults()
{
  if (!IsFlushed())
  {
    VKGfx::ExecuteCommandBuffer(SubmitMode::Wait);
    ReadBackCompletedQueries();
  }
  ASSERT(IsFlushed());
}

// Waits only if no query is left.
void VKPerfQuery::MakeRoom()
{
  // A query in the command buffer still being recorded cannot complete until that is submitted. If
  // the oldest one has been submitted already, reading back is enough.
  const u64 oldest = m_queries[m_readback_position].fence_counter;
  if (m_query_count == PERF_QUERY_BUFFER_SIZE)
    VKGfx::ExecuteCommandBuffer(SubmitMode::Wait);
  else if (oldest == g_command_buffer_mgr->GetRecordingFenceCounter())
    VKGfx::ExecuteCommandBuffer(SubmitMode::Background);
  ReadBackCompletedQueries();
}

// A run ends at the end of the pool.
void VKPerfQuery::ReadBackCompletedQueries()
{
  const u64 completed = g_command_buffer_mgr->GetCompletedFenceCounter();
  while (true)
  {
    // From position 500 with 20 queries, the first run has 12 and ends at 512; the position wraps
    // to 0 and the second run takes the other 8.
    const u32 limit = std::min<u32>(m_query_count, PERF_QUERY_BUFFER_SIZE - m_readback_position);
    u32 count = 0;
    while (count < limit && m_queries[m_readback_position + count].fence_counter <= completed)
      ++count;
    if (count == 0)
      return;
    ReadBackRun(count);
  }
}

void VKPerfQuery::ReadBackRun(u32 count)
{
  std::array<u32, PERF_QUERY_BUFFER_SIZE> samples;
  if (CHECK_VULKAN(vkGetQueryPoolResults(GetDevice(), m_query_pool, m_readback_position, count,
                                         count * sizeof(u32), samples.data(), sizeof(u32),
                                         VK_QUERY_RESULT_WAIT_BIT),
                   "vkGetQueryPoolResults failed: "))
  {
    for (u32 i = 0; i < count; ++i)
      AddResult(m_queries[m_readback_position + i].group, ToNativePixels(samples[i]));
  }

  StateTracker::GetInstance()->EndRenderPass();
  // Happens even if the read failed: those results are lost, but the slots are freed. The reset is
  // recorded before any later query that takes the same slots, and must be outside a render pass.
  vkCmdResetQueryPool(GetDrawCommandBuffer(), m_query_pool, m_readback_position, count);
  m_readback_position = (m_readback_position + count) % PERF_QUERY_BUFFER_SIZE;
  m_query_count -= count;
}
}  // namespace Vulkan
