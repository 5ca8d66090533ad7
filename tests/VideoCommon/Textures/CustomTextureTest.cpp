#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CacheFixture.h"
#include "Core/Config/GraphicsSettings.h"
#include "VideoCommon/Textures/HiresTextures.h"
#include "VideoCommon/Textures/TextureInfo.h"

namespace
{
namespace Graphics = Config::Graphics;

// An uncompressed DDS file of 8x8 texels of one colour (red, green, blue).
std::vector<u8> SolidDds(u32 rgb)
{
  std::vector<u32> words(32, 0);
  words[0] = 0x2053'4444;  // "DDS "
  words[1] = 124;
  words[2] = 0x100F;
  words[3] = 8;
  words[4] = 8;
  words[5] = 32;
  words[19] = 32;
  words[20] = 0x41;
  words[22] = 32;
  words[23] = 0x00FF'0000;
  words[24] = 0x0000'FF00;
  words[25] = 0x0000'00FF;
  words[26] = 0xFF00'0000;
  words[27] = 0x1000;
  words.insert(words.end(), 64, 0xFF00'0000 | rgb);
  std::vector<u8> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// The texel as the device keeps RGBA8: red in the lowest byte.
constexpr u32 DeviceTexel(u32 rgb)
{
  return 0xFF00'0000 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

class CustomTextures : public CacheTest
{
protected:
  static constexpr GuestTexture TEXTURE = {BASE, 8, 8};

  CustomTextures()
  {
    SetVolatileSetting(Graphics::HiresTextures, true);
    Start();
    Fill(BASE, 64, 0x11);
    Load(TEXTURE);
    m_name = TextureInfo::FromStage(0).CalculateTextureName().GetFullName();
    // A pack marks itself as the game's with "all.txt" anywhere inside it.
    m_folder.Write("Load/Textures/pack/all.txt", "");
  }

  std::string Write(const std::string& file_name, u32 rgb)
  {
    return m_folder.Write("Load/Textures/pack/textures/" + file_name, SolidDds(rgb));
  }

  // Loads the game texture a frame at a time until it shows the colour, or 20 seconds pass.
  TCacheEntry* LoadUntilShown(u32 rgb)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    TCacheEntry* entry = Load(TEXTURE);
    while (!(entry && entry->is_custom_texture && TexelOf(entry, 7, 7) == DeviceTexel(rgb)) &&
           std::chrono::steady_clock::now() < deadline)
    {
      EndFrame();
      std::this_thread::yield();
      entry = Load(TEXTURE);
    }
    return entry;
  }

  // As at boot, before the game's textures are loaded.
  void Scan()
  {
    HiresTextures::Update();
    m_cache->Invalidate();
  }

  std::string m_name;
};
}  // namespace

TEST_F(CustomTextures, AReplacementIsShownOnceLoadedAndFollowsEdits)
{
  Write(m_name + ".dds", 0x3060C0);
  Scan();

  TCacheEntry* const entry = LoadUntilShown(0x3060C0);
  ASSERT_TRUE(entry && entry->is_custom_texture);
  EXPECT_EQ(TexelOf(entry, 7, 7), DeviceTexel(0x3060C0));
  EXPECT_FALSE(entry->has_arbitrary_mips);

  Write(m_name + ".dds", 0xD0A020);
  const TCacheEntry* const edited = LoadUntilShown(0xD0A020);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(TexelOf(edited, 0, 0), DeviceTexel(0xD0A020));
}

TEST_F(CustomTextures, FileNamesGiveIdsAndMarkers)
{
  Write(m_name + "_arb.dds", 0x102030);
  Write("tex2_" + m_name.substr(5) + ".dds", 0x405060);
  Write("Tex1_other.dds", 0x405060);
  m_folder.Write("Load/Textures/pack/textures/" + m_name + ".jpg", "not a picture");
  Scan();

  EXPECT_EQ(HiresTextures::LookUpTextureId(TextureInfo::FromStage(0)), std::pair(m_name, true));
  const TCacheEntry* const entry = LoadUntilShown(0x102030);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->has_arbitrary_mips);

  // The same id in a second file of the pack is refused, and the first file stays.
  Write(m_name + ".dds", 0x405060);
  const Support::LogCapture log(Common::Log::LogType::Video);
  HiresTextures::Update();
  EXPECT_TRUE(log.Contains("were already inserted"));
  EXPECT_EQ(HiresTextures::LookUpTextureId(TextureInfo::FromStage(0)), std::pair(m_name, true));
}

TEST_F(CustomTextures, NothingIsFoundWhileTheSettingIsOff)
{
  Write(m_name + ".dds", 0x3060C0);
  SetVolatileSetting(Graphics::HiresTextures, false);
  EndFrame();
  HiresTextures::Update();
  EXPECT_EQ(HiresTextures::Search(TextureInfo::FromStage(0)), nullptr);
  EXPECT_FALSE(Load(TEXTURE)->is_custom_texture);
}
