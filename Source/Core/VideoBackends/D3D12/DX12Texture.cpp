/*
 * Creates textures, framebuffers and staging buffers, and records the uploads, copies, resolves
 * and clears that work on them. Pixels from the CPU reach a texture through Load, which writes
 * them to an upload buffer and records a copy; they come back through a readback staging texture.
 * Such work goes into the context's current command list and runs later, so a source has to stay
 * alive and unchanged until the fence of that list has passed. The static creation functions
 * return null on failure, and the half-built object's destructor then gives back what it had
 * already taken. All of it relies on the global context, which must outlive these objects.
 */
#include "VideoBackends/D3D12/DX12Texture.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"

namespace DX12
{
namespace
{
// Larger uploads get a buffer of their own.
constexpr u32 STREAMED_UPLOAD_LIMIT = 4 * 1024 * 1024;
// 256 * 2 = 512 bytes. Load uses this both for the row pitch, which must be a multiple of 256, and
// for the offset in the stream buffer, which must be a multiple of 512 for a placed footprint.
constexpr u32 UPLOAD_PITCH_ALIGNMENT = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT * 2;

// A texture's state for the length of a copy, and back again.
class ScopedState
{
public:
  // The old state is read in the initialiser list, before the body changes it; read afterwards, it
  // would be the new state and the destructor would restore nothing.
  ScopedState(const DX12Texture* texture, D3D12_RESOURCE_STATES state)
      : m_texture(texture), m_previous(texture->GetState())
  {
    texture->TransitionToState(state);
  }
  // Runs at the end of the scope, so the barrier back is recorded after the copy. If the texture
  // was already in the wanted state, neither barrier is recorded.
  ~ScopedState() { m_texture->TransitionToState(m_previous); }

private:
  const DX12Texture* m_texture;
  D3D12_RESOURCE_STATES m_previous;
};

D3D12_TEXTURE_COPY_LOCATION Subresource(const DX12Texture& texture, u32 level, u32 layer)
{
  return {texture.GetResource(),
          D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX,
          {.SubresourceIndex = texture.CalcSubresource(level, layer)}};
}

// Copies the rectangle of one place to the same size at a corner of the other.
void RecordCopy(const D3D12_TEXTURE_COPY_LOCATION& to, const Common::Rect& to_rect,
                const D3D12_TEXTURE_COPY_LOCATION& from, const Common::Rect& from_rect)
{
  // The box runs left, top, front, right, bottom, back, with the last three exclusive. A rectangle
  // from (8, 4) to (24, 12) copies 16 by 8 texels of one slice. The size comes from this box
  // alone; the other rectangle gives just its top left corner.
  const D3D12_BOX box = {UINT(from_rect.left),  UINT(from_rect.top),    0,
                         UINT(from_rect.right), UINT(from_rect.bottom), 1};
  g_dx_context->GetCommandList()->CopyTextureRegion(&to, UINT(to_rect.left), UINT(to_rect.top), 0,
                                                    &from, &box);
}

// Whether the rectangle lies inside the texture, on one of its layers and levels.
bool Holds(const AbstractTexture& texture, const Common::Rect& rect, u32 layer, u32 level)
{
  // Right and bottom are exclusive, so they may equal the width and height. A negative value there
  // turns into a huge unsigned number and fails the comparison too.
  return rect.left >= 0 && rect.top >= 0 && u32(rect.right) <= texture.GetWidth() &&
         u32(rect.bottom) <= texture.GetHeight() && layer < texture.GetLayers() &&
         level < texture.GetLevels();
}

// Returns null on failure, which the caller has to check. A resource on an upload heap must be
// created in the generic read state and stay in it, so this buffer needs no barrier before it
// serves as a copy source.
ComPtr<ID3D12Resource> CreateUploadBuffer(u32 size)
{
  const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_UPLOAD};
  const D3D12_RESOURCE_DESC description = BufferDescription(size);
  ComPtr<ID3D12Resource> buffer;
  const HRESULT hr = g_dx_context->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &description, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
      IID_PPV_ARGS(buffer.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create texture upload buffer: {}", DX12HResult{hr});
  return SUCCEEDED(hr) ? buffer : nullptr;
}
}  // namespace

// The state passed in must be the one that the resource is really in, since the first barrier
// names it as the state to leave.
DX12Texture::DX12Texture(const TextureConfig& config, ComPtr<ID3D12Resource> resource,
                         D3D12_RESOURCE_STATES state, std::string_view name)
    : AbstractTexture(config), m_resource(std::move(resource)), m_name(UTF8ToWString(name)),
      m_state(state)
{
  if (!m_name.empty())
    m_resource->SetName(m_name.c_str());
}

DX12Texture::~DX12Texture()
{
  // No slot of the graphics device may keep a view that will be given to another texture.
  if (D3D12Gfx* const gfx = GetD3D12Gfx())
    gfx->UnbindTexture(this);
  // Command lists already recorded may still refer to the views and the resource, so they are
  // handed to the context for later release. After DestroyResource, or when creation stopped
  // early, the empty handles are skipped.
  if (!m_uav_descriptor.IsEmpty())
  {
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetDescriptorHeapManager(),
                                             m_uav_descriptor.index);
  }
  if (!m_srv_descriptor.IsEmpty())
  {
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetDescriptorHeapManager(),
                                             m_srv_descriptor.index);
  }
  if (m_resource)
    g_dx_context->DeferResourceDestruction(m_resource.Get());
}

