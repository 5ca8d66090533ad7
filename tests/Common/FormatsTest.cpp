/*
 * Checks hashes and checksums, PNG and banner pixels, JSON reading and capture files against fixed
 * expected values. Where a format has a writer, the test writes a file to a scratch folder and
 * reads it back, through the decoder or as raw words. The fixture's Decode puts its results in
 * shared members, so the checks after it refer to the latest call.
 */
#include <cstring>
#include <ctime>

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Hash.h"
#include "Common/Image.h"
#include "Common/JsonUtil.h"
#include "Common/PcapWriter.h"
#include "Common/Swap.h"
#include "Common/X64/HostCpuInfo.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

using Bytes = std::vector<u8>;

namespace
{
Bytes ToBytes(std::string_view text)
{
  return {text.begin(), text.end()};
}

TEST(Hash, SampledHashesMatchAnIndependentModel)
{
  const struct
  {
    u32 length, samples;
    u64 crc, murmur;
  } cases[] = {
      {0, 0, 0x0000000000000000, 0x94031E01D8B84F36},
      {5, 0, 0x00000000B6E682CD, 0x8B7783318B929609},
      {16, 0, 0x00000252C5082E78, 0xCB8630BC14F296A1},
      {29, 0, 0x001A5C9A713401E7, 0x5A2AC5C09E775426},
      {56, 0, 0xB076C93AC6CA98E7, 0xE1CEEA0D732ECF0F},
      {64, 500, 0x83A0342B71C0CCFD, 0xE924673D069C7D97},
      {1000, 0, 0x59C904663700160D, 0x2810B8D55A3672B1},
      {1003, 7, 0x7ABB109A0130515F, 0xFFFC693E86F43785},
      {1024, 16, 0x569BE5420C89D6AC, 0xB3A090536B9D12FA},
      {1024, 3, 0x340824998910161D, 0x5BA8E63F93ED43E5},
  };
  Bytes data(1100);
  // The expected values belong to exactly these bytes: for i = 2 the formula gives 28 + 0 + 1 =
  // 29. Changing it invalidates the table.
  for (u32 i = 0; i < data.size(); ++i)
    data[i] = u8(i * i * 7 + i / 3 + 1);

  // An odd address shows that the hashes don't depend on alignment. The buffer still has room for
  // the longest case, 1 + 1024 bytes.
  const u8* const unaligned = data.data() + 1;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(GetMurmurHash3x64(unaligned, c.length, c.samples), c.murmur);
    // GetHash64 depends on the processor: without CRC32 instructions it must equal the Murmur
    // hash.
    EXPECT_EQ(GetHash64(unaligned, c.length, c.samples), cpu_info.bCRC32 ? c.crc : c.murmur);
  }
}

