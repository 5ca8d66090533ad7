// The system's custom resource manager over a device that records what it is asked to make, with
// assets written into a scratch folder and frames driven by hand.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ScratchFolder.h"
#include "VideoBackends/Null/NullGfx.h"
#include "VideoCommon/Assets/DirectFilesystemAssetLibrary.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/Resources/Resource.h"

// Records the texture uploads, and the shaders by name with their text. A shader whose text holds
// "#error" does not compile.
class RecordingGfx final : public Null::NullGfx
{
public:
  struct Upload
  {
    u32 layer, level, width, height;
    std::vector<u8> bytes;
    bool operator==(const Upload&) const = default;
  };

  std::unique_ptr<AbstractTexture> CreateTexture(const TextureConfig& config,
                                                 std::string_view name) override;
  std::unique_ptr<AbstractShader> CreateShaderFromSource(ShaderStage stage, std::string_view source,
                                                         VideoCommon::ShaderIncluder* includer,
                                                         std::string_view name) override;

  // Of every texture that this device made, by the texture.
  std::vector<Upload> UploadsOf(const AbstractTexture* texture) const;
  std::vector<std::string> ShadersNamed(std::string_view name) const;
  size_t TexturesCreated() const;

  void RecordUpload(const AbstractTexture* texture, Upload upload);

private:
  mutable std::mutex m_lock;
  std::vector<std::pair<const AbstractTexture*, Upload>> m_uploads;
  std::vector<std::pair<std::string, std::string>> m_shaders;
  size_t m_textures_created = 0;
};

class ResourceTest : public testing::Test
{
protected:
  ResourceTest();
  ~ResourceTest() override;

  VideoCommon::CustomResourceManager& Manager();
  // Writes a file below the scratch folder and returns its path.
  std::string Write(std::string_view name, std::string_view text) const;
  // Registers the asset's files, given by role and name below the scratch folder.
  void Register(const std::string& asset_id,
                std::initializer_list<std::pair<std::string, std::string>> files);
  void Frame();
  // Asks for the resource and ends a frame until it is no longer pending, or 20 seconds pass.
  template <typename Kind>
  Kind* Settle(const std::function<Kind*()>& request)
  {
    Kind* resource = nullptr;
    WaitUntil([&] {
      resource = request();
      Frame();
      return resource->GetState() != VideoCommon::Resource::State::Pending;
    });
    return resource;
  }
  // Polls the condition, yielding in between; fails the test after 20 seconds.
  void WaitUntil(const std::function<bool()>& condition);

  Support::ScratchUserFolder m_folder;
  RecordingGfx* m_gfx = nullptr;
  std::shared_ptr<VideoCommon::DirectFilesystemAssetLibrary> m_library =
      std::make_shared<VideoCommon::DirectFilesystemAssetLibrary>();
};