void DX12Texture::DestroyResource()
{
  if (!m_uav_descriptor.IsEmpty())
    g_dx_context->GetDescriptorHeapManager().Free(m_uav_descriptor);
  if (!m_srv_descriptor.IsEmpty())
    g_dx_context->GetDescriptorHeapManager().Free(m_srv_descriptor);
  // Emptied so that the destructor finds nothing left to release. Left as they were, the same heap
  // slots would be given back twice and could by then belong to another texture.
  m_uav_descriptor = {};
  m_srv_descriptor = {};
  m_resource.Reset();
}

std::unique_ptr<DX12Texture> DX12Texture::Create(const TextureConfig& config, std::string_view name)
{
  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE;
  // The resource is created in the state that its first use is likely to need, which saves a
  // barrier: attachments start ready to be drawn to, everything else ready to be sampled.
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  const bool depth = IsDepthFormat(config.format);
  if (config.IsRenderTarget())
  {
    flags =
        depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    state = depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
  }
  if (config.IsComputeImage())
    flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

  D3D12_RESOURCE_DESC description = {};
  description.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  description.Width = config.width;
  description.Height = config.height;
  description.DepthOrArraySize = UINT16(config.layers);
  description.MipLevels = UINT16(config.levels);
  description.Format =
      D3DCommon::GetDXGIFormatForAbstractFormat(config.format, config.IsRenderTarget());
  description.SampleDesc = {config.samples, 0};
  description.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  description.Flags = flags;

  D3D12_CLEAR_VALUE clear_value = {};
  // Direct3D 12 accepts an optimised clear value just for render targets and depth buffers, so
  // null is passed for other textures. Apart from the format the value stays zero: clears to zero
  // can be fast, and clears to other values still work.
  if (config.IsRenderTarget())
  {
    clear_value.Format = depth ? D3DCommon::GetDSVFormatForAbstractFormat(config.format)
                               : D3DCommon::GetRTVFormatForAbstractFormat(config.format, false);
  }

  const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT};
  ComPtr<ID3D12Resource> resource;
  const HRESULT hr = g_dx_context->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &description, state,
      config.IsRenderTarget() ? &clear_value : nullptr, IID_PPV_ARGS(resource.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create D3D12 texture resource: {}", DX12HResult{hr});
  if (FAILED(hr))
    return nullptr;

  // The texture owns the resource from here on. If a view cannot be made, returning null destroys
  // the texture, and its destructor releases the resource and any descriptor already allocated.
  std::unique_ptr<DX12Texture> texture(new DX12Texture(config, std::move(resource), state, name));
  if (!texture->CreateSRVDescriptor() ||
      (config.IsComputeImage() && !texture->CreateUAVDescriptor()))
    return nullptr;
  return texture;
}