TEST(Hash, ChecksumsGiveThePublishedCheckValues)
{
  EXPECT_EQ(ComputeCRC32(ToBytes("123456789")), 0xCBF43926u);
  // Feeding the text in pieces gives the same result as one call, and an empty piece changes
  // nothing.
  EXPECT_EQ(UpdateCRC32(UpdateCRC32(ComputeCRC32(ToBytes("1234")), {}), ToBytes("56789")),
            0xCBF43926u);
  EXPECT_EQ(ComputeAdler32(ToBytes("123456789")), 0x091E01DEu);
  EXPECT_EQ(HashRotatingXor(Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 0xC0000037u);
}

class Formats : public testing::Test, protected Support::ScratchFolder
{
protected:
  bool Decode(const Bytes& png) { return LoadPNG(png, &m_pixels, &m_width, &m_height); }

  Bytes m_pixels;
  u32 m_width = 0;
  u32 m_height = 0;
};

// Two pixels from a palette whose first colour has an alpha of 0x40.
const Bytes PALETTE_PNG = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xC3,
    0xFC, 0x8F, 0xB8, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4C, 0x54, 0x45, 0x01, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x95, 0x53, 0x6F, 0x48, 0x00, 0x00, 0x00, 0x01, 0x74, 0x52, 0x4E, 0x53, 0x40,
    0x36, 0x3A, 0x99, 0xF6, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63,
    0x60, 0x60, 0x04, 0x00, 0x00, 0x04, 0x00, 0x02, 0xBF, 0x7A, 0x3F, 0x4A, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST_F(Formats, PNGsKeepTheirPixelsAndDropThePaddingOfRows)
{
  // Two rows of one RGBA pixel, each followed by two bytes of padding, which makes the stride 6.
  // No 0xEE may reach the decoded pixels.
  const Bytes rows = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE};
  ASSERT_TRUE(SavePNG(Path("rgba.png"), rows.data(), PixelByteFormat::RGBA, 1, 2, 6));
  ASSERT_TRUE(Decode(ToBytes(Read("rgba.png"))));
  EXPECT_EQ(m_pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(std::pair(m_width, m_height), std::pair(1u, 2u));

  ASSERT_TRUE(SaveRGBAAsRGBPNG(Path("rgb.png"), rows.data(), 1, 2, 6, 0));
  ASSERT_TRUE(Decode(ToBytes(Read("rgb.png"))));
  // The saved file has no alpha, so decoding fills in 255 in place of 4 and 8.
  EXPECT_EQ(m_pixels, (Bytes{1, 2, 3, 255, 5, 6, 7, 255}));

  ASSERT_TRUE(Decode(PALETTE_PNG));
  EXPECT_EQ(m_pixels, (Bytes{1, 2, 3, 0x40, 4, 5, 6, 255}));
}

TEST_F(Formats, BadPNGsAndBadRequestsAreRefused)
{
  // Offsets in a PNG: 8 bytes of signature and 4 of length come before the chunk type at 12. The
  // 13 bytes of header data start at 16, so their CRC is at 29.
  constexpr std::size_t HEADER_CHUNK = 12, WIDTH = 16, HEIGHT = 20, HEADER_CRC = 29;
  Bytes enormous = PALETTE_PNG;
  Common::WriteBigEndian<u32>(&enormous[WIDTH], 1 << 24);
  Common::WriteBigEndian<u32>(&enormous[HEIGHT], 1 << 24);
  // The CRC covers the chunk type and data, bytes 12 to 28. It is renewed so that the size of 2^48
  // pixels, and not a wrong checksum, is what gets the image refused.
  Common::WriteBigEndian<u32>(&enormous[HEADER_CRC],
                              ComputeCRC32({&enormous[HEADER_CHUNK], &enormous[HEADER_CRC]}));
  EXPECT_FALSE(Decode(enormous));
  EXPECT_FALSE(Decode({PALETTE_PNG.begin(), PALETTE_PNG.end() - 24}));
  EXPECT_FALSE(Decode({}));
  EXPECT_EQ(m_width, 0u);

  const u8 pixel[4] = {};
  const Support::AlertCapture alerts;
  EXPECT_FALSE(SavePNG(Path("no folder/a.png"), pixel, PixelByteFormat::RGB, 1, 1, 3));
  EXPECT_FALSE(SavePNG(Path("a.png"), pixel, PixelByteFormat(2), 1, 1, 3));
  EXPECT_TRUE(alerts.Contains("Invalid format 2"));
  EXPECT_FALSE(File::Exists(Path("a.png")));
}

TEST_F(Formats, BannerPixelsAreUntiledAndBlendedOverBlack)
{
  std::array<Common::BigEndian<u16>, 64> tiles{};
  // The top bit selects five bits per colour without alpha. They widen by repeating their high
  // bits: 31 becomes 0xFF, 5 becomes 0x29 and 1 becomes 0x08.
  tiles[1] = 0x8000 | 31 << 10 | 5 << 5 | 1;
  // Tiles are 4 by 4, so the fifth entry starts the second row of the first tile, which is pixel 8
  // in an image 8 wide.
  tiles[4] = 0x7F80;
  // With the top bit clear there are three bits of alpha and four per colour. Alpha 3 widens to
  // 109, so red becomes 109 (0x6D) and green 136 * 109 / 255 = 58 (0x3A). Entry 16 starts the
  // second tile, at pixel 4.
  tiles[16] = 0x3F80;
  tiles[32] = 0x0FFF;
  tiles[63] = 0xFFFF;

  std::array<u32, 64> expected, decoded;
  expected.fill(0xFF000000);
  expected[1] = 0xFFFF2908;
  expected[8] = 0xFFFF8800;
  expected[4] = 0xFF6D3A00;
  expected[63] = 0xFFFFFFFF;
  DecodeRGB5A3Image(decoded.data(), tiles.data(), 8, 8);
  EXPECT_EQ(decoded, expected);
}

TEST_F(Formats, JsonErrorsAreValues)
{
  picojson::value value;
  std::string error = "untouched";
  EXPECT_FALSE(ReadJsonFile(Path("missing"), &value, &error));
  // A missing file fails without an error text, whereas the malformed texts below must set one.
  EXPECT_EQ(error, "untouched");
  for (const char* text : {"{\"a\":", "[1e999]"})
  {
    error.clear();
    EXPECT_FALSE(ReadJsonFile(Write("bad", text), &value, &error));
    EXPECT_NE(error, "");
  }

  ASSERT_TRUE(ReadJsonFile(Write("good", R"({"text": "x", "number": 1})"), &value, &error));
  EXPECT_EQ(JsonObjectGetString(value.get<picojson::object>(), "text"), "x");
  // A number isn't converted to text. It gives the same empty result as a missing key would.
  EXPECT_EQ(JsonObjectGetString(value.get<picojson::object>(), "number"), std::nullopt);
}

TEST_F(Formats, PcapFilesHaveAHeaderAndStampedRecords)
{
  const std::time_t before = std::time(nullptr);
  {
    // The inner scope destroys the writer, and its file with it, before the capture is read back.
    PcapWriter writer(File::IOFile(Path("capture"), "wb"));
    writer.WriteHeader(PcapWriter::LinkType::User);
    writer.AddPacket(ToBytes("data"));
  }
  const std::string file = Read("capture");
  std::array<u32, 11> words;
  ASSERT_EQ(file.size(), sizeof(words));
  std::memcpy(words.data(), file.data(), sizeof(words));
  // Six header words, four record words and "data" make 44 bytes. The version 2.4 is two u16
  // values, with the 2 in the low half. The record holds seconds, microseconds and two lengths.
  EXPECT_THAT(words,
              testing::ElementsAre(0xA1B2C3D4, 0x00040002, 0, 0, 0xFFFF, 147,
                                   testing::AllOf(testing::Ge(before), testing::Le(before + 600)),
                                   testing::Lt(1'000'000u), 4, 4, 0x61746164));
}
}  // namespace
