/*
 * Wraps Direct3D 11 textures with their views, groups them into framebuffers and moves pixels
 * between them and CPU-accessible staging textures. Creation makes the resource first and then the
 * views its flags call for, dropping the whole object if a needed view fails. Textures and
 * framebuffers share the state manager, which must forget a view or framebuffer before it is
 * destroyed, and must stop sampling a texture before it is drawn to. Staging textures alternate
 * between being mapped for the CPU and being copied by the GPU, so a copy first ends any mapping.
 */
#include "VideoBackends/D3D/DXTexture.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/BackendInfo.h"

namespace DX11
{
// Takes over the reference to the texture and makes no views; the factory methods add those
// afterwards, because a constructor could not report their failure.
DXTexture::DXTexture(const TextureConfig& config, ComPtr<ID3D11Texture2D> texture,
                     std::string_view name)
    : AbstractTexture(config), m_texture(std::move(texture)), m_name(name)
{
  if (!m_name.empty())
  {
    m_texture->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(m_name.size()), m_name.data());
  }
}

// The body runs before the members are released, so the view still exists while the state manager
// looks for it. The null test covers textures whose view was never made, such as those dropped
// halfway through creation.
DXTexture::~DXTexture()
{
  // The context must not keep a view of a texture that is gone.
  if (m_srv && D3D::stateman->UnsetTexture(m_srv.Get()) != 0)
    D3D::stateman->ApplyTextures();
}

// Makes a texture that shaders can always sample, with target and compute access added according
// to the config's flags. Returns null if the texture or one of its views cannot be created.
std::unique_ptr<DXTexture> DXTexture::Create(const TextureConfig& config, std::string_view name)
{
  UINT bind_flags = D3D11_BIND_SHADER_RESOURCE;
  // Depth formats bind as depth-stencil and the rest as colour targets, as one texture cannot be
  // both.
  if (config.IsRenderTarget())
    bind_flags |=
        IsDepthFormat(config.format) ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET;
  if (config.IsComputeImage())
    bind_flags |= D3D11_BIND_UNORDERED_ACCESS;

  D3D11_TEXTURE2D_DESC description = {};
  description.Width = config.width;
  description.Height = config.height;
  description.MipLevels = config.levels;
  description.ArraySize = config.layers;
  // The render target flag takes part in choosing the format, so the resource's format may differ
  // from that of its views, which CreateSRV and CreateUAV choose separately.
  description.Format =
      D3DCommon::GetDXGIFormatForAbstractFormat(config.format, config.IsRenderTarget());
  description.SampleDesc = {config.samples, 0};
  description.Usage = D3D11_USAGE_DEFAULT;
  description.BindFlags = bind_flags;
  // Without this flag the device would refuse the cube view that CreateSRV asks for.
  description.MiscFlags =
      config.type == AbstractTextureType::CubeMap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;

  ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = D3D::device->CreateTexture2D(&description, nullptr, texture.GetAddressOf());
  if (FAILED(hr))
  {
    ALERT_WARNING("Failed to create {}x{}x{} D3D backing texture: {}", config.width, config.height,
                  config.layers, DX11HResult{hr});
    return nullptr;
  }

  std::unique_ptr<DXTexture> result(new DXTexture(config, std::move(texture), name));
  // From here the texture is owned by the result, so returning null also releases the resource and
  // any view already made.
  if (!result->CreateSRV() || (config.IsComputeImage() && !result->CreateUAV()))
    return nullptr;
  return result;
}

// Wraps a texture made elsewhere by rebuilding the config from its description. The type keeps the
// config's default, and views are made only for the bind flags that the texture really has, since
// the device refuses a view without its flag.
std::unique_ptr<DXTexture> DXTexture::CreateAdopted(ComPtr<ID3D11Texture2D> texture)
{
  D3D11_TEXTURE2D_DESC description;
  texture->GetDesc(&description);

  TextureConfig config;
  config.width = description.Width;
  config.height = description.Height;
  config.levels = description.MipLevels;
  config.layers = description.ArraySize;
  config.samples = description.SampleDesc.Count;
  config.format = D3DCommon::GetAbstractFormatForDXGIFormat(description.Format);
  // Only colour target and compute access are carried over; a depth-stencil binding sets no flag
  // here.
  config.flags =
      ((description.BindFlags & D3D11_BIND_RENDER_TARGET) ? TextureConfig::RENDER_TARGET : 0) |
      ((description.BindFlags & D3D11_BIND_UNORDERED_ACCESS) ? TextureConfig::COMPUTE_IMAGE : 0);

  std::unique_ptr<DXTexture> result(new DXTexture(config, std::move(texture), ""));
  if ((description.BindFlags & D3D11_BIND_SHADER_RESOURCE) && !result->CreateSRV())
    return nullptr;
  if ((description.BindFlags & D3D11_BIND_UNORDERED_ACCESS) && !result->CreateUAV())
    return nullptr;
  return result;
}

