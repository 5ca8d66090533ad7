// Every way of streaming and every dialect of GLSL, each forced by a driver that allows no other.

#include <array>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "Common/GL/GLHelpers.h"
#include "DriverDisguise.h"
#include "Support/DriverChecks.h"
#include "Support/Scenes.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLTexture.h"
#include "VideoBackends/OGL/StreamBuffer.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"

namespace
{
using namespace Support;
using Strategy = OGL::StreamBuffer::Strategy;
using enum OGL::GLSLVersion;

// One disguised driver and what the back end must choose for it. The case's settings go in front
// of the common ones that GetSettings adds.
struct Case
{
  const char* name;
  Driver driver;
  OGL::GLSLVersion dialect;
  Strategy strategy;
  std::vector<std::string> settings = {};
};

// PrintToStringParamName gets its text from here, so each case needs a unique name of letters,
// digits and underscores.
void PrintTo(const Case& test, std::ostream* out)
{
  *out << test.name;
}

const std::string SAMPLERS = "GL_ARB_sampler_objects";
const std::string DUAL_SOURCE = "GL_ARB_blend_func_extended";
const std::string GPU_DECODING = "Graphics.Settings.EnableGPUTextureDecoding=True";
const std::string COPIES_IN_MEMORY = "Graphics.Hacks.EFBToTextureEnable=False";
const std::string ES = "Graphics.Settings.PreferGLES=True";

// The dialect does not simply follow the version: 420 must give GLSL_400. Desktop cases below 330
// list SAMPLERS because the back end refuses to start without sampler objects, and the one for 300
// adds uniform buffers for the same reason. A case that lists buffer storage expects
// BufferStorage, and the one that lists pinned memory expects PinnedMemory.
const Case CASES[] = {
    {"GL30",
     {300, {SAMPLERS, DUAL_SOURCE, "GL_ARB_uniform_buffer_object"}},
     GLSL_130,
     Strategy::BufferSubData},
    {"GL31",
     {310, {SAMPLERS, DUAL_SOURCE, "GL_ARB_draw_elements_base_vertex"}},
     GLSL_140,
     Strategy::MapAndOrphan},
    {"GL32OnMali", {320, {SAMPLERS, DUAL_SOURCE}, "ARM"}, GLSL_150, Strategy::BufferData},
    {"GL33", {330}, GLSL_330, Strategy::MapAndSync, {COPIES_IN_MEMORY}},
    {"GL42",
     {420, {"GL_ARB_buffer_storage", "GL_ARB_compute_shader"}},
     GLSL_400,
     Strategy::BufferStorage,
     {GPU_DECODING}},
    {"GL43", {430, {"GL_AMD_pinned_memory"}}, GLSL_430, Strategy::PinnedMemory},
#ifndef _WIN32  // WGL makes desktop contexts only.
    {"ES30", {300, {"GL_EXT_shader_framebuffer_fetch"}}, GLSLES_300, Strategy::BufferSubData, {ES}},
    {"ES31",
     {310,
      {"GL_EXT_blend_func_extended", "GL_OES_draw_elements_base_vertex", "GL_OES_texture_buffer",
       "GL_EXT_shader_framebuffer_fetch"}},
     GLSLES_310,
     Strategy::MapAndSync,
     {ES, GPU_DECODING}},
    {"ES32",
     {320,
      {"GL_EXT_buffer_storage", "GL_EXT_shader_framebuffer_fetch", "GL_OES_geometry_point_size"}},
     GLSLES_320,
     Strategy::BufferStorage,
     {ES, COPIES_IN_MEMORY}},
#endif
};

class OlderDriver : public testing::TestWithParam<Case>
{
protected:
  static std::vector<std::string> GetSettings()
  {
    std::vector<std::string> settings = GetParam().settings;
    settings.insert(settings.end(), {"Graphics.Enhancements.ForceTrueColor=False",
                                     "Graphics.Hacks.FastTextureSampling=False",
                                     "Graphics.Settings.ShaderCache=False"});
    return settings;
  }

private:
  // Members are destroyed in reverse order, so the disguise is gone before these checks end. Both
  // exist before the test body starts a machine.
  DriverChecks m_checks;
  DriverDisguise m_disguise{GetParam().driver};
};

INSTANTIATE_TEST_SUITE_P(, OlderDriver, testing::ValuesIn(CASES),
                         testing::PrintToStringParamName());

// Ask only after the OpenGL run, because the answer for "primitives" depends on what that run left
// in g_backend_info. The landscape may stray in 15360 pixels, a twentieth of the picture.
Tolerance Allowed(std::string_view scene)
{
  // Its floor runs to the horizon, where the slightest difference picks another texel or level.
  if (scene == "landscape")
    return {.levels = 12, .stray_pixels = 640 * 480 / 20};
  // Without geometry shaders, lines and points stay thin.
  if (scene == "primitives" && !g_backend_info.bSupportsGeometryShaders)
    return {.levels = 4, .stray_pixels = 1600};
  // One step of a six-bit channel, and the pixels on edges.
  return {.levels = 4, .stray_pixels = 300};
}

TEST_P(OlderDriver, DrawsTheScenes)
{
  // The reference pictures are drawn once and kept for later cases in the same process. They come
  // before the OpenGL run, so the globals read below are the ones OpenGL left.
  static const Scenes expected = RenderScenes(SOFTWARE_RENDERER);
  const Scenes actual = RenderScenes("OGL", GetSettings());
  EXPECT_EQ(OGL::g_ogl_config.eGLSLVersion, GetParam().dialect);
  EXPECT_EQ(OGL::StreamBuffer::ChooseStrategy(GL_ARRAY_BUFFER), GetParam().strategy);

  for (const auto& [name, picture] : expected)
    EXPECT_TRUE(PicturesMatch(GetParam().name + name, actual.at(name), picture, Allowed(name)));
}

// The GPU copies each region into a row of a texture.
void StreamAroundASmallBuffer()
{
  // A row takes 61 * 4 = 244 bytes, and alignment to 12 raises that to 252. The 500 rows need
  // about 126000 bytes from a stream asked for 3000, so its memory must be reused many times
  // without spoiling rows already handed over.
  constexpr u32 ROWS = 500, WIDTH = 61, STRIDE = 12, BUFFER_SIZE = 3000;

  const auto texture = g_gfx->CreateTexture({.width = WIDTH, .height = ROWS});
  std::vector<u32> texels(WIDTH * ROWS);
  // The values run from 1 to 30500, so a row that is lost, repeated or overwritten shows up.
  std::iota(texels.begin(), texels.end(), 1);
  {
    const auto stream = OGL::StreamBuffer::Create(GL_PIXEL_UNPACK_BUFFER, BUFFER_SIZE);
    for (s32 row = 0; row < s32(ROWS); ++row)
    {
      stream->AlignCurrentOffset(STRIDE);
      const auto [pointer, offset] = stream->Map(BUFFER_SIZE / 4);
      ASSERT_EQ(offset % STRIDE, 0u);
      ASSERT_LE(offset + BUFFER_SIZE / 4, stream->GetSize());
      std::memcpy(pointer, &texels[row * WIDTH], WIDTH * sizeof(u32));
      // Only 244 of the 750 mapped bytes are reported as used. Unmapping comes first because GL
      // may not read from a buffer under an ordinary mapping. With a buffer bound to
      // GL_PIXEL_UNPACK_BUFFER, the upload's pointer is an offset into it.
      stream->Unmap(WIDTH * sizeof(u32));
      static_cast<OGL::OGLTexture&>(*texture).Upload({0, row, WIDTH, row + 1}, 0, 0, WIDTH,
                                                     GLHelpers::BufferOffset(offset));
    }
  }

  const auto staging =
      g_gfx->CreateStagingTexture(StagingTextureType::Readback, texture->GetConfig());
  std::vector<u32> read(texels.size());
  staging->CopyFromTexture(texture.get());
  staging->ReadTexels(texture->GetRect(), read.data(), WIDTH * sizeof(u32));
  EXPECT_TRUE(read == texels);
}

// Up through a staging texture's last rows, across to another level and layer, and down again.
void CopyBetweenEveryKindOfTexture()
{
  using enum AbstractTextureType;
  // Both are 3 by 2 texels. CORNER touches the right and bottom edges of an 8 by 8 surface, the
  // size of the staging textures and of level 1 in a 16 by 16 texture.
  constexpr Common::Rect CORNER = {5, 6, 8, 8}, MIDDLE = {1, 2, 4, 4};
  constexpr TextureConfig SMALL = {.width = 8, .height = 8};
  // The first four values each fill a different byte, so swapped channels would show.
  const std::array<u32, 6> texels = {1, 0x200, 0x30000, 0x4000000, 5, 0xFFFFFFFF};

  for (const auto& [type, layers] : {std::pair{Texture2DArray, 3u}, {Texture2D, 1}, {CubeMap, 6}})
  {
    const TextureConfig config = {16, 16, 2, layers, 1, AbstractTextureFormat::RGBA8, 0, type};
    const auto first = g_gfx->CreateTexture(config);
    const auto second = g_gfx->CreateTexture(config);
    const auto upload = g_gfx->CreateStagingTexture(StagingTextureType::Upload, SMALL);
    const auto readback = g_gfx->CreateStagingTexture(StagingTextureType::Mutable, SMALL);

    std::array<u32, 6> read = {};
    upload->WriteTexels(CORNER, texels.data(), 3 * sizeof(u32));
    // The texels go from layer layers / 2 to layer layers - 1: 1 to 2 in the array, 0 to 0 in the
    // single layer, 3 to 5 in the cube.
    upload->CopyToTexture(CORNER, first.get(), MIDDLE, layers / 2, 0);
    second->CopyRectangleFromTexture(first.get(), MIDDLE, layers / 2, 0, CORNER, layers - 1, 1);
    readback->CopyFromTexture(second.get(), CORNER, layers - 1, 1, MIDDLE);
    readback->ReadTexels(MIDDLE, read.data(), 3 * sizeof(u32));
    EXPECT_EQ(read, texels) << layers << " layers";
  }
}

TEST_P(OlderDriver, MovesDataIntact)
{
  Machine machine(DrawingOptions("", "OGL", GetSettings()));
  machine.OnCPUThread(StreamAroundASmallBuffer);
  machine.OnCPUThread(CopyBetweenEveryKindOfTexture);
}
}  // namespace
