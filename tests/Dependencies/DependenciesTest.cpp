// Each library is linked on both hosts, and is the one whose headers we compile against. The
// Windows ones are built by our own recipes, where a mismatch would otherwise show up much later.

#include <array>
#include <string>
#include <vector>

#include <SDL3/SDL_version.h>
#include <SFML/Network/Packet.hpp>
#include <Zydis/Zydis.h>
#include <bzlib.h>
#include <cubeb/cubeb.h>
#include <curl/curl.h>
#include <enet/enet.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/build_info.h>
#include <gmock/gmock.h>
#include <hidapi.h>
#include <imgui.h>
#include <kiss_fftr.h>
#include <libusb.h>
#include <lz4.h>
#include <lzma.h>
#include <lzo/lzo1x.h>
#include <mbedtls/version.h>
#include <picojson.h>
#include <pugixml.hpp>
#include <spirv_hlsl.hpp>
#include <spng.h>
#include <vk_mem_alloc.h>
#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

// Each function answers from the linked library, each macro from the header, so the two disagree
// when a build mixes versions. For glslang only the major number is compared, and for hidapi only
// the minor one.
TEST(Dependencies, LibrariesMatchTheirHeaders)
{
  EXPECT_EQ(curl_version_info(CURLVERSION_NOW)->version_num, unsigned{LIBCURL_VERSION_NUM});
  EXPECT_EQ(enet_linked_version(), unsigned{ENET_VERSION});
  EXPECT_EQ(glslang::GetVersion().major, GLSLANG_VERSION_MAJOR);
  EXPECT_EQ(hid_version()->minor, HID_API_VERSION_MINOR);
  EXPECT_STREQ(ImGui::GetVersion(), IMGUI_VERSION);
  EXPECT_EQ(LZ4_versionNumber(), LZ4_VERSION_NUMBER);
  EXPECT_EQ(lzma_version_number(), LZMA_VERSION);
  // lzo_init is a macro that passes the header's version and type sizes to the library, which
  // returns an error if they do not fit.
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  EXPECT_EQ(mbedtls_version_get_number(), unsigned{MBEDTLS_VERSION_NUMBER});
  EXPECT_EQ(SDL_GetVersion(), SDL_VERSION);
  EXPECT_EQ(XXH_versionNumber(), unsigned{XXH_VERSION_NUMBER});
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
  EXPECT_EQ(ZSTD_versionNumber(), unsigned{ZSTD_VERSION_NUMBER});
  EXPECT_EQ(ZydisGetVersion(), ZYDIS_VERSION);
}

// Where there is no number to compare, a small call with a known answer shows that the library is
// linked and works.
TEST(Dependencies, LibrariesWithoutAVersionCheckAnswer)
{
  EXPECT_THAT(BZ2_bzlibVersion(), testing::StartsWith("1.0."));
  EXPECT_EQ(cubeb_init(nullptr, "", nullptr), CUBEB_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(libusb_get_version()->major, 1);
  EXPECT_THAT(spng_version_string(), testing::StartsWith("0.7."));
  // Catching the exception by its type also shows that it crosses from the library into our code
  // intact.
  EXPECT_THROW(spirv_cross::CompilerHLSL(std::vector<uint32_t>{}), spirv_cross::CompilerError);

  sf::Packet packet;
  packet << sf::Uint16{0x1234};
  // SFML writes integers in network byte order, so 0x1234 becomes the bytes 12 34 on a
  // little-endian host too.
  EXPECT_EQ(std::string(static_cast<const char*>(packet.getData()), 2), "\x12\x34");

  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string("<disc id='7'/>"));
  EXPECT_EQ(xml.child("disc").attribute("id").as_int(), 7);

  picojson::value json;
  ASSERT_EQ(picojson::parse(json, "[7]"), "");
  EXPECT_EQ(json.get(0).get<double>(), 7);
}

// The scalar type is fixed when the library is built, and a library built for another one would
// misread the floats passed here. Four real samples give 4 / 2 + 1 = 3 bins, and the first is
// their sum, 1 + 2 + 3 + 4 = 10.
TEST(Dependencies, TheFFTIsBuiltForSinglePrecision)
{
  const std::array<float, 4> samples = {1, 2, 3, 4};
  std::array<kiss_fft_cpx, 3> spectrum{};
  const kiss_fftr_cfg plan = kiss_fftr_alloc(samples.size(), 0, nullptr, nullptr);
  kiss_fftr(plan, samples.data(), spectrum.data());
  kiss_fftr_free(plan);
  EXPECT_FLOAT_EQ(spectrum[0].r, 10);
}
