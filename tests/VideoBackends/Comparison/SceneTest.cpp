// The guest's scenes, drawn in each of the ways that the settings offer.

#include <string_view>

#include <fmt/format.h>

#include "HardwareBackend.h"
#include "Support/Scenes.h"

// The Direct3D back ends have a program of their own, which runs under the Wine whose shader
// compiler takes what they make.
#ifdef COMPARE_DIRECT3D
INSTANTIATE_TEST_SUITE_P(, HardwareBackend, testing::Values("D3D", "D3D12"),
                         [](const auto& backend) { return backend.param; });
#else
INSTANTIATE_TEST_SUITE_P(, HardwareBackend, testing::Values("Vulkan", "OGL"),
                         [](const auto& backend) { return backend.param; });
#endif

namespace
{
using namespace Support;

// Wine's Direct3D 11 offers no logic operations, so the back end blends an approximation of the
// patch that "blended" XORs into its background, as it must on such a device. That cell is left
// out of the comparison; the scene's other cells are held to the reference.
void LeaveOutWhatIsApproximated([[maybe_unused]] std::string_view backend,
                                [[maybe_unused]] std::string_view scene,
                                [[maybe_unused]] Picture& actual,
                                [[maybe_unused]] Picture& expected)
{
#ifdef COMPARE_DIRECT3D
  constexpr u32 CELL_SIZE = 80, XOR_COLUMN = 4;
  if (backend != "D3D" || scene != "blended")
    return;
  fmt::print("The XOR cell of {} is not compared on {}.\n", scene, backend);
  for (u32 y = 0; y < CELL_SIZE; ++y)
  {
    for (u32 x = XOR_COLUMN * CELL_SIZE; x < (XOR_COLUMN + 1) * CELL_SIZE; ++x)
      actual.pixels.at(y * actual.width + x) = expected.pixels.at(y * expected.width + x) = 0;
  }
#endif
}

// One step of a six-bit channel. A GPU may give a pixel on an edge to the other triangle.
constexpr Tolerance SAME_SAMPLES = {.levels = 4, .stray_pixels = 300};
// With more samples to a pixel, all edges and the finest texture detail differ.
constexpr Tolerance MORE_SAMPLES = {.levels = 12, .stray_pixels = 640 * 480 / 20};

void ExpectReferenceScenes(const Scenes& scenes, Tolerance tolerance)
{
  static const Scenes expected = RenderScenes(SOFTWARE_RENDERER);
  const std::string_view backend = HardwareBackend::GetParam();
  for (const auto& [name, picture] : expected)
  {
    Picture actual = scenes.at(name), reference = picture;
    LeaveOutWhatIsApproximated(backend, name, actual, reference);
    // Its floor runs to the horizon, where the slightest difference picks another texel or level.
    const Tolerance allowed = name == "landscape" ? MORE_SAMPLES : tolerance;
    EXPECT_TRUE(PicturesMatch(name, actual, reference, allowed));
  }
}

TEST_P(HardwareBackend, DrawsTheScenes)
{
  ExpectReferenceScenes(RenderScenes(GetParam(), Exact()), SAME_SAMPLES);
}

TEST_P(HardwareBackend, DrawsTheScenesByTheOtherPaths)
{
  const Settings settings = {"Graphics.Settings.BackendMultithreading=False",
                             "Graphics.Settings.PreferVSForLinePointExpansion=True",
                             "Graphics.Settings.EnableGPUTextureDecoding=True",
                             "Graphics.Settings.FastDepthCalc=False",
                             "Graphics.Hacks.EFBToTextureEnable=False",
                             "Graphics.Hacks.DisableCopyToVRAM=True"};
  ExpectReferenceScenes(RenderScenes(GetParam(), Exact(settings)), SAME_SAMPLES);
}

TEST_P(HardwareBackend, DrawsTheScenesUpscaledAndFiltered)
{
  const Settings settings = {"Graphics.Settings.InternalResolution=2",
                             "Graphics.Hacks.FastTextureSampling=True",
                             "Graphics.Enhancements.MaxAnisotropy=1"};
  ExpectReferenceScenes(RenderScenes(GetParam(), Exact(settings)), MORE_SAMPLES);
}

TEST_P(HardwareBackend, DrawsTheScenesMultisampled)
{
  for (const char* shading : {"Graphics.Settings.SSAA=False", "Graphics.Settings.SSAA=True"})
  {
    SCOPED_TRACE(shading);
    const Scenes scenes = RenderScenes(GetParam(), Exact({"Graphics.Settings.MSAA=4", shading}));
    ExpectReferenceScenes(scenes, MORE_SAMPLES);
  }
}

TEST_P(HardwareBackend, PresentsWhatWasDrawn)
{
  // The software renderer's picture has been through YUV, where two pixels share a hue.
  constexpr Tolerance YUV = {.levels = 8, .stray_pixels = 640 * 480 / 20};
  EXPECT_TRUE(PicturesMatch("presented", PresentedPicture("still.dol", 6, GetParam()),
                            PresentedPicture("still.dol", 6, SOFTWARE_RENDERER), YUV));
}
}  // namespace
