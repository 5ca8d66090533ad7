/*
 * Records what the video code asks of the device, so that tests can compare it. Shaders carry
 * their names, pipelines copy the name of their pixel shader, and the setters write to one running
 * state, which DrawIndexed completes with the target and appends to the list of draws. Textures
 * and staging textures move real texels through memory. StartWithWindow starts the null back end
 * first and then swaps in the recording device and vertex manager; the fixture's destructor stops
 * the back end and resets the configuration globals.
 */
#include "VideoFixture.h"

#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/Image.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/System.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
struct NamedShader final : AbstractShader
{
  NamedShader(ShaderStage stage, std::string_view name) : AbstractShader(stage), name(name) {}
  std::string name;
};

struct NamedPipeline final : AbstractPipeline
{
  explicit NamedPipeline(const AbstractPipelineConfig& config) : AbstractPipeline(config)
  {
    // The cast of a null pointer is null, so a pipeline without a pixel shader keeps an empty
    // name.
    if (const auto* shader = dynamic_cast<const NamedShader*>(config.pixel_shader))
      pixel_shader = shader->name;
  }
  std::string pixel_shader;
};

class MemoryStagingTexture final : public Null::NullStagingTexture
{
public:
  using NullStagingTexture::NullStagingTexture;

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32, u32,
                       const Common::Rect& dst_rect) override
  {
    const auto& texture = dynamic_cast<const MemoryTexture&>(*src);
    for (s32 y = 0; y < src_rect.GetHeight(); ++y)
    {
      // Texels are found by row and column: in a texture 4 wide, a rect at left 1 and top 2 starts
      // at texel 2 * 4 + 1 = 9. The call to at checks just the first texel of a row, so the rect's
      // width has to fit the texture.
      std::memcpy(Row(dst_rect, y),
                  &texture.texels.at((src_rect.top + y) * src->GetWidth() + src_rect.left),
                  src_rect.GetWidth() * sizeof(u32));
    }
  }

  // The size comes from src_rect; dst_rect gives only the corner to write to.
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32, u32) override
  {
    auto& texture = dynamic_cast<MemoryTexture&>(*dst);
    for (s32 y = 0; y < src_rect.GetHeight(); ++y)
    {
      std::memcpy(&texture.texels.at((dst_rect.top + y) * dst->GetWidth() + dst_rect.left),
                  Row(src_rect, y), src_rect.GetWidth() * sizeof(u32));
    }
  }

private:
  u8* Row(const Common::Rect& rect, s32 y) const
  {
    // The stride is in bytes while left counts texels: with a stride of 16, row 1 of a rect at
    // left 1 and top 0 starts at byte 20.
    return m_map_pointer + (rect.top + y) * m_map_stride + rect.left * sizeof(u32);
  }
};

class RecordingVertexManager final : public Null::NullVertexManager
{
public:
  explicit RecordingVertexManager(RecordingGfx& gfx) : m_gfx(gfx) {}

  void UploadUtilityUniforms(const void* data, u32 size) override
  {
    // Replaces the whole block, so a shorter upload leaves no old bytes behind it. The block then
    // stays for later draws until the next upload.
    m_gfx.state.uniforms.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
  }

private:
  RecordingGfx& m_gfx;
};
}  // namespace

void Common::PrintTo(const Rect& rect, std::ostream* stream)
{
  *stream << fmt::format("{{{}, {}, {}, {}}}", rect.left, rect.top, rect.right, rect.bottom);
}

// Room is made for width times height texels, whatever number of levels or layers the config asks
// for.
MemoryTexture::MemoryTexture(const TextureConfig& config, u32 color)
    : AbstractTexture(config), texels(config.width * config.height, color)
{
  ++s_alive;
}

void MemoryTexture::Load(u32, u32 width, u32 height, u32 row_length, std::span<const u8> data, u32)
{
  // The row length counts texels, hence the factor 4, and rows are stored GetWidth() apart. A
  // level 2 wide with row length 2, loaded into a texture 4 wide, puts its row 1 from byte 8 into
  // texels 4 and 5.
  for (u32 y = 0; y < height; ++y)
    std::memcpy(&texels.at(y * GetWidth()), &data[y * row_length * 4], width * 4);
}

// The back buffer has a size and a format but no texture behind it, so its contents cannot be read
// back: what was drawn to it is known from the recorded draws.
RecordingGfx::RecordingGfx(AbstractTextureFormat format)
    : m_backbuffer(nullptr, nullptr, {}, format, AbstractTextureFormat::Undefined, WIDTH, HEIGHT, 1,
                   1)
{
}

SurfaceInfo RecordingGfx::GetSurfaceInfo() const
{
  return {WIDTH, HEIGHT, 1.0f, m_backbuffer.GetColorFormat()};
}

