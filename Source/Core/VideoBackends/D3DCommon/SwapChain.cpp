/*
 * Creates, resizes, switches and presents the DXGI swap chain of one window. CreateSwapChain tries
 * the flip model, falls back to the legacy one, then tries HDR if asked and builds the buffers
 * last; SetStereo, SetHDR and ChangeSurface tear the chain down and go through it again. The
 * buffers have to be released before the chain is resized, since DXGI refuses ResizeBuffers while
 * they are referenced. Fullscreen is kept as a request and a last known state, which
 * CheckForFullscreenChange reconciles with what DXGI reports.
 */
#include "VideoBackends/D3DCommon/SwapChain.h"

#include <windows.h>

#include "Common/Alert.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/VideoConfig.h"

namespace D3DCommon
{
SwapChain::SwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory, IUnknown* d3d_device)
    : m_wsi(wsi), m_dxgi_factory(dxgi_factory), m_d3d_device(d3d_device)
{
}

SwapChain::~SwapChain()
{
  // DXGI refuses to release a swap chain that is still in exclusive fullscreen.
  LeaveFullscreen();
  m_d3d_device.Reset();
  m_swap_chain.Reset();
  m_dxgi_factory.Reset();
}

bool SwapChain::WantsStereo()
{
  return g_active_video_config.StereoMode == StereoMode::QuadBuffer;
}

bool SwapChain::WantsHDR()
{
  return g_active_video_config.HDROutput;
}

UINT SwapChain::GetSwapChainFlags() const
{
  // DXGI does not let ResizeBuffers add or drop the tearing flag, so creation and each resize take
  // their flags from here.
  return m_allow_tearing_supported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
}

// Fails without an alert, because CreateSwapChain then goes on to the legacy model, which reports
// its own failure.
bool SwapChain::CreateFlipSwapChain(bool stereo)
{
  Microsoft::WRL::ComPtr<IDXGIFactory2> factory2;
  if (FAILED(m_dxgi_factory.As(&factory2)))
    return false;

  Microsoft::WRL::ComPtr<IDXGIFactory5> factory5;
  BOOL allow_tearing = FALSE;
  // Settled before the description is filled in, because GetSwapChainFlags reads it. The query can
  // succeed and still answer FALSE, so the answer is tested as well as the call.
  m_allow_tearing_supported =
      SUCCEEDED(m_dxgi_factory.As(&factory5)) &&
      SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow_tearing,
                                              sizeof(allow_tearing))) &&
      allow_tearing;

  DXGI_SWAP_CHAIN_DESC1 description = {};
  description.Width = m_width;
  description.Height = m_height;
  description.Format = GetDXGIFormatForAbstractFormat(m_texture_format, false);
  description.Stereo = stereo;
  description.SampleDesc = {1, 0};
  description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  description.BufferCount = SWAP_CHAIN_BUFFER_COUNT;
  description.Scaling = DXGI_SCALING_STRETCH;
  description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  description.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  description.Flags = GetSwapChainFlags();

  const HWND window = static_cast<HWND>(m_wsi.render_surface);
  Microsoft::WRL::ComPtr<IDXGISwapChain1> swap_chain;
  HRESULT hr = factory2->CreateSwapChainForHwnd(m_d3d_device.Get(), window, &description, nullptr,
                                                nullptr, swap_chain.GetAddressOf());
  if (FAILED(hr))
  {
    // Systems before Windows 10 have only the sequential flip model.
    description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    hr = factory2->CreateSwapChainForHwnd(m_d3d_device.Get(), window, &description, nullptr,
                                          nullptr, swap_chain.ReleaseAndGetAddressOf());
  }
  if (FAILED(hr))
    return false;
  m_swap_chain = swap_chain;
  return true;
}

