/*
 * Loads custom textures from PNG and DDS files and checks the decoded levels, the refusals and the
 * logged messages. Fixtures are loaded as they are, or copied into a scratch folder under other
 * names or with bytes changed, and good results are compared with texels computed from a formula.
 * The last two tests build their texture data by hand, because they look only at sizes, formats
 * and counts. Log messages are mostly matched as a whole list, so the place where a capture begins
 * decides what a test sees.
 */
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/ScopeGuard.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Assets/TextureAssetUtils.h"
#include "VideoCommon/BackendInfo.h"

using namespace VideoCommon;
using Level = CustomTextureData::Level;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
// The files that textures/make_textures.py wrote.
std::string Fixture(std::string_view name)
{
  return Support::SourcePath("tests/VideoCommon/GraphicsMods/textures/") + std::string(name);
}

std::vector<u8> ReadFixture(std::string_view name)
{
  std::string bytes;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one. If the read fails, the failure is recorded and the caller goes on
  // with whatever was read.
  EXPECT_TRUE(File::ReadFileToString(Fixture(name), bytes)) << name;
  return {bytes.begin(), bytes.end()};
}

// What the script put in each texel.
std::vector<u8> ExpectedTexels(u32 width, u32 height, u32 level, bool opaque = false)
{
  // Row 0 comes first, with four bytes a texel in the order red, green, blue, alpha and no
  // padding. Column 3, row 2 of level 1 gives 97, 64, 207 and 130, so a swapped channel, a swapped
  // axis or a wrong level shows up.
  std::vector<u8> texels;
  for (u32 y = 0; y < height; ++y)
  {
    for (u32 x = 0; x < width; ++x)
      texels.insert(texels.end(),
                    {u8(x * 32 + level), u8(y * 32), u8(255 - x * 16), u8(opaque ? 255 : 128 + y)});
  }
  return texels;
}

// The comparison and the stream operator let gmock match lists of shapes and print them when they
// differ. The row length counts texels, not bytes, and can exceed the width.
struct Shape
{
  u32 width;
  u32 height;
  u32 row_length;
  bool operator==(const Shape&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Shape& shape)
  {
    return out << shape.width << "x" << shape.height << "/" << shape.row_length;
  }
};

std::vector<Shape> Shapes(const CustomTextureData::ArraySlice& slice)
{
  std::vector<Shape> shapes;
  for (const Level& level : slice.levels)
    shapes.push_back({level.width, level.height, level.row_length});
  return shapes;
}

// Lets the back end sample block-compressed textures while it lives.
struct CompressedTextures
{
  // The whole description is copied, so the destructor also undoes other changes made in the
  // meantime. It has to be held in a named variable, since a temporary would restore the old
  // values at once.
  CompressedTextures() : saved(g_backend_info)
  {
    g_backend_info.bSupportsS3TCTextures = true;
    g_backend_info.bSupportsBPTCTextures = true;
  }
  ~CompressedTextures() { g_backend_info = saved; }
  BackendInfo saved;
};

// Overwrites four bytes in the host's byte order, which matches the fields of a DDS file on a
// little-endian machine. The offset counts from the start of the file, and offset + 4 must not
// pass the end of the buffer.
void Put(std::vector<u8>& bytes, size_t offset, u32 value)
{
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}
}  // namespace

TEST(CustomTextureData, PngWithMipFilesGivesEveryLevel)
{
  CustomTextureData data;
  ASSERT_TRUE(LoadTextureDataFromFile("tex", Fixture("tex.png"), TextureDataType::Texture2D, data));
  ASSERT_EQ(data.slices.size(), 1u);
  const auto& levels = data.slices[0].levels;
  EXPECT_THAT(Shapes(data.slices[0]), ElementsAre(Shape{8, 8, 8}, Shape{4, 4, 4}, Shape{2, 2, 2}));
  for (u32 i = 0; i < levels.size(); ++i)
  {
    // The sides halve from level to level: 8, 4, 2. The level number is part of the red byte, so
    // levels in the wrong order would not match.
    EXPECT_EQ(levels[i].data, ExpectedTexels(8 >> i, 8 >> i, i)) << i;
    EXPECT_EQ(levels[i].format, AbstractTextureFormat::RGBA8);
  }
  EXPECT_TRUE(ValidateMipLevels("tex", data));
  // Validation can shorten a chain, so its success alone does not show that a good chain kept its
  // levels.
  EXPECT_EQ(data.slices[0].levels.size(), 3u);

  const Support::LogCapture log(Common::Log::LogType::Video);
  CustomTextureData cube;
  EXPECT_FALSE(
      LoadTextureDataFromFile("tex", Fixture("tex.png"), TextureDataType::TextureCube, cube));
  EXPECT_THAT(log.Texts(), ElementsAre("Asset 'tex' error - PNG is not supported for texture type "
                                       "'Cubemap (2)'!"));
}

