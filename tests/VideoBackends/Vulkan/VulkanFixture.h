// Runs the Vulkan back end on the test's own thread, without a machine and with validation on.

#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Common/WindowInfo.h"
#include "Support/ChosenBackend.h"
#include "Support/DriverChecks.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

// Stands in for a Vulkan function while it lives. The handler gets the real one first.
template <auto& entry_point, typename = std::remove_reference_t<decltype(entry_point)>>
class Intercept;

template <auto& entry_point, typename Result, typename... Arguments>
class Intercept<entry_point, Result (*)(Arguments...)>
{
public:
  using Function = Result (*)(Arguments...);
  using Handler = std::function<Result(Function, Arguments...)>;

  explicit Intercept(Handler handler)
  {
    s_handler = std::move(handler);
    s_real = std::exchange(entry_point,
                           [](Arguments... arguments) { return s_handler(s_real, arguments...); });
  }
  // Counts the calls and lets them through.
  explicit Intercept(int& count)
      : Intercept([&count](Function real, Arguments... arguments) {
          ++count;
          return real(arguments...);
        })
  {
  }
  explicit Intercept(VkResult failure) : Intercept([failure](auto...) { return failure; }) {}
  ~Intercept()
  {
    if (entry_point)
      entry_point = s_real;
  }

private:
  static inline Handler s_handler;
  static inline Function s_real;
};

// An image barrier as the GPU is told of it.
struct ImageBarrier
{
  bool operator==(const ImageBarrier&) const = default;

  VkImageLayout from, to;
  VkPipelineStageFlags source_stages;
  VkAccessFlags source_access;
};

// Keeps every image barrier that is recorded while it lives, and lets it through.
class ImageBarrierWatch
{
public:
  ImageBarrierWatch();

  const std::vector<ImageBarrier>& GetBarriers() const { return m_barriers; }

private:
  std::vector<ImageBarrier> m_barriers;
  Intercept<Vulkan::vkCmdPipelineBarrier> m_intercept;
};

class VulkanTest : public testing::Test
{
protected:
  VulkanTest();

  static bool Start(const WindowInfo& window = {}) { return Support::ChosenBackend::Start(window); }
  static void Stop() { Support::ChosenBackend::Stop(); }
  // As a copy to the XFB does.
  static void EndFrame();

  static std::unique_ptr<AbstractTexture> MakeTarget(u32 width, u32 height);
  static void Fill(AbstractTexture& texture, u32 color);
  static std::vector<u32> Read(const AbstractTexture& texture);

  Support::ScratchUserFolder m_folder;
  Support::DriverChecks m_checks;
  Support::ChosenBackend m_backend{"Vulkan"};
};
