// A DXGI swap chain over the render window. Each Direct3D back end derives its own, which wraps the
// buffers as its textures; this class decides the buffers' format, size and modes.

#pragma once

#include <d3dcommon.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include "Common/CommonTypes.h"
#include "Common/WindowInfo.h"
#include "VideoCommon/Gfx/TextureConfig.h"

namespace D3DCommon
{
class SwapChain
{
public:
  static constexpr u32 SWAP_CHAIN_BUFFER_COUNT = 3;

  SwapChain(const WindowInfo& wsi, IDXGIFactory* dxgi_factory, IUnknown* d3d_device);
  virtual ~SwapChain();
  SwapChain(const SwapChain&) = delete;
  SwapChain& operator=(const SwapChain&) = delete;

  // The stereo and HDR modes of the configuration.
  static bool WantsStereo();
  static bool WantsHDR();

  IDXGISwapChain* GetDXGISwapChain() const { return m_swap_chain.Get(); }
  AbstractTextureFormat GetFormat() const
  {
    return m_hdr ? m_hdr_texture_format : m_texture_format;
  }
  u32 GetWidth() const { return m_width; }
  u32 GetHeight() const { return m_height; }
  bool IsStereoEnabled() const { return m_stereo; }
  bool IsHDR() const { return m_hdr; }
  bool HasExclusiveFullscreen() const { return m_has_fullscreen; }

  // What the swap chain itself reports; false when it cannot tell.
  bool GetFullscreen() const;
  // True when the exclusive fullscreen state has changed, so that the buffers must be resized.
  bool CheckForFullscreenChange();

  virtual bool Present();

  bool CreateSwapChain(bool stereo, bool hdr);
  void DestroySwapChain();
  bool ChangeSurface(void* native_handle);
  bool ResizeSwapChain();
  void SetStereo(bool stereo);
  void SetHDR(bool hdr);

protected:
  virtual bool CreateSwapChainBuffers() = 0;
  // Drops every reference to the buffers, which DXGI needs before it resizes or releases them.
  virtual void DestroySwapChainBuffers() = 0;

  WindowInfo m_wsi;
  Microsoft::WRL::ComPtr<IDXGIFactory> m_dxgi_factory;
  Microsoft::WRL::ComPtr<IDXGISwapChain> m_swap_chain;
  Microsoft::WRL::ComPtr<IUnknown> m_d3d_device;
  AbstractTextureFormat m_texture_format = AbstractTextureFormat::RGB10_A2;
  AbstractTextureFormat m_hdr_texture_format = AbstractTextureFormat::RGBA16F;

  u32 m_width = 1;
  u32 m_height = 1;

  bool m_stereo = false;
  bool m_hdr = false;
  bool m_allow_tearing_supported = false;
  bool m_has_fullscreen = false;
  bool m_fullscreen_request = false;

private:
  UINT GetSwapChainFlags() const;
  bool CreateFlipSwapChain(bool stereo);
  bool CreateLegacySwapChain();
  void TryEnableHDR();
  void LeaveFullscreen();
};
}  // namespace D3DCommon