// Wraps a resource made elsewhere, reading the configuration back from its own description. The
// state is taken to be COMMON, which has the same value as PRESENT, so a swap chain buffer fits. A
// resource that is not a 2D texture, or whose format has no abstract counterpart, gives null.
std::unique_ptr<DX12Texture> DX12Texture::CreateAdopted(ID3D12Resource* resource)
{
  const D3D12_RESOURCE_DESC description = resource->GetDesc();
  const AbstractTextureFormat format =
      D3DCommon::GetAbstractFormatForDXGIFormat(description.Format);
  if (description.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D ||
      format == AbstractTextureFormat::Undefined)
  {
    ALERT_WARNING("Unknown format for adopted texture");
    return nullptr;
  }

  TextureConfig config;
  config.width = u32(description.Width);
  config.height = description.Height;
  config.levels = description.MipLevels;
  config.layers = description.DepthOrArraySize;
  config.samples = description.SampleDesc.Count;
  config.format = format;
  if (description.Flags &
      (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL))
  {
    config.flags |= TextureConfig::RENDER_TARGET;
  }
  if (description.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS)
    config.flags |= TextureConfig::COMPUTE_IMAGE;

  std::unique_ptr<DX12Texture> texture(
      new DX12Texture(config, resource, D3D12_RESOURCE_STATE_COMMON, ""));
  if (!texture->CreateSRVDescriptor())
    return nullptr;
  return texture;
}

bool DX12Texture::CreateSRVDescriptor()
{
  if (!g_dx_context->GetDescriptorHeapManager().Allocate(&m_srv_descriptor))
  {
    ALERT_WARNING("Failed to allocate SRV descriptor");
    return false;
  }

  const bool multisampled = m_config.IsMultisampled();
  D3D12_SHADER_RESOURCE_VIEW_DESC description = {};
  description.Format = D3DCommon::GetSRVFormatForAbstractFormat(m_config.format);
  // Zero would not be a valid mapping, so this field has to be set even though the channels keep
  // their usual order.
  description.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  switch (m_config.type)
  {
  case AbstractTextureType::Texture2DArray:
    if (multisampled)
    {
      description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
      // First layer and layer count. A multisampled texture has a single level, so there are no
      // level fields.
      description.Texture2DMSArray = {0, m_config.layers};
    }
    else
    {
      description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      // From level 0 through all levels, from layer 0 through all layers, plane 0, with no lower
      // limit on the level of detail.
      description.Texture2DArray = {0, m_config.levels, 0, m_config.layers, 0, 0.0f};
    }
    break;
  case AbstractTextureType::Texture2D:
    if (multisampled)
    {
      // This kind of view has neither levels nor layers to choose, so there is nothing more to
      // fill in.
      description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
    }
    else
    {
      description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      description.Texture2D = {0, m_config.levels, 0, 0.0f};
    }
    break;
  case AbstractTextureType::CubeMap:
    description.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
    // The six faces are implied by the dimension, so just the first level, the level count and the
    // lowest level of detail are given.
    description.TextureCube = {0, m_config.levels, 0.0f};
    break;
  default:
    ALERT_WARNING("Failed to allocate SRV - unhandled type");
    // The descriptor has already been allocated at this point. It stays in m_srv_descriptor, so
    // the destructor gives it back when Create drops the texture.
    return false;
  }
  g_dx_context->GetDevice()->CreateShaderResourceView(m_resource.Get(), &description,
                                                      m_srv_descriptor.cpu_handle);
  return true;
}

bool DX12Texture::CreateUAVDescriptor()
{
  if (!g_dx_context->GetDescriptorHeapManager().Allocate(&m_uav_descriptor))
  {
    ALERT_WARNING("Failed to allocate UAV descriptor");
    return false;
  }
  D3D12_UNORDERED_ACCESS_VIEW_DESC description = {};
  description.Format = D3DCommon::GetSRVFormatForAbstractFormat(m_config.format);
  description.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
  // Level 0, layers from 0 through the last, plane 0. Shaders can write just the top level through
  // this view, and they see an array even when the texture has one layer.
  description.Texture2DArray = {0, 0, m_config.layers, 0};
  g_dx_context->GetDevice()->CreateUnorderedAccessView(m_resource.Get(), nullptr, &description,
                                                       m_uav_descriptor.cpu_handle);
  return true;
}

// The tracked state is the one that the resource will have at this point of the recorded commands,
// not the one it has on the GPU now. It therefore holds only if the commands run in the order they
// were recorded. Asking for the current state records nothing, so callers need not check first.
void DX12Texture::TransitionToState(D3D12_RESOURCE_STATES state) const
{
  if (m_state == state)
    return;
  RecordTransition(m_resource.Get(), m_state, state);
  m_state = state;
}

