// The Direct3D 11 textures, framebuffers and staging textures. A texture unbinds itself from the
// pixel shaders before it goes, and a framebuffer unbinds its attachments when it is bound.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <d3d11_1.h>

#include "VideoBackends/D3D/D3DBase.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace DX11
{
class DXTexture final : public AbstractTexture
{
public:
  // Runs through the base class too, since AbstractTexture declares it virtual. The three ComPtr
  // members release their references after its body, so the views still exist while the body runs.
  ~DXTexture() override;

  static std::unique_ptr<DXTexture> Create(const TextureConfig& config, std::string_view name);
  // Wraps a texture that already exists instead of making one from a TextureConfig. The ComPtr
  // comes by value, so the caller either moves its reference in or shares it.
  static std::unique_ptr<DXTexture> CreateAdopted(ComPtr<ID3D11Texture2D> texture);

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  // One rectangle, layer and level are passed, so a resolve cannot ask for an offset between
  // source and destination as CopyRectangleFromTexture can.
  void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                          u32 level) override;
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer = 0) override;

  // The three getters lend raw pointers without adding a reference. A caller that keeps one beyond
  // the life of this texture must take its own reference.
  ID3D11Texture2D* GetD3DTexture() const { return m_texture.Get(); }
  ID3D11ShaderResourceView* GetD3DSRV() const { return m_srv.Get(); }
  ID3D11UnorderedAccessView* GetD3DUAV() const { return m_uav.Get(); }

private:
  DXTexture(const TextureConfig& config, ComPtr<ID3D11Texture2D> texture, std::string_view name);

  bool CreateSRV();
  bool CreateUAV();
  // Direct3D 11 numbers the levels of one layer first, then those of the next. With 3 levels,
  // level 1 of layer 2 is 1 + 2 * 3 = 7. The level must stay below m_config.levels, or the result
  // names a level of a later layer.
  UINT Subresource(u32 level, u32 layer) const { return level + layer * m_config.levels; }

  ComPtr<ID3D11Texture2D> m_texture;
  ComPtr<ID3D11ShaderResourceView> m_srv;
  ComPtr<ID3D11UnorderedAccessView> m_uav;
  std::string m_name;
};

class DXFramebuffer final : public AbstractFramebuffer
{
public:
  ~DXFramebuffer() override;

  static std::unique_ptr<DXFramebuffer>
  Create(DXTexture* color_attachment, DXTexture* depth_attachment,
         std::vector<AbstractTexture*> additional_attachments);

  // What the output merger takes: the colour views, or the same with the first in its integer
  // format, for logic operations.
  UINT GetNumRTVs() const { return UINT(m_rtv_pointers.size()); }
  ID3D11RenderTargetView* const* GetRTVArray() const { return m_rtv_pointers.data(); }
  ID3D11RenderTargetView* const* GetIntegerRTVArray() const
  {
    // Without an integer view the ordinary array is returned, so a caller need not test for one
    // first.
    return m_integer_rtv ? m_integer_rtv_pointers.data() : GetRTVArray();
  }
  ID3D11DepthStencilView* GetDSV() const { return m_dsv.Get(); }

  void Unbind();
  void Clear(const std::array<float, 4>& color, float depth) const;

private:
  // Takes views that are already made. Create can answer a failure with null, which a constructor
  // cannot.
  DXFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                std::vector<AbstractTexture*> additional_attachments,
                std::vector<ComPtr<ID3D11RenderTargetView>> rtvs,
                ComPtr<ID3D11RenderTargetView> integer_rtv, ComPtr<ID3D11DepthStencilView> dsv);

  std::vector<ComPtr<ID3D11RenderTargetView>> m_rtvs;
  // Raw copies of the pointers that m_rtvs owns, since Direct3D takes a plain array of them. Both
  // must change together.
  std::vector<ID3D11RenderTargetView*> m_rtv_pointers;
  ComPtr<ID3D11RenderTargetView> m_integer_rtv;
  // GetNumRTVs counts m_rtv_pointers only, so this array, when used, must hold as many entries.
  std::vector<ID3D11RenderTargetView*> m_integer_rtv_pointers;
  ComPtr<ID3D11DepthStencilView> m_dsv;
};

class DXStagingTexture final : public AbstractStagingTexture
{
public:
  ~DXStagingTexture() override;

  static std::unique_ptr<DXStagingTexture> Create(StagingTextureType type,
                                                  const TextureConfig& config);

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect) override;
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) override;
  bool Map() override;
  void Unmap() override;
  // Mapping waits for the GPU by itself.
  void Flush() override;

private:
  DXStagingTexture(StagingTextureType type, const TextureConfig& config,
                   ComPtr<ID3D11Texture2D> texture);

  ComPtr<ID3D11Texture2D> m_tex;
};
}  // namespace DX11
