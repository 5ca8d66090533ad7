// What the Direct3D 11 back end says when the system lets it down, and that it says it without
// falling over.

#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Host/LoadedLibrary.h"
#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3D/D3DPerfQuery.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace
{
class D3D11Running : public testing::Test
{
protected:
  Support::ScratchUserFolder m_folder;
  // Before the back end, so that the swap chain goes before the window that it presents to, as
  // in the runner and in the window tests.
  std::optional<Support::TestWindow> m_window;
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Running, AShaderThatDoesNotCompileIsReportedAndTheBackEndGoesOn)
{
  ASSERT_TRUE(m_backend.Start());
  Support::AlertCapture alerts;
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, "void main() { no such thing; }"),
            nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to parse shader"));
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Geometry, "not HLSL at all"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to compile"));

  EXPECT_NE(g_gfx->CreateTexture({.width = 4, .height = 4}), nullptr);
}

TEST_F(D3D11Running, AWindowThatGetsNoSwapChainIsToldAndLeavesNoDevice)
{
  const Support::TestWindow& window = m_window.emplace(64, 64);
  // The factory that the back end makes is of this one's class, in the same library, which stays.
  const LoadedLibrary dxgi("dxgi.dll");
  ASSERT_TRUE(D3DCommon::LoadLibraries());
  const D3DCommon::ComPtr<IDXGIFactory> factory = D3DCommon::CreateDXGIFactory(false);
  D3DCommon::ComPtr<IDXGIFactory2> factory2;
  ASSERT_TRUE(factory && SUCCEEDED(factory.As(&factory2)));
  {
    const Support::MethodHook<&IDXGIFactory2::CreateSwapChainForHwnd> no_flip_model(
        factory2.Get(),
        [](IDXGIFactory2*, IUnknown*, HWND, const DXGI_SWAP_CHAIN_DESC1*,
           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
           IDXGISwapChain1**) -> HRESULT { return E_FAIL; });
    const Support::MethodHook<&IDXGIFactory::CreateSwapChain> no_legacy_model(
        factory.Get(),
        [](IDXGIFactory*, IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) -> HRESULT {
          return E_FAIL;
        });
    Support::AlertCapture alerts;
    EXPECT_FALSE(m_backend.Start(window.GetInfo()));
    EXPECT_TRUE(alerts.Contains("Failed to create swap chain: "));
    EXPECT_TRUE(alerts.Contains("Failed to create D3D swap chain"));
    EXPECT_EQ(D3D::device, nullptr);
    EXPECT_EQ(g_gfx, nullptr);
  }

  ASSERT_TRUE(m_backend.Start(window.GetInfo()));
  EXPECT_FALSE(g_gfx->IsHeadless());
}

TEST_F(D3D11Running, ARemovedDeviceNamesItsReason)
{
  ASSERT_TRUE(m_backend.Start());
  const std::string text = fmt::format("{}", DX11HResult{DXGI_ERROR_DEVICE_REMOVED});
  EXPECT_NE(text.find("(0x887a0005)\nDevice removal reason: "), std::string::npos) << text;
  EXPECT_EQ(fmt::format("{}", DX11HResult{E_OUTOFMEMORY}).find("removal"), std::string::npos);
}

// Enough failures to show a flush that waits for the answer; the real answer then ends one that
// would otherwise spin forever.
constexpr u32 FAILURES_BEFORE_THE_ANSWER = 100;

TEST_F(D3D11Running, AQueryThatCannotBeReadCountsAsNothingDrawnAtOnce)
{
  ASSERT_TRUE(m_backend.Start());
  DX11::D3DPerfQuery queries;
  ASSERT_TRUE(queries.Initialize());
  queries.EnableQuery(PerfQueryGroup::EarlyZ);
  queries.DisableQuery(PerfQueryGroup::EarlyZ);

  using GetData = Support::MethodHook<&ID3D11DeviceContext::GetData>;
  static u32 reads;
  reads = 0;
  const GetData failing(D3D::context.Get(),
                        [](ID3D11DeviceContext* context, ID3D11Asynchronous* query, void* data,
                           UINT size, UINT flags) -> HRESULT {
                          if (++reads < FAILURES_BEFORE_THE_ANSWER)
                            return DXGI_ERROR_DEVICE_REMOVED;
                          return GetData::Original()(context, query, data, size, flags);
                        });
  queries.FlushResults();
  EXPECT_EQ(reads, 1u);
  EXPECT_TRUE(queries.IsFlushed());
}

TEST_F(D3D11Running, PerfQueriesWithAQueryMissingDoNotStart)
{
  ASSERT_TRUE(m_backend.Start());
  using CreateQuery = Support::MethodHook<&ID3D11Device::CreateQuery>;
  static u32 made;
  made = 0;
  const CreateQuery failing(
      D3D::device.Get(),
      [](ID3D11Device* device, const D3D11_QUERY_DESC* description, ID3D11Query** query) {
        if (++made == 3)
          return E_OUTOFMEMORY;
        return CreateQuery::Original()(device, description, query);
      });
  DX11::D3DPerfQuery queries;
  EXPECT_GT(made, 3u);
  EXPECT_FALSE(queries.Initialize());
}
}  // namespace