void DX12Texture::CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                           u32 src_layer, u32 src_level,
                                           const Common::Rect& dst_rect, u32 dst_layer,
                                           u32 dst_level)
{
  const DX12Texture* const source = static_cast<const DX12Texture*>(src);
  const bool fits = Holds(*source, src_rect, src_layer, src_level) &&
                    Holds(*this, dst_rect, dst_layer, dst_level) &&
                    src_rect.GetWidth() == dst_rect.GetWidth() &&
                    src_rect.GetHeight() == dst_rect.GetHeight();
  ASSERT(fits);
  // The GPU would copy from or into a subresource that the texture does not have.
  if (!fits)
    return;

  // The source returns to its earlier state when the function ends, while this texture stays a
  // copy destination until its next user asks for another state. The two must be different
  // textures, since one tracked state covers a whole resource and cannot be both at once.
  const ScopedState source_state(source, D3D12_RESOURCE_STATE_COPY_SOURCE);
  TransitionToState(D3D12_RESOURCE_STATE_COPY_DEST);

  RecordCopy(Subresource(*this, dst_level, dst_layer), dst_rect,
             Subresource(*source, src_level, src_layer), src_rect);
}

// The rectangle is ignored: Direct3D 12 resolves a whole subresource here, and the same level and
// layer are used on both sides. This texture is left as a resolve destination, so whoever samples
// it next has to transition it, for example through FinishedRendering.
void DX12Texture::ResolveFromTexture(const AbstractTexture* src, const Common::Rect&, u32 layer,
                                     u32 level)
{
  const DX12Texture* const source = static_cast<const DX12Texture*>(src);
  const ScopedState source_state(source, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
  TransitionToState(D3D12_RESOURCE_STATE_RESOLVE_DEST);
  g_dx_context->GetCommandList()->ResolveSubresource(
      m_resource.Get(), CalcSubresource(level, layer), source->m_resource.Get(),
      source->CalcSubresource(level, layer),
      D3DCommon::GetDXGIFormatForAbstractFormat(m_config.format, false));
}

void DX12Texture::Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                       u32 layer)
{
  const u32 block_size = GetBlockSizeForFormat(m_config.format);
  // Counts rows of blocks, not of texels. With blocks of 4 by 4, a height of 10 is rounded up to
  // 12 and gives 3 rows; with a block size of 1 it is the height itself.
  const u32 rows = Common::AlignUp(height, block_size) / block_size;
  const u32 source_pitch = CalculateStrideForFormat(m_config.format, row_length);
  // A source row of 400 bytes takes 512 bytes in the upload buffer, so 100 such rows need 51,200
  // bytes instead of 40,000.
  const u32 upload_pitch = Common::AlignUp(source_pitch, UPLOAD_PITCH_ALIGNMENT);
  const u32 upload_size = upload_pitch * rows;

  // If the command list is executed below to free space, this barrier goes out with the old list
  // and the copy lands in the next one. That works because the state of a texture carries over
  // from one list to the next.
  TransitionToState(D3D12_RESOURCE_STATE_COPY_DEST);

  ID3D12Resource* upload_buffer = nullptr;
  u32 upload_offset = 0;
  u8* destination = nullptr;
  StreamBuffer& stream = g_dx_context->GetTextureUploadBuffer();
  // The limit itself is not streamed: 1024 rows of 4096 bytes are exactly 4 MiB and get their own
  // buffer.
  const bool streamed = upload_size < STREAMED_UPLOAD_LIMIT;
  ComPtr<ID3D12Resource> temporary;
  if (streamed)
  {
    if (!stream.ReserveMemory(upload_size, UPLOAD_PITCH_ALIGNMENT))
    {
      LOG_WARNING(Video, "Executing command list while waiting for space in texture upload buffer");
      // Space used by commands that have not been submitted cannot come free, so they are
      // submitted before the second try. If that fails as well, the upload is dropped.
      D3D12Gfx::ExecuteCommandList(false);
      if (!stream.ReserveMemory(upload_size, UPLOAD_PITCH_ALIGNMENT))
      {
        ALERT_WARNING("Failed to allocate texture upload buffer");
        return;
      }
    }
    // Read after the reservation has succeeded, since the offset may have moved while space was
    // being found.
    upload_buffer = stream.GetBuffer();
    upload_offset = stream.GetCurrentOffset();
    destination = stream.GetCurrentHostPointer();
  }
  else
  {
    temporary = CreateUploadBuffer(upload_size);
    if (!temporary)
    {
      ALERT_WARNING("Failed to allocate temporary texture upload buffer");
      return;
    }
    // An empty range tells the driver that the CPU will not read the buffer, just write it.
    const D3D12_RANGE read = {0, 0};
    const HRESULT hr = temporary->Map(0, &read, reinterpret_cast<void**>(&destination));
    if (FAILED(hr))
    {
      ALERT_WARNING("Failed to map temporary texture upload buffer: {}", DX12HResult{hr});
      return;
    }
    // The copy recorded below runs on the GPU after this function has let go of its own pointer,
    // so the context is asked to release the buffer later. This comes after the mapping, because a
    // buffer that failed to map is not used by any command and can go at once.
    g_dx_context->DeferResourceDestruction(temporary.Get());
    upload_buffer = temporary.Get();
  }

  // Keeps the copy below from reading past the end of data that is shorter than the image.
  const size_t copied = std::min<size_t>(upload_size, data.size());
  if (source_pitch == upload_pitch)
  {
    std::memcpy(destination, data.data(), copied);
  }
  else
  {
    const u32 row_bytes = std::min(source_pitch, upload_pitch);
    // Stops before the first row that the data does not fully cover. With a source pitch of 400
    // and 1000 bytes of data, rows 0 and 1 end at 400 and 800 and are copied; row 2 would end at
    // 1200 and is not.
    for (u32 row = 0; row < rows && size_t{row} * source_pitch + row_bytes <= data.size(); ++row)
      std::memcpy(destination + row * upload_pitch, data.data() + row * source_pitch, row_bytes);
  }

  if (streamed)
  {
    stream.CommitMemory(upload_size);
  }
  else
  {
    const D3D12_RANGE written = {0, copied};
    temporary->Unmap(0, &written);
  }

  // Block formats are copied in whole blocks, so a level of 2 by 2 texels with 4 by 4 blocks is
  // copied as 4 by 4. The footprint and both rectangles use the rounded size.
  const u32 rounded_width = Common::AlignUp(width, block_size);
  const u32 rounded_height = Common::AlignUp(height, block_size);
  D3D12_TEXTURE_COPY_LOCATION from = {upload_buffer, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT};
  from.PlacedFootprint = {upload_offset,
                          {D3DCommon::GetDXGIFormatForAbstractFormat(m_config.format, false),
                           rounded_width, rounded_height, 1, upload_pitch}};
  const Common::Rect whole = Common::Rect::FromSize(rounded_width, rounded_height);
  RecordCopy(Subresource(*this, level, layer), whole, from, whole);

  // The state covers all levels, so the texture remains a copy destination between them and
  // becomes readable with the last one. With 3 levels, loading 0 and 1 records no barrier back and
  // loading 2 does. Load the last level last, or the later ones leave the texture as a copy
  // destination.
  if (level == m_config.levels - 1)
    TransitionToState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

void DX12Texture::FinishedRendering()
{
  TransitionToState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

DX12Framebuffer::DX12Framebuffer(AbstractTexture* color_attachment,
                                 AbstractTexture* depth_attachment,
                                 std::vector<AbstractTexture*> additional_attachments)
    : AbstractFramebuffer(color_attachment, depth_attachment, std::move(additional_attachments))
{
}

DX12Framebuffer::~DX12Framebuffer()
{
  // Recorded commands may still use these views, so their slots are released later. The raw arrays
  // hold copies of the same CPU handles and own nothing.
  for (const DescriptorHandle& handle : m_render_targets)
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetRTVHeapManager(), handle.index);
  if (!m_int_render_target.IsEmpty())
  {
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetRTVHeapManager(),
                                             m_int_render_target.index);
  }
  if (!m_depth_stencil.IsEmpty())
  {
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetDSVHeapManager(),
                                             m_depth_stencil.index);
  }
}

