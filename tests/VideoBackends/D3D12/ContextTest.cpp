// The Direct3D 12 context on the system's runtime: its descriptor heaps, its rings, its fences and
// what it gives back once the GPU is done, and the textures that it all serves.

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/MethodHook.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3D12/DX12Texture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using namespace DX12;

// The tests share one context, made once for the suite, so fence values, the open command list and
// cached samplers carry over from one to the next. Tests therefore count fences relative to the
// current one and clear the sampler cache before they rely on its fill.
class D3D12Context : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Both globals are reset before the context is made, so that settings left by another suite in
    // the same process do not reach this one.
    g_active_video_config = {};
    g_backend_info = {};
    ASSERT_TRUE(DX12Context::Create(0, false));
    ASSERT_TRUE(g_dx_context->CreateGlobalResources());
  }
  static void TearDownTestSuite()
  {
    // Submits what is still recorded and waits for it, so that the GPU no longer uses anything
    // when the context is destroyed.
    g_dx_context->ExecuteCommandList(true);
    DX12Context::Destroy();
  }

  // The references that others hold.
  static ULONG OtherReferences(ID3D12Resource* resource)
  {
    // COM tells the count only as the result of AddRef or Release, so one reference is added and
    // dropped again. The 1 taken off is the caller's own ComPtr.
    resource->AddRef();
    return resource->Release() - 1;
  }
};

