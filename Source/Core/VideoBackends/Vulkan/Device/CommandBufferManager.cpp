/*
 * Records Vulkan work into a ring of slots, submits and presents it, and destroys objects once the
 * GPU has finished with them. BeginCommandBuffer takes the oldest slot, waiting for it if need be;
 * EndAndSubmit closes it and passes it to SubmitToQueue, on the worker thread or in place, and
 * Present follows on that same thread. The waiting_for_submit flag tells the video thread when the
 * worker has let go of a slot. WaitForCommandBufferCompletion moves the completed counter on and
 * runs the clean-ups that the Defer functions queued. Initialize must succeed before anything is
 * recorded.
 */
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"

#include <utility>

#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/Context.h"

namespace Vulkan
{
std::unique_ptr<CommandBufferManager> g_command_buffer_mgr;

namespace
{
bool MakeSemaphore(VkSemaphore* semaphore)
{
  const VkSemaphoreCreateInfo info = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  return CHECK_VULKAN(vkCreateSemaphore(GetDevice(), &info, nullptr, semaphore),
                      "vkCreateSemaphore failed: ");
}

// These only say that the swap chain no longer suits the window.
bool IsRoutinePresentResult(VkResult result)
{
  return result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR ||
         result == VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT;
}
}  // namespace

bool CommandBufferManager::CommandBufferSlot::CreateCommandBuffers()
{
  // The pool has no flag for resetting buffers singly, so both are reset together through the
  // pool. That is why each slot has a pool of its own.
  const VkCommandPoolCreateInfo pool_info = {
      .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
      .queueFamilyIndex = g_vulkan_context->GetGraphicsQueue().family,
  };
  if (!CHECK_VULKAN(vkCreateCommandPool(GetDevice(), &pool_info, nullptr, &pool),
                    "vkCreateCommandPool failed: "))
  {
    return false;
  }

  const VkCommandBufferAllocateInfo buffer_info = {
      .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
      .commandPool = pool,
      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
      .commandBufferCount = 1,
  };
  const VkFenceCreateInfo fence_info = {
      .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
      .flags = VK_FENCE_CREATE_SIGNALED_BIT,
  };
  for (VkCommandBuffer* buffer : {&init_buffer, &draw_buffer})
  {
    if (!CHECK_VULKAN(vkAllocateCommandBuffers(GetDevice(), &buffer_info, buffer),
                      "vkAllocateCommandBuffers failed: "))
    {
      return false;
    }
  }
  return CHECK_VULKAN(vkCreateFence(GetDevice(), &fence_info, nullptr, &fence),
                      "vkCreateFence failed: ") &&
         MakeSemaphore(&semaphore);
}

void CommandBufferManager::CommandBufferSlot::RunCleanUp()
{
  // Objects go in the order in which they were deferred.
  for (const std::function<void()>& destroy : clean_up)
    destroy();
  clean_up.clear();
}

CommandBufferManager::~CommandBufferManager()
{
  // The worker uses the slots and semaphores, so it has to end before they go.
  m_submit_thread.Shutdown();

  // This frees the command buffers too. It comes ahead of the clean-ups so that no buffer still
  // refers to an object they destroy.
  for (CommandBufferSlot& slot : m_slots)
    vkDestroyCommandPool(GetDevice(), slot.pool, nullptr);
  for (u32 age = 0; age < NUM_SLOTS; ++age)
  {
    CommandBufferSlot& slot = SlotByAge(age);
    slot.RunCleanUp();
    vkDestroySemaphore(GetDevice(), slot.semaphore, nullptr);
    vkDestroyFence(GetDevice(), slot.fence, nullptr);
  }
  for (const VkSemaphore semaphore : m_present_semaphores)
    vkDestroySemaphore(GetDevice(), semaphore, nullptr);
}

bool CommandBufferManager::Initialize(u32 swap_chain_image_count)
{
  for (CommandBufferSlot& slot : m_slots)
  {
    if (!slot.CreateCommandBuffers())
      return false;
  }
  if (!ReservePresentSemaphores(swap_chain_image_count))
    return false;
  BeginCommandBuffer();

  if (m_threaded)
  {
    // The flag is cleared after the submission and with release order, so a thread that sees it
    // false also sees what became of the submission.
    m_submit_thread.Start("VK submission thread", [this](PendingSubmit submit) {
      SubmitToQueue(submit);
      submit.slot->waiting_for_submit.store(false, std::memory_order_release);
    });
  }
  return true;
}

bool CommandBufferManager::ReservePresentSemaphores(u32 count)
{
  while (m_present_semaphores.size() < count)
  {
    VkSemaphore semaphore;
    if (!MakeSemaphore(&semaphore))
      return false;
    m_present_semaphores.push_back(semaphore);
  }
  return true;
}

VkCommandBuffer CommandBufferManager::GetInitCommandBuffer()
{
  // Asking for the buffer is enough to have it submitted, so call this only when there is
  // something to record.
  m_slots[m_current].init_buffer_used = true;
  return m_slots[m_current].init_buffer;
}

void CommandBufferManager::BeginCommandBuffer()
{
  // The oldest slot is the one after m_current. On the first round its counter is 0, which already
  // counts as completed, so there is no wait.
  CommandBufferSlot& slot = SlotByAge(0);
  WaitForCommandBufferCompletion(slot);

  CHECK_VULKAN(vkResetFences(GetDevice(), 1, &slot.fence), "vkResetFences failed: ");
  CHECK_VULKAN(vkResetCommandPool(GetDevice(), slot.pool, 0), "vkResetCommandPool failed: ");
  const VkCommandBufferBeginInfo info = {
      .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
      .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
  };
  for (const VkCommandBuffer buffer : {slot.init_buffer, slot.draw_buffer})
    CHECK_VULKAN(vkBeginCommandBuffer(buffer, &info), "vkBeginCommandBuffer failed: ");

  slot.init_buffer_used = false;
  slot.semaphore_used = false;
  slot.fence_counter = m_next_fence_counter++;
  slot.frame = m_current_frame;
  // Only now does the slot become the current one. With m_current starting at 7, the first slot
  // used is 0.
  m_current = (m_current + 1) % NUM_SLOTS;
}

// Command buffers fetched earlier must not be used after this, and bound state does not carry over
// to the new ones. The frame stays the same, so its descriptor sets remain valid.
void CommandBufferManager::SubmitCommandBuffer(SubmitMode mode)
{
  EndAndSubmit(mode, {});
  BeginCommandBuffer();
}

void CommandBufferManager::SubmitFrame(const PresentTarget& target)
{
  // A rebuilt swap chain may have more images than the first one.
  const bool can_present = target.swap_chain && ReservePresentSemaphores(target.image_index + 1);
  // If the semaphore for the image could not be made, the work is still submitted, only without a
  // present.
  EndAndSubmit(SubmitMode::Background, can_present ? target : PresentTarget{});
  // This has to come before the next buffer is begun, which is stamped with the new frame number.
  AdvanceFrame();
  BeginCommandBuffer();
}

void CommandBufferManager::EndAndSubmit(SubmitMode mode, PresentTarget target)
{
  CommandBufferSlot& slot = m_slots[m_current];
  for (const VkCommandBuffer buffer : {slot.init_buffer, slot.draw_buffer})
  {
    const VkResult result = vkEndCommandBuffer(buffer);
    if (!CHECK_VULKAN(result, "vkEndCommandBuffer failed: "))
      ALERT_WARNING("Failed to end command buffer: {} ({})", VulkanResultName(result), s32(result));
  }

  // The semaphore's handle is copied in, so the worker never reads the vector, which the video
  // thread may be enlarging. Each image has its own because a present gives no fence to tell when
  // its semaphore is free again.
  const PendingSubmit submit = {
      &slot, target, target.swap_chain ? m_present_semaphores[target.image_index] : VK_NULL_HANDLE};
  if (m_threaded && mode == SubmitMode::Background)
  {
    // Set before the push. Otherwise the worker could clear the flag first, and it would then stay
    // set for good.
    slot.waiting_for_submit.store(true, std::memory_order_relaxed);
    m_submit_thread.Push(submit);
    return;
  }

  // A queue is for one thread at a time.
  WaitForWorkerThreadIdle();
  // Whatever was pushed earlier has been submitted by now, so buffers reach the queue in the order
  // of their counters.
  SubmitToQueue(submit);
  if (mode == SubmitMode::Wait)
    WaitForCommandBufferCompletion(slot);
}

void CommandBufferManager::SubmitToQueue(const PendingSubmit& submit)
{
  CommandBufferSlot& slot = *submit.slot;
  const std::array buffers = {slot.init_buffer, slot.draw_buffer};
  // Only the writing of colour has to wait for the swap chain's image; earlier stages may run
  // before it is ready.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkSubmitInfo info = {
      .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
      .waitSemaphoreCount = slot.semaphore_used ? 1u : 0u,
      .pWaitSemaphores = &slot.semaphore,
      .pWaitDstStageMask = &wait_stage,
      .commandBufferCount = slot.init_buffer_used ? 2u : 1u,
      .pCommandBuffers = slot.init_buffer_used ? buffers.data() : &slot.draw_buffer,
      .signalSemaphoreCount = submit.present_semaphore ? 1u : 0u,
      .pSignalSemaphores = &submit.present_semaphore,
  };
  const VkResult result =
      vkQueueSubmit(g_vulkan_context->GetGraphicsQueue().handle, 1, &info, slot.fence);