namespace
{
// On success the caller owns the heap slot in the handle. The view covers level 0 and the given
// number of layers from layer 0, as an array even for one layer.
bool CreateRTV(const DX12Texture* texture, DXGI_FORMAT format, u32 layers, DescriptorHandle* handle)
{
  if (!g_dx_context->GetRTVHeapManager().Allocate(handle))
    return false;
  D3D12_RENDER_TARGET_VIEW_DESC description = {};
  description.Format = format;
  if (texture->IsMultisampled())
  {
    description.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
    description.Texture2DMSArray = {0, layers};
  }
  else
  {
    description.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
    description.Texture2DArray = {0, 0, layers, 0};
  }
  g_dx_context->GetDevice()->CreateRenderTargetView(texture->GetResource(), &description,
                                                    handle->cpu_handle);
  return true;
}
}  // namespace

bool DX12Framebuffer::CreateRTVDescriptors()
{
  std::vector<const DX12Texture*> targets;
  if (m_color_attachment)
    targets.push_back(static_cast<const DX12Texture*>(m_color_attachment));
  for (const AbstractTexture* attachment : m_additional_color_attachments)
    targets.push_back(static_cast<const DX12Texture*>(attachment));

  for (size_t i = 0; i < targets.size(); ++i)
  {
    DescriptorHandle handle;
    // The main colour attachment is bound with all layers of the framebuffer, an additional one
    // with its first layer alone. If there is no main attachment, the first entry is an additional
    // one and gets one layer too.
    const u32 layers = i == 0 && m_color_attachment ? m_layers : 1;
    if (!CreateRTV(targets[i],
                   D3DCommon::GetRTVFormatForAbstractFormat(targets[i]->GetFormat(), false), layers,
                   &handle))
    {
      ALERT_WARNING("Failed to allocate RTV descriptor");
      return false;
    }
    // Stored as soon as each view exists, so that when a later one fails the destructor can still
    // release the earlier ones.
    m_render_targets.push_back(handle);
    m_render_targets_raw.push_back(handle.cpu_handle);
  }
  return true;
}