TEST(CustomTextureData, UncompressedDdsBecomesRGBA8)
{
  CustomTextureData bgra;
  ASSERT_TRUE(bgra.LoadDDS(Fixture("bgra.dds")));
  ASSERT_EQ(bgra.slices.size(), 1u);
  // A mip count of 0 asks for the whole chain.
  EXPECT_THAT(Shapes(bgra.slices[0]), ElementsAre(Shape{4, 4, 4}, Shape{2, 2, 2}, Shape{1, 1, 1}));
  for (u32 i = 0; i < 3; ++i)
    EXPECT_EQ(bgra.slices[0].levels[i].data, ExpectedTexels(4 >> i, 4 >> i, i)) << i;

  CustomTextureData bgr;
  ASSERT_TRUE(bgr.LoadDDS(Fixture("bgr24.dds")));
  // There is no alpha in 24 bits, so the loader has to fill it in as 255.
  EXPECT_EQ(bgr.slices.at(0).levels.at(0).data, ExpectedTexels(4, 2, 0, true));

  // The rows' padding is kept; the upload skips it.
  CustomTextureData pitched;
  ASSERT_TRUE(pitched.LoadDDS(Fixture("pitched.dds")));
  const Level& level = pitched.slices.at(0).levels.at(0);
  EXPECT_EQ((Shape{level.width, level.height, level.row_length}), (Shape{4, 2, 24}));
  // Two rows of 24 texels at 4 bytes each make 192 bytes, though only 4 texels of each row belong
  // to the image.
  ASSERT_EQ(level.data.size(), 2u * 24 * 4);
  const std::vector<u8> expected = ExpectedTexels(4, 2, 0);
  for (u32 y = 0; y < 2; ++y)
  {
    // Expected rows are 4 * 4 = 16 bytes apart, loaded ones 24 * 4 = 96. For row 1, bytes 16 to 31
    // are compared with bytes 96 to 111.
    EXPECT_TRUE(std::equal(expected.begin() + y * 16, expected.begin() + y * 16 + 16,
                           level.data.begin() + y * 96))
        << y;
  }

  CustomTextureData cube;
  ASSERT_TRUE(cube.LoadDDS(Fixture("cube.dds")));
  ASSERT_EQ(cube.slices.size(), 6u);
  for (const auto& slice : cube.slices)
    EXPECT_EQ(slice.levels.at(0).data, ExpectedTexels(2, 2, 0));
}

TEST(CustomTextureData, CompressedDdsNeedsTheBackEnd)
{
  CustomTextureData unsupported;
  // This must come before the guard below. The same file loads once the guard is in place, so the
  // refusal is due to the back end and not to the file.
  EXPECT_FALSE(unsupported.LoadDDS(Fixture("dxt1.dds")));

  const CompressedTextures compressed;
  CustomTextureData data;
  ASSERT_TRUE(data.LoadDDS(Fixture("dxt1.dds")));
  // Blocks cover 4x4 texels, so the row length of the 2x2 and 1x1 levels is rounded up to 4.
  EXPECT_THAT(Shapes(data.slices.at(0)),
              ElementsAre(Shape{8, 8, 8}, Shape{4, 4, 4}, Shape{2, 2, 4}, Shape{1, 1, 4}));
  const std::vector<u8> file = ReadFixture("dxt1.dds");
  // The blocks follow 128 bytes of magic and header. DXT1 takes 8 bytes a block and 8x8 texels
  // make four blocks, hence 32 bytes. The 1x1 level still fills a block of its own, the last 8
  // bytes.
  EXPECT_EQ(data.slices[0].levels[0].data, std::vector<u8>(file.begin() + 128, file.begin() + 160));
  EXPECT_EQ(data.slices[0].levels[3].data, std::vector<u8>(file.end() - 8, file.end()));
  EXPECT_EQ(data.slices[0].levels[0].format, AbstractTextureFormat::DXT1);
}

