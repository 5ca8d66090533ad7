#include "VulkanFixture.h"

#include "Core/Config/GraphicsSettings.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/VideoEvents.h"

ImageBarrierWatch::ImageBarrierWatch()
    : m_intercept([this](auto real, VkCommandBuffer commands, VkPipelineStageFlags source,
                         VkPipelineStageFlags destination, VkDependencyFlags flags,
                         u32 memory_count, const VkMemoryBarrier* memory, u32 buffer_count,
                         const VkBufferMemoryBarrier* buffers, u32 image_count,
                         const VkImageMemoryBarrier* images) {
        for (const VkImageMemoryBarrier& image : std::span(images, image_count))
          m_barriers.push_back({image.oldLayout, image.newLayout, source, image.srcAccessMask});
        real(commands, source, destination, flags, memory_count, memory, buffer_count, buffers,
             image_count, images);
      })
{
}

VulkanTest::VulkanTest()
{
  SetVolatileSetting(Config::Graphics::EnableValidationLayer, true);
}

void VulkanTest::EndFrame()
{
  Core::System& system = Core::System::GetInstance();
  system.GetVideoEvents().after_frame.Trigger(system);
}

std::unique_ptr<AbstractTexture> VulkanTest::MakeTarget(u32 width, u32 height)
{
  return g_gfx->CreateTexture(
      {.width = width, .height = height, .flags = TextureConfig::RENDER_TARGET});
}

void VulkanTest::Fill(AbstractTexture& texture, u32 color)
{
  const std::vector<u32> texels(texture.GetWidth() * texture.GetHeight(), color);
  texture.Load(0, texture.GetWidth(), texture.GetHeight(), texture.GetWidth(),
               {reinterpret_cast<const u8*>(texels.data()), texels.size() * sizeof(u32)});
}

std::vector<u32> VulkanTest::Read(const AbstractTexture& texture)
{
  const auto staging =
      g_gfx->CreateStagingTexture(StagingTextureType::Readback, texture.GetConfig());
  staging->CopyFromTexture(&texture);
  std::vector<u32> texels(texture.GetWidth() * texture.GetHeight());
  staging->ReadTexels(texture.GetRect(), texels.data(), texture.GetWidth() * sizeof(u32));
  return texels;
}
