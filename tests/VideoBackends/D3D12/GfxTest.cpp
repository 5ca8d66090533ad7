// The Direct3D 12 graphics device as the video core drives it: in a window of the host and
// without one, and when the system lets it down.

#include <array>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3D12/DX12Texture.h"
#include "VideoCommon/Present/Presenter.h"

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
}  // namespace
