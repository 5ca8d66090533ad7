/*
 * Owns the device, command queue, fence, descriptor heaps and root signatures, and goes round a
 * fixed set of command lists. Create loads the libraries and makes the device, queue and fence;
 * CreateGlobalResources then makes the rest and opens the first list. ExecuteCommandList closes
 * and submits the current list, signals its fence value and moves on to the next one, waiting if
 * the GPU is not done with it. Resources and descriptors given up during recording are parked on
 * the current list and freed once its fence value has been reached.
 */
#include "VideoBackends/D3D12/DX12Context.h"

#include <algorithm>

#include <d3d12sdklayers.h>
#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/VideoConfig.h"

// MinGW's headers declare the function but not the type of a pointer to it.
using PFN_D3D12_SERIALIZE_ROOT_SIGNATURE = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC*,
                                                            D3D_ROOT_SIGNATURE_VERSION, ID3DBlob**,
                                                            ID3DBlob**);

namespace DX12
{
std::unique_ptr<DX12Context> g_dx_context;

namespace
{
constexpr u32 CBV_SRV_UAV_HEAP_SIZE = 16384;
constexpr u32 RTV_HEAP_SIZE = 8192;
constexpr u32 DSV_HEAP_SIZE = 128;
constexpr u32 SAMPLER_HEAP_SIZE = 16384;
constexpr u32 TEMPORARY_DESCRIPTORS_A_LIST = 65536;

// The library is opened at run time, and the pointers below are valid only while it stays open.
LoadedLibrary s_d3d12_library;
PFN_D3D12_CREATE_DEVICE s_d3d12_create_device = nullptr;
PFN_D3D12_GET_DEBUG_INTERFACE s_d3d12_get_debug_interface = nullptr;
PFN_D3D12_SERIALIZE_ROOT_SIGNATURE s_d3d12_serialize_root_signature = nullptr;

bool OpenLibrary()
{
  if (!s_d3d12_library.Open("d3d12.dll") ||
      !s_d3d12_library.GetSymbol("D3D12CreateDevice", &s_d3d12_create_device) ||
      !s_d3d12_library.GetSymbol("D3D12GetDebugInterface", &s_d3d12_get_debug_interface) ||
      !s_d3d12_library.GetSymbol("D3D12SerializeRootSignature", &s_d3d12_serialize_root_signature))
  {
    ALERT_WARNING("d3d12.dll could not be loaded.");
    s_d3d12_library.Close();
    return false;
  }
  return true;
}

void CloseLibrary()
{
  s_d3d12_create_device = nullptr;
  s_d3d12_get_debug_interface = nullptr;
  s_d3d12_serialize_root_signature = nullptr;
  s_d3d12_library.Close();
}

// A root descriptor: the draw supplies just a GPU address, with no descriptor heap entry. Register
// space 0 is used throughout.
D3D12_ROOT_PARAMETER CBV(u32 shader_register, D3D12_SHADER_VISIBILITY visibility)
{
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameter.Descriptor = {shader_register, 0};
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// The parameter stores the address of the range, so the range must live until BuildRootSignature
// has serialized it. A temporary passed here would leave a dangling pointer.
D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE& range, D3D12_SHADER_VISIBILITY visibility)
{
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable = {1, &range};
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// Every table here has a single range, so appending places it at the start of the table.
D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, u32 count, u32 base_register)
{
  return {type, count, base_register, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

// Works in two steps, as the API asks: the description is serialized to a blob, and the device
// builds the signature from the blob. The old signature is released only when the second step is
// reached.
bool BuildRootSignature(ID3D12Device* device, ComPtr<ID3D12RootSignature>& signature,
                        std::span<const D3D12_ROOT_PARAMETER> parameters)
{
  D3D12_ROOT_SIGNATURE_DESC description = {};
  description.NumParameters = UINT(parameters.size());
  description.pParameters = parameters.data();
  // Input layouts need the first flag. The other two shut out the hull and domain stages, for
  // which no parameter is meant.
  description.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                      D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
                      D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS;

  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> errors;
  HRESULT hr = s_d3d12_serialize_root_signature(&description, D3D_ROOT_SIGNATURE_VERSION_1,
                                                blob.GetAddressOf(), errors.GetAddressOf());
  if (FAILED(hr))
  {
    // The error blob can be null even when the call fails, and its text is then left empty.
    const std::string_view text =
        errors ? std::string_view(static_cast<const char*>(errors->GetBufferPointer()),
                                  errors->GetBufferSize())
               : std::string_view();
    ALERT_WARNING("Failed to serialize root signature: {}\n{}", text, DX12HResult{hr});
    return false;
  }
  hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                   IID_PPV_ARGS(signature.ReleaseAndGetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create root signature: {}", DX12HResult{hr});
  return SUCCEEDED(hr);
}
}  // namespace

// The event is a plain Windows handle, so it has to be closed by hand, unlike the COM pointers.
DX12Context::~DX12Context()
{
  if (m_fence_event)
    CloseHandle(m_fence_event);
}

bool DX12Context::Create(u32 adapter_index, bool enable_debug_layer)
{
  ASSERT(!g_dx_context);
  if (!OpenLibrary())
    return false;
  if (!D3DCommon::LoadLibraries())
  {
    CloseLibrary();
    return false;
  }

  // The global is set before the device exists, because error messages formatted on the way look
  // at it. From here on a failure is cleaned up by Destroy, which copes with a half-built context.
  g_dx_context.reset(new DX12Context);
  g_dx_context->m_dxgi_factory = D3DCommon::CreateDXGIFactory(enable_debug_layer);
  if (!g_dx_context->m_dxgi_factory ||
      !g_dx_context->CreateDevice(adapter_index, enable_debug_layer) ||
      !g_dx_context->CreateCommandQueue() || !g_dx_context->CreateFence())
  {
    Destroy();
    return false;
  }
  return true;
}

// The context goes first: releasing its COM objects runs code inside the libraries that are
// unloaded after it.
void DX12Context::Destroy()
{
  g_dx_context.reset();
  CloseLibrary();
  D3DCommon::UnloadLibraries();
}

bool DX12Context::CreateDevice(u32 adapter_index, bool enable_debug_layer)
{
  ComPtr<IDXGIAdapter> adapter;
  HRESULT hr = m_dxgi_factory->EnumAdapters(adapter_index, adapter.GetAddressOf());
  if (FAILED(hr))
  {
    LOG_ERROR(Video, "Adapter {} not found, using default: {}", adapter_index, DX12HResult{hr});
    // A null adapter makes D3D12CreateDevice take the default one, so a stale index does not
    // prevent a start.
    adapter.Reset();
  }

  // The debug layer has to be enabled before the device is created; enabling it afterwards would
  // remove the device.
  if (enable_debug_layer)
  {
    hr = s_d3d12_get_debug_interface(IID_PPV_ARGS(m_debug_interface.GetAddressOf()));
    if (SUCCEEDED(hr))
    {
      m_debug_interface->EnableDebugLayer();
    }
    else
    {
      LOG_ERROR(Video, "Debug layer requested but not available: {}", DX12HResult{hr});
      // Without the layer the message queue below is not set up either, but the device is still
      // created.
      enable_debug_layer = false;
    }
  }

  hr = s_d3d12_create_device(adapter.Get(), D3D_FEATURE_LEVEL_11_0,
                             IID_PPV_ARGS(m_device.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create D3D12 device: {}", DX12HResult{hr});
  if (FAILED(hr))
    return false;

  ComPtr<ID3D12InfoQueue> info_queue;
  if (enable_debug_layer && SUCCEEDED(m_device.As(&info_queue)))
  {
    // With a debugger attached, execution stops at the call that caused an error or a warning.
    info_queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE);
    info_queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_WARNING, TRUE);
    D3D12_MESSAGE_ID hidden[] = {D3D12_MESSAGE_ID(820), D3D12_MESSAGE_ID(821),
                                 D3D12_MESSAGE_ID(679), D3D12_MESSAGE_ID(245),
                                 D3D12_MESSAGE_ID(695)};
    D3D12_INFO_QUEUE_FILTER filter = {};
    filter.DenyList.NumIDs = UINT(std::size(hidden));
    filter.DenyList.pIDList = hidden;
    // Messages with the listed IDs are no longer stored in the queue.
    info_queue->PushStorageFilter(&filter);
  }
  return true;
}

bool DX12Context::CreateCommandQueue()
{
  const D3D12_COMMAND_QUEUE_DESC description = {D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
                                                D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  const HRESULT hr =
      m_device->CreateCommandQueue(&description, IID_PPV_ARGS(m_command_queue.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create command queue: {}", DX12HResult{hr});
  return SUCCEEDED(hr);
}

bool DX12Context::CreateFence()
{
  // The fence starts at the value that already counts as completed, so the first list, with a
  // higher value, does not look finished before it runs.
  const HRESULT hr = m_device->CreateFence(m_completed_fence_value, D3D12_FENCE_FLAG_NONE,
                                           IID_PPV_ARGS(m_fence.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create fence: {}", DX12HResult{hr});
  if (FAILED(hr))
    return false;

  // The event resets itself when a wait returns and starts unsignalled, so WaitForFence can use
  // the same one again without a stale signal.
  m_fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_MSG(Video, m_fence_event != nullptr, "Failed to create fence event");
  return m_fence_event != nullptr;
}

bool DX12Context::CreateDescriptorHeaps()
{
  return m_descriptor_heap_manager.Create(m_device.Get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                          CBV_SRV_UAV_HEAP_SIZE) &&
         m_rtv_heap_manager.Create(m_device.Get(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, RTV_HEAP_SIZE) &&
         m_dsv_heap_manager.Create(m_device.Get(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV, DSV_HEAP_SIZE) &&
         m_sampler_heap_manager.Create(m_device.Get(), SAMPLER_HEAP_SIZE);
}

// Makes a view of no resource, which can be bound where no texture is; reads through it return
// zero. The descriptor heaps must exist already.
bool DX12Context::CreateNullDescriptor()
{
  if (!m_descriptor_heap_manager.Allocate(&m_null_srv_descriptor))
  {
    ALERT_WARNING("Failed to allocate null descriptor");
    return false;
  }
  // With a null resource there is nothing to infer a format or dimension from, so the description
  // cannot be left out.
  D3D12_SHADER_RESOURCE_VIEW_DESC description = {};
  description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  description.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  m_device->CreateShaderResourceView(nullptr, &description, m_null_srv_descriptor.cpu_handle);
  return true;
}

// Gathers the settings that change the parameters of the GX root signature. Two equal shapes mean
// that the signature can be kept.
DX12Context::GXRootSignatureShape DX12Context::GXRootSignatureShape::OfActiveConfig()
{
  return {.vs_expansion = g_active_video_config.UsesVSForLinePointExpansion(),
          .bounding_box = g_active_video_config.BBoxEnable,
          .pixel_lighting = g_active_video_config.EnablePixelLighting};
}

// Positions in the list are the root parameter indices used for binding, so the ten fixed
// parameters, 0 to 9, come first. The optional ones follow without gaps: pixel lighting is at 11
// with the bounding box and at 10 without it.
bool DX12Context::CreateGXRootSignature(const GXRootSignatureShape& shape)
{
  const D3D12_DESCRIPTOR_RANGE textures = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 16, 0);
  const D3D12_DESCRIPTOR_RANGE samplers = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 16, 0);
  const D3D12_DESCRIPTOR_RANGE vertex_srv = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 3);
  const D3D12_DESCRIPTOR_RANGE bounding_box = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 2);

  D3D12_ROOT_PARAMETER base_vertex = {};
  base_vertex.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // Register 4, space 0, one 32-bit value, stored in the root signature itself and so cheap to
  // change for each draw.
  base_vertex.Constants = {4, 0, 1};
  base_vertex.ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;

  // Index 6 exists in both shapes: the vertex shader reads it at register 3 when it expands lines
  // and points itself, otherwise the geometry shader reads it at register 0.
  std::vector<D3D12_ROOT_PARAMETER> parameters = {
      CBV(0, D3D12_SHADER_VISIBILITY_PIXEL),
      Table(textures, D3D12_SHADER_VISIBILITY_PIXEL),
      Table(samplers, D3D12_SHADER_VISIBILITY_PIXEL),
      CBV(0, D3D12_SHADER_VISIBILITY_VERTEX),
      CBV(1, D3D12_SHADER_VISIBILITY_VERTEX),
      CBV(2, D3D12_SHADER_VISIBILITY_VERTEX),
      shape.vs_expansion ? CBV(3, D3D12_SHADER_VISIBILITY_VERTEX)
                         : CBV(0, D3D12_SHADER_VISIBILITY_GEOMETRY),
      Table(vertex_srv, D3D12_SHADER_VISIBILITY_VERTEX),
      base_vertex,
      CBV(2, D3D12_SHADER_VISIBILITY_PIXEL),
  };
  if (shape.bounding_box)
    parameters.push_back(Table(bounding_box, D3D12_SHADER_VISIBILITY_PIXEL));
  if (shape.pixel_lighting)
    parameters.push_back(CBV(1, D3D12_SHADER_VISIBILITY_PIXEL));
  return BuildRootSignature(m_device.Get(), m_gx_root_signature, parameters);
}

// The constant buffer is visible to all stages, while textures and samplers are limited to the
// pixel shader. Samplers need a table of their own, since D3D12 does not let them share one with
// other views.
bool DX12Context::CreateUtilityRootSignature()
{
  const D3D12_DESCRIPTOR_RANGE textures = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 0);
  const D3D12_DESCRIPTOR_RANGE samplers = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 8, 0);
  const D3D12_ROOT_PARAMETER parameters[] = {
      CBV(0, D3D12_SHADER_VISIBILITY_ALL),
      Table(textures, D3D12_SHADER_VISIBILITY_PIXEL),
      Table(samplers, D3D12_SHADER_VISIBILITY_PIXEL),
  };
  return BuildRootSignature(m_device.Get(), m_utility_root_signature, parameters);
}

// Compute has no stage of its own in the visibility enumeration, so all parameters are visible to
// all. The last table is the one image that the shader can write.
bool DX12Context::CreateComputeRootSignature()
{
  const D3D12_DESCRIPTOR_RANGE textures = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 0);
  const D3D12_DESCRIPTOR_RANGE samplers = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 8, 0);
  const D3D12_DESCRIPTOR_RANGE image = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0);
  const D3D12_ROOT_PARAMETER parameters[] = {
      CBV(0, D3D12_SHADER_VISIBILITY_ALL),
      Table(textures, D3D12_SHADER_VISIBILITY_ALL),
      Table(samplers, D3D12_SHADER_VISIBILITY_ALL),
      Table(image, D3D12_SHADER_VISIBILITY_ALL),
  };
  return BuildRootSignature(m_device.Get(), m_compute_root_signature, parameters);
}

bool DX12Context::CreateRootSignatures()
{
  const GXRootSignatureShape shape = GXRootSignatureShape::OfActiveConfig();
  // Remembered so that a later change of the configuration can be noticed.
  m_gx_root_signature_shape = shape;
  return CreateGXRootSignature(shape) && CreateUtilityRootSignature() &&
         CreateComputeRootSignature();
}

// Both callers hold m_gx_root_signature_lock, which guards the signature, its shape and the
// retired list.
void DX12Context::FollowConfigInGXRootSignature()
{
  const GXRootSignatureShape shape = GXRootSignatureShape::OfActiveConfig();
  if (m_gx_root_signature_shape == shape)
    return;
  m_gx_root_signature_shape = shape;
  // A command list does not keep its root signature alive, so the old one is stored until
  // RecreateGXRootSignature drops it.
  if (m_gx_root_signature)
    m_retired_gx_root_signatures.push_back(m_gx_root_signature);
  m_gx_root_signature.Reset();
  if (!CreateGXRootSignature(shape))
    ALERT_WARNING("Failed to re-create GX root signature.");
}

// The configuration is compared on every call, so a caller gets a signature for the current
// settings even if nobody announced the change. The returned pointer holds its own reference,
// which outlasts the lock.
ComPtr<ID3D12RootSignature> DX12Context::GetGXRootSignature()
{
  std::lock_guard lock(m_gx_root_signature_lock);
  FollowConfigInGXRootSignature();
  return m_gx_root_signature;
}

// Also releases the retired signatures, so it must be called when no command list that uses one is
// being recorded or still running.
void DX12Context::RecreateGXRootSignature()
{
  std::lock_guard lock(m_gx_root_signature_lock);
  FollowConfigInGXRootSignature();
  m_retired_gx_root_signatures.clear();
}

bool DX12Context::CreateCommandLists()
{
  for (CommandListResources& resources : m_command_lists)
  {
    HRESULT hr = m_device->CreateCommandAllocator(
        D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(resources.command_allocator.GetAddressOf()));
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create command allocator: {}", DX12HResult{hr});
    if (FAILED(hr))
      return false;

    hr = m_device->CreateCommandList(1, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                     resources.command_allocator.Get(), nullptr,
                                     IID_PPV_ARGS(resources.command_list.GetAddressOf()));
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create command list: {}", DX12HResult{hr});
    if (FAILED(hr))
      return false;

    // A list is created open. It is closed here because MoveToNextCommandList resets it, and an
    // open list cannot be reset.
    hr = resources.command_list->Close();
    ASSERT_MSG(Video, SUCCEEDED(hr), "Closing new command list failed: {}", DX12HResult{hr});
    if (FAILED(hr))
      return false;

    if (!resources.descriptor_allocator.Create(
            m_device.Get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, TEMPORARY_DESCRIPTORS_A_LIST) ||
        !resources.sampler_allocator.Create(m_device.Get()))
    {
      return false;
    }
  }
  // Opens the first list, so recording can start as soon as this returns.
  MoveToNextCommandList();
  return true;
}

// The order matters: the null descriptor comes out of the heaps made before it, and the command
// lists come last because that step begins recording. AllocateBuffer takes the device from
// g_dx_context, so Create must have succeeded.
bool DX12Context::CreateGlobalResources()
{
  if (!CreateDescriptorHeaps() || !CreateNullDescriptor() || !CreateRootSignatures())
    return false;
  if (!m_texture_upload_buffer.AllocateBuffer(TEXTURE_UPLOAD_BUFFER_SIZE))
  {
    ALERT_WARNING("Failed to create texture upload buffer");
    return false;
  }
  return CreateCommandLists();
}

// The fence value grows by one with each list. After list value 7 is submitted, 8 is current, and
// the slot that is reused may still carry an older value, which has to be reached first.
void DX12Context::MoveToNextCommandList()
{
  ++m_current_fence_value;
  m_current_command_list = (m_current_command_list + 1) % NUM_COMMAND_LISTS;
  CommandListResources& resources = m_command_lists[m_current_command_list];

  // What was pending on the list goes before the list is used again, even if no wait saw it.
  WaitForFence(resources.ready_fence_value);
  DestroyPendingResources(resources);

  // The allocator owns the memory of the recorded commands, so it may be reset only when the GPU
  // has finished them. The wait above makes sure of that.
  resources.command_allocator->Reset();
  resources.command_list->Reset(resources.command_allocator.Get(), nullptr);
  resources.descriptor_allocator.Reset();
  m_gpu_descriptor_heaps = {resources.descriptor_allocator.GetDescriptorHeap(),
                            resources.sampler_allocator.GetDescriptorHeap()};
  // From now on a wait for this value covers whatever is recorded or parked on the list.
  resources.ready_fence_value = m_current_fence_value;
}

// After this call a new list is current and nothing bound on the old one carries over, so callers
// have to bind their state again.
void DX12Context::ExecuteCommandList(bool wait_for_completion)
{
  CommandListResources& resources = m_command_lists[m_current_command_list];
  HRESULT hr = resources.command_list->Close();
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to close command list: {}", DX12HResult{hr});

  ID3D12CommandList* const lists[] = {resources.command_list.Get()};
  m_command_queue->ExecuteCommandLists(1, lists);
  // The signal is queued behind the list, so the fence reaches the value only after the GPU has
  // finished the list.
  hr = m_command_queue->Signal(m_fence.Get(), m_current_fence_value);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to signal fence: {}", DX12HResult{hr});

  // Kept because MoveToNextCommandList raises the current value, and waiting for the new one would
  // never end.
  const u64 submitted = m_current_fence_value;
  MoveToNextCommandList();
  if (wait_for_completion)
    WaitForFence(submitted);
}

// The value never goes backwards here. After a device removal the fence reports the largest 64-bit
// number, so later waits return at once instead of hanging.
void DX12Context::ReadCompletedFenceValue()
{
  m_completed_fence_value = std::max(m_completed_fence_value, m_fence->GetCompletedValue());
}

// The value must belong to a list that was already submitted. The one being recorded has not been
// signalled, so waiting for it would block forever.
void DX12Context::WaitForFence(u64 value)
{
  if (m_completed_fence_value < value)
  {
    // Asks the fence before setting up the event, which saves the wait when the GPU is already
    // past the value.
    ReadCompletedFenceValue();
    if (m_completed_fence_value < value)
    {
      const HRESULT hr = m_fence->SetEventOnCompletion(value, m_fence_event);
      ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to set fence event on completion: {}",
                 DX12HResult{hr});
      WaitForSingleObject(m_fence_event, INFINITE);
      ReadCompletedFenceValue();
    }
  }