// Makes the view through which shaders sample the texture, covering all its levels and, for
// arrays, all its layers. The view's dimension has to match what the shader declares, so a plain
// 2D texture and a one-layer array get different views.
bool DXTexture::CreateSRV()
{
  const bool multisampled = m_config.IsMultisampled();
  D3D11_SHADER_RESOURCE_VIEW_DESC description = {};
  switch (m_config.type)
  {
  case AbstractTextureType::Texture2DArray:
    if (multisampled)
    {
      description.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
      // Multisampled textures have no mip chain, so this form gives only the first layer and the
      // layer count.
      description.Texture2DMSArray = {0, m_config.layers};
    }
    else
    {
      description.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      // The order is first level, level count, first layer, layer count. A texture with 3 levels
      // and 2 layers gives {0, 3, 0, 2}.
      description.Texture2DArray = {0, m_config.levels, 0, m_config.layers};
    }
    break;
  case AbstractTextureType::Texture2D:
    description.ViewDimension =
        multisampled ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
    description.Texture2D = {0, m_config.levels};
    break;
  case AbstractTextureType::CubeMap:
    description.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    description.TextureCube = {0, m_config.levels};
    break;
  default:
    ALERT_WARNING("Failed to create D3D SRV - unhandled type");
    return false;
  }

  D3D11_TEXTURE2D_DESC texture;
  m_texture->GetDesc(&texture);
  description.Format = D3DCommon::GetSRVFormatForAbstractFormat(m_config.format);
  // When the abstract format has no separate view format, the view takes the format of the
  // resource itself.
  if (description.Format == DXGI_FORMAT_UNKNOWN)
    description.Format = texture.Format;

  m_srv.Reset();
  const HRESULT hr =
      D3D::device->CreateShaderResourceView(m_texture.Get(), &description, m_srv.GetAddressOf());
  if (FAILED(hr))
  {
    ALERT_WARNING("Failed to create {}x{}x{} D3D SRV: {}", m_config.width, m_config.height,
                  m_config.layers, DX11HResult{hr});
    return false;
  }
  return true;
}

// Makes the view for compute shader writes. It is an array view of level 0 with all layers,
// whatever the texture's type, so further levels cannot be written through it.
bool DXTexture::CreateUAV()
{
  D3D11_TEXTURE2D_DESC texture;
  m_texture->GetDesc(&texture);
  D3D11_UNORDERED_ACCESS_VIEW_DESC description = {};
  description.Format = D3DCommon::GetSRVFormatForAbstractFormat(m_config.format);
  if (description.Format == DXGI_FORMAT_UNKNOWN)
    description.Format = texture.Format;
  description.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
  // Here the first number is the mip level, followed by the first layer and the layer count.
  description.Texture2DArray = {0, 0, m_config.layers};

  m_uav.Reset();
  const HRESULT hr =
      D3D::device->CreateUnorderedAccessView(m_texture.Get(), &description, m_uav.GetAddressOf());
  if (FAILED(hr))
  {
    ALERT_WARNING("Failed to create {}x{}x{} D3D UAV: {}", m_config.width, m_config.height,
                  m_config.layers, DX11HResult{hr});
    return false;
  }
  return true;
}