std::unique_ptr<AbstractTexture> RecordingGfx::CreateTexture(const TextureConfig& config,
                                                             std::string_view)
{
  return std::make_unique<MemoryTexture>(config);
}

std::unique_ptr<AbstractStagingTexture>
RecordingGfx::CreateStagingTexture(StagingTextureType type, const TextureConfig& config)
{
  return std::make_unique<MemoryStagingTexture>(type, config);
}

std::unique_ptr<AbstractShader> RecordingGfx::CreateShaderFromSource(ShaderStage stage,
                                                                     std::string_view source,
                                                                     VideoCommon::ShaderIncluder*,
                                                                     std::string_view name)
{
  return source.contains("#error") ? nullptr : std::make_unique<NamedShader>(stage, name);
}

std::unique_ptr<AbstractPipeline> RecordingGfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                               std::span<const u8>)
{
  return std::make_unique<NamedPipeline>(config);
}

void RecordingGfx::SetPipeline(const AbstractPipeline* pipeline)
{
  // The name is stored beside the config, which only points to the shader, so a recorded draw can
  // be read after the shader is gone. A null pipeline clears both.
  const auto* named = dynamic_cast<const NamedPipeline*>(pipeline);
  state.pixel_shader = named ? named->pixel_shader : "";
  state.pipeline = pipeline ? pipeline->GetConfig() : AbstractPipelineConfig{};
}

void RecordingGfx::SetTexture(u32 index, const AbstractTexture* texture)
{
  if (index == 0)
    state.texture = texture;
}

void RecordingGfx::DrawIndexed(u32, u32 index_count, u32)
{
  state.index_count = index_count;
  // The target is read at the moment of the draw, so a framebuffer has to be bound before it.
  state.target = {.width = m_current_framebuffer->GetWidth(),
                  .height = m_current_framebuffer->GetHeight(),
                  .layers = m_current_framebuffer->GetLayers(),
                  .format = m_current_framebuffer->GetColorFormat()};
  // Appends a copy: later setters do not alter this draw, and what they leave alone carries over
  // into the next one.
  draws.push_back(state);
}

bool RecordingGfx::BindBackbuffer(const ClearColor&)
{
  SetFramebuffer(&m_backbuffer);
  return true;
}

VideoTest::~VideoTest()
{
  // The back end stops before the globals it ran with are reset, so nothing of it is left to read
  // the emptied configuration.
  Stop();
  VideoConfig::Shutdown();
  g_backend_info = {};
  g_video_config = g_active_video_config = {};
}

void VideoTest::StartNullBackend()
{
  ASSERT_TRUE(Support::ChosenBackend::Start());
}

RecordingGfx& VideoTest::StartWithWindow(AbstractTextureFormat format)
{
  StartNullBackend();

  auto& gfx = *new RecordingGfx(format);
  // g_gfx takes ownership, so the returned reference is good only until g_gfx is reset, as Stop
  // does.
  g_gfx.reset(&gfx);
  g_vertex_manager = std::make_unique<RecordingVertexManager>(gfx);
  // The vertex manager is new, and the presenter was made for the null device, so it is
  // initialized again to meet the one with a window.
  EXPECT_TRUE(g_vertex_manager->Initialize() && g_presenter->Initialize());
  return gfx;
}

void VideoTest::EndFrame()
{
  // The listeners run first, so that what handles the end of the frame already finds the changed
  // settings.
  RunCpuThreadConfigListeners();
  Core::System& system = Core::System::GetInstance();
  system.GetVideoEvents().after_frame.Trigger(system);
}

std::vector<u8> SaveState(const std::function<void(PointerWrap&)>& do_state)
{
  PointerWrap measure({}, PointerWrap::Mode::Measure);
  // The first pass only measures, and the second writes into a buffer of exactly that size, so
  // do_state must visit the same data both times.
  do_state(measure);
  std::vector<u8> state(measure.Position());
  PointerWrap write(state, PointerWrap::Mode::Write);
  do_state(write);
  EXPECT_TRUE(write.IsWriting());
  return state;
}

bool LoadState(std::vector<u8> state, const std::function<void(PointerWrap&)>& do_state)
{
  PointerWrap read(state, PointerWrap::Mode::Read);
  do_state(read);
  // A failed load takes the wrapper out of read mode, so still reading at the end means success.
  return read.IsReading();
}

Picture ReadPicture(const std::string& path)
{
  std::string png;
  std::vector<u8> bytes;
  Picture picture;
  if (File::ReadFileToString(path, png) &&
      LoadPNG({reinterpret_cast<const u8*>(png.data()), png.size()}, &bytes, &picture.width,
              &picture.height))
  {
    // Four bytes make one pixel word. When reading or decoding fails, this is skipped and pixels
    // stays empty.
    picture.pixels.resize(bytes.size() / sizeof(u32));
    std::memcpy(picture.pixels.data(), bytes.data(), bytes.size());
  }
  return picture;
}
