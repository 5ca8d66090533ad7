// Runs a test on the null back end, or on a device with a window that records what it is asked to
// draw and whose textures hold their texels.

#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Common/PointerWrap.h"
#include "Support/ChosenBackend.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/Null/NullGfx.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace Common
{
// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// Rect.
void PrintTo(const Rect& rect, std::ostream* stream);
}

// RGBA8 words. Level n is kept in the top left corner of the same array.
class MemoryTexture final : public AbstractTexture
{
public:
  explicit MemoryTexture(const TextureConfig& config, u32 color = 0);
  ~MemoryTexture() override { --s_alive; }

  // This and ResolveFromTexture leave the texels as they were; only Load, a staging texture or the
  // test itself changes them.
  void CopyRectangleFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32,
                                const Common::Rect&, u32, u32) override
  {
  }
  void ResolveFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32) override {}
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer) override;

  // Goes up in the constructor and down in the destructor, across the whole process, so a test can
  // see whether textures are left over.
  static inline int s_alive = 0;
  std::vector<u32> texels;
};

// One draw with what was bound at that moment. RecordingGfx also uses the type for its running
// state.
struct RecordedDraw
{
  template <typename T>
  T Uniform(size_t offset) const
  {
    // The bytes are copied out because offset need not be aligned for T, which must be trivially
    // copyable. A value that would run past the end comes back zeroed: of 16 bytes, a float at 12
    // is read and one at 13 is not.
    T value{};
    if (offset + sizeof(T) <= uniforms.size())
      std::memcpy(&value, uniforms.data() + offset, sizeof(T));
    return value;
  }

  std::string pixel_shader;
  AbstractPipelineConfig pipeline;
  TextureConfig target;
  // Not owned: it may be compared at any time, but followed only while the texture lives.
  const AbstractTexture* texture = nullptr;
  Common::Rect scissor;
  std::vector<u8> uniforms;
  u32 index_count = 0;
  // Of quad-buffered stereo: "left", "right" or "main".
  std::string_view buffer = "main";
};

class RecordingGfx final : public Null::NullGfx
{
public:
  static constexpr u32 WIDTH = 1280;
  static constexpr u32 HEIGHT = 720;

  explicit RecordingGfx(AbstractTextureFormat format);

  // Together with SupportsUtilityDrawing this announces a window that can be drawn to, so that
  // callers do issue the draws to be recorded.
  bool IsHeadless() const override { return false; }
  bool SupportsUtilityDrawing() const override { return true; }
  SurfaceInfo GetSurfaceInfo() const override;

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractStagingTexture>
  CreateStagingTexture(StagingTextureType type, const TextureConfig& config) override;
  // Refuses a source that contains "#error".
  std::unique_ptr<AbstractShader> CreateShaderFromSource(ShaderStage stage, std::string_view source,
                                                         VideoCommon::ShaderIncluder* includer,
                                                         std::string_view name) override;
  std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractPipelineConfig& config,
                                                   std::span<const u8> cache_data) override;

  void SetPipeline(const AbstractPipeline* pipeline) override;
  void SetScissorRect(const Common::Rect& rect) override { state.scissor = rect; }
  void SetTexture(u32 index, const AbstractTexture* texture) override;
  // Goes into the same list as indexed draws, with an index count of 0; the vertex count is not
  // kept.
  void Draw(u32, u32) override { DrawIndexed(0, 0, 0); }
  void DrawIndexed(u32 base_index, u32 index_count, u32 base_vertex) override;
  bool BindBackbuffer(const ClearColor& color) override;
  void PresentBackbuffer() override { ++presents; }
  void SelectLeftBuffer() override { state.buffer = "left"; }
  void SelectRightBuffer() override { state.buffer = "right"; }
  void SelectMainBuffer() override { state.buffer = "main"; }

  // Not reset after a draw, so it holds the latest value of each setter.
  RecordedDraw state;
  std::vector<RecordedDraw> draws;
  int presents = 0;

private:
  AbstractFramebuffer m_backbuffer;
};

class VideoTest : public testing::Test
{
protected:
  ~VideoTest() override;

  void StartNullBackend();
  RecordingGfx& StartWithWindow(AbstractTextureFormat format = AbstractTextureFormat::RGBA8);
  // The destructor calls this again, so it has to allow for a back end that is already stopped or
  // was never started.
  static void Stop() { Support::ChosenBackend::Stop(); }

  // Lets changed settings take effect, as a copy to the XFB does.
  static void EndFrame();

  // Declared before the back end, so the folder is made first and removed last.
  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"Null"};
};

std::vector<u8> SaveState(const std::function<void(PointerWrap&)>& do_state);
// Takes the bytes by value, so a test can change its own copy and load it again.
bool LoadState(std::vector<u8> state, const std::function<void(PointerWrap&)>& do_state);

struct Picture
{
  u32 width = 0;
  u32 height = 0;
  // Row by row, so the pixel at x, y is word y * width + x.
  std::vector<u32> pixels;
};

// Empty if the file is missing.
Picture ReadPicture(const std::string& path);
