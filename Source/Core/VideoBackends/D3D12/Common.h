// What every file of the Direct3D 12 back end shares: the headers, the descriptor handle and the
// HRESULT text of its messages.

#pragma once

#include <d3d12.h>
#include <d3d12sdklayers.h>
#include <dxgi1_6.h>
#include <fmt/core.h>
#include <wrl/client.h>

#include "Common/CommonTypes.h"

namespace DX12
{
using Microsoft::WRL::ComPtr;

// Where a descriptor lives: empty while the CPU part is 0.
struct DescriptorHandle
{
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle = {};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle = {};
  u32 index = 0;

  bool IsEmpty() const { return cpu_handle.ptr == 0; }
};

// The parameters of the GX root signature. The last two are present only with the bounding box and
// with per-pixel lighting; the lighting constants then follow the bounding box's table.
enum RootParameter : u32
{
  ROOT_PARAMETER_PS_CBV,
  ROOT_PARAMETER_PS_SRV,
  ROOT_PARAMETER_PS_SAMPLERS,
  ROOT_PARAMETER_VS_CBV,
  ROOT_PARAMETER_VS_CBV2,
  ROOT_PARAMETER_VS_CUSTOM_CBV,
  ROOT_PARAMETER_GS_CBV,
  ROOT_PARAMETER_VS_SRV,
  ROOT_PARAMETER_BASE_VERTEX_CONSTANT,
  ROOT_PARAMETER_PS_CUSTOM_CBV,
  ROOT_PARAMETER_PS_UAV_OR_CBV2,
  ROOT_PARAMETER_PS_CBV2,
};

// The compute root signature's.
enum ComputeRootParameter : u32
{
  CS_ROOT_PARAMETER_CBV,
  CS_ROOT_PARAMETER_SRV,
  CS_ROOT_PARAMETER_SAMPLERS,
  CS_ROOT_PARAMETER_UAV,
};

// A buffer of this many bytes.
inline D3D12_RESOURCE_DESC BufferDescription(u64 size,
                                             D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE)
{
  return {D3D12_RESOURCE_DIMENSION_BUFFER, 0,    size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
          D3D12_TEXTURE_LAYOUT_ROW_MAJOR,  flags};
}

// The HRESULT text, with the device's reason when the device has been removed.
struct DX12HResult
{
  HRESULT result;
};
}  // namespace DX12

template <>
struct fmt::formatter<DX12::DX12HResult> : fmt::formatter<std::string_view>
{
  fmt::format_context::iterator format(DX12::DX12HResult hr, fmt::format_context& context) const;
};