  slot.submit_failed = !CHECK_VULKAN(result, "vkQueueSubmit failed: ");
  if (slot.submit_failed)
  {
    ALERT_WARNING("Failed to submit command buffer: {} ({})", VulkanResultName(result),
                  s32(result));
    // Only a new swap chain gets back the image that is now never presented.
    if (submit.present_semaphore)
      m_present_failure.store(VK_ERROR_OUT_OF_DATE_KHR);
  }
  else if (submit.present_semaphore)
  {
    Present(submit);
  }
}

void CommandBufferManager::Present(const PendingSubmit& submit)
{
  const VkPresentInfoKHR info = {
      .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
      .waitSemaphoreCount = 1,
      .pWaitSemaphores = &submit.present_semaphore,
      .swapchainCount = 1,
      .pSwapchains = &submit.target.swap_chain,
      .pImageIndices = &submit.target.image_index,
  };
  const VkResult result = vkQueuePresentKHR(g_vulkan_context->GetPresentQueue().handle, &info);
  if (!IsRoutinePresentResult(result))
    CHECK_VULKAN(result, "vkQueuePresentKHR failed: ");
  // Routine results are stored as well, though not logged. A later success does not wipe out a
  // failure that nobody has taken yet.
  if (result != VK_SUCCESS)
    m_present_failure.store(result);
}

