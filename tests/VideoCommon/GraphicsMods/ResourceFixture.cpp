/*
 * Implements a null video device that records textures, shaders and uploads, and a test base that
 * installs it as the global device and starts the system's resource manager on it. Textures report
 * their uploads back to the device that made them, and one mutex guards the records, so that
 * making and reading may happen on different threads. Tests advance the manager by triggering the
 * after-frame event themselves.
 */
#include "ResourceFixture.h"

#include <chrono>
#include <thread>

#include "Core/System.h"
#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
// Keeps a reference to its device and must not outlive it. Copies and resolves do nothing; only
// Load leaves a record.
class RecordingTexture final : public AbstractTexture
{
public:
  RecordingTexture(RecordingGfx& gfx, const TextureConfig& config)
      : AbstractTexture(config), m_gfx(gfx)
  {
  }

  void CopyRectangleFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32,
                                const Common::Rect&, u32, u32) override
  {
  }
  void ResolveFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32) override {}
  void Load(u32 level, u32 width, u32 height, u32, std::span<const u8> data, u32 layer) override
  {
    // The bytes are copied because the span only borrows the caller's memory.
    m_gfx.RecordUpload(this, {layer, level, width, height, {data.begin(), data.end()}});
  }

private:
  RecordingGfx& m_gfx;
};
}  // namespace

std::unique_ptr<AbstractTexture> RecordingGfx::CreateTexture(const TextureConfig& config,
                                                             std::string_view)
{
  const std::lock_guard lock(m_lock);
  // Counts creations and never goes down, so a texture that is reused shows as an unchanged
  // number.
  ++m_textures_created;
  return std::make_unique<RecordingTexture>(*this, config);
}

std::unique_ptr<AbstractShader> RecordingGfx::CreateShaderFromSource(ShaderStage stage,
                                                                     std::string_view source,
                                                                     VideoCommon::ShaderIncluder*,
                                                                     std::string_view name)
{
  const std::lock_guard lock(m_lock);
  // Recorded before the check below, so ShadersNamed also lists shaders that failed to compile.
  m_shaders.emplace_back(std::string(name), std::string(source));
  if (source.find("#error") != std::string_view::npos)
    return nullptr;
  return std::make_unique<AbstractShader>(stage);
}

void RecordingGfx::RecordUpload(const AbstractTexture* texture, Upload upload)
{
  const std::lock_guard lock(m_lock);
  m_uploads.emplace_back(texture, std::move(upload));
}

std::vector<RecordingGfx::Upload> RecordingGfx::UploadsOf(const AbstractTexture* texture) const
{
  const std::lock_guard lock(m_lock);
  // Copies are returned, in upload order, so that the caller can read them without the lock.
  std::vector<Upload> uploads;
  for (const auto& [target, upload] : m_uploads)
  {
    if (target == texture)
      uploads.push_back(upload);
  }
  return uploads;
}

std::vector<std::string> RecordingGfx::ShadersNamed(std::string_view name) const
{
  const std::lock_guard lock(m_lock);
  std::vector<std::string> texts;
  for (const auto& [shader_name, text] : m_shaders)
  {
    if (shader_name == name)
      texts.push_back(text);
  }
  return texts;
}

size_t RecordingGfx::TexturesCreated() const
{
  const std::lock_guard lock(m_lock);
  return m_textures_created;
}

ResourceTest::ResourceTest()
{
  g_backend_info.api_type = APIType::OpenGL;
  auto gfx = std::make_unique<RecordingGfx>();
  // The global pointer takes ownership; m_gfx only lets tests read the records, and the device has
  // to be in place before the manager starts.
  m_gfx = gfx.get();
  g_gfx = std::move(gfx);
  Manager().Initialize();
  // 1 GiB is far more than the small test assets need, so nothing is evicted until a test lowers
  // the budget.
  Manager().GetAssetCache().SetMemoryBudget(u64{1} << 30);
}

ResourceTest::~ResourceTest()
{
  // The manager goes first, because textures refer to the device that is destroyed next.
  Manager().Shutdown();
  g_gfx.reset();
  g_backend_info.api_type = APIType::None;
}

VideoCommon::CustomResourceManager& ResourceTest::Manager()
{
  return Core::System::GetInstance().GetCustomResourceManager();
}

std::string ResourceTest::Write(std::string_view name, std::string_view text) const
{
  return m_folder.Write(name, text);
}

void ResourceTest::Register(const std::string& asset_id,
                            std::initializer_list<std::pair<std::string, std::string>> files)
{
  VideoCommon::AssetMap map;
  for (const auto& [role, name] : files)
    map[role] = m_folder.Path(name);
  m_library->SetAssetIDMapData(asset_id, std::move(map));
}

void ResourceTest::Frame()
{
  Core::System& system = Core::System::GetInstance();
  system.GetVideoEvents().after_frame.Trigger(system);
}

void ResourceTest::WaitUntil(const std::function<bool()>& condition)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
    {
      // This failure does not stop the test: the caller carries on after the wait, so tests assert
      // the state again before they rely on it.
      ADD_FAILURE() << "the condition did not come true within 20 seconds";
      return;
    }
    std::this_thread::yield();
  }
}