  // Every list whose work is done gives back what waited on it, whatever the order of lists. The
  // list being recorded has signalled nothing yet.
  for (u32 i = 1; i < NUM_COMMAND_LISTS; ++i)
  {
    CommandListResources& resources =
        m_command_lists[(m_current_command_list + i) % NUM_COMMAND_LISTS];
    if (resources.ready_fence_value <= m_completed_fence_value)
      DestroyPendingResources(resources);
  }
}

// Call this only once the fence value of the list has been reached, since the descriptor slots can
// be handed out again right away. A second call finds empty lists and does nothing.
void DX12Context::DestroyPendingResources(CommandListResources& command_list)
{
  for (const auto& [manager, index] : command_list.pending_descriptors)
    manager->Free(index);
  command_list.pending_descriptors.clear();
  command_list.pending_resources.clear();
}

// The resource may be used by the list being recorded or by earlier ones. They all finish before
// the fence value of the current list is reached, so parking it there covers them.
void DX12Context::DeferResourceDestruction(ID3D12Resource* resource)
{
  m_command_lists[m_current_command_list].pending_resources.emplace_back(resource);
}

// The heap manager is stored by address next to the index, so it must outlive the list's pending
// entries.
void DX12Context::DeferDescriptorDestruction(DescriptorHeapManager& manager, u32 index)
{
  m_command_lists[m_current_command_list].pending_descriptors.emplace_back(&manager, index);
}

// Goes through all the lists without waiting for the GPU; a caller that needs it idle has to wait
// first.
void DX12Context::ResetSamplerAllocators()
{
  for (CommandListResources& resources : m_command_lists)
    resources.sampler_allocator.Reset();
}

// A format must offer 2D textures, cube maps and sampling together. One that can be sampled but
// not used for cube maps is refused, as is one the device cannot answer for.
bool DX12Context::SupportsTextureFormat(DXGI_FORMAT format)
{
  D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {format};
  if (FAILED(
          m_device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof(support))))
  {
    return false;
  }
  const UINT NEEDED = UINT(D3D12_FORMAT_SUPPORT1_TEXTURE2D) |
                      UINT(D3D12_FORMAT_SUPPORT1_TEXTURECUBE) |
                      UINT(D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE);
  return (support.Support1 & NEEDED) == NEEDED;
}

