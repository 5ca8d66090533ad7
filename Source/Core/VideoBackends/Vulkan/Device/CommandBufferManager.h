// The ring of command buffers that everything is recorded into, and their submission. Each gets the
// next fence counter as it is begun; once that counter has completed, so has all work before it.
// A worker thread may do the submitting and presenting while the video thread records on.

#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Common/Threading/WorkQueueThread.h"
#include "VideoBackends/Vulkan/Device/Allocator.h"
#include "VideoBackends/Vulkan/Device/DescriptorPools.h"

namespace Vulkan
{
enum class SubmitMode
{
  // On the submission thread, if there is one.
  Background,
  Direct,
  // Returns when the GPU is done.
  Wait,
};

// The image that ends a frame. There is none if the swap chain is null.
struct PresentTarget
{
  VkSwapchainKHR swap_chain = VK_NULL_HANDLE;
  u32 image_index = 0;
};

class CommandBufferManager
{
public:
  explicit CommandBufferManager(bool threaded_submission) : m_threaded(threaded_submission) {}
  // The device must be idle.
  ~CommandBufferManager();

  bool Initialize(u32 swap_chain_image_count);

  VkCommandBuffer GetDrawCommandBuffer() const { return m_slots[m_current].draw_buffer; }
  // Runs ahead of the draw buffer, so uploads need not interrupt a render pass.
  VkCommandBuffer GetInitCommandBuffer();

  // For the swap chain to signal. Once it is sure to, the next submission must wait for it.
  VkSemaphore GetWaitSemaphore() const { return m_slots[m_current].semaphore; }
  void MarkWaitSemaphoreUsed() { m_slots[m_current].semaphore_used = true; }

  u64 GetRecordingFenceCounter() const { return m_slots[m_current].fence_counter; }
  u64 GetCompletedFenceCounter() const { return m_completed_fence_counter; }

  // The set lives until the end of the next frame. Null on failure.
  VkDescriptorSet AcquireDescriptorSet(VkDescriptorSetLayout layout)
  {
    return m_descriptor_pools.Allocate(m_current_frame, layout);
  }

  // Both begin the next command buffer.
  void SubmitCommandBuffer(SubmitMode mode);
  void SubmitFrame(const PresentTarget& target);

  // The counter must belong to a command buffer that has been submitted.
  void WaitForFenceCounter(u64 counter);
  void WaitForWorkerThreadIdle();
  void WaitForDeviceIdle();

  // What the last present said if it did not succeed, once.
  std::optional<VkResult> TakePresentFailure();

  // These destroy an object when the GPU is done with all that has been recorded so far, or at once
  // if there is no manager.
  static void DeferBufferDestruction(VkBuffer buffer, VmaAllocation allocation);
  static void DeferImageDestruction(VkImage image, VmaAllocation allocation);
  static void DeferImageViewDestruction(VkImageView view);
  static void DeferFramebufferDestruction(VkFramebuffer framebuffer);

private:
  static constexpr u32 NUM_SLOTS = 8;

  struct CommandBufferSlot
  {
    bool CreateCommandBuffers();
    void RunCleanUp();

    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer init_buffer = VK_NULL_HANDLE;
    VkCommandBuffer draw_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    u64 fence_counter = 0;
    u32 frame = 0;
    bool init_buffer_used = false;
    bool semaphore_used = false;
    // The fence will then never be signalled.
    bool submit_failed = false;
    std::atomic<bool> waiting_for_submit = false;
    std::vector<std::function<void()>> clean_up;
  };

  struct PendingSubmit
  {
    CommandBufferSlot* slot;
    PresentTarget target;
    VkSemaphore present_semaphore;
  };

  static void Defer(std::function<void()> destroy);

  // From the oldest at 0 to the one being recorded.
  CommandBufferSlot& SlotByAge(u32 index) { return m_slots[(m_current + 1 + index) % NUM_SLOTS]; }

  bool ReservePresentSemaphores(u32 count);
  void BeginCommandBuffer();
  void EndAndSubmit(SubmitMode mode, PresentTarget target);
  void SubmitToQueue(const PendingSubmit& submit);
  void Present(const PendingSubmit& submit);
  void AdvanceFrame();
  void WaitForCommandBufferCompletion(CommandBufferSlot& slot);

  const bool m_threaded;
  std::array<CommandBufferSlot, NUM_SLOTS> m_slots;
  u32 m_current = NUM_SLOTS - 1;
  u32 m_current_frame = 0;
  u64 m_next_fence_counter = 1;
  u64 m_completed_fence_counter = 0;
  DescriptorPools m_descriptor_pools;
  // One for each image of the swap chain.
  std::vector<VkSemaphore> m_present_semaphores;
  std::atomic<VkResult> m_present_failure = VK_SUCCESS;
  Common::WorkQueueThread<PendingSubmit> m_submit_thread;
};

extern std::unique_ptr<CommandBufferManager> g_command_buffer_mgr;

inline VkCommandBuffer GetDrawCommandBuffer()
{
  return g_command_buffer_mgr->GetDrawCommandBuffer();
}
}  // namespace Vulkan
