// The Direct3D 11 device of the back end, one a process, and the HRESULT text of its messages. It
// lives from D3D::Create to D3D::Destroy on the thread that runs the back end.

#pragma once

#include <memory>
#include <vector>

#include <d3d11_1.h>
#include <fmt/core.h>

#include "Common/CommonTypes.h"
#include "Common/Host/ErrorTextWindows.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"

namespace DX11
{
class StateManager;
using D3DCommon::ComPtr;
}  // namespace DX11

namespace D3D
{
extern DX11::ComPtr<IDXGIFactory> dxgi_factory;
extern DX11::ComPtr<ID3D11Device> device;
// Null on a runtime without Direct3D 11.1, which has no logic operations.
extern DX11::ComPtr<ID3D11Device1> device1;
extern DX11::ComPtr<ID3D11DeviceContext> context;
extern D3D_FEATURE_LEVEL feature_level;
extern std::unique_ptr<DX11::StateManager> stateman;

// False leaves nothing behind.
bool Create(u32 adapter_index, bool enable_debug_layer);
void Destroy();

// The sample counts of the device, or of a device made for the question.
std::vector<u32> GetAAModes(u32 adapter_index);
bool SupportsTextureFormat(DXGI_FORMAT format);
bool SupportsLogicOp(u32 adapter_index);
}  // namespace D3D

// The HRESULT text, with the device's reason when the device has been removed.
struct DX11HResult
{
  HRESULT result;
};

template <>
struct fmt::formatter<DX11HResult> : fmt::formatter<std::string_view>
{
  fmt::format_context::iterator format(DX11HResult hr, fmt::format_context& context) const;
};