// Recorded into the current list, so it takes effect in order with the commands around it. The
// state before must be the one the resource really has at that point.
void RecordTransition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                      D3D12_RESOURCE_STATES after)
{
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
  g_dx_context->GetCommandList()->ResourceBarrier(1, &barrier);
}

// Can be asked before the backend runs: without a context, a temporary device is made on the given
// adapter. With one, the running device answers and the index is ignored. A failure gives an empty
// list.
std::vector<u32> DX12Context::GetAAModes(u32 adapter_index)
{
  ComPtr<ID3D12Device> temporary;
  ID3D12Device* device = g_dx_context ? g_dx_context->GetDevice() : nullptr;
  LoadedLibrary library;
  if (!device)
  {
    PFN_D3D12_CREATE_DEVICE create;
    const ComPtr<IDXGIFactory> factory = D3DCommon::CreateDXGIFactory(false);
    ComPtr<IDXGIAdapter> adapter;
    if (!factory || FAILED(factory->EnumAdapters(adapter_index, adapter.GetAddressOf())) ||
        !library.Open("d3d12.dll") || !library.GetSymbol("D3D12CreateDevice", &create) ||
        FAILED(
            create(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(temporary.GetAddressOf()))))
    {
      return {};
    }
    device = temporary.Get();
  }

  std::vector<u32> modes;
  // Sample counts below 32.
  for (u32 samples = 1; samples < 32; ++samples)
  {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
    levels.Format = D3DCommon::GetDXGIFormatForAbstractFormat(AbstractTextureFormat::RGBA8, false);
    levels.SampleCount = samples;
    // A count can be accepted by the call and still have zero quality levels, which means that the
    // format does not support it.
    if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels,
                                              sizeof(levels))) &&
        levels.NumQualityLevels > 0)
    {
      modes.push_back(samples);
    }
  }
  return modes;
}
}  // namespace DX12

fmt::format_context::iterator
fmt::formatter<DX12::DX12HResult>::format(DX12::DX12HResult hr, fmt::format_context& context) const
{
  using DX12::g_dx_context;
  // Device removal is the one error with a second code that tells the cause. The device is checked
  // too, because a failure in CreateDevice is formatted while it is still null.
  if (hr.result == DXGI_ERROR_DEVICE_REMOVED && g_dx_context && g_dx_context->GetDevice())
  {
    return fmt::format_to(context.out(), "{}\nDevice removal reason: {}", HResultText{hr.result},
                          HResultText{g_dx_context->GetDevice()->GetDeviceRemovedReason()});
  }
  return fmt::format_to(context.out(), "{}", HResultText{hr.result});
}
