// A DDS file of a custom texture, read whole and as a single mip level, on a back end that samples
// every compressed format, then checked as the asset loaders check it.

#include "Fuzz/Support/FuzzInput.h"
#include "VideoCommon/Assets/TextureAssetUtils.h"
#include "VideoCommon/BackendInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  g_backend_info.bSupportsS3TCTextures = true;
  g_backend_info.bSupportsBPTCTextures = true;
  const std::string& path = Fuzz::AsFile({data, size}, ".dds");

  VideoCommon::CustomTextureData texture;
  if (texture.LoadDDS(path))
  {
    VideoCommon::ValidateMipLevels("fuzz", texture);
    VideoCommon::ValidateTextureData("fuzz", texture, 64, 64);
  }
  VideoCommon::CustomTextureData::Level level;
  VideoCommon::LoadDDSLevel(level, path, 1);
  return 0;
}
