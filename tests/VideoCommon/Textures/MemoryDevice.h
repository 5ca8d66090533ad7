// A graphics device whose textures lie in memory. It checks the bounds of everything that it
// copies, and only records draws.

#pragma once

#include <functional>
#include <vector>

#include "VideoBackends/Null/NullGfx.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

// For formats of four bytes a texel.
class DeviceTexture final : public AbstractTexture
{
public:
  using AbstractTexture::AbstractTexture;

  static DeviceTexture& Of(const AbstractTexture& texture);

  // Gives a reference, so tests also use it to change a texel behind the cache's back. Throws
  // std::out_of_range outside the texture; texels not written yet are 0.
  u32& At(u32 x, u32 y, u32 layer = 0, u32 level = 0);
  void Fill(u32 texel, u32 layer = 0);

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  // One texel is stored per pixel whatever the sample count, so resolving is a plain copy to the
  // same place.
  void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                          u32 level) override
  {
    CopyRectangleFromTexture(src, rect, layer, level, rect, layer, level);
  }
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer) override;

private:
  // Each is allocated when it is first touched.
  std::vector<std::vector<u32>> m_images{GetLayers() * GetLevels()};
};

class MemoryDevice final : public Null::NullGfx
{
public:
  // Target and pipeline are borrowed pointers, meant for looking at while those objects exist. The
  // uniforms are a copy of the words.
  struct DrawCall
  {
    const AbstractFramebuffer* target = nullptr;
    const AbstractPipeline* pipeline = nullptr;
    Common::Rect scissor;
    std::vector<u32> uniforms;
    u32 vertices = 0;
  };

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;
  // Takes the nearest texel.
  void ScaleTexture(AbstractFramebuffer* dst, const Common::Rect& dst_rect,
                    const AbstractTexture* src, const Common::Rect& src_rect) override;

  void SetPipeline(const AbstractPipeline* pipeline) override { state.pipeline = pipeline; }
  void SetScissorRect(const Common::Rect& rect) override { state.scissor = rect; }
  void Draw(u32 base_vertex, u32 vertex_count) override;

  // Asked for each texture, but not for staging textures, which have their own switch. A test
  // replaces it to make creation return null for chosen sizes.
  std::function<bool(const TextureConfig&)> refuses = [](const TextureConfig&) { return false; };
  bool refuses_staging = false;
  bool refuses_texel_buffers = false;
  // Counted by the staging textures through a reference, so the device must outlive them.
  int readbacks = 0;
  int staging_textures = 0;
  // Collects settings until Draw copies it into draws. Uniforms uploaded for work that ends
  // without a draw can be read here.
  DrawCall state;
  std::vector<DrawCall> draws;
};

class MemoryVertexManager final : public Null::NullVertexManager
{
public:
  explicit MemoryVertexManager(MemoryDevice& device) : m_device(device) {}

  void UploadUtilityUniforms(const void* data, u32 size) override;
  // The data is dropped and the offset is always 0. Returning false acts out a failed upload,
  // which sends callers to their fallback.
  bool UploadTexelBuffer(std::span<const u8>, TexelBufferFormat, u32* offset) override
  {
    *offset = 0;
    return !m_device.refuses_texel_buffers;
  }

private:
  MemoryDevice& m_device;
};