bool SwapChain::CreateLegacySwapChain()
{
  DXGI_SWAP_CHAIN_DESC description = {};
  description.BufferDesc.Width = m_width;
  description.BufferDesc.Height = m_height;
  description.BufferDesc.Format = GetDXGIFormatForAbstractFormat(m_texture_format, false);
  description.SampleDesc = {1, 0};
  description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  description.BufferCount = SWAP_CHAIN_BUFFER_COUNT;
  description.OutputWindow = static_cast<HWND>(m_wsi.render_surface);
  description.Windowed = TRUE;
  description.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  // CreateFlipSwapChain may have set this before it failed. This chain is created without the
  // tearing flag, so later calls to ResizeBuffers and Present must not pass it.
  m_allow_tearing_supported = false;

  const HRESULT hr = m_dxgi_factory->CreateSwapChain(m_d3d_device.Get(), &description,
                                                     m_swap_chain.ReleaseAndGetAddressOf());
  if (FAILED(hr))
  {
    ALERT_WARNING("Failed to create swap chain: {}", HResultText{hr});
    return false;
  }
  return true;
}

// Anything short of a display path with HDR10 leaves a standard-range swap chain, without a word.
void SwapChain::TryEnableHDR()
{
  Microsoft::WRL::ComPtr<IDXGISwapChain4> swap_chain4;
  UINT support = 0;
  // The question is about HDR10's colour space, which tells whether the display path can show HDR,
  // although the chain itself is then given linear scRGB.
  if (FAILED(m_swap_chain.As(&swap_chain4)) ||
      FAILED(swap_chain4->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020,
                                                 &support)) ||
      (support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) == 0)
  {
    return;
  }

  // Zero for width and height takes the size of the window's client area. The resize can work here
  // because CreateSwapChain builds the buffers only afterwards.
  if (FAILED(swap_chain4->ResizeBuffers(SWAP_CHAIN_BUFFER_COUNT, 0, 0,
                                        GetDXGIFormatForAbstractFormat(m_hdr_texture_format, false),
                                        GetSwapChainFlags())))
  {
    return;
  }
  if (SUCCEEDED(swap_chain4->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709)))
  {
    // Set only once both the float format and the colour space are accepted, so m_hdr tells what
    // the chain does and not what was asked for.
    m_hdr = true;
    return;
  }

  // Float buffers in a standard-range swap chain would be presented with the wrong curve.
  swap_chain4->ResizeBuffers(SWAP_CHAIN_BUFFER_COUNT, 0, 0,
                             GetDXGIFormatForAbstractFormat(m_texture_format, false),
                             GetSwapChainFlags());
}

