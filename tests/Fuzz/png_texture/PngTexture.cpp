// A PNG file of a custom texture, as a texture asset loads it, then checked against a game
// texture's size.

#include "Fuzz/Support/FuzzInput.h"
#include "VideoCommon/Assets/TextureAssetUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::string& path = Fuzz::AsFile({data, size}, ".png");
  VideoCommon::CustomTextureData texture;
  if (VideoCommon::LoadTextureDataFromFile("fuzz", path, TextureDataType::Texture2D, texture) &&
      VideoCommon::ValidateMipLevels("fuzz", texture))
  {
    VideoCommon::ValidateTextureData("fuzz", texture, 32, 32);
  }
  return 0;
}
