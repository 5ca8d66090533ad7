// The Direct3D 12 textures, framebuffers and staging textures. A texture knows the one state that
// its whole resource is in and records a barrier whenever an operation needs another; its views
// and its resource are given back only after the command lists that may use them are done.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VideoBackends/D3D12/Common.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace DX12
{
class DX12Texture final : public AbstractTexture
{
public:
  ~DX12Texture() override;

  // Gives null if the resource or one of its views cannot be made, so check the result before use.
  static std::unique_ptr<DX12Texture> Create(const TextureConfig& config, std::string_view name);
  static std::unique_ptr<DX12Texture> CreateAdopted(ID3D12Resource* resource);

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                          u32 level) override;
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer = 0) override;
  void FinishedRendering() override;

  ID3D12Resource* GetResource() const { return m_resource.Get(); }
  const DescriptorHandle& GetSRVDescriptor() const { return m_srv_descriptor; }
  // Empty unless Create made the texture with the compute image flag.
  const DescriptorHandle& GetUAVDescriptor() const { return m_uav_descriptor; }
  D3D12_RESOURCE_STATES GetState() const { return m_state; }
  // Levels of one layer lie next to each other. With 3 levels, level 2 of layer 1 is 2 + 1 * 3 =
  // 5.
  u32 CalcSubresource(u32 level, u32 layer) const { return level + layer * m_config.levels; }

  void TransitionToState(D3D12_RESOURCE_STATES state) const;
  // At once, for buffers that the swap chain gives back before it resizes.
  void DestroyResource();

private:
  DX12Texture(const TextureConfig& config, ComPtr<ID3D12Resource> resource,
              D3D12_RESOURCE_STATES state, std::string_view name);

  bool CreateSRVDescriptor();
  bool CreateUAVDescriptor();

  ComPtr<ID3D12Resource> m_resource;
  DescriptorHandle m_srv_descriptor;
  DescriptorHandle m_uav_descriptor;
  std::wstring m_name;
  // Mutable because the source of a copy is passed as const and still needs barriers around the
  // copy. Change it through TransitionToState alone, or it stops matching the recorded barriers.
  mutable D3D12_RESOURCE_STATES m_state;
};

// Owns the views of its attachments and hands them out as plain arrays of CPU handles, the form in
// which a command list takes render targets. The pointers it returns lead into this object and are
// good only while it lives.
class DX12Framebuffer final : public AbstractFramebuffer
{
public:
  ~DX12Framebuffer() override;

  static std::unique_ptr<DX12Framebuffer>
  Create(DX12Texture* color_attachment, DX12Texture* depth_attachment,
         std::vector<AbstractTexture*> additional_attachments);

  UINT GetRTVDescriptorCount() const { return UINT(m_render_targets_raw.size()); }
  const D3D12_CPU_DESCRIPTOR_HANDLE* GetRTVDescriptorArray() const
  {
    return m_color_attachment ? m_render_targets_raw.data() : nullptr;
  }
  // The first target in its integer format, for logic operations, and the others as they are.
  const D3D12_CPU_DESCRIPTOR_HANDLE* GetIntRTVDescriptorArray() const
  {
    if (!m_color_attachment)
      return nullptr;
    // An empty integer handle means that the colour format has no integer form of its own, so the
    // ordinary views serve for both cases.
    return m_int_render_target.IsEmpty() ? m_render_targets_raw.data()
                                         : m_int_render_targets_raw.data();
  }
  const D3D12_CPU_DESCRIPTOR_HANDLE* GetDSVDescriptorArray() const
  {
    return m_depth_attachment ? &m_depth_stencil.cpu_handle : nullptr;
  }

  void TransitionAttachmentsForRender() const;
  void ClearColorTargets(const float color[4], const D3D12_RECT* rect) const;
  void ClearDepthTarget(float depth, const D3D12_RECT* rect) const;
  void DiscardAttachments() const;

private:
  DX12Framebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                  std::vector<AbstractTexture*> additional_attachments);

  bool CreateRTVDescriptors();
  bool CreateIntRTVDescriptor();
  bool CreateDSVDescriptor();

  // Kept beside the raw handles because releasing a view takes its index in the heap, which a raw
  // CPU handle does not carry.
  std::vector<DescriptorHandle> m_render_targets;
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> m_render_targets_raw;
  DescriptorHandle m_int_render_target;
  // A copy of m_render_targets_raw with entry 0 replaced; it stays empty when there is no integer
  // view.
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> m_int_render_targets_raw;
  DescriptorHandle m_depth_stencil;
};

// Linear memory that the CPU can map, used to move pixels to or from a texture. To read back, call
// CopyFromTexture, then Flush, then Map. To upload, map and write, then call CopyToTexture, and
// flush before writing to the same memory again.
class DX12StagingTexture final : public AbstractStagingTexture
{
public:
  ~DX12StagingTexture() override;

  static std::unique_ptr<DX12StagingTexture> Create(StagingTextureType type,
                                                    const TextureConfig& config);

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect) override;
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) override;
  bool Map() override;
  void Unmap() override;
  void Flush() override;

private:
  DX12StagingTexture(StagingTextureType type, const TextureConfig& config,
                     ComPtr<ID3D12Resource> resource, u32 stride, u32 buffer_size);

  D3D12_TEXTURE_COPY_LOCATION GetFootprint() const;

  ComPtr<ID3D12Resource> m_resource;
  // Fence value of the list that holds the latest copy. It means something only while
  // m_needs_flush is set, so the starting 0 is not waited for.
  u64 m_completed_fence = 0;
  // Stride times height in bytes, padding included; Map and Unmap use it as the end of their
  // ranges.
  u32 m_buffer_size;
};
}  // namespace DX12