bool DX12Framebuffer::CreateIntRTVDescriptor()
{
  const DXGI_FORMAT integer = D3DCommon::GetRTVFormatForAbstractFormat(m_color_format, true);
  // Equal formats mean that there is no separate integer form. The integer handle then stays
  // empty, and GetIntRTVDescriptorArray falls back to the ordinary views.
  if (integer == D3DCommon::GetRTVFormatForAbstractFormat(m_color_format, false))
    return true;
  if (!CreateRTV(static_cast<const DX12Texture*>(m_color_attachment), integer, m_layers,
                 &m_int_render_target))
  {
    return false;
  }
  // Needs CreateRTVDescriptors to have run, because it copies that array and replaces entry 0, the
  // main colour attachment. The additional targets keep their ordinary views.
  m_int_render_targets_raw = m_render_targets_raw;
  m_int_render_targets_raw[0] = m_int_render_target.cpu_handle;
  return true;
}

bool DX12Framebuffer::CreateDSVDescriptor()
{
  if (!g_dx_context->GetDSVHeapManager().Allocate(&m_depth_stencil))
  {
    ALERT_WARNING("Failed to allocate DSV descriptor");
    return false;
  }
  const DX12Texture* const depth = static_cast<const DX12Texture*>(m_depth_attachment);
  // The flags stay zero, which makes the view writable, so the depth texture must be in the depth
  // write state when it is drawn to.
  D3D12_DEPTH_STENCIL_VIEW_DESC description = {};
  description.Format = D3DCommon::GetDSVFormatForAbstractFormat(m_depth_format);
  if (depth->IsMultisampled())
  {
    description.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
    description.Texture2DMSArray = {0, m_layers};
  }
  else
  {
    description.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
    description.Texture2DArray = {0, 0, m_layers};
  }
  g_dx_context->GetDevice()->CreateDepthStencilView(depth->GetResource(), &description,
                                                    m_depth_stencil.cpu_handle);
  return true;
}

std::unique_ptr<DX12Framebuffer>
DX12Framebuffer::Create(DX12Texture* color_attachment, DX12Texture* depth_attachment,
                        std::vector<AbstractTexture*> additional_attachments)
{
  if (!ValidateConfig(color_attachment, depth_attachment, additional_attachments))
    return nullptr;

  std::unique_ptr<DX12Framebuffer> framebuffer(
      new DX12Framebuffer(color_attachment, depth_attachment, std::move(additional_attachments)));
  // The order matters: the integer view builds on the array made by the first call. On any failure
  // the framebuffer is destroyed here, and its destructor gives back the descriptors allocated so
  // far.
  if (!framebuffer->CreateRTVDescriptors() ||
      (color_attachment && !framebuffer->CreateIntRTVDescriptor()) ||
      (depth_attachment && !framebuffer->CreateDSVDescriptor()))
  {
    return nullptr;
  }
  return framebuffer;
}

