// The Direct3D 11 back end in a window of the host: its swap chain's buffers as textures, and
// their new size after the window's.

#include <array>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Host/LoadedLibrary.h"
#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/D3D/D3DGfx.h"
#include "VideoBackends/D3D/DXTexture.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
using namespace DX11;

// Red, green, blue and white from the top left, as RGB10_A2 texels.
constexpr u32 RED = 0xC00003FF;
// From the lowest bit up lie red, green and blue with ten bits each, then alpha with two. Green is
// therefore 0x3FF << 10, or 0x000FFC00, under a full alpha of 0xC0000000.
constexpr u32 GREEN = 0xC00FFC00;
constexpr u32 BLUE = 0xFFF00000;
constexpr u32 WHITE = 0xFFFFFFFF;
// Grey of a third, as the clear colour leaves it.
constexpr ClearColor BAR = {1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f};

// Nothing is started here: each test calls Start itself, with the window's info or without, so
// that a test can set its hooks before the back end makes a swap chain.
class D3D11Window : public testing::Test
{
protected:
  // The cast and the dereference rely on a Start with a window having succeeded. Callers ask again
  // at each use rather than keep what they got, since a resize or a change of mode can replace the
  // textures and the DXGI object behind it.
  static D3DSwapChain& GetSwapChain() { return *static_cast<D3DGfx*>(g_gfx.get())->GetSwapChain(); }

  // Clears the back buffer to the bars and puts a picture of four squares of `size` in its middle.
  static void DrawPicture(u32 size)
  {
    // This has to come before the copy, as the clear would wipe out the picture. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
    const TextureConfig config = {
        .width = size, .height = size, .format = AbstractTextureFormat::RGB10_A2};
    const auto picture = DXTexture::Create(config, "picture");
    std::vector<u32> texels(size * size);
    for (u32 y = 0; y < size; ++y)
    {
      for (u32 x = 0; x < size; ++x)
        texels[y * size + x] =
            y < size / 2 ? (x < size / 2 ? RED : GREEN) : (x < size / 2 ? BLUE : WHITE);
    }
    picture->Load(0, size, size, size,
                  std::span(reinterpret_cast<const u8*>(texels.data()), texels.size() * 4));

    DXTexture& buffer = *GetSwapChain().GetTexture();
    // A picture of 80 lands at (60, 10) in a buffer of 200 x 100 and at (120, 20) in one of 320 x
    // 120. The subtraction is unsigned, so `size` must not exceed either side of the buffer.
    const int left = int(buffer.GetWidth() - size) / 2;
    const int top = int(buffer.GetHeight() - size) / 2;
    buffer.CopyRectangleFromTexture(picture.get(), picture->GetRect(), 0, 0,
                                    {left, top, left + int(size), top + int(size)}, 0, 0);
  }

  // Copies the whole back buffer into a new staging texture for each texel asked for, so no state
  // is carried between calls. The u32 has room for an RGB10_A2 texel, but not for the eight bytes
  // of an RGBA16F one. Tests read before they present, as a present may leave the contents
  // undefined.
  static u32 ReadBackBuffer(u32 x, u32 y)
  {
    DXTexture& buffer = *GetSwapChain().GetTexture();
    const auto staging = DXStagingTexture::Create(StagingTextureType::Readback, buffer.GetConfig());
    staging->CopyFromTexture(&buffer, buffer.GetRect(), 0, 0, staging->GetRect());
    u32 texel = 0;
    staging->ReadTexel(x, y, &texel);
    return texel;
  }

