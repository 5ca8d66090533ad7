// The one Direct3D 12 context of the process: the device, its queue and fence, three command lists
// that the CPU records in turn, the descriptor heaps, the root signatures, and the deferred release
// of whatever a command list in flight may still use.

#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "VideoBackends/D3D12/Common.h"
#include "VideoBackends/D3D12/D3D12StreamBuffer.h"
#include "VideoBackends/D3D12/DescriptorHeapManager.h"

namespace DX12
{
class DX12Context
{
public:
  static constexpr u32 NUM_COMMAND_LISTS = 3;
  static constexpr u32 TEXTURE_UPLOAD_BUFFER_SIZE = 32 * 1024 * 1024;

  ~DX12Context();

  static bool Create(u32 adapter_index, bool enable_debug_layer);
  // Safe when nothing has been created.
  static void Destroy();
  static std::vector<u32> GetAAModes(u32 adapter_index);

  bool CreateGlobalResources();
  bool SupportsTextureFormat(DXGI_FORMAT format);

  IDXGIFactory* GetDXGIFactory() const { return m_dxgi_factory.Get(); }
  ID3D12Device* GetDevice() const { return m_device.Get(); }
  ID3D12CommandQueue* GetCommandQueue() const { return m_command_queue.Get(); }
  D3D_FEATURE_LEVEL GetFeatureLevel() const { return D3D_FEATURE_LEVEL_11_0; }

  ID3D12GraphicsCommandList* GetCommandList() const
  {
    return m_command_lists[m_current_command_list].command_list.Get();
  }
  DescriptorAllocator& GetDescriptorAllocator()
  {
    return m_command_lists[m_current_command_list].descriptor_allocator;
  }
  SamplerGroupAllocator& GetSamplerAllocator()
  {
    return m_command_lists[m_current_command_list].sampler_allocator;
  }
  DescriptorHeapManager& GetDescriptorHeapManager() { return m_descriptor_heap_manager; }
  DescriptorHeapManager& GetRTVHeapManager() { return m_rtv_heap_manager; }
  DescriptorHeapManager& GetDSVHeapManager() { return m_dsv_heap_manager; }
  SamplerHeapCache& GetSamplerHeapCache() { return m_sampler_heap_manager; }
  ID3D12DescriptorHeap* const* GetGPUDescriptorHeaps() const
  {
    return m_gpu_descriptor_heaps.data();
  }
  u32 GetGPUDescriptorHeapCount() const { return u32(m_gpu_descriptor_heaps.size()); }
  const DescriptorHandle& GetNullSRVDescriptor() const { return m_null_srv_descriptor; }
  // The one that the active configuration asks for. The shader cache makes the pipelines of a new
  // configuration on its compiler threads before the graphics device hears of the change, so a
  // signature with other parameters is built as soon as one of them asks.
  ComPtr<ID3D12RootSignature> GetGXRootSignature();
  ID3D12RootSignature* GetUtilityRootSignature() const { return m_utility_root_signature.Get(); }
  ID3D12RootSignature* GetComputeRootSignature() const { return m_compute_root_signature.Get(); }
  StreamBuffer& GetTextureUploadBuffer() { return m_texture_upload_buffer; }

  u64 GetCurrentFenceValue() const { return m_current_fence_value; }
  u64 GetCompletedFenceValue() const { return m_completed_fence_value; }

  void ExecuteCommandList(bool wait_for_completion);
  void WaitForFence(u64 value);

  // Released once the GPU has finished the command list being recorded, never earlier.
  void DeferResourceDestruction(ID3D12Resource* resource);
  void DeferDescriptorDestruction(DescriptorHeapManager& manager, u32 index);

  // Brings the GX root signature in line with the active configuration and lets the signatures
  // that it replaced go, which only an idle GPU allows.
  void RecreateGXRootSignature();
  void ResetSamplerAllocators();

private:
  struct CommandListResources
  {
    ComPtr<ID3D12CommandAllocator> command_allocator;
    ComPtr<ID3D12GraphicsCommandList> command_list;
    DescriptorAllocator descriptor_allocator;
    SamplerGroupAllocator sampler_allocator;
    std::vector<ComPtr<ID3D12Resource>> pending_resources;
    std::vector<std::pair<DescriptorHeapManager*, u32>> pending_descriptors;
    u64 ready_fence_value = 0;
  };

  // What the parameters of the GX root signature depend on.
  struct GXRootSignatureShape
  {
    bool vs_expansion = false;
    bool bounding_box = false;
    bool pixel_lighting = false;

    bool operator==(const GXRootSignatureShape&) const = default;

    static GXRootSignatureShape OfActiveConfig();
  };

  DX12Context() = default;

  bool CreateDevice(u32 adapter_index, bool enable_debug_layer);
  bool CreateCommandQueue();
  bool CreateFence();
  bool CreateDescriptorHeaps();
  bool CreateNullDescriptor();
  bool CreateRootSignatures();
  bool CreateGXRootSignature(const GXRootSignatureShape& shape);
  void FollowConfigInGXRootSignature();
  bool CreateUtilityRootSignature();
  bool CreateComputeRootSignature();
  bool CreateCommandLists();
  void MoveToNextCommandList();
  void DestroyPendingResources(CommandListResources& command_list);
  void ReadCompletedFenceValue();

  ComPtr<IDXGIFactory> m_dxgi_factory;
  ComPtr<ID3D12Debug> m_debug_interface;
  ComPtr<ID3D12Device> m_device;
  ComPtr<ID3D12CommandQueue> m_command_queue;
  ComPtr<ID3D12Fence> m_fence;
  HANDLE m_fence_event = nullptr;
  u64 m_current_fence_value = 0;
  u64 m_completed_fence_value = 0;

  std::array<CommandListResources, NUM_COMMAND_LISTS> m_command_lists;
  u32 m_current_command_list = NUM_COMMAND_LISTS - 1;

  DescriptorHeapManager m_descriptor_heap_manager;
  DescriptorHeapManager m_rtv_heap_manager;
  DescriptorHeapManager m_dsv_heap_manager;
  SamplerHeapCache m_sampler_heap_manager;
  std::array<ID3D12DescriptorHeap*, 2> m_gpu_descriptor_heaps = {};
  DescriptorHandle m_null_srv_descriptor;

  std::mutex m_gx_root_signature_lock;
  ComPtr<ID3D12RootSignature> m_gx_root_signature;
  std::optional<GXRootSignatureShape> m_gx_root_signature_shape;
  // Replaced, and kept for the command lists in flight until the GPU is idle.
  std::vector<ComPtr<ID3D12RootSignature>> m_retired_gx_root_signatures;
  ComPtr<ID3D12RootSignature> m_utility_root_signature;
  ComPtr<ID3D12RootSignature> m_compute_root_signature;

  StreamBuffer m_texture_upload_buffer;
};

extern std::unique_ptr<DX12Context> g_dx_context;

// Records into the command list being recorded that all of the resource changes state.
void RecordTransition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                      D3D12_RESOURCE_STATES after);
}  // namespace DX12
