/*
 * Runs the Vulkan back end through its global objects and checks both the pixels it produces and
 * the calls it makes to the driver. Intercept stands in for a Vulkan function while it is in
 * scope, to count calls, return an error or run a lambda that is also given the real function.
 * Tests on VulkanDevice begin with a started back end, while those on VulkanTest set something up
 * first and start it themselves. Releases are deferred until the GPU is done, so tests that count
 * allocations wait for it to be idle before they count.
 */
#include <cstring>
#include <thread>

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/UserPaths.h"
#include "Core/Config/GraphicsSettings.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Resources/StagingBuffer.h"
#include "VideoBackends/Vulkan/Resources/VKStreamBuffer.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VulkanFixture.h"

namespace
{
using namespace Vulkan;
using Support::AlertCapture;
using testing::Each;

class VulkanDevice : public VulkanTest
{
protected:
  // A failed assertion here keeps the test body from running without a back end.
  void SetUp() override { ASSERT_TRUE(Start()); }

  // What a draw from the source leaves in a new texture.
  static std::unique_ptr<AbstractTexture> Draw(const AbstractTexture& source)
  {
    // The draw is only recorded when this returns and the framebuffer goes. That relies on objects
    // staying alive until their command buffer has finished. The returned texture can be read or
    // drawn from at once.
    auto target = MakeTarget(4, 4);
    const auto framebuffer = g_gfx->CreateFramebuffer(target.get(), nullptr);
    g_gfx->ScaleTexture(framebuffer.get(), target->GetRect(), &source, source.GetRect());
    return target;
  }

