/*
 * Hands out places in Direct3D 12 descriptor heaps in three ways: singly from a bitmap of free
 * places, by sampler state from a cache that starts over when full, and in runs from a
 * shader-visible heap that is emptied as a whole. SamplerGroupAllocator joins the last two: it
 * looks up 16 samplers in the context's SamplerHeapCache, copies them into a run of its own heap
 * and remembers the GPU handle. A successful Create has to come before the other calls. Nothing
 * here takes a lock, so callers have to keep threads apart.
 */
#include "VideoBackends/D3D12/DescriptorHeapManager.h"

#include <bit>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D12/DX12Context.h"

namespace DX12
{
namespace
{
// The failure text opens the assertion's message, followed by the result code. A null return lets
// each Create report false before it has touched its other fields.
ComPtr<ID3D12DescriptorHeap> CreateHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                        u32 num_descriptors, bool shader_visible,
                                        const char* failure)
{
  const D3D12_DESCRIPTOR_HEAP_DESC description = {
      type, num_descriptors,
      shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
      0};
  ComPtr<ID3D12DescriptorHeap> heap;
  const HRESULT hr = device->CreateDescriptorHeap(&description, IID_PPV_ARGS(heap.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "{}: {}", failure, DX12HResult{hr});
  return SUCCEEDED(hr) ? heap : nullptr;
}
}  // namespace

bool DescriptorHeapManager::Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                   u32 num_descriptors)
{
  m_descriptor_heap =
      CreateHeap(device, type, num_descriptors, false, "Failed to create descriptor heap");
  if (!m_descriptor_heap)
    return false;

  m_num_descriptors = num_descriptors;
  m_descriptor_increment_size = device->GetDescriptorHandleIncrementSize(type);
  m_heap_base_cpu = m_descriptor_heap->GetCPUDescriptorHandleForHeapStart();
  // Rounded up to whole groups: 1500 descriptors take (1500 + 1023) / 1024 = 2 groups. Bits past
  // the last descriptor stay clear, so Allocate never hands them out.
  m_free_groups.assign((num_descriptors + BITS_A_GROUP - 1) / BITS_A_GROUP, Group{});
  // Index 1100, for example, lands in group 1, word 76 / 64 = 1, bit 1100 % 64 = 12. Free uses the
  // same split.
  for (u32 index = 0; index < num_descriptors; ++index)
    m_free_groups[index / BITS_A_GROUP][index % BITS_A_GROUP / 64] |= u64{1} << (index % 64);
  return true;
}

// Scans the words from the front and skips those without a free bit. When nothing is free, it
// alerts and leaves the handle untouched.
bool DescriptorHeapManager::Allocate(DescriptorHandle* handle)
{
  for (u32 group = 0; group < m_free_groups.size(); ++group)
  {
    for (u32 word = 0; word < m_free_groups[group].size(); ++word)
    {
      u64& bits = m_free_groups[group][word];
      if (bits == 0)
        continue;
      const u32 bit = u32(std::countr_zero(bits));
      bits &= ~(u64{1} << bit);
      // The reverse of the split in Create: group 1, word 1, bit 12 gives 1024 + 64 + 12 = 1100.
      const u32 index = group * BITS_A_GROUP + word * 64 + bit;
      handle->index = index;
      handle->cpu_handle.ptr = m_heap_base_cpu.ptr + SIZE_T{index} * m_descriptor_increment_size;
      // The heap is not shader-visible, so its descriptors have no GPU address.
      handle->gpu_handle.ptr = 0;
      return true;
    }
  }
  ALERT_WARNING("Out of fixed descriptors");
  return false;
}

// Freeing a free place changes nothing, but freeing one that has since been handed out again would
// give it to two owners. Free does not touch the descriptor itself.
void DescriptorHeapManager::Free(u32 index)
{
  ASSERT(index < m_num_descriptors);
  if (index >= m_num_descriptors)
    return;
  m_free_groups[index / BITS_A_GROUP][index % BITS_A_GROUP / 64] |= u64{1} << (index % 64);
}