bool SwapChain::CreateSwapChain(bool stereo, bool hdr)
{
  RECT client_rect;
  // If the query fails, the width and height from before stay in use.
  if (GetClientRect(static_cast<HWND>(m_wsi.render_surface), &client_rect))
  {
    m_width = u32(client_rect.right - client_rect.left);
    m_height = u32(client_rect.bottom - client_rect.top);
  }
  m_stereo = false;
  m_hdr = false;

  if (!CreateFlipSwapChain(stereo))
  {
    hdr = false;
    if (!CreateLegacySwapChain())
      return false;
  }

  // Keeps DXGI from watching the window's messages and from handling Alt+Enter itself. The
  // association is made once the chain exists, and a failure is only logged, since the chain can
  // present without it.
  const HRESULT hr = m_dxgi_factory->MakeWindowAssociation(
      static_cast<HWND>(m_wsi.render_surface), DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  if (FAILED(hr))
    LOG_WARNING(Video, "MakeWindowAssociation() failed: {}", HResultText{hr});

  m_stereo = stereo;
  if (hdr)
    TryEnableHDR();

  if (!CreateSwapChainBuffers())
  {
    ALERT_WARNING("Failed to create swap chain buffers");
    // Creation may have stopped halfway, so whatever buffers exist are dropped before the chain
    // that they belong to.
    DestroySwapChainBuffers();
    m_swap_chain.Reset();
    return false;
  }
  return true;
}

void SwapChain::LeaveFullscreen()
{
  if (GetFullscreen())
    m_swap_chain->SetFullscreenState(FALSE, nullptr);
}

void SwapChain::DestroySwapChain()
{
  DestroySwapChainBuffers();
  // Has to come before the reset, as it needs the chain to leave fullscreen. Without a chain,
  // GetFullscreen gives false and this does nothing.
  LeaveFullscreen();
  m_swap_chain.Reset();
}

bool SwapChain::ChangeSurface(void* native_handle)
{
  DestroySwapChain();
  m_wsi.render_surface = native_handle;
  // Both modes are passed by value, so they survive CreateSwapChain clearing the members at its
  // start.
  return CreateSwapChain(m_stereo, m_hdr);
}

bool SwapChain::ResizeSwapChain()
{
  DestroySwapChainBuffers();
  if (!m_swap_chain)
    return false;

  // DXGI_FORMAT_UNKNOWN keeps the present format, so an HDR chain stays in float. The zeros again
  // mean the client area.
  HRESULT hr = m_swap_chain->ResizeBuffers(SWAP_CHAIN_BUFFER_COUNT, 0, 0, DXGI_FORMAT_UNKNOWN,
                                           GetSwapChainFlags());
  if (FAILED(hr))
    LOG_WARNING(Video, "ResizeBuffers() failed: {}", HResultText{hr});

  Microsoft::WRL::ComPtr<IDXGISwapChain4> swap_chain4;
  if (SUCCEEDED(m_swap_chain.As(&swap_chain4)))
  {
    swap_chain4->SetColorSpace1(m_hdr ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709
                                      : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
  }

  // The size is read back from the chain because DXGI chose it. The new buffers are made after
  // that, when m_width and m_height match the chain.
  DXGI_SWAP_CHAIN_DESC description;
  if (SUCCEEDED(m_swap_chain->GetDesc(&description)))
  {
    m_width = description.BufferDesc.Width;
    m_height = description.BufferDesc.Height;
  }
  return CreateSwapChainBuffers();
}

void SwapChain::SetStereo(bool stereo)
{
  if (m_stereo == stereo)
    return;

  DestroySwapChain();
  // If the new mode cannot be had, a plain chain without stereo or HDR is tried, so that the
  // window may still get a picture.
  if (!CreateSwapChain(stereo, m_hdr))
  {
    ALERT_WARNING("Failed to switch swap chain stereo mode");
    CreateSwapChain(false, false);
  }
}

void SwapChain::SetHDR(bool hdr)
{
  if (m_hdr == hdr)
    return;

  DestroySwapChain();
  if (!CreateSwapChain(m_stereo, hdr))
  {
    ALERT_WARNING("Failed to switch swap chain SDR/HDR mode");
    CreateSwapChain(false, false);
  }
}

bool SwapChain::GetFullscreen() const
{
  BOOL fullscreen = FALSE;
  return m_swap_chain && SUCCEEDED(m_swap_chain->GetFullscreenState(&fullscreen, nullptr)) &&
         fullscreen;
}

bool SwapChain::CheckForFullscreenChange()
{
  if (!m_swap_chain)
    return false;

  // A refused request stays pending: with a request of true and a state of false, a failed call
  // leaves both as they are, and the next check tries again.
  if (m_fullscreen_request != m_has_fullscreen)
  {
    if (SUCCEEDED(m_swap_chain->SetFullscreenState(m_fullscreen_request, nullptr)))
    {
      m_has_fullscreen = m_fullscreen_request;
      return true;
    }
  }

  const bool fullscreen = GetFullscreen();
  if (fullscreen != m_has_fullscreen)
  {
    // DXGI changed the state by itself, for instance when the window lost focus. The request
    // follows it, or the next check would force the old state back.
    m_has_fullscreen = fullscreen;
    m_fullscreen_request = fullscreen;
    return true;
  }
  return false;
}

bool SwapChain::Present()
{
  if (!m_swap_chain)
    return false;

  const bool vsync = g_active_video_config.VSyncActive;
  // DXGI takes the tearing flag only with a sync interval of 0 and outside exclusive fullscreen,
  // and only on a chain created with it.
  const UINT flags =
      m_allow_tearing_supported && !vsync && !m_has_fullscreen ? DXGI_PRESENT_ALLOW_TEARING : 0;
  const HRESULT hr = m_swap_chain->Present(vsync ? 1 : 0, flags);
  if (FAILED(hr))
  {
    LOG_WARNING(Video, "Swap chain present failed: {}", HResultText{hr});
    return false;
  }
  return true;
}
}  // namespace D3DCommon
