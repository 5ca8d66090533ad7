// The Direct3D 12 graphics device as the video core drives it: in a window of the host and
// without one, and when the system lets it down.

#include <array>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/D3D12PerfQuery.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3D12/DX12Texture.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
using namespace DX12;

class D3D12Device : public testing::Test
{
protected:
  static SwapChain& GetSwapChain() { return *GetD3D12Gfx()->GetSwapChain(); }

  // The back buffer's texel, as RGB10_A2.
  static u32 ReadBackBuffer(u32 x, u32 y)
  {
    DX12Texture& buffer = *GetSwapChain().GetCurrentTexture();
    const auto staging =
        DX12StagingTexture::Create(StagingTextureType::Readback, buffer.GetConfig());
    staging->CopyFromTexture(&buffer, buffer.GetRect(), 0, 0, staging->GetRect());
    u32 texel = 0;
    staging->ReadTexel(x, y, &texel);
    return texel;
  }

  // Binds the root signature and the descriptor tables, as a draw does, without a pipeline.
  static void Dispatch()
  {
    const auto shader = g_gfx->CreateShaderFromSource(
        ShaderStage::Compute, "layout(local_size_x = 1) in;\nvoid main() {}\n");
    ASSERT_NE(shader, nullptr);
    g_gfx->DispatchComputeShader(shader.get(), 1, 1, 1, 1, 1, 1);
    g_gfx->WaitForGPUIdle();
  }

  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"D3D12"};
};

TEST_F(D3D12Device, EachBufferOfTheSwapChainIsDrawnAndPresentedInTurn)
{
  Support::TestWindow window(160, 90);
  ASSERT_TRUE(m_backend.Start(window.GetInfo()));
  EXPECT_FALSE(g_gfx->IsHeadless());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 160u);

  // Blue, then green, then red, as RGB10_A2.
  const std::array<std::pair<ClearColor, u32>, 3> frames = {{
      {{0.0f, 0.0f, 1.0f, 1.0f}, 0xFFF00000},
      {{0.0f, 1.0f, 0.0f, 1.0f}, 0xC00FFC00},
      {{1.0f, 0.0f, 0.0f, 1.0f}, 0xC00003FF},
  }};
  // Starting has presented already.
  const u32 first = GetSwapChain().GetCurrentBufferIndex();
  for (u32 frame = 0; frame < frames.size(); ++frame)
  {
    EXPECT_EQ(GetSwapChain().GetCurrentBufferIndex(), (first + frame) % 3);
    ASSERT_TRUE(g_gfx->BindBackbuffer(frames[frame].first));
    EXPECT_EQ(ReadBackBuffer(10, 80), frames[frame].second);
    g_gfx->PresentBackbuffer();
  }
  EXPECT_EQ(GetSwapChain().GetCurrentBufferIndex(), first);

  window.Resize(240, 100);
  g_presenter->ResizeSurface();
  ASSERT_TRUE(g_gfx->BindBackbuffer(frames[0].first));
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 240u);
  EXPECT_EQ(ReadBackBuffer(230, 90), frames[0].second);
  g_gfx->PresentBackbuffer();
}

TEST_F(D3D12Device, WithoutAWindowItDrawsHeadless)
{
  ASSERT_TRUE(m_backend.Start());
  EXPECT_TRUE(g_gfx->IsHeadless());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 0u);
  EXPECT_EQ(g_gfx->GetSurfaceInfo().format, AbstractTextureFormat::Undefined);
  EXPECT_FALSE(g_gfx->BindBackbuffer({}));
  // Presenting nothing still submits what was recorded.
  const u64 fence = g_dx_context->GetCurrentFenceValue();
  g_gfx->PresentBackbuffer();
  EXPECT_EQ(g_dx_context->GetCurrentFenceValue(), fence + 1);
}

TEST_F(D3D12Device, AShaderThatDoesNotCompileIsReportedAndTheBackEndGoesOn)
{
  ASSERT_TRUE(m_backend.Start());
  Support::AlertCapture alerts;
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, "void main() { nothing; }"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to parse shader"));
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Geometry, "not HLSL"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to compile"));
  EXPECT_NE(g_gfx->CreateTexture({.width = 4, .height = 4}), nullptr);

  const std::string removed = fmt::format("{}", DX12HResult{DXGI_ERROR_DEVICE_REMOVED});
  EXPECT_NE(removed.find("Device removal reason: "), std::string::npos) << removed;
}