bool SamplerHeapCache::Create(ID3D12Device* device, u32 num_descriptors)
{
  m_descriptor_heap = CreateHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, num_descriptors, false,
                                 "Failed to create descriptor heap");
  if (!m_descriptor_heap)
    return false;
  m_num_descriptors = num_descriptors;
  m_descriptor_increment_size =
      device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  m_heap_base_cpu = m_descriptor_heap->GetCPUDescriptorHandleForHeapStart();
  return true;
}

// A hit costs one map lookup; a miss writes a new sampler at the next place. The handle holds only
// until the next Clear, which a later miss can cause by itself.
bool SamplerHeapCache::Lookup(const SamplerState& state, D3D12_CPU_DESCRIPTOR_HANDLE* handle)
{
  if (const auto it = m_map.find(state); it != m_map.end())
  {
    *handle = it->second;
    return true;
  }

  // Checked only after a miss, so a full cache still serves the states it knows.
  if (m_current_offset == m_num_descriptors)
  {
    // What has been copied into the shader-visible heaps stays valid.
    LOG_WARNING(Video, "Out of samplers, resetting CPU heap");
    Clear();
  }

  constexpr D3D12_TEXTURE_ADDRESS_MODE ADDRESS_MODES[] = {
      D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
      D3D12_TEXTURE_ADDRESS_MODE_MIRROR, D3D12_TEXTURE_ADDRESS_MODE(0)};
  D3D12_SAMPLER_DESC description = {};
  // The bits are those of D3D12_FILTER: linear minification and magnification with point
  // mipmapping gives 0x10 | 0x04 = 0x14, which is MIN_MAG_LINEAR_MIP_POINT.
  description.Filter =
      D3D12_FILTER((state.MinLinear() ? 0x10 : 0) | (state.MagLinear() ? 0x04 : 0) |
                   (state.MipmapLinear() ? 0x01 : 0));
  // The state holds the power of two, so 4 means 1 << 4 = 16 samples. Anisotropic filtering
  // replaces the three linear choices made above.
  if (const u32 anisotropy = state.AnisotropicFiltering(); anisotropy != 0)
  {
    description.Filter = D3D12_FILTER_ANISOTROPIC;
    description.MaxAnisotropy = 1u << anisotropy;
  }
  description.AddressU = ADDRESS_MODES[u32(state.WrapU()) & 3];
  description.AddressV = ADDRESS_MODES[u32(state.WrapV()) & 3];
  description.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  // The bias counts in 1/256 of a mip level and the limits below in 1/16: a bias of 128 is 0.5, a
  // limit of 24 is level 1.5.
  description.MipLODBias = float(state.LodBias()) / 256.0f;
  description.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  description.MinLOD = float(state.MinLod()) / 16.0f;
  description.MaxLOD = float(state.MaxLod()) / 16.0f;

  const D3D12_CPU_DESCRIPTOR_HANDLE cpu = {m_heap_base_cpu.ptr +
                                           SIZE_T{m_current_offset} * m_descriptor_increment_size};
  g_dx_context->GetDevice()->CreateSampler(&description, cpu);
  m_map.emplace(state, cpu);
  ++m_current_offset;
  *handle = cpu;
  return true;
}

// The descriptors stay in the heap until new ones overwrite them. The raised count is how a holder
// of handles learns that they may soon name other samplers.
void SamplerHeapCache::Clear()
{
  m_map.clear();
  m_current_offset = 0;
  ++m_clear_count;
}

bool DescriptorAllocator::Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                 u32 num_descriptors)
{
  m_descriptor_heap = CreateHeap(device, type, num_descriptors, true,
                                 "Creating descriptor heap for linear allocator failed");
  if (!m_descriptor_heap)
    return false;
  m_num_descriptors = num_descriptors;
  m_descriptor_increment_size = device->GetDescriptorHandleIncrementSize(type);
  m_heap_base_cpu = m_descriptor_heap->GetCPUDescriptorHandleForHeapStart();
  m_heap_base_gpu = m_descriptor_heap->GetGPUDescriptorHandleForHeapStart();
  return true;
}