  // Objects that were released but may still be in use by the GPU are counted too, so wait for
  // idle before comparing two counts.
  static u32 CountAllocations()
  {
    VmaTotalStatistics statistics;
    vmaCalculateStatistics(GetAllocator(), &statistics);
    return statistics.total.statistics.allocationCount;
  }
};

// Wine shows its programs no layers.
#ifndef _WIN32
TEST_F(VulkanDevice, TheValidationLayerNoticesAMissingBarrier)
{
  const auto buffer =
      StagingBuffer::Create(StagingBufferType::Readback, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  // Both fills write the same 16 bytes with no barrier between them, so the second is a write
  // after write. The layer reports it while recording, without a submission.
  for (u32 value : {1, 2})
    vkCmdFillBuffer(GetDrawCommandBuffer(), buffer->GetBuffer(), 0, 16, value);
  EXPECT_TRUE(m_checks.GetLog().Contains("SYNC-HAZARD-WRITE-AFTER-WRITE"));
  // The message was provoked, so it is taken out of the fixture's log.
  m_checks.GetLog().Clear();
}

TEST_F(VulkanTest, WithoutADriverThePlayerIsToldAndNothingIsLeft)
{
  const AlertCapture alerts;
  // The Vulkan loader looks at this variable when an instance is created, so it has to be set
  // before the start.
  Common::WriteEnvironment("VK_DRIVER_FILES", m_folder.Path("none.json"));
  EXPECT_FALSE(Start());
  // The environment belongs to the whole process. Left as it was, the variable would also make the
  // second start below fail.
  Common::WriteEnvironment("VK_DRIVER_FILES", "");

  EXPECT_TRUE(alerts.Contains("Failed to create Vulkan instance."));
  // The failed start must have reset the loaded entry points, and the start that follows has to
  // load them again.
  EXPECT_EQ(vkCreateInstance, nullptr);
  EXPECT_TRUE(Start());
}
#endif

TEST_F(VulkanDevice, ALayoutChangeWaitsForWhatTheImageWasLastUsedFor)
{
  // Has to exist before the first transition, or that barrier would not be recorded.
  const ImageBarrierWatch watch;
  constexpr VkImageLayout SAMPLED = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  constexpr VkImageLayout GENERAL = VK_IMAGE_LAYOUT_GENERAL;
  const auto created =
      g_gfx->CreateTexture({.width = 4,
                            .height = 4,
                            .flags = TextureConfig::COMPUTE_IMAGE | TextureConfig::RENDER_TARGET});
  auto& texture = static_cast<VKTexture&>(*created);
  const VkCommandBuffer commands = GetDrawCommandBuffer();
  // These ten steps give only six barriers. Repeating SAMPLED gives none, and neither do the two
  // steps after the first ReadOnly, which stays in the same layout. The two render pass
  // preparations add one between them.
  texture.TransitionToLayout(commands, SAMPLED);
  texture.TransitionToLayout(commands, SAMPLED);
  texture.TransitionToLayout(commands, ComputeImageLayout::WriteOnly);
  texture.TransitionToLayout(commands, SAMPLED);
  texture.TransitionToLayout(commands, ComputeImageLayout::ReadOnly);
  texture.TransitionToLayout(commands, SAMPLED);
  texture.TransitionToLayout(commands, ComputeImageLayout::ReadOnly);
  texture.TransitionToLayout(commands, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  texture.PrepareForRenderPass(commands);
  texture.PrepareForRenderPass(commands);

  constexpr VkPipelineStageFlags COMPUTE = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  constexpr VkPipelineStageFlags OUTPUT = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  constexpr VkAccessFlags DRAWN =
      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  // Each row holds the old and new layout, then the stage and access that the barrier waits for. A
  // new image has nothing to wait for, hence no access in the first row. The fourth keeps its
  // layout but still needs a barrier, because the use moves from the fragment to the compute
  // shader.
  const ImageBarrier expected[] = {
      {VK_IMAGE_LAYOUT_UNDEFINED, SAMPLED, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0},
      {SAMPLED, GENERAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
      {GENERAL, SAMPLED, COMPUTE, VK_ACCESS_SHADER_WRITE_BIT},
      {SAMPLED, SAMPLED, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
      {SAMPLED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, COMPUTE, VK_ACCESS_SHADER_READ_BIT},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, OUTPUT,
       DRAWN},
  };
  EXPECT_THAT(watch.GetBarriers(), testing::ElementsAreArray(expected));
}

TEST_F(VulkanDevice, AnUploadDoesNotOvertakeTheDrawsBeforeIt)
{
  const auto texture = MakeTarget(4, 4);
  Fill(*texture, 0x11111111);
  const auto first = Draw(*texture);
  // Nothing has asked for the first draw to be submitted yet. If this upload were moved ahead of
  // the recorded draws, the first target would also show 0x22222222.
  Fill(*texture, 0x22222222);
  const auto second = Draw(*texture);
  // Here the target of a draw is itself overwritten. The upload has to come after that draw, or
  // 0x22222222 would remain.
  Fill(*second, 0x33333333);

  EXPECT_THAT(Read(*first), Each(0x11111111u));
  EXPECT_THAT(Read(*second), Each(0x33333333u));
}

TEST_F(VulkanDevice, LargeUploadsArriveAlsoThroughCoherentMemory)
{
  // Replaces the detected driver in the global info, so that the workaround is taken on whatever
  // device runs the test. The assertion below makes sure that it is.
  InitDriverInfo(DriverAPI::Vulkan, DriverVendor::ARM, DriverKind::ARM, 0, DriverFamily::Any, "");
  ASSERT_TRUE(HasDriverBug(DriverBug::HostCoherentStagingMemory));
  // At four bytes a texel the first texture takes 4 MiB exactly, and the second one row of 4 KiB
  // more. The height doubles as the fill value, so the two cannot be confused.
  for (const u32 height : {1024, 1025})
  {
    const auto texture = MakeTarget(1024, height);
    Fill(*texture, height);
    EXPECT_EQ(Read(*texture), std::vector<u32>(1024 * height, height));
  }
}

TEST_F(VulkanDevice, ARingWaitsOnlyForWhatIsInItsWay)
{
  const auto ring = VKStreamBuffer::Create(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 1000);
  // Returns where the data went, or -1 if the ring refused. The offset has to be read before the
  // commit, which moves it on.
  const auto write = [&](u32 size, u32 alignment) {
    if (!ring->ReserveMemory(size, alignment))
      return -1;
    const int offset = ring->GetCurrentOffset();
    ring->CommitMemory(size);
    return offset;
  };
  int waits = 0;
  const Intercept<vkWaitForFences> count(waits);

  EXPECT_EQ(write(500, 1), 0);
  // 500 is rounded up to the next multiple of 12, which is 504, so the ring is filled up to 804.
  EXPECT_EQ(write(300, 12), 504);
  // The command buffer being recorded holds all of that.
  EXPECT_EQ(write(300, 1), -1);
  EXPECT_EQ(waits, 0);

  g_gfx->Flush();
  // 804 to 904 was never used, so no wait is needed. The next write does not fit in the last 96
  // bytes and wraps to 0, which needs one wait for the submitted command buffer.
  EXPECT_EQ(write(100, 1), 804);
  EXPECT_EQ(write(300, 1), 0);
  EXPECT_EQ(waits, 1);
  // 300 to 800 ends just before the 100 bytes written at 804. Ten more would run into them, and
  // they belong to the command buffer now being recorded.
  EXPECT_EQ(write(500, 1), 300);
  EXPECT_EQ(write(10, 1), -1);

  const AlertCapture alerts;
  // 997 is less than the ring's 1000 bytes, yet with an alignment of 4 the request is refused with
  // an alert.
  EXPECT_EQ(write(997, 4), -1);
  EXPECT_TRUE(alerts.Contains("Attempting to allocate 997 bytes from a 1000 byte stream buffer"));
}

// Every ring wraps several times, and one frame needs more than one descriptor pool.
TEST_F(VulkanTest, MemoryAndPoolsStayFlatOverThousandsOfFrames)
{
  // Has to come before the start, which is why this test does not use VulkanDevice.
  SetVolatileSetting(Config::Graphics::EnableValidationLayer, false);
  ASSERT_TRUE(Start());
  const std::vector<u8> bytes(64 << 10);
  const std::vector<u16> indices(6000);
  const auto target = MakeTarget(1, 1);
  const auto framebuffer = g_gfx->CreateFramebuffer(target.get(), nullptr);
  const auto frame = [&](u32 draws) {
    const auto texture = MakeTarget(128, 128);
    Fill(*texture, 1);
    u32 offset;
    EXPECT_TRUE(g_vertex_manager->UploadTexelBuffer(bytes, TexelBufferFormat::R16, &offset));
    // 5000 vertices of 12 bytes are 60000 bytes, which stays within the 65536 of the buffer.
    g_vertex_manager->UploadUtilityVertices(bytes.data(), 12, 5000, indices);
    for (u32 i = 0; i < draws; ++i)
    {
      // 64 KiB for every draw, so the frame of 1500 draws passes almost 94 MiB through the uniform
      // ring.
      g_vertex_manager->UploadUtilityUniforms(bytes.data(), u32(bytes.size()));
      // Slot 1 changes with every draw, so no two draws in a row have the same bindings.
      g_gfx->SetTexture(1, i % 2 ? texture.get() : nullptr);
      g_gfx->ScaleTexture(framebuffer.get(), target->GetRect(), texture.get(), texture->GetRect());
    }
    EndFrame();
  };
  // Waiting first lets released objects go, so only what is really kept is counted. The block size
  // is included because a pool of memory can grow without more allocations.
  const auto count_memory = [] {
    g_gfx->WaitForGPUIdle();
    VmaTotalStatistics statistics;
    vmaCalculateStatistics(GetAllocator(), &statistics);
    return std::pair(statistics.total.statistics.allocationCount,
                     statistics.total.statistics.blockBytes);
  };

  // One huge frame brings out the peak demand, and the small ones after it let its resources come
  // back into use before the baseline is taken.
  for (const u32 draws : {1500, 1, 1, 1, 1})
    frame(draws);
  const auto before = count_memory();

  int pools = 0;
  // Installed only now, so that pools made while warming up do not count.
  const Intercept<vkCreateDescriptorPool> count(pools);
  for (int i = 0; i < 2000; ++i)
    frame(2);
  EXPECT_EQ(pools, 0);
  EXPECT_EQ(count_memory(), before);
}

TEST_F(VulkanDevice, AFrameWaitsOnlyForTheOneBeforeTheLast)
{
  for (int frame = 0; frame < 20; ++frame)
  {
    // Read before the frame ends, because ending it moves recording on to another counter.
    // Afterwards this frame must not count as completed, which it would if EndFrame had waited for
    // it.
    const u64 ending = g_command_buffer_mgr->GetRecordingFenceCounter();
    EndFrame();
    EXPECT_LT(g_command_buffer_mgr->GetCompletedFenceCounter(), ending);
  }
}

TEST_F(VulkanDevice, AnObjectOutlivesItsCommandBufferAndNoMore)
{
  g_gfx->WaitForGPUIdle();
  const u32 before = CountAllocations();
  // The texture is destroyed at the end of this statement, while its upload is still waiting to
  // run. Exactly one allocation remains, so the upload itself makes none.
  Fill(*MakeTarget(4, 4), 0);
  EXPECT_EQ(CountAllocations(), before + 1);
  g_gfx->WaitForGPUIdle();
  EXPECT_EQ(CountAllocations(), before);
}

TEST_F(VulkanDevice, ATextureOrFramebufferThatCannotBeMadeIsReportedAndLeavesNothing)
{
  g_gfx->WaitForGPUIdle();
  const u32 before = CountAllocations();
  {
    const AlertCapture alerts;
    // 7 is converted to the enumeration to get a type that the back end does not handle.
    EXPECT_EQ(g_gfx->CreateTexture({.width = 4, .height = 4, .type = AbstractTextureType(7)}),
              nullptr);
    EXPECT_TRUE(alerts.Contains("Unhandled texture type."));
  }
  {
    const Support::LogCapture log;
    // The view is made for an image that already exists, so this failure would leak the image and
    // its memory if they were not released. The count at the end would show it.
    const Intercept<vkCreateImageView> fail(VK_ERROR_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(MakeTarget(4, 4), nullptr);
    EXPECT_TRUE(log.Contains("vkCreateImageView failed: "));
  }
  {
    // Made before the interception, since only the framebuffer is meant to fail.
    const auto target = MakeTarget(4, 4);
    const Support::LogCapture log;
    const Intercept<vkCreateFramebuffer> fail(VK_ERROR_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(g_gfx->CreateFramebuffer(target.get(), nullptr), nullptr);
    EXPECT_TRUE(log.Contains("vkCreateFramebuffer failed: "));
  }
  // Also lets go of the target of the last block, whose release is deferred like any other.
  g_gfx->WaitForGPUIdle();
  EXPECT_EQ(CountAllocations(), before);
}

TEST_F(VulkanDevice, AFailedSubmissionIsReportedAndNotWaitedFor)
{
  // Submits what is already recorded, so that only the two submissions below meet the error.
  g_gfx->WaitForGPUIdle();
  {
    const AlertCapture alerts;
    const Intercept<vkQueueSubmit> fail(VK_ERROR_OUT_OF_HOST_MEMORY);
    g_gfx->Flush();
    // Submits again, which gives the second alert. A fence whose submission failed is never
    // signalled, so waiting for it would hang here.
    g_gfx->WaitForGPUIdle();
    EXPECT_EQ(alerts.Count("Failed to submit command buffer: VK_ERROR_OUT_OF_HOST_MEMORY (-1)"),
              2u);
  }
  // The interception has ended, and the back end must be able to submit again after the two
  // failures.
  const auto texture = MakeTarget(4, 4);
  Fill(*texture, 7);
  EXPECT_THAT(Read(*Draw(*texture)), Each(7u));
}

TEST_F(VulkanDevice, WithoutDescriptorSetsADrawIsDropped)
{
  const auto texture = MakeTarget(4, 4);
  // Filled before anything is intercepted, so that only the draw meets the failure.
  Fill(*texture, 7);
  {
    int pools = 0, draws = 0;
    // Each failed allocation is answered with one new pool and another try. When that fails too,
    // the draw is given up instead of making pools forever.
    const Intercept<vkAllocateDescriptorSets> fail(VK_ERROR_OUT_OF_POOL_MEMORY);
    const Intercept<vkCreateDescriptorPool> count_pools(pools);
    const Intercept<vkCmdDraw> count_draws(draws);
    Draw(*texture);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(pools, 2) << "one for each of the draw's sets";
  }
  // The dropped draw must leave nothing behind that disturbs the next one.
  EXPECT_THAT(Read(*Draw(*texture)), Each(7u));
}

TEST_F(VulkanDevice, UniformsThatCanNeverFitAreDroppedAndTheRingIsLeftAlone)
{
  // 65 * 1048576 = 68157440 bytes, the size named in the alert below.
  const std::vector<u8> constants(65 << 20, 0xAB);
  {
    const AlertCapture alerts;
    g_vertex_manager->UploadUtilityUniforms(constants.data(), u32(constants.size()));
    EXPECT_EQ(alerts.Count("Failed to allocate space for constants in streaming buffer"), 1u);
    EXPECT_EQ(alerts.Count("Attempting to allocate 68157440 bytes"), 2u) << "one a try";
    // Two refused tries and one final failure, and no other alert.
    EXPECT_EQ(alerts.Count(), 3u);
  }
  // The draw needs uniforms of its own, so it shows that the ring still works after the refusal.
  const auto texture = MakeTarget(4, 4);
  Fill(*texture, 7);
  EXPECT_THAT(Read(*Draw(*texture)), Each(7u));
}

TEST_F(VulkanDevice, AFailedQueryReadbackAddsNothing)
{
  const auto target = MakeTarget(4, 4);
  const auto framebuffer = g_gfx->CreateFramebuffer(target.get(), nullptr);
  // The query is opened and closed with no draw inside, so its true result is zero and any other
  // number comes from a bad readback.
  const auto count_query = [&] {
    g_gfx->ScaleTexture(framebuffer.get(), target->GetRect(), target.get(), target->GetRect());
    g_gfx->SetViewportAndScissor(target->GetRect());
    g_perf_query->EnableQuery(PerfQueryGroup::EarlyZ);
    g_perf_query->DisableQuery(PerfQueryGroup::EarlyZ);
    g_perf_query->FlushResults();
    return g_perf_query->GetQueryResult(PerfQueryType::EarlyZInput);
  };
  {
    const Support::LogCapture log{Common::Log::LogType::Video};
    // What a failed read leaves in the results is not to be trusted: here it is a large count.
    const Intercept<vkGetQueryPoolResults> fail(
        [](auto, auto, auto, auto, u32 count, auto, void* data, auto...) {
          // Every query gets 4000, so adding even one of them would show in the result.
          std::fill_n(static_cast<u32*>(data), count, 4000u);
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
    EXPECT_EQ(count_query(), 0u);
    // Queries whose readback failed must not stay pending, or later flushes would keep finding
    // them.
    EXPECT_TRUE(g_perf_query->IsFlushed());
    EXPECT_TRUE(log.Contains("vkGetQueryPoolResults failed:  (-1: VK_ERROR_OUT_OF_HOST_MEMORY)"));
  }
  EXPECT_EQ(count_query(), 0u) << "nothing is drawn between the two";
  EXPECT_TRUE(g_perf_query->IsFlushed());
}

TEST_F(VulkanDevice, ThePipelineCacheIsCarriedToTheNextRun)
{
  const std::string path = GetDiskShaderCacheFileName(APIType::Vulkan, "Pipeline", false, true);
  // Taken while the back end runs. Stopping it writes the cache, so the file has to be larger
  // afterwards.
  const u64 empty_size = File::GetSize(path);
  Stop();
  EXPECT_GT(File::GetSize(path), empty_size);

  ASSERT_TRUE(Start());
  size_t initial_data = 0;
  // Notes how much data the driver is given and then passes the call on, so the cache is still
  // created.
  const Intercept<vkCreatePipelineCache> watch(
      [&](auto real, auto device, auto info, auto... rest) {
        initial_data = info->initialDataSize;
        return real(device, info, rest...);
      });
  g_object_cache->ReloadPipelineCache();
  // Anything smaller than the header cannot be a saved cache, so this shows that the file's
  // contents were handed over.
  EXPECT_GE(initial_data, sizeof(VkPipelineCacheHeaderVersionOne));
}

TEST_F(VulkanDevice, AShaderBinaryIsTakenInWholeWordsPaddedWithZeros)
{
  std::vector<u8> given;
  const Intercept<vkCreateShaderModule> watch(
      [&](auto, VkDevice, const VkShaderModuleCreateInfo* info, auto...) {
        // Copied during the call, because the pointer need not stay valid after it. Returning an
        // error keeps these made-up bytes from the driver.
        const auto* const bytes = reinterpret_cast<const u8*>(info->pCode);
        given.assign(bytes, bytes + info->codeSize);
        return VK_ERROR_OUT_OF_HOST_MEMORY;
      });
  const std::array<u8, 6> binary = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(g_gfx->CreateShaderFromBinary(ShaderStage::Pixel, binary), nullptr);
  // Vulkan takes shader code as 32-bit words and its size as a multiple of four, so 6 bytes become
  // 8.
  EXPECT_EQ(given, (std::vector<u8>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(VulkanDevice, AComputeShaderKeepsNoModuleWhetherOrNotItBecameAPipeline)
{
  constexpr std::string_view SOURCE = "layout(local_size_x = 1) in;\nvoid main() {}\n";
  for (const VkResult result : {VK_SUCCESS, VK_ERROR_OUT_OF_HOST_MEMORY})
  {
    int created = 0, destroyed = 0;
    const Intercept<vkCreateShaderModule> count_created(created);
    const Intercept<vkDestroyShaderModule> count_destroyed(
        [&](auto real, VkDevice device, VkShaderModule module, auto callbacks) {
          // Destroying a null handle is allowed and does nothing, so it is not counted.
          destroyed += module != VK_NULL_HANDLE;
          real(device, module, callbacks);
        });
    // On the failing round the driver is not called at all, and the shader must come out null with
    // its module destroyed all the same.
    const Intercept<vkCreateComputePipelines> fail([&](auto real, auto... arguments) {
      return result == VK_SUCCESS ? real(arguments...) : result;
    });
    const auto shader = g_gfx->CreateShaderFromSource(ShaderStage::Compute, SOURCE);
    EXPECT_EQ(shader != nullptr, result == VK_SUCCESS);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(destroyed, 1) << "before the shader itself goes";
  }
}

TEST_F(VulkanDevice, APipelineStatesItsConfigurationAsTheDeviceCanTakeIt)
{
  // The defaults are values that no pipeline would state, so a description that was never filled
  // in does not match by accident.
  struct Description
  {
    u32 stages = 0;
    u32 vertex_bindings = 0;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    bool restart = false;
    VkCompareOp depth_test = VK_COMPARE_OP_MAX_ENUM;
    std::vector<VkPipelineColorBlendAttachmentState> attachments;
    bool logic_op = false;
    VkLogicOp logic_mode = VK_LOGIC_OP_MAX_ENUM;
  };
  // Gives back what the driver would have been told. The structures behind info may last only as
  // long as the call, so the attachments are copied too. The call then fails, so no pipeline is
  // made and unusual settings never reach the driver.
  const auto describe = [](const AbstractPipelineConfig& config) {
    Description description;
    const Intercept<vkCreateGraphicsPipelines> watch([&](auto, VkDevice, VkPipelineCache, u32,
                                                         const VkGraphicsPipelineCreateInfo* info,
                                                         const VkAllocationCallbacks*,
                                                         VkPipeline*) {
      const VkPipelineColorBlendStateCreateInfo& blending = *info->pColorBlendState;
      description = {
          .stages = info->stageCount,
          .vertex_bindings = info->pVertexInputState->vertexBindingDescriptionCount,
          .topology = info->pInputAssemblyState->topology,
          .restart = info->pInputAssemblyState->primitiveRestartEnable != VK_FALSE,
          .depth_test = info->pDepthStencilState->depthCompareOp,
          .attachments = {blending.pAttachments, blending.pAttachments + blending.attachmentCount},
          .logic_op = blending.logicOpEnable != VK_FALSE,
          .logic_mode = blending.logicOp,
      };
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    });
    EXPECT_EQ(g_gfx->CreatePipeline(config), nullptr);
    return description;
  };

  const auto vertex = g_gfx->CreateShaderFromSource(
      ShaderStage::Vertex, FramebufferShaderGen::GenerateClearVertexShader());
  const auto pixel = g_gfx->CreateShaderFromSource(
      ShaderStage::Pixel, FramebufferShaderGen::GenerateColorPixelShader());
  const AbstractPipelineConfig plain = {
      .vertex_shader = vertex.get(),
      .pixel_shader = pixel.get(),
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(AbstractTextureFormat::RGBA8),
      .usage = AbstractPipelineUsage::Utility,
  };
  // Kept to undo the changes below, since the feature flags are global and read when a pipeline is
  // described.
  const BackendInfo device = g_backend_info;
  // Each change is applied to a fresh copy of the plain configuration, so changes do not add up.
  const auto with = [&](auto change) {
    AbstractPipelineConfig config = plain;
    change(config);
    return describe(config);
  };

  const Description base = describe(plain);
  EXPECT_EQ(base.stages, 2u);
  EXPECT_EQ(base.vertex_bindings, 0u);
  EXPECT_EQ(base.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  EXPECT_FALSE(base.restart);

  const auto strip = [](AbstractPipelineConfig& config) {
    config.rasterization_state.SetPrimitive(PrimitiveType::TriangleStrip);
  };
  const auto less = [](AbstractPipelineConfig& config) {
    config.depth_state.SetTestEnable(true);
    config.depth_state.SetFunc(CompareMode::Less);
  };
  const auto three_targets = [](AbstractPipelineConfig& config) {
    config.framebuffer_state.SetAdditionalColorAttachmentCount(2);
  };
  const auto dual_source = [](AbstractPipelineConfig& config) {
    config.blending_state.SetBlendEnable(true);
    config.blending_state.SetUseDualSrc(true);
    config.blending_state.SetColorFactors(SrcBlendFactor::SrcAlpha, DstBlendFactor::InvSrcAlpha);
    config.blending_state.SetAlphaFactors(SrcBlendFactor::One, DstBlendFactor::SrcColor);
  };
  const auto xor_op = [](AbstractPipelineConfig& config) {
    config.blending_state.SetLogicOpEnable(true);
    config.blending_state.SetLogicMode(LogicOp::Xor);
  };
  for (const bool supported : {true, false})
  {
    g_backend_info.bSupportsPrimitiveRestart = supported;
    g_backend_info.bSupportsReversedDepthRange = supported;
    g_backend_info.bSupportsLogicOps = supported;
    const Description stripped = with(strip);
    EXPECT_EQ(stripped.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    EXPECT_EQ(stripped.restart, supported);
    // Without a reversed depth range the comparison is turned around, so Less becomes GREATER.
    EXPECT_EQ(with(less).depth_test, supported ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_GREATER);
    const Description logic = with(xor_op);
    EXPECT_EQ(logic.logic_op, supported);
    // Without logic operations the mode falls back to CLEAR as well as being disabled, so Xor is
    // not passed on.
    EXPECT_EQ(logic.logic_mode, supported ? VK_LOGIC_OP_XOR : VK_LOGIC_OP_CLEAR);
  }
  g_backend_info = device;

  // Two additional attachments and the first make three. Vulkan wants their blend states to be
  // identical unless independent blending is enabled, so they are compared byte by byte.
  const Description targets = with(three_targets);
  ASSERT_EQ(targets.attachments.size(), 3u);
  for (const VkPipelineColorBlendAttachmentState& attachment : targets.attachments)
    EXPECT_EQ(std::memcmp(&attachment, &targets.attachments[0], sizeof(attachment)), 0);

  // Dual source blending turns the source alpha factors into those of the second output. ONE and
  // SRC_COLOR stay as they are.
  const VkPipelineColorBlendAttachmentState blended = with(dual_source).attachments.at(0);
  EXPECT_TRUE(blended.blendEnable);
  EXPECT_EQ(blended.srcColorBlendFactor, VK_BLEND_FACTOR_SRC1_ALPHA);
  EXPECT_EQ(blended.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
  EXPECT_EQ(blended.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(blended.dstAlphaBlendFactor, VK_BLEND_FACTOR_SRC_COLOR);
}

TEST_F(VulkanDevice, PipelinesAreMadeOnOtherThreadsWhileTheCacheIsReplaced)
{
  // Runs on several threads at once, each with a target format of its own, so the two pipelines
  // differ. It also takes the vertex shader through its binary to cover that path.
  const auto compile = [](AbstractTextureFormat format) {
    const auto source = g_gfx->CreateShaderFromSource(
        ShaderStage::Vertex, FramebufferShaderGen::GenerateClearVertexShader());
    const auto vertex = g_gfx->CreateShaderFromBinary(ShaderStage::Vertex, source->GetBinary());
    const auto pixel = g_gfx->CreateShaderFromSource(
        ShaderStage::Pixel, FramebufferShaderGen::GenerateColorPixelShader());
    EXPECT_NE(g_gfx->CreatePipeline({
                  .vertex_shader = vertex.get(),
                  .pixel_shader = pixel.get(),
                  .rasterization_state =
                      RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
                  .framebuffer_state = RenderState::GetColorFramebufferState(format),
                  .usage = AbstractPipelineUsage::Utility,
              }),
              nullptr);
  };
  // A jthread joins when it is destroyed, so both compile alongside the reload and the draw below
  // and are finished before the test ends.
  const std::jthread first(compile, AbstractTextureFormat::RGBA16F);
  const std::jthread second(compile, AbstractTextureFormat::BGRA8);
  g_object_cache->ReloadPipelineCache();
  Draw(*MakeTarget(4, 4));
}

TEST_F(VulkanDevice, ABadShaderIsDumpedAndNamed)
{
  // The dump is written into this folder, so it has to exist before the shader fails.
  ASSERT_TRUE(File::CreateDirs(File::GetUserPath(UserPathIndex::DumpDir)));
  const AlertCapture alerts;
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, "not a shader"), nullptr);

  // The number in the name starts at 0, so this is the path of the first bad pixel shader.
  const std::string path = MakeBadShaderDumpFilename("ps", 0);
  EXPECT_EQ(alerts.Count("Failed to parse shader (written to " + path), 1u);
  std::string dump;
  ASSERT_TRUE(File::ReadFileToString(path, dump));
  // The dump holds the source first and then the error and the log, so that it can be read on its
  // own.
  EXPECT_TRUE(dump.contains("not a shader\nFailed to parse shader\nShader Info Log:")) << dump;
  // Linking comes after parsing, so a shader that failed to parse has no program log to show.
  EXPECT_FALSE(dump.contains("Program Info Log:"));
}
}  // namespace