TEST(CustomTextureData, DamagedDdsHeadersAreRefused)
{
  // Without this, the damaged DXT1 files would be refused for want of support, and the damage
  // would go untested.
  const CompressedTextures compressed;
  const Support::ScratchFolder folder;
  const std::vector<u8> good = ReadFixture("bgra.dds");
  struct Damage
  {
    const char* name;
    size_t offset;
    u32 value;
    // Damage to the DXT1 file rather than to the uncompressed one.
    bool compressed = false;
  };
  // Offsets include the 4-byte magic: 8 holds the flags, 12 the height, 16 the width. In the cube
  // map case 0x200 marks a cube map and 0x400 to 0x4000 are five faces; the sixth, 0x8000, is
  // missing. Adding 0x100 to the four-character code turns DXT1 into DYT1. A height of 0x80000000
  // with 4 texels of 4 bytes a row needs 2^35 bytes, which would wrap to 0 in 32 bits.
  const Damage cases[] = {
      {"magic", 0, 0x20534443},
      {"short header", 4, 123},
      {"flags without the width", 8, 0x20003},
      {"a volume texture", 8, 0x821007},
      {"no width", 16, 0},
      {"no height", 12, 0},
      {"pitch below a texel", 8, 0x1007 | 0x80008},
      {"pixel format size", 76, 31},
      {"unknown masks", 92, 0xFF00},
      {"24 bits with alpha", 88, 24},
      {"cube map with five faces", 112, 0x200 | 0x7E00},
      {"unknown four-character code", 84, 0x31545844 + 0x100, true},
      {"compressed width not a multiple of 4", 16, 6, true},
      {"a region far larger than the file", 12, 0x8000'0000},
      {"both sides far larger than the file", 16, 0x10000, true},
  };
  for (const Damage& damage : cases)
  {
    // Each case starts from a fresh copy, so that damage doesn't add up.
    std::vector<u8> bytes = damage.compressed ? ReadFixture("dxt1.dds") : good;
    Put(bytes, damage.offset, damage.value);
    // A case describes one field, and this one needs the height changed as well. The string_view
    // makes this a comparison of text; two plain pointers would be compared by address.
    if (std::string_view(damage.name) == "both sides far larger than the file")
      Put(bytes, 12, 0x10000);
    const std::string path = folder.Write(std::string(damage.name) + ".dds", bytes);
    CustomTextureData data;
    EXPECT_FALSE(data.LoadDDS(path)) << damage.name;
    Level level;
    // Loading a single level reads the header too and must refuse the same files.
    EXPECT_FALSE(LoadDDSLevel(level, path, 0)) << damage.name;
  }

  // A pitch that gives rows shorter than the image.
  std::vector<u8> short_rows = ReadFixture("pitched.dds");
  // 8 bytes hold two texels, but the image is four texels wide and needs 16.
  Put(short_rows, 20, 8);
  CustomTextureData data;
  EXPECT_FALSE(data.LoadDDS(folder.Write("short rows.dds", short_rows)));

  // Cut inside level 0, then inside a later level: that keeps the levels before it.
  const std::string cut_first = folder.Write("cut first.dds", std::span(good).first(128 + 60));
  // Level 0 takes 4 * 4 * 4 = 64 bytes, so 60 leave it incomplete and nothing can be kept.
  EXPECT_FALSE(CustomTextureData().LoadDDS(cut_first));
  CustomTextureData cut_chain;
  // 70 bytes hold level 0 and 6 of the 16 bytes of level 1.
  ASSERT_TRUE(cut_chain.LoadDDS(folder.Write("cut chain.dds", std::span(good).first(128 + 70))));
  EXPECT_EQ(cut_chain.slices.at(0).levels.size(), 1u);
  // With nothing after the header.
  EXPECT_FALSE(CustomTextureData().LoadDDS(folder.Write("header.dds", std::span(good).first(128))));

  const Support::LogCapture log(Common::Log::LogType::Video);
  std::vector<u8> odd = ReadFixture("dxt1.dds");
  // 30 is 7 * 4 + 2, so neither side fits whole blocks.
  Put(odd, 16, 30);
  Put(odd, 12, 30);
  EXPECT_FALSE(CustomTextureData().LoadDDS(folder.Write("odd.dds", odd)));
  EXPECT_THAT(log.Texts(), ElementsAre(HasSubstr("For compressed textures of this format, the "
                                                 "width/height of the first mip level must be a "
                                                 "multiple of 4.")));
}

TEST(CustomTextureData, MipFilesEndAtTheFirstMissingOne)
{
  const Support::ScratchFolder folder;
  // The capital extension still has to be taken for PNG, and the mip file with the same extension
  // has to be found. With no mip 2, the file for mip 3 is not reached, which leaves two levels.
  folder.Write("a.PNG", ReadFixture("tex.png"));
  folder.Write("a_mip1.PNG", ReadFixture("tex_mip1.png"));
  folder.Write("a_mip3.PNG", ReadFixture("tex_mip2.png"));
  CustomTextureData data;
  ASSERT_TRUE(LoadTextureDataFromFile("a", folder.Path("a.PNG"), TextureDataType::Texture2D, data));
  EXPECT_EQ(data.slices.at(0).levels.size(), 2u);

  const Support::LogCapture log(Common::Log::LogType::Video);
  folder.Write("b.png", ReadFixture("tex.png"));
  // Unlike a missing mip file, one that exists but can't be decoded fails the whole load.
  folder.Write("b_mip1.png", "not a png");
  CustomTextureData broken;
  EXPECT_FALSE(
      LoadTextureDataFromFile("b", folder.Path("b.png"), TextureDataType::Texture2D, broken));
  folder.Write("c.jpg", "");
  CustomTextureData jpg;
  EXPECT_FALSE(LoadTextureDataFromFile("c", folder.Path("c.jpg"), TextureDataType::Texture2D, jpg));
  EXPECT_FALSE(LoadTextureDataFromFile("d", folder.Path("d.dds"), TextureDataType::Texture2D, jpg));
  EXPECT_THAT(log.Texts(), ElementsAre("Custom mipmap 'b_mip1' failed to load",
                                       "Asset 'c' error - extension '.jpg' unknown!",
                                       "Asset 'd' error - could not load dds texture!"));
}

TEST(CustomTextureData, MipChainsAreTrimmedWhereTheyGoWrong)
{
  // Pixel data stays empty, since these checks concern the sizes and formats of the levels.
  const auto level = [](u32 width, u32 height, AbstractTextureFormat format = {}) {
    return Level{.format = format, .width = width, .height = height, .row_length = width};
  };
  CustomTextureData data;
  // After 4x2 comes 2x1, so the 3x1 level is cut off together with the one behind it. The second
  // slice has one 1x1 level too many, and the third is a complete slice of one level that should
  // log nothing.
  data.slices.push_back({{level(8, 4), level(4, 2), level(3, 1), level(1, 1)}});
  data.slices.push_back({{level(2, 2), level(1, 1), level(1, 1)}});
  data.slices.push_back({{level(4, 4)}});

  const Support::LogCapture log(Common::Log::LogType::Video);
  // Trimming counts as success; the caller's data is changed in place.
  EXPECT_TRUE(ValidateMipLevels("asset", data));
  EXPECT_EQ(data.slices[0].levels.size(), 2u);
  EXPECT_EQ(data.slices[1].levels.size(), 2u);
  EXPECT_THAT(log.Texts(),
              ElementsAre("Invalid custom game texture size 3x1 for texture asset asset. Slice 0 "
                          "with mipmap level 2 must be 2x1.",
                          "Custom game texture asset has too many 1x1 mipmaps for slice 1. "
                          "Skipping extra levels."));

  CustomTextureData mixed;
  mixed.slices.push_back({{level(2, 2), level(1, 1, AbstractTextureFormat::DXT1)}});
  // Levels of different formats are an error, not a reason to trim.
  EXPECT_FALSE(ValidateMipLevels("mixed", mixed));
}

TEST(CustomTextureData, ReplacementsAreCheckedAgainstTheNativeSize)
{
  const auto of_size = [](u32 width, u32 height) {
    CustomTextureData data;
    data.slices.push_back({{Level{.width = width, .height = height, .row_length = width}}});
    return data;
  };
  const Support::LogCapture log(Common::Log::LogType::Video);
  // Both sides are four times the native size, so nothing is logged.
  EXPECT_TRUE(ValidateTextureData("a", of_size(2048, 1024), 512, 256));
  EXPECT_TRUE(log.Texts().empty());
  // 1000 is no multiple of 512. That gives a message, but the texture is still accepted.
  EXPECT_TRUE(ValidateTextureData("b", of_size(1000, 500), 512, 256));
  // A native size of 0x0 must get through without a division by zero, and it adds no message to
  // the list below.
  EXPECT_TRUE(ValidateTextureData("c", of_size(64, 64), 0, 0));
  EXPECT_FALSE(ValidateTextureData("d", {}, 8, 8));
  CustomTextureData two = of_size(8, 8);
  two.slices.push_back({});
  EXPECT_FALSE(ValidateTextureData("e", two, 8, 8));
  CustomTextureData empty;
  // One slice without levels, as opposed to no slice at all in case d.
  empty.slices.emplace_back();
  EXPECT_FALSE(ValidateTextureData("f", empty, 8, 8));
  EXPECT_THAT(
      log.Texts(),
      ElementsAre("Invalid texture data size 1000x500 for asset 'b'. Please use an integer "
                  "upscaling factor based on the native size 512x256.",
                  "Texture data can't be validated for asset 'd' because no data was available.",
                  "Texture data can't be validated for asset 'e' because it has more slices than "
                  "expected.",
                  "Texture data can't be validated for asset 'f' because first slice has no data "
                  "available."));
}