  static void ExpectPicture(u32 width, u32 height, u32 size)
  {
    const u32 left = (width - size) / 2;
    const u32 top = (height - size) / 2;
    // A quarter and three quarters of the size hit the middle of each square. For 80 in 200 x 100
    // the points are (80, 30), (120, 30), (80, 70) and (120, 70).
    const u32 quarter = size / 4;
    EXPECT_EQ(ReadBackBuffer(left + quarter, top + quarter), RED);
    EXPECT_EQ(ReadBackBuffer(left + 3 * quarter, top + quarter), GREEN);
    EXPECT_EQ(ReadBackBuffer(left + quarter, top + 3 * quarter), BLUE);
    EXPECT_EQ(ReadBackBuffer(left + 3 * quarter, top + 3 * quarter), WHITE);
    // A third of 1023 is 341.
    EXPECT_EQ(ReadBackBuffer(1, height / 2), 0xC0000000 | 341u << 20 | 341u << 10 | 341u);
    // The right bar is compared with the left one, whose value was checked just above. Both points
    // lie in the bars only if the picture leaves at least two texels free on either side.
    EXPECT_EQ(ReadBackBuffer(width - 2, height / 2), ReadBackBuffer(1, height / 2));
  }

  Support::ScratchUserFolder m_folder;
  // Members go in reverse order, so the back end and its swap chain are gone before this window
  // closes.
  Support::TestWindow m_window{200, 100};
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Window, ThePictureKeepsItsPlaceAndColoursAcrossAResize)
{
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));
  EXPECT_FALSE(g_gfx->IsHeadless());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 200u);
  EXPECT_EQ(g_gfx->GetSurfaceInfo().format, AbstractTextureFormat::RGB10_A2);

  DrawPicture(80);
  ExpectPicture(200, 100, 80);
  g_gfx->PresentBackbuffer();

  m_window.Resize(320, 120);
  // The window's new size is announced through the presenter. The surface's size is checked only
  // after DrawPicture has bound the back buffer again.
  g_presenter->ResizeSurface();
  DrawPicture(80);
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 320u);
  EXPECT_EQ(g_gfx->GetSurfaceInfo().height, 120u);
  ExpectPicture(320, 120, 80);
  g_gfx->PresentBackbuffer();
}

TEST_F(D3D11Window, ADisplayThatRefusesTheHDRColourSpaceKeepsStandardBuffers)
{
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));
  ComPtr<IDXGISwapChain3> swap_chain;
  ASSERT_TRUE(SUCCEEDED(
      GetSwapChain().GetDXGISwapChain()->QueryInterface(IID_PPV_ARGS(swap_chain.GetAddressOf()))));
  // Support is claimed for whatever space is asked about, so that the refusal comes from
  // SetColorSpace1 below and not from this earlier question.
  const Support::MethodHook<&IDXGISwapChain3::CheckColorSpaceSupport> supported(
      swap_chain.Get(), [](IDXGISwapChain3*, DXGI_COLOR_SPACE_TYPE, UINT* support) {
        *support = DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT;
        return S_OK;
      });
  const Support::MethodHook<&IDXGISwapChain3::SetColorSpace1> refused(
      swap_chain.Get(), [](IDXGISwapChain3*, DXGI_COLOR_SPACE_TYPE) { return E_INVALIDARG; });
  // The test's own reference goes before the mode changes. DXGI allows a window one flip-model
  // swap chain at a time, so an old one kept alive here could stop a new one from being made.
  swap_chain.Reset();

  GetSwapChain().SetHDR(true);
  // The refusal must show alike in the flag, in the format that the back end reports and in the
  // buffers that DXGI really holds.
  EXPECT_FALSE(GetSwapChain().IsHDR());
  EXPECT_EQ(GetSwapChain().GetFormat(), AbstractTextureFormat::RGB10_A2);
  DXGI_SWAP_CHAIN_DESC description;
  ASSERT_TRUE(SUCCEEDED(GetSwapChain().GetDXGISwapChain()->GetDesc(&description)));
  EXPECT_EQ(description.BufferDesc.Format, DXGI_FORMAT_R10G10B10A2_UNORM);
}