std::optional<VkResult> CommandBufferManager::TakePresentFailure()
{
  // Reading and clearing in one step keeps a failure that the worker stores at the same moment
  // from being lost.
  const VkResult result = m_present_failure.exchange(VK_SUCCESS);
  return result == VK_SUCCESS ? std::nullopt : std::optional(result);
}

// The new frame takes over the descriptor pools of the frame before the last.
void CommandBufferManager::AdvanceFrame()
{
  m_current_frame = (m_current_frame + 1) % DescriptorPools::NUM_FRAMES;
  // Slots that still bear this number are from its previous use, and the GPU may be reading their
  // descriptor sets. The newest slot is left out, as it belongs to the frame just ended.
  for (u32 age = 0; age < NUM_SLOTS - 1; ++age)
  {
    if (CommandBufferSlot& slot = SlotByAge(age); slot.frame == m_current_frame)
      WaitForCommandBufferCompletion(slot);
  }
  m_descriptor_pools.Recycle(m_current_frame);
}

void CommandBufferManager::WaitForWorkerThreadIdle()
{
  if (m_threaded)
    m_submit_thread.WaitForCompletion();
}

void CommandBufferManager::WaitForDeviceIdle()
{
  // Work that is still with the worker has not reached the device, so waiting for the device alone
  // would miss it.
  WaitForWorkerThreadIdle();
  vkDeviceWaitIdle(GetDevice());
}