// Copies on the GPU without scaling, which is why the two rectangles must have equal sizes; only
// the top-left corner of the destination is passed on.
void DXTexture::CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                         u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                         u32 dst_layer, u32 dst_level)
{
  const DXTexture* const source = static_cast<const DXTexture*>(src);
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());

  // Right and bottom are exclusive, as is the back value of 1, which a 2D texture needs for its
  // single slice. A copy from (8, 4) to (24, 20) thus moves 16 by 16 texels.
  const D3D11_BOX box = {UINT(src_rect.left),  UINT(src_rect.top),    0,
                         UINT(src_rect.right), UINT(src_rect.bottom), 1};
  D3D::context->CopySubresourceRegion(
      m_texture.Get(), Subresource(dst_level, dst_layer), UINT(dst_rect.left), UINT(dst_rect.top),
      0, source->m_texture.Get(), source->Subresource(src_level, src_layer), &box);
}

// Averages a multisampled texture into this single-sampled one. Direct3D resolves whole
// subresources, so the rectangle is ignored, and the same level and layer are used on both sides.
void DXTexture::ResolveFromTexture(const AbstractTexture* src, const Common::Rect&, u32 layer,
                                   u32 level)
{
  const DXTexture* const source = static_cast<const DXTexture*>(src);
  // The resolve needs a concrete format even where the resource was created with a typeless one,
  // so it is asked for without the render target variant.
  D3D::context->ResolveSubresource(
      m_texture.Get(), Subresource(level, layer), source->m_texture.Get(),
      source->Subresource(level, layer),
      D3DCommon::GetDXGIFormatForAbstractFormat(m_config.format, false));
}

// Replaces a whole level of one layer. The null box makes Direct3D take the size from the level
// itself, so the width and height arguments are unused and the data must hold every row of that
// level.
void DXTexture::Load(u32 level, u32, u32, u32 row_length, std::span<const u8> data, u32 layer)
{
  // The pitch comes from the row length, in texels, rather than from the level's width, so source
  // rows may carry padding. The depth pitch of 0 has no meaning for a 2D texture.
  D3D::context->UpdateSubresource(m_texture.Get(), Subresource(level, layer), nullptr, data.data(),
                                  CalculateStrideForFormat(m_config.format, row_length), 0);
}

// Keeps the owning views and also flat arrays of raw pointers, the form in which Direct3D takes
// render targets. The list of views must have at least one entry, even if that entry is null.
DXFramebuffer::DXFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                             std::vector<AbstractTexture*> additional_attachments,
                             std::vector<ComPtr<ID3D11RenderTargetView>> rtvs,
                             ComPtr<ID3D11RenderTargetView> integer_rtv,
                             ComPtr<ID3D11DepthStencilView> dsv)
    : AbstractFramebuffer(color_attachment, depth_attachment, std::move(additional_attachments)),
      m_rtvs(std::move(rtvs)), m_integer_rtv(std::move(integer_rtv)), m_dsv(std::move(dsv))
{
  for (const ComPtr<ID3D11RenderTargetView>& view : m_rtvs)
    m_rtv_pointers.push_back(view.Get());
  // Logic operations change the first target's format only; the others keep their plain views.
  m_integer_rtv_pointers = m_rtv_pointers;
  // Null when no integer view was made, as for formats whose integer form is the same as the plain
  // one.
  m_integer_rtv_pointers[0] = m_integer_rtv.Get();
}

DXFramebuffer::~DXFramebuffer()
{
  // The state manager is told before the members release the views, so that it does not go on
  // using a framebuffer that is gone.
  D3D::stateman->UnsetFramebuffer(this);
}

namespace
{
// Makes a target view of level 0 over the given number of layers, starting at the first. Array
// views are used even for one layer, so single and layered targets take the same path. Any view
// already held is released first.
HRESULT CreateRTV(const DXTexture* texture, DXGI_FORMAT format, u32 layers,
                  ComPtr<ID3D11RenderTargetView>& view)
{
  D3D11_RENDER_TARGET_VIEW_DESC description = {};
  description.Format = format;
  if (texture->IsMultisampled())
  {
    description.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
    description.Texture2DMSArray = {0, layers};
  }
  else
  {
    description.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    description.Texture2DArray = {0, 0, layers};
  }
  return D3D::device->CreateRenderTargetView(texture->GetD3DTexture(), &description,
                                             view.ReleaseAndGetAddressOf());
}
}  // namespace