TEST_F(D3D11Window, ADisplayWithHDRGetsFloatBuffersOnceAndGivesThemBack)
{
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));
  ComPtr<IDXGISwapChain3> swap_chain;
  ASSERT_TRUE(SUCCEEDED(
      GetSwapChain().GetDXGISwapChain()->QueryInterface(IID_PPV_ARGS(swap_chain.GetAddressOf()))));
  // Only this one space is granted, and the hook after it accepts whichever space is then set. The
  // switch can thus be tested on a display without HDR.
  const Support::MethodHook<&IDXGISwapChain3::CheckColorSpaceSupport> supported(
      swap_chain.Get(), [](IDXGISwapChain3*, DXGI_COLOR_SPACE_TYPE space, UINT* support) {
        *support = space == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020
                       ? DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT
                       : 0;
        return S_OK;
      });
  const Support::MethodHook<&IDXGISwapChain3::SetColorSpace1> taken(
      swap_chain.Get(), [](IDXGISwapChain3*, DXGI_COLOR_SPACE_TYPE) { return S_OK; });
  swap_chain.Reset();

  // Asks for the swap chain anew at each call, since SetHDR may have replaced it. The description
  // starts zeroed, so a failed GetDesc yields DXGI_FORMAT_UNKNOWN, which matches neither expected
  // format.
  const auto buffer_format = [] {
    DXGI_SWAP_CHAIN_DESC description = {};
    GetSwapChain().GetDXGISwapChain()->GetDesc(&description);
    return description.BufferDesc.Format;
  };
  GetSwapChain().SetHDR(true);
  // Kept as a bare address for the comparison below; a reference would hold this swap chain alive
  // through the switch back.
  IDXGISwapChain* const hdr_swap_chain = GetSwapChain().GetDXGISwapChain();
  EXPECT_TRUE(GetSwapChain().IsHDR());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().format, AbstractTextureFormat::RGBA16F);
  EXPECT_EQ(buffer_format(), DXGI_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
  EXPECT_EQ(GetSwapChain().GetTexture()->GetFormat(), AbstractTextureFormat::RGBA16F);

  GetSwapChain().SetHDR(true);
  EXPECT_EQ(GetSwapChain().GetDXGISwapChain(), hdr_swap_chain);

  GetSwapChain().SetHDR(false);
  EXPECT_FALSE(GetSwapChain().IsHDR());
  EXPECT_EQ(buffer_format(), DXGI_FORMAT_R10G10B10A2_UNORM);
  ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
  EXPECT_EQ(GetSwapChain().GetTexture()->GetFormat(), AbstractTextureFormat::RGB10_A2);
}

// The target of the next draw, as the context holds it.
ID3D11Resource* BoundTarget()
{
  ComPtr<ID3D11RenderTargetView> view;
  D3D::context->OMGetRenderTargets(1, view.GetAddressOf(), nullptr);
  // With no target bound the caller gets null, and its comparison with the back buffer's texture
  // fails instead of the test crashing.
  if (!view)
    return nullptr;
  ComPtr<ID3D11Resource> resource;
  view->GetResource(resource.GetAddressOf());
  return resource.Get();
}

TEST_F(D3D11Window, AResizeWithoutBuffersDrawsAndPresentsNothingUntilTheNextOne)
{
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));
  // The hook's lambda captures nothing, so its counter is static, and is set back to zero in case
  // the test is run again in the same process.
  static u32 presents;
  presents = 0;
  IDXGISwapChain* const swap_chain = GetSwapChain().GetDXGISwapChain();
  const Support::MethodHook<&IDXGISwapChain::Present> counted(
      swap_chain, [](IDXGISwapChain* self, UINT interval, UINT flags) {
        ++presents;
        return Support::MethodHook<&IDXGISwapChain::Present>::Original()(self, interval, flags);
      });
  {
    // Refuses the buffers for this block only; once it ends, the next resize can get them again.
    const Support::MethodHook<&IDXGISwapChain::GetBuffer> refused(
        swap_chain, [](IDXGISwapChain*, UINT, REFIID, void**) -> HRESULT { return E_FAIL; });
    Support::AlertCapture alerts;
    m_window.Resize(240, 100);
    g_presenter->ResizeSurface();
    EXPECT_FALSE(g_gfx->BindBackbuffer(BAR));
    EXPECT_TRUE(alerts.Contains("Failed to get swap chain buffer"));
    // There is no buffer to show, so this call must end before it reaches DXGI, and the count
    // stays at zero.
    g_gfx->PresentBackbuffer();
    EXPECT_EQ(presents, 0u);
  }

  m_window.Resize(320, 120);
  g_presenter->ResizeSurface();
  DrawPicture(80);
  ExpectPicture(320, 120, 80);
  g_gfx->PresentBackbuffer();
  // One present in all: the one without buffers was dropped, not put off until the swap chain
  // recovered.
  EXPECT_EQ(presents, 1u);
}