TEST_F(D3D12Context, FixedDescriptorsComeLowestFirstAndRunOut)
{
  DescriptorHeapManager heap;
  ASSERT_TRUE(heap.Create(g_dx_context->GetDevice(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1030));
  std::vector<DescriptorHandle> handles(1030);
  for (u32 i = 0; i < handles.size(); ++i)
  {
    ASSERT_TRUE(heap.Allocate(&handles[i]));
    EXPECT_EQ(handles[i].index, i);
  }

  Support::AlertCapture alerts;
  DescriptorHandle none;
  EXPECT_FALSE(heap.Allocate(&none));
  EXPECT_TRUE(alerts.Contains("Out of fixed descriptors"));

  // 1027 is freed before 3, yet 3 is handed out first: the lowest free index wins, not the one
  // that was freed earliest. Its CPU handle is the old one, as an index stands for a fixed place.
  heap.Free(handles[1027]);
  heap.Free(handles[3]);
  DescriptorHandle again;
  ASSERT_TRUE(heap.Allocate(&again));
  EXPECT_EQ(again.index, 3u);
  EXPECT_EQ(again.cpu_handle.ptr, handles[3].cpu_handle.ptr);

  // A freed index past the heap changes nothing.
  heap.Free(1030);
  // Valid indices end at 1029, so 1027 is the only one left. Had the free of 1030 been counted,
  // the allocation after this one would succeed.
  ASSERT_TRUE(heap.Allocate(&again));
  EXPECT_EQ(again.index, 1027u);
  EXPECT_FALSE(heap.Allocate(&none));
}

TEST_F(D3D12Context, ALinearHeapRefusesWhatDoesNotFitAndKeepsItsPlace)
{
  DescriptorAllocator allocator;
  ASSERT_TRUE(
      allocator.Create(g_dx_context->GetDevice(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 31));
  DescriptorHandle first;
  ASSERT_TRUE(allocator.Allocate(16, &first));
  DescriptorHandle second;
  // 16 + 16 is 32, one more than the heap holds. The refusal must leave the offset at 16, so that
  // the 15 that remain can still be taken in one piece.
  EXPECT_FALSE(allocator.Allocate(16, &second));
  EXPECT_EQ(allocator.GetCurrentOffset(), 16u);
  ASSERT_TRUE(allocator.Allocate(15, &second));
  EXPECT_EQ(second.index, 16u);
  // Only a heap that shaders can see has GPU handles, so a value other than zero shows that this
  // one was made visible.
  EXPECT_NE(second.gpu_handle.ptr, 0u);
  allocator.Reset();
  EXPECT_EQ(allocator.GetCurrentOffset(), 0u);
}

// The sampler heap runs full halfway through a group and starts again where the group's first
// samplers were found.
TEST_F(D3D12Context, AGroupThatFillsTheSamplerHeapKeepsSixteenSamplers)
{
  // The cache belongs to the shared context, so it is emptied first; otherwise samplers from
  // earlier tests would shift the point at which it runs full.
  SamplerHeapCache& cache = g_dx_context->GetSamplerHeapCache();
  cache.Clear();
  const auto biased = [](s32 bias) {
    SamplerState state = RenderState::GetPointSamplerState();
    state.SetLodBias(bias);
    return state;
  };
  D3D12_CPU_DESCRIPTOR_HANDLE handle;
  // States that differ only in their bias are separate entries, so this takes 16380 places and
  // leaves four.
  for (s32 bias = 0; bias < 16384 - 4; ++bias)
    ASSERT_TRUE(cache.Lookup(biased(bias), &handle));
  SamplerGroupAllocator::Group group;
  // The first eight samplers, with biases 0 to 7, are already cached. The other eight, -1 to -8,
  // are new: four of them fit, and the fifth finds the heap full.
  for (s32 i = 0; i < 8; ++i)
  {
    group[i] = biased(i);
    group[8 + i] = biased(-1 - i);
  }

  using CopyDescriptors = Support::MethodHook<&ID3D12Device::CopyDescriptors>;
  static std::set<SIZE_T> sources;
  sources.clear();
  // Notes where each source range begins and passes the call on, so that the group is still really
  // copied. The set drops repeated places.
  const CopyDescriptors watch(
      g_dx_context->GetDevice(),
      [](ID3D12Device* device, UINT ranges, const D3D12_CPU_DESCRIPTOR_HANDLE* destinations,
         const UINT* destination_sizes, UINT source_ranges,
         const D3D12_CPU_DESCRIPTOR_HANDLE* source_handles, const UINT* source_sizes,
         D3D12_DESCRIPTOR_HEAP_TYPE type) {
        for (UINT i = 0; i < source_ranges; ++i)
          sources.insert(source_handles[i].ptr);
        CopyDescriptors::Original()(device, ranges, destinations, destination_sizes, source_ranges,
                                    source_handles, source_sizes, type);
      });
  SamplerGroupAllocator allocator;
  ASSERT_TRUE(allocator.Create(g_dx_context->GetDevice()));
  D3D12_GPU_DESCRIPTOR_HANDLE table;
  ASSERT_TRUE(allocator.GetGroupHandle(group, &table));
  // Handles found before the heap started again must not be kept. If it refills from its
  // beginning, -5 to -8 would overwrite the places of 0 to 3, and only 12 different sources would
  // be seen.
  EXPECT_EQ(sources.size(), 16u);
}

TEST_F(D3D12Context, AStreamBufferTakesAllButItsAlignment)
{
  StreamBuffer ring;
  ASSERT_TRUE(ring.AllocateBuffer(4096));
  Support::AlertCapture alerts;
  // 3841 bytes and the 256 of alignment make 4097, one too many even for an empty ring, so this
  // fails with an alert. 3840 bytes make exactly 4096 and pass.
  EXPECT_FALSE(ring.ReserveMemory(4096 - 256 + 1, 256));
  EXPECT_TRUE(alerts.Contains("Attempting to allocate 3841 bytes from a 4096 byte stream buffer"));
  ASSERT_TRUE(ring.ReserveMemory(4096 - 256, 256));
  ring.CommitMemory(4096 - 256);

  // The rest is in use by the list still being recorded, which cannot be waited for.
  EXPECT_FALSE(ring.ReserveMemory(1024, 256));
  // Once submitted, the list has a fence that can be waited for. The 256 bytes behind offset 3840
  // are too few for 1024, so the ring waits and begins again at 0.
  g_dx_context->ExecuteCommandList(false);
  EXPECT_TRUE(ring.ReserveMemory(1024, 256));
  EXPECT_EQ(ring.GetCurrentOffset(), 0u);
}

TEST_F(D3D12Context, WhatWaitsOnAListGoesOnceItsFenceHasPassed)
{
  const auto first = DX12Texture::Create({.width = 4, .height = 4}, "first");
  const auto second = DX12Texture::Create({.width = 4, .height = 4}, "second");
  ASSERT_TRUE(first && second);
  ComPtr<ID3D12Resource> first_resource = first->GetResource();
  ComPtr<ID3D12Resource> second_resource = second->GetResource();

  g_dx_context->DeferResourceDestruction(first_resource.Get());
  g_dx_context->ExecuteCommandList(false);
  g_dx_context->DeferResourceDestruction(second_resource.Get());
  // The two others are the texture itself, which lives until the test ends, and the deferred
  // destruction.
  EXPECT_EQ(OtherReferences(second_resource.Get()), 2u);

  // A wait for the first list alone gives back only what waited on it.
  g_dx_context->WaitForFence(g_dx_context->GetCurrentFenceValue() - 1);
  EXPECT_EQ(OtherReferences(first_resource.Get()), 1u);
  EXPECT_EQ(OtherReferences(second_resource.Get()), 2u);

  g_dx_context->ExecuteCommandList(true);
  EXPECT_EQ(OtherReferences(second_resource.Get()), 1u);
}

TEST_F(D3D12Context, TexelsTravelThroughTheUploadRingAndBackThroughStaging)
{
  const TextureConfig config = {.width = 8, .height = 4};
  const auto texture = DX12Texture::Create(config, "");
  ASSERT_NE(texture, nullptr);
  // The factors 1 to 32 give each texel a value of its own, so one read from a wrong row or column
  // cannot pass.
  std::array<u32, 32> texels;
  for (u32 i = 0; i < texels.size(); ++i)
    texels[i] = 0x01020304 * (i + 1);
  texture->Load(0, 8, 4, 8, std::span(reinterpret_cast<const u8*>(texels.data()), 128));
  EXPECT_EQ(texture->GetState(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

  const auto staging = DX12StagingTexture::Create(StagingTextureType::Readback, config);
  ASSERT_NE(staging, nullptr);
  // Right and bottom are exclusive, so this copies 4 x 2 texels, and (5, 2), read below, is the
  // last of them. It is texel 21, with the value 0x01020304 * 22.
  staging->CopyFromTexture(texture.get(), {2, 1, 6, 3}, 0, 0, {2, 1, 6, 3});
  EXPECT_EQ(texture->GetState(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  u32 texel = 0;
  // The test submits nothing itself, so the read has to see to it that the recorded upload and
  // copy have run.
  staging->ReadTexel(5, 2, &texel);
  EXPECT_EQ(texel, texels[2 * 8 + 5]);
}

TEST_F(D3D12Context, ACopyOutsideEitherTextureIsReportedAndNotMade)
{
  const auto source = DX12Texture::Create({.width = 4, .height = 4}, "");
  const auto destination = DX12Texture::Create({.width = 4, .height = 4}, "");
  ASSERT_TRUE(source && destination);
  // The textures have one layer and one level, so index 1 is already too high. The last two
  // rectangles keep the size of 4 x 4 and are wrong only in their position.
  const struct
  {
    const char* name;
    Common::Rect rect;
    u32 layer;
    u32 level;
  } cases[] = {
      {"the layer after the last", {0, 0, 4, 4}, 1, 0},
      {"the level after the last", {0, 0, 4, 4}, 0, 1},
      {"left of the texture", {-1, 0, 3, 4}, 0, 0},
      {"past its bottom", {0, 1, 4, 5}, 0, 0},
  };
  for (const auto& copy : cases)
  {
    Support::AlertCapture alerts;
    destination->CopyRectangleFromTexture(source.get(), copy.rect, copy.layer, copy.level,
                                          copy.rect, 0, 0);
    // Exactly one alert is expected, even where the rectangle lies outside both textures. The
    // destination must stay in the state in which shaders read it.
    EXPECT_EQ(alerts.Count(), 1u) << copy.name;
    EXPECT_EQ(destination->GetState(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE) << copy.name;
  }
}

TEST_F(D3D12Context, DepthTargetsAndTheirFramebuffersAreMade)
{
  for (const AbstractTextureFormat format :
       {AbstractTextureFormat::D16, AbstractTextureFormat::D24_S8, AbstractTextureFormat::D32F,
        AbstractTextureFormat::D32F_S8})
  {
    const auto depth = DX12Texture::Create(
        {.width = 8, .height = 8, .format = format, .flags = TextureConfig::RENDER_TARGET}, "");
    ASSERT_NE(depth, nullptr) << u32(format);
    EXPECT_EQ(depth->GetState(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    // Without a colour target there is no array of render target views to bind, so its getter
    // gives null, while the depth view must be there.
    const auto framebuffer = DX12Framebuffer::Create(nullptr, depth.get(), {});
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->GetRTVDescriptorArray(), nullptr);
    EXPECT_NE(framebuffer->GetDSVDescriptorArray(), nullptr);
  }

  const auto color =
      DX12Texture::Create({.width = 8, .height = 8, .flags = TextureConfig::RENDER_TARGET}, "");
  const auto extra =
      DX12Texture::Create({.width = 8, .height = 8, .flags = TextureConfig::RENDER_TARGET}, "");
  // The main colour target and the extra one are counted together, in that order, which gives the
  // indices 0 and 1 used below.
  const auto framebuffer = DX12Framebuffer::Create(color.get(), nullptr, {extra.get()});
  ASSERT_NE(framebuffer, nullptr);
  EXPECT_EQ(framebuffer->GetRTVDescriptorCount(), 2u);
  // The integer view replaces the first target only.
  EXPECT_NE(framebuffer->GetIntRTVDescriptorArray()[0].ptr,
            framebuffer->GetRTVDescriptorArray()[0].ptr);
  EXPECT_EQ(framebuffer->GetIntRTVDescriptorArray()[1].ptr,
            framebuffer->GetRTVDescriptorArray()[1].ptr);
}
}  // namespace