TEST_F(D3D12Device, ASlotGivenNoTextureReadsTheNullView)
{
  ASSERT_TRUE(m_backend.Start());
  const auto texture = g_gfx->CreateTexture({.width = 4, .height = 4});
  g_gfx->SetTexture(2, texture.get());
  g_gfx->SetTexture(2, nullptr);

  using CopyDescriptors = Support::MethodHook<&ID3D12Device::CopyDescriptors>;
  static std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> copied;
  copied.clear();
  const CopyDescriptors watch(
      g_dx_context->GetDevice(),
      [](ID3D12Device* device, UINT ranges, const D3D12_CPU_DESCRIPTOR_HANDLE* destinations,
         const UINT* destination_sizes, UINT source_ranges,
         const D3D12_CPU_DESCRIPTOR_HANDLE* sources, const UINT* source_sizes,
         D3D12_DESCRIPTOR_HEAP_TYPE type) {
        // The first table of views is the pixel shaders' textures.
        if (type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV && copied.empty())
          copied.assign(sources, sources + source_ranges);
        CopyDescriptors::Original()(device, ranges, destinations, destination_sizes, source_ranges,
                                    sources, source_sizes, type);
      });
  Dispatch();
  ASSERT_GT(copied.size(), 2u);
  EXPECT_EQ(copied[2].ptr, g_dx_context->GetNullSRVDescriptor().cpu_handle.ptr);
}

TEST_F(D3D12Device, ANewRootSignatureIsTheOneBound)
{
  ASSERT_TRUE(m_backend.Start());
  Dispatch();
  // Kept, so that the new one cannot take its address.
  const ComPtr<ID3D12RootSignature> old_signature = g_dx_context->GetGXRootSignature();

  using SetRootSignature =
      Support::MethodHook<&ID3D12GraphicsCommandList::SetGraphicsRootSignature>;
  static std::vector<ID3D12RootSignature*> bound;
  bound.clear();
  const SetRootSignature watch(g_dx_context->GetCommandList(),
                               [](ID3D12GraphicsCommandList* list, ID3D12RootSignature* signature) {
                                 bound.push_back(signature);
                                 SetRootSignature::Original()(list, signature);
                               });
  g_gfx->OnConfigChanged(ConfigChange::HOST_CONFIG);
  Dispatch();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.back(), g_dx_context->GetGXRootSignature());
  EXPECT_NE(bound.back(), old_signature.Get());
}

// Enough failures to show a flush that waits for the readback; the real one then ends a flush
// that would otherwise go on forever.
constexpr u32 FAILURES_BEFORE_THE_READBACK = 100;

TEST_F(D3D12Device, QueriesWhoseResultsCannotBeMappedAreGivenUpAtOnce)
{
  ASSERT_TRUE(m_backend.Start());
  PerfQuery& queries = *PerfQuery::GetInstance();
  queries.EnableQuery(PerfQueryGroup::EarlyZ);
  queries.DisableQuery(PerfQueryGroup::EarlyZ);
  const auto texture = g_gfx->CreateTexture({.width = 4, .height = 4});

  using Map = Support::MethodHook<&ID3D12Resource::Map>;
  static u32 maps;
  maps = 0;
  Support::AlertCapture alerts;
  {
    const Map failing(static_cast<DX12Texture*>(texture.get())->GetResource(),
                      [](ID3D12Resource* resource, UINT subresource, const D3D12_RANGE* range,
                         void** data) -> HRESULT {
                        if (++maps < FAILURES_BEFORE_THE_READBACK)
                          return E_OUTOFMEMORY;
                        return Map::Original()(resource, subresource, range, data);
                      });
    queries.FlushResults();
  }
  EXPECT_EQ(maps, 1u);
  EXPECT_TRUE(queries.IsFlushed());
  EXPECT_TRUE(alerts.Contains("Failed to map query readback buffer"));
}
}  // namespace