// A new swap chain's framebuffer may be made where the old one was.
TEST_F(D3D11Window, AfterAModeSwitchTheNewBackBufferIsTheTarget)
{
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));
  // Switches to HDR and back. No hook grants HDR here, so the format depends on the display, but
  // the comparison holds for either format.
  for (const bool hdr : {true, false})
  {
    // Binds the old buffer first. A back end that mistook the new framebuffer for the one already
    // bound would skip the second bind and leave the old target in place.
    ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
    g_active_video_config.HDROutput = hdr;
    g_gfx->OnConfigChanged(ConfigChange::HDR);
    ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
    EXPECT_EQ(BoundTarget(), GetSwapChain().GetTexture()->GetD3DTexture()) << hdr;
  }
}

TEST_F(D3D11Window, PresentsTearWithoutVerticalSyncWhereTheSystemAllowsIt)
{
  // The factory that the back end makes is of this one's class, in the same library, which stays.
  const LoadedLibrary dxgi("dxgi.dll");
  ASSERT_TRUE(D3DCommon::LoadLibraries());
  ComPtr<IDXGIFactory5> factory;
  ASSERT_TRUE(SUCCEEDED(D3DCommon::CreateDXGIFactory(false).As(&factory)));
  // Set before Start, so that the answer is ready when the back end asks whether it may tear.
  // Another feature or a wrong size is turned down, as the real method would do.
  const Support::MethodHook<&IDXGIFactory5::CheckFeatureSupport> tearing(
      factory.Get(), [](IDXGIFactory5*, DXGI_FEATURE feature, void* data, UINT size) -> HRESULT {
        if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || size != sizeof(BOOL))
          return E_INVALIDARG;
        *static_cast<BOOL*>(data) = TRUE;
        return S_OK;
      });
  ASSERT_TRUE(m_backend.Start(m_window.GetInfo()));

  static std::vector<std::pair<UINT, UINT>> presents;
  presents.clear();
  // Only records the arguments and does not call the original, so the tearing flag never reaches a
  // system that might not support it.
  const Support::MethodHook<&IDXGISwapChain::Present> recorded(
      GetSwapChain().GetDXGISwapChain(), [](IDXGISwapChain*, UINT interval, UINT flags) {
        presents.emplace_back(interval, flags);
        return S_OK;
      });
  for (const bool vsync : {false, true})
  {
    g_active_video_config.VSyncActive = vsync;
    ASSERT_TRUE(g_gfx->BindBackbuffer(BAR));
    g_gfx->PresentBackbuffer();
  }
  // DXGI takes the tearing flag only with an interval of 0, so the present with vertical sync must
  // come without it.
  const std::vector<std::pair<UINT, UINT>> expected = {{0, DXGI_PRESENT_ALLOW_TEARING}, {1, 0}};
  EXPECT_EQ(presents, expected);
}

TEST_F(D3D11Window, WithoutAWindowItDrawsHeadless)
{
  // The fixture's window exists, but its info is not passed on, and that alone makes the back end
  // headless.
  ASSERT_TRUE(m_backend.Start());
  EXPECT_TRUE(g_gfx->IsHeadless());
  const SurfaceInfo surface = g_gfx->GetSurfaceInfo();
  EXPECT_EQ(surface.width, 0u);
  EXPECT_EQ(surface.format, AbstractTextureFormat::Undefined);
  EXPECT_FALSE(g_gfx->BindBackbuffer({}));
}
}  // namespace