// Fails without an alert and without moving the offset, leaving it to the caller to Reset. With
// 2048 places and the offset at 2040, a run of 16 would end at 2056 and is refused.
bool DescriptorAllocator::Allocate(u32 num_handles, DescriptorHandle* handle)
{
  if (m_current_offset + num_handles > m_num_descriptors)
    return false;

  handle->index = m_current_offset;
  handle->cpu_handle.ptr =
      m_heap_base_cpu.ptr + SIZE_T{m_current_offset} * m_descriptor_increment_size;
  handle->gpu_handle.ptr =
      m_heap_base_gpu.ptr + UINT64{m_current_offset} * m_descriptor_increment_size;
  m_current_offset += num_handles;
  return true;
}

bool SamplerGroupAllocator::Create(ID3D12Device* device)
{
  // Direct3D 12 allows at most 2048 samplers in a shader-visible heap, which is room for 2048 / 16
  // = 128 groups between resets.
  return DescriptorAllocator::Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048);
}

// Orders groups by the first sampler whose bits differ. Equal groups compare false both ways,
// which is what makes std::map treat them as one key.
bool SamplerGroupAllocator::GroupLess::operator()(const Group& a, const Group& b) const
{
  for (u32 i = 0; i < NUM_SAMPLERS; ++i)
  {
    if (a[i].Hex() != b[i].Hex())
      return a[i].Hex() < b[i].Hex();
  }
  return false;
}

// False means that the heap has no run left for a new group; groups already copied are still
// found.
bool SamplerGroupAllocator::GetGroupHandle(const Group& group, D3D12_GPU_DESCRIPTOR_HANDLE* handle)
{
  if (const auto it = m_groups.find(group); it != m_groups.end())
  {
    *handle = it->second;
    return true;
  }

  DescriptorHandle allocation;
  if (!Allocate(NUM_SAMPLERS, &allocation))
    return false;

  SamplerHeapCache& cache = g_dx_context->GetSamplerHeapCache();
  std::array<D3D12_CPU_DESCRIPTOR_HANDLE, NUM_SAMPLERS> sources;
  const auto look_up_all = [&] {
    for (u32 i = 0; i < NUM_SAMPLERS; ++i)
    {
      if (!cache.Lookup(group[i], &sources[i]))
        return false;
    }
    return true;
  };
  // A cache that runs full on the way starts again at its first place, where a sampler of this
  // group found earlier may have stood; all are found again in the emptied cache then.
  const u32 clears = cache.GetClearCount();
  // If the cache clears at group[5], sources[0] to sources[4] name places about to be reused.
  // After that clear it holds samplers of this group alone, so the second pass needs no further
  // clear as long as the cache has at least 16 places.
  if (!look_up_all() || (cache.GetClearCount() != clears && !look_up_all()))
    return false;

  // The samplers may lie anywhere in the cache, so the copy takes 16 source ranges of one
  // descriptor each into one destination range of 16.
  std::array<UINT, NUM_SAMPLERS> source_sizes;
  source_sizes.fill(1);
  const UINT destination_size = NUM_SAMPLERS;
  g_dx_context->GetDevice()->CopyDescriptors(1, &allocation.cpu_handle, &destination_size,
                                             NUM_SAMPLERS, sources.data(), source_sizes.data(),
                                             D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  m_groups.emplace(group, allocation.gpu_handle);
  *handle = allocation.gpu_handle;
  return true;
}

// Offset and map have to go together, or a remembered handle would lead to a run that later groups
// overwrite. This hides the base's Reset, which is not virtual, so a call through a
// DescriptorAllocator reference would leave the map filled. The GPU must be done with the heap's
// runs first.
void SamplerGroupAllocator::Reset()
{
  DescriptorAllocator::Reset();
  m_groups.clear();
}
}  // namespace DX12