// Builds all views before the object exists, so that a failure only has to return null and the
// local pointers clean up. A failed colour or depth view is fatal, while a failed integer view is
// not.
std::unique_ptr<DXFramebuffer>
DXFramebuffer::Create(DXTexture* color_attachment, DXTexture* depth_attachment,
                      std::vector<AbstractTexture*> additional_attachments)
{
  if (!ValidateConfig(color_attachment, depth_attachment, additional_attachments))
    return nullptr;

  // ValidateConfig has passed, so at least one attachment is present to give the layer count.
  const DXTexture* const sized = color_attachment ? color_attachment : depth_attachment;
  const u32 layers = sized->GetLayers();

  // Starts with one null entry, which stays null for a depth-only framebuffer. The constructor
  // writes to index 0, and additional attachments must begin at index 1.
  std::vector<ComPtr<ID3D11RenderTargetView>> rtvs(1);
  ComPtr<ID3D11RenderTargetView> integer_rtv;
  if (color_attachment)
  {
    const AbstractTextureFormat format = color_attachment->GetFormat();
    const DXGI_FORMAT plain = D3DCommon::GetRTVFormatForAbstractFormat(format, false);
    HRESULT hr = CreateRTV(color_attachment, plain, layers, rtvs[0]);
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create render target view for framebuffer: {}",
               DX11HResult{hr});
    if (FAILED(hr))
      return nullptr;

    // Without device support for logic operations both formats are equal, so the test below skips
    // the second view.
    const DXGI_FORMAT integer = g_backend_info.bSupportsLogicOps
                                    ? D3DCommon::GetRTVFormatForAbstractFormat(format, true)
                                    : plain;
    if (integer != plain)
    {
      // Without it, logic operations are drawn into the plain view.
      hr = CreateRTV(color_attachment, integer, layers, integer_rtv);
      ASSERT_MSG(Video, SUCCEEDED(hr),
                 "Failed to create integer render target view for framebuffer: {}",
                 DX11HResult{hr});
      if (FAILED(hr))
        integer_rtv.Reset();
    }
  }

  for (AbstractTexture* attachment : additional_attachments)
  {
    const DXTexture* const texture = static_cast<const DXTexture*>(attachment);
    ComPtr<ID3D11RenderTargetView> view;
    const HRESULT hr = CreateRTV(
        texture, D3DCommon::GetRTVFormatForAbstractFormat(texture->GetFormat(), false), 1, view);
    ASSERT_MSG(Video, SUCCEEDED(hr), "Create render target view for framebuffer: {}",
               DX11HResult{hr});
    if (FAILED(hr))
      return nullptr;
    rtvs.push_back(std::move(view));
  }

  // Stays null without a depth attachment, which Clear checks for.
  ComPtr<ID3D11DepthStencilView> dsv;
  if (depth_attachment)
  {
    D3D11_DEPTH_STENCIL_VIEW_DESC description = {};
    description.Format = D3DCommon::GetDSVFormatForAbstractFormat(depth_attachment->GetFormat());
    if (depth_attachment->IsMultisampled())
    {
      description.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
      description.Texture2DMSArray = {0, depth_attachment->GetLayers()};
    }
    else
    {
      description.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
      description.Texture2DArray = {0, 0, depth_attachment->GetLayers()};
    }
    const HRESULT hr = D3D::device->CreateDepthStencilView(depth_attachment->GetD3DTexture(),
                                                           &description, dsv.GetAddressOf());
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create depth stencil view for framebuffer: {}",
               DX11HResult{hr});
    if (FAILED(hr))
      return nullptr;
  }

  return std::unique_ptr<DXFramebuffer>(
      new DXFramebuffer(color_attachment, depth_attachment, std::move(additional_attachments),
                        std::move(rtvs), std::move(integer_rtv), std::move(dsv)));
}

// Takes the attachments out of the shader slots before they are drawn to, since Direct3D does not
// let a resource be read and written through bindings at the same time.
void DXFramebuffer::Unbind()
{
  bool unbound = false;
  // Adds up whether any slot changed, so that the bindings are sent to the context once at the end
  // rather than after each attachment, and not at all if none was bound.
  const auto unset = [&unbound](const AbstractTexture* texture) {
    if (texture)
      unbound |=
          D3D::stateman->UnsetTexture(static_cast<const DXTexture*>(texture)->GetD3DSRV()) != 0;
  };
  unset(m_color_attachment);
  unset(m_depth_attachment);
  for (const AbstractTexture* attachment : m_additional_color_attachments)
    unset(attachment);
  if (unbound)
    D3D::stateman->ApplyTextures();
}

