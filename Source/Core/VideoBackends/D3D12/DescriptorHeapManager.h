// The back end's descriptor storage. Long-lived views and samplers sit in CPU-only heaps; each draw
// copies what it binds into the linear, shader-visible heaps of the command list being recorded.

#pragma once

#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "VideoBackends/D3D12/Common.h"
#include "VideoCommon/Gfx/RenderState.h"

namespace DX12
{
class DescriptorHeapManager
{
public:
  bool Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, u32 num_descriptors);

  // The lowest free descriptor.
  bool Allocate(DescriptorHandle* handle);
  void Free(const DescriptorHandle& handle) { Free(handle.index); }
  void Free(u32 index);

  ID3D12DescriptorHeap* GetDescriptorHeap() const { return m_descriptor_heap.Get(); }
  u32 GetDescriptorIncrementSize() const { return m_descriptor_increment_size; }
  u32 GetCapacity() const { return m_num_descriptors; }

private:
  static constexpr u32 BITS_A_GROUP = 1024;
  // Set bits are free descriptors.
  using Group = std::array<u64, BITS_A_GROUP / 64>;

  ComPtr<ID3D12DescriptorHeap> m_descriptor_heap;
  u32 m_num_descriptors = 0;
  u32 m_descriptor_increment_size = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE m_heap_base_cpu = {};
  std::vector<Group> m_free_groups;
};

// One sampler descriptor for each distinct sampler state.
class SamplerHeapCache
{
public:
  bool Create(ID3D12Device* device, u32 num_descriptors);
  bool Lookup(const SamplerState& state, D3D12_CPU_DESCRIPTOR_HANDLE* handle);
  void Clear();
  // Counts the clears, after which the places handed out before are handed out again.
  u32 GetClearCount() const { return m_clear_count; }

private:
  ComPtr<ID3D12DescriptorHeap> m_descriptor_heap;
  u32 m_num_descriptors = 0;
  u32 m_descriptor_increment_size = 0;
  u32 m_current_offset = 0;
  u32 m_clear_count = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE m_heap_base_cpu = {};
  std::unordered_map<SamplerState, D3D12_CPU_DESCRIPTOR_HANDLE> m_map;
};

// Hands out runs of a shader-visible heap, all of which come back together at Reset.
class DescriptorAllocator
{
public:
  bool Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, u32 num_descriptors);
  bool Allocate(u32 num_handles, DescriptorHandle* handle);
  void Reset() { m_current_offset = 0; }

  ID3D12DescriptorHeap* GetDescriptorHeap() const { return m_descriptor_heap.Get(); }
  u32 GetDescriptorIncrementSize() const { return m_descriptor_increment_size; }
  u32 GetCapacity() const { return m_num_descriptors; }
  u32 GetCurrentOffset() const { return m_current_offset; }

protected:
  ComPtr<ID3D12DescriptorHeap> m_descriptor_heap;
  u32 m_descriptor_increment_size = 0;
  u32 m_num_descriptors = 0;
  u32 m_current_offset = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE m_heap_base_cpu = {};
  D3D12_GPU_DESCRIPTOR_HANDLE m_heap_base_gpu = {};
};

// Keeps each group of the pixel shaders' 16 samplers that it has copied, across frames.
class SamplerGroupAllocator : public DescriptorAllocator
{
public:
  static constexpr u32 NUM_SAMPLERS = 16;
  using Group = std::array<SamplerState, NUM_SAMPLERS>;

  bool Create(ID3D12Device* device);
  bool GetGroupHandle(const Group& group, D3D12_GPU_DESCRIPTOR_HANDLE* handle);
  void Reset();

private:
  struct GroupLess
  {
    bool operator()(const Group& a, const Group& b) const;
  };
  std::map<Group, D3D12_GPU_DESCRIPTOR_HANDLE, GroupLess> m_groups;
};
}  // namespace DX12