void CommandBufferManager::WaitForFenceCounter(u64 counter)
{
  if (counter <= m_completed_fence_counter)
    return;

  // The buffer being recorded has not been submitted, so a wait for it could not end.
  ASSERT(counter < GetRecordingFenceCounter());
  // Counters rise with the index. While 20 is being recorded, indices 0 to 6 hold 13 to 19, so a
  // wait for 15 stops at index 2. Anything below 13 completed before its slot was reused.
  for (u32 age = 0; age < NUM_SLOTS - 1; ++age)
  {
    if (CommandBufferSlot& slot = SlotByAge(age); slot.fence_counter >= counter)
      return WaitForCommandBufferCompletion(slot);
  }
}

void CommandBufferManager::WaitForCommandBufferCompletion(CommandBufferSlot& slot)
{
  if (slot.fence_counter <= m_completed_fence_counter)
    return;

  // Until the worker is done with the slot, submit_failed does not yet tell whether the fence will
  // be signalled.
  if (slot.waiting_for_submit.load(std::memory_order_acquire))
  {
    WaitForWorkerThreadIdle();
    ASSERT_MSG(Video, !slot.waiting_for_submit.load(std::memory_order_relaxed),
               "Submit thread is idle but command buffer is still waiting for submission!");
  }

  // Waiting for the fence of a failed submission would hang, so the whole device is waited for
  // instead.
  if (slot.submit_failed)
  {
    WaitForDeviceIdle();
  }
  else
  {
    CHECK_VULKAN(vkWaitForFences(GetDevice(), 1, &slot.fence, VK_TRUE, UINT64_MAX),
                 "vkWaitForFences failed: ");
  }

  m_completed_fence_counter = slot.fence_counter;
  // If 12 was the last to complete and 15 has now, the clean-ups of 13, 14 and 15 all run. The
  // newest slot is included because it may be the one just waited for; while it is still
  // recording, its counter is too high to match.
  for (u32 age = 0; age < NUM_SLOTS; ++age)
  {
    if (CommandBufferSlot& done = SlotByAge(age); done.fence_counter <= m_completed_fence_counter)
      done.RunCleanUp();
  }
}

void CommandBufferManager::Defer(std::function<void()> destroy)
{
  // The slot being recorded is the last that can use the object, so its fence covers the earlier
  // ones too.
  if (CommandBufferManager* const manager = g_command_buffer_mgr.get())
    manager->m_slots[manager->m_current].clean_up.push_back(std::move(destroy));
  else
    destroy();
}

void CommandBufferManager::DeferBufferDestruction(VkBuffer buffer, VmaAllocation allocation)
{
  // The handles are captured by value, so their owner may be gone by the time this runs.
  Defer([=] { vmaDestroyBuffer(GetAllocator(), buffer, allocation); });
}

void CommandBufferManager::DeferImageDestruction(VkImage image, VmaAllocation allocation)
{
  Defer([=] { vmaDestroyImage(GetAllocator(), image, allocation); });
}

void CommandBufferManager::DeferImageViewDestruction(VkImageView view)
{
  Defer([=] { vkDestroyImageView(GetDevice(), view, nullptr); });
}

void CommandBufferManager::DeferFramebufferDestruction(VkFramebuffer framebuffer)
{
  Defer([=] { vkDestroyFramebuffer(GetDevice(), framebuffer, nullptr); });
}
}  // namespace Vulkan