// Clears whole views, whatever the scissor or viewport. All colour targets get the same colour.
void DXFramebuffer::Clear(const std::array<float, 4>& color, float depth) const
{
  // Only depth is cleared; the last argument would be the stencil value, which goes unused without
  // the stencil flag.
  if (m_dsv)
    D3D::context->ClearDepthStencilView(m_dsv.Get(), D3D11_CLEAR_DEPTH, depth, 0);
  for (ID3D11RenderTargetView* view : m_rtv_pointers)
  {
    // The first entry is null in a depth-only framebuffer.
    if (view)
      D3D::context->ClearRenderTargetView(view, color.data());
  }
}

DXStagingTexture::DXStagingTexture(StagingTextureType type, const TextureConfig& config,
                                   ComPtr<ID3D11Texture2D> texture)
    : AbstractStagingTexture(type, config), m_tex(std::move(texture))
{
}

// Ends a mapping that the user left open, while the texture is still alive.
DXStagingTexture::~DXStagingTexture()
{
  if (IsMapped())
    Unmap();
}

// Makes a texture of one level and one layer, whatever the config says about either, since a
// staging texture carries one subresource at a time.
std::unique_ptr<DXStagingTexture> DXStagingTexture::Create(StagingTextureType type,
                                                           const TextureConfig& config)
{
  D3D11_TEXTURE2D_DESC description = {};
  description.Width = config.width;
  description.Height = config.height;
  description.MipLevels = 1;
  description.ArraySize = 1;
  description.Format = D3DCommon::GetDXGIFormatForAbstractFormat(config.format, false);
  description.SampleDesc = {1, 0};
  switch (type)
  {
  case StagingTextureType::Readback:
    description.Usage = D3D11_USAGE_STAGING;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    break;
  case StagingTextureType::Upload:
    // Dynamic usage lets the driver hand out fresh memory on each map instead of waiting for the
    // GPU. Direct3D demands a bind flag for dynamic textures, though the copies here do not sample
    // it.
    description.Usage = D3D11_USAGE_DYNAMIC;
    description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    break;
  case StagingTextureType::Mutable:
    // Both kinds of CPU access are possible only with staging usage, so mapping may have to wait
    // for copies still under way.
    description.Usage = D3D11_USAGE_STAGING;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    break;
  }

  ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = D3D::device->CreateTexture2D(&description, nullptr, texture.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create staging texture: {}", DX11HResult{hr});
  if (FAILED(hr))
    return nullptr;
  return std::unique_ptr<DXStagingTexture>(new DXStagingTexture(type, config, std::move(texture)));
}

// Queues a copy from a GPU texture into this one, to be read after Map. Pointers from an earlier
// Map are no longer usable afterwards, because the mapping is closed first.
void DXStagingTexture::CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                       u32 src_layer, u32 src_level, const Common::Rect& dst_rect)
{
  // Upload textures are dynamic, and the GPU may not write to those.
  ASSERT(m_type == StagingTextureType::Readback || m_type == StagingTextureType::Mutable);
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());
  ASSERT(src_rect.left >= 0 && static_cast<u32>(src_rect.right) <= src->GetWidth() &&
         src_rect.top >= 0 && static_cast<u32>(src_rect.bottom) <= src->GetHeight());
  ASSERT(dst_rect.left >= 0 && static_cast<u32>(dst_rect.right) <= m_config.width &&
         dst_rect.top >= 0 && static_cast<u32>(dst_rect.bottom) <= m_config.height);

  // Direct3D does not allow a mapped resource to take part in a copy.
  if (IsMapped())
    Unmap();

  const DXTexture* const source = static_cast<const DXTexture*>(src);
  // Subresources are numbered level by level within each layer. With 3 levels, level 1 of layer 2
  // is 1 + 2 * 3 = 7.
  const UINT subresource = src_level + src_layer * src->GetLevels();
  // Without a box the whole level is copied, which is right only when both sides are that size.
  const bool whole = src_rect == src->GetMipRect(src_level) && dst_rect == GetRect();
  if (whole)
  {
    D3D::context->CopySubresourceRegion(m_tex.Get(), 0, 0, 0, 0, source->GetD3DTexture(),
                                        subresource, nullptr);
  }
  else
  {
    const D3D11_BOX box = {UINT(src_rect.left),  UINT(src_rect.top),    0,
                           UINT(src_rect.right), UINT(src_rect.bottom), 1};
    D3D::context->CopySubresourceRegion(m_tex.Get(), 0, UINT(dst_rect.left), UINT(dst_rect.top), 0,
                                        source->GetD3DTexture(), subresource, &box);
  }
  // Marks that the contents are still on their way from the GPU; Flush clears it.
  m_needs_flush = true;
}