// Call this before drawing to or clearing the colour targets. The depth attachment is not touched,
// so its state has to be set separately.
void DX12Framebuffer::TransitionAttachmentsForRender() const
{
  if (m_color_attachment)
  {
    static_cast<const DX12Texture*>(m_color_attachment)
        ->TransitionToState(D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
  for (const AbstractTexture* attachment : m_additional_color_attachments)
  {
    static_cast<const DX12Texture*>(attachment)
        ->TransitionToState(D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
}

void DX12Framebuffer::ClearColorTargets(const float color[4], const D3D12_RECT* rect) const
{
  // A null rectangle goes with a count of 0, which clears the whole view.
  for (const D3D12_CPU_DESCRIPTOR_HANDLE handle : m_render_targets_raw)
    g_dx_context->GetCommandList()->ClearRenderTargetView(handle, color, rect ? 1 : 0, rect);
}

void DX12Framebuffer::ClearDepthTarget(float depth, const D3D12_RECT* rect) const
{
  if (m_depth_attachment)
  {
    // With the depth flag alone, the stencil value of 0 is ignored and any stencil contents stay
    // as they are.
    g_dx_context->GetCommandList()->ClearDepthStencilView(
        m_depth_stencil.cpu_handle, D3D12_CLEAR_FLAG_DEPTH, depth, 0, rect ? 1 : 0, rect);
  }
}

// After a discard the contents are undefined, so each attachment has to be cleared or fully
// redrawn before it is read. The null region means the whole resource, with all its levels and
// layers.
void DX12Framebuffer::DiscardAttachments() const
{
  ID3D12GraphicsCommandList* const list = g_dx_context->GetCommandList();
  if (m_color_attachment)
    list->DiscardResource(static_cast<const DX12Texture*>(m_color_attachment)->GetResource(),
                          nullptr);
  for (const AbstractTexture* attachment : m_additional_color_attachments)
    list->DiscardResource(static_cast<const DX12Texture*>(attachment)->GetResource(), nullptr);
  if (m_depth_attachment)
    list->DiscardResource(static_cast<const DX12Texture*>(m_depth_attachment)->GetResource(),
                          nullptr);
}

DX12StagingTexture::DX12StagingTexture(StagingTextureType type, const TextureConfig& config,
                                       ComPtr<ID3D12Resource> resource, u32 stride, u32 buffer_size)
    : AbstractStagingTexture(type, config), m_resource(std::move(resource)),
      m_buffer_size(buffer_size)
{
  m_map_stride = stride;
}

DX12StagingTexture::~DX12StagingTexture()
{
  // A recorded copy may still read or write the buffer, so it is released once the GPU is done
  // with it.
  g_dx_context->DeferResourceDestruction(m_resource.Get());
}

std::unique_ptr<DX12StagingTexture> DX12StagingTexture::Create(StagingTextureType type,
                                                               const TextureConfig& config)
{
  ASSERT(config.levels == 1 && config.layers == 1 && config.samples == 1);
  // Rows are padded to a multiple of 256 bytes, as a copy between buffer and texture demands. At 4
  // bytes a texel, a width of 100 gives 400 bytes and a stride of 512.
  const u32 stride =
      Common::AlignUp(AbstractTexture::GetTexelSizeForFormat(config.format) * config.width,
                      u32(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT));
  const u32 size = stride * config.height;

  // The staging texture is really a buffer, since upload and readback heaps hold buffers. Each
  // heap also fixes the state: generic read for upload, copy destination for readback. Neither may
  // change, which is why the copies below record barriers for the texture alone.
  const bool upload = type == StagingTextureType::Upload;
  const D3D12_HEAP_PROPERTIES heap = {upload ? D3D12_HEAP_TYPE_UPLOAD : D3D12_HEAP_TYPE_READBACK};
  const D3D12_RESOURCE_DESC description = BufferDescription(size);
  ComPtr<ID3D12Resource> resource;
  const HRESULT hr = g_dx_context->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &description,
      upload ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_PPV_ARGS(resource.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create staging texture resource: {}",
             DX12HResult{hr});
  if (FAILED(hr))
    return nullptr;
  return std::unique_ptr<DX12StagingTexture>(
      new DX12StagingTexture(type, config, std::move(resource), stride, size));
}

// Describes the buffer as an image of rows m_map_stride bytes apart, starting at offset 0. Both
// copy directions and the mapped pointer share this layout.
D3D12_TEXTURE_COPY_LOCATION DX12StagingTexture::GetFootprint() const
{
  D3D12_TEXTURE_COPY_LOCATION location = {m_resource.Get(),
                                          D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT};
  location.PlacedFootprint = {0,
                              {D3DCommon::GetDXGIFormatForAbstractFormat(m_config.format, false),
                               m_config.width, m_config.height, 1, m_map_stride}};
  return location;
}

void DX12StagingTexture::CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                         u32 src_layer, u32 src_level, const Common::Rect& dst_rect)
{
  const DX12Texture* const source = static_cast<const DX12Texture*>(src);
  ASSERT(m_type == StagingTextureType::Readback || m_type == StagingTextureType::Mutable);
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());
  ASSERT(src_rect.left >= 0 && static_cast<u32>(src_rect.right) <= src->GetWidth() &&
         src_rect.top >= 0 && static_cast<u32>(src_rect.bottom) <= src->GetHeight());
  ASSERT(dst_rect.left >= 0 && static_cast<u32>(dst_rect.right) <= m_config.width &&
         dst_rect.top >= 0 && static_cast<u32>(dst_rect.bottom) <= m_config.height);

  const ScopedState source_state(source, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Ends the CPU's access before the GPU writes the buffer. A pointer taken earlier is no longer
  // good, so callers have to map again afterwards.
  if (IsMapped())
    Unmap();
  RecordCopy(GetFootprint(), dst_rect, Subresource(*source, src_level, src_layer), src_rect);
  m_needs_flush = true;
  // The value belongs to the command list that is still open and now holds the copy. Flush later
  // uses it to tell whether that list has been submitted.
  m_completed_fence = g_dx_context->GetCurrentFenceValue();
}

void DX12StagingTexture::CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                                       const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level)
{
  const DX12Texture* const destination = static_cast<const DX12Texture*>(dst);
  ASSERT(m_type == StagingTextureType::Upload || m_type == StagingTextureType::Mutable);
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());
  ASSERT(src_rect.left >= 0 && static_cast<u32>(src_rect.right) <= m_config.width &&
         src_rect.top >= 0 && static_cast<u32>(src_rect.bottom) <= m_config.height);
  ASSERT(dst_rect.left >= 0 && static_cast<u32>(dst_rect.right) <= dst->GetWidth() &&
         dst_rect.top >= 0 && static_cast<u32>(dst_rect.bottom) <= dst->GetHeight());

  const ScopedState destination_state(destination, D3D12_RESOURCE_STATE_COPY_DEST);
  // Unmapping reports the bytes written by the CPU before the GPU reads them.
  if (IsMapped())
    Unmap();
  RecordCopy(Subresource(*destination, dst_level, dst_layer), dst_rect, GetFootprint(), src_rect);
  // The GPU reads the buffer later, so new pixels must not be written over these until Flush has
  // returned.
  m_needs_flush = true;
  m_completed_fence = g_dx_context->GetCurrentFenceValue();
}

bool DX12StagingTexture::Map()
{
  if (IsMapped())
    return true;
  // For an upload the range is empty, as the CPU just writes; otherwise the whole buffer may be
  // read. Mapping does not wait for the GPU, so call Flush first when a copy is pending.
  const D3D12_RANGE read = {0, m_type == StagingTextureType::Upload ? 0 : m_buffer_size};
  const HRESULT hr = m_resource->Map(0, &read, reinterpret_cast<void**>(&m_map_pointer));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Map resource failed: {}", DX12HResult{hr});
  if (FAILED(hr))
  {
    m_map_pointer = nullptr;
    return false;
  }
  return true;
}

void DX12StagingTexture::Unmap()
{
  if (!IsMapped())
    return;
  // The reverse of the range in Map: an upload reports the whole buffer as written, other types
  // report nothing.
  const D3D12_RANGE written = {0, m_type == StagingTextureType::Upload ? m_buffer_size : 0};
  m_resource->Unmap(0, &written);
  m_map_pointer = nullptr;
}

void DX12StagingTexture::Flush()
{
  if (!m_needs_flush)
    return;
  m_needs_flush = false;
  // If the values match, the copy is still in the open list, and waiting without submitting it
  // would never end. For a copy recorded at fence 7, a current value of 7 means execute and wait,
  // while 9 means that the list is already on its way and waiting for 7 is enough.
  if (m_completed_fence == g_dx_context->GetCurrentFenceValue())
    D3D12Gfx::ExecuteCommandList(true);
  else
    g_dx_context->WaitForFence(m_completed_fence);
}
}  // namespace DX12