// Queues a copy of CPU-written texels into a GPU texture. The mapping is closed first, so the
// writing must be finished before this call.
void DXStagingTexture::CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level)
{
  ASSERT(m_type == StagingTextureType::Upload);
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());
  ASSERT(src_rect.left >= 0 && static_cast<u32>(src_rect.right) <= GetWidth() &&
         src_rect.top >= 0 && static_cast<u32>(src_rect.bottom) <= GetHeight());
  ASSERT(dst_rect.left >= 0 && static_cast<u32>(dst_rect.right) <= dst->GetWidth() &&
         dst_rect.top >= 0 && static_cast<u32>(dst_rect.bottom) <= dst->GetHeight());

  if (IsMapped())
    Unmap();

  DXTexture* const destination = static_cast<DXTexture*>(dst);
  const UINT subresource = dst_level + dst_layer * dst->GetLevels();
  // As in the other direction, the copy without a box is used only if this texture and the
  // destination level are both covered entirely.
  const bool whole = src_rect == GetRect() && dst_rect == dst->GetMipRect(dst_level);
  if (whole)
  {
    D3D::context->CopySubresourceRegion(destination->GetD3DTexture(), subresource, 0, 0, 0,
                                        m_tex.Get(), 0, nullptr);
  }
  else
  {
    const D3D11_BOX box = {UINT(src_rect.left),  UINT(src_rect.top),    0,
                           UINT(src_rect.right), UINT(src_rect.bottom), 1};
    D3D::context->CopySubresourceRegion(destination->GetD3DTexture(), subresource,
                                        UINT(dst_rect.left), UINT(dst_rect.top), 0, m_tex.Get(), 0,
                                        &box);
  }
}

// Gives the CPU access to the texels and stores the pointer and row pitch. Calling it again while
// mapped changes nothing and succeeds.
bool DXStagingTexture::Map()
{
  if (IsMapped())
    return true;

  // Indexed by the staging type, so the order must follow that enum. Discarding gives up the old
  // contents, so an upload texture has to be rewritten in full after each map.
  constexpr D3D11_MAP MAP_TYPES[] = {D3D11_MAP_READ, D3D11_MAP_WRITE_DISCARD, D3D11_MAP_READ_WRITE};
  D3D11_MAPPED_SUBRESOURCE mapping;
  // With no flags set, the call blocks for readback and mutable textures until the GPU has
  // finished with them.
  const HRESULT hr = D3D::context->Map(m_tex.Get(), 0, MAP_TYPES[u32(m_type)], 0, &mapping);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to map readback texture: {}", DX11HResult{hr});
  if (FAILED(hr))
    return false;
  m_map_pointer = static_cast<u8*>(mapping.pData);
  // The driver chooses the pitch, which may exceed the width times the texel size, so rows must be
  // stepped by this value.
  m_map_stride = mapping.RowPitch;
  return true;
}

void DXStagingTexture::Unmap()
{
  if (!IsMapped())
    return;
  D3D::context->Unmap(m_tex.Get(), 0);
  // Cleared so that no stale address is kept; a later Map may return a different one.
  m_map_pointer = nullptr;
}

// Sends nothing to the GPU and does not wait. Map does the waiting for a queued copy, so only the
// flag has to be reset.
void DXStagingTexture::Flush()
{
  m_needs_flush = false;
}
}  // namespace DX11
