// When shaders are compiled may change how soon a picture appears, but never the picture.

#include <chrono>
#include <filesystem>
#include <map>

#include "Canvas.h"
#include "HardwareBackend.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;

const std::string HYBRID = "Graphics.Settings.ShaderCompilationMode=2";
const std::string SKIP_DRAWS = "Graphics.Settings.ShaderCompilationMode=3";

constexpr u32 BACKGROUND = 0x204060;

// Four stripes, each with a pixel shader of its own. A copy to the XFB ends the frame.
Picture DrawFrame(Canvas& canvas)
{
  constexpr u32 COMBINERS[] = {0x8FFF8, 0x8FFF9, 0x8FFFA, 0x8F8AF};
  constexpr u32 STRIPE = Canvas::SIZE / std::size(COMBINERS), XFB = 1 << 14;

  canvas.Clear(BACKGROUND, 0);
  canvas.SetTexture(0, 6, Noise(1));
  for (u32 top = 0; const u32 combiner : COMBINERS)
  {
    canvas.Run(GpuCommands().BP(0xC0, combiner));
    canvas.DrawSquare(0, top, Canvas::SIZE, top + STRIPE);
    top += STRIPE;
  }
  const Picture picture = canvas.Peek();
  canvas.Copy(XFB, Canvas::SIZE * 2);
  return picture;
}

Picture DrawFirstFrame(const std::string& video, const Settings& settings)
{
  Picture picture;
  Canvas::Use(video, settings, [&](Canvas& canvas) { picture = DrawFrame(canvas); });
  return picture;
}

// Whatever is compiled gets appended to one of these.
std::map<std::string, std::uintmax_t> MeasureRecordFiles(const ScratchFolder& folder)
{
  std::map<std::string, std::uintmax_t> sizes;
  for (const auto& file : std::filesystem::recursive_directory_iterator(folder.Path()))
  {
    const std::string name = file.path().filename().string();
    if (name.contains("-specialized-") || name.ends_with(".uidcache"))
      sizes[name] = file.file_size();
  }
  return sizes;
}

TEST_P(HardwareBackend, ASecondRunHasEveryPipelineBeforeItsFirstDraw)
{
  const ScratchUserFolder user;
  const std::string cached = "Graphics.Settings.ShaderCache=True";
  const Picture expected = DrawFirstFrame(GetParam(), Exact({cached}));
  const auto sizes = MeasureRecordFiles(user);
  ASSERT_FALSE(sizes.empty());

  // A draw that had to wait for the compiler would be missing from the picture.
  const Settings warm = {cached, SKIP_DRAWS, "Graphics.Settings.WaitForShadersBeforeStarting=True"};
  EXPECT_TRUE(PicturesMatch("warm", DrawFirstFrame(GetParam(), Exact(warm)), expected));
  EXPECT_EQ(MeasureRecordFiles(user), sizes);
}

TEST_P(HardwareBackend, AsynchronousCompilationConvergesOnTheSynchronousPicture)
{
  const Picture expected = DrawFirstFrame(GetParam(), Exact());
  EXPECT_TRUE(PicturesMatch("hybrid", DrawFirstFrame(GetParam(), Exact({HYBRID})), expected));

  Canvas::Use(GetParam(), Exact({SKIP_DRAWS}), [&](Canvas& canvas) {
    Picture picture = DrawFrame(canvas);
    EXPECT_EQ(picture.pixels, std::vector<u32>(picture.pixels.size(), BACKGROUND));

    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (picture.pixels != expected.pixels && std::chrono::steady_clock::now() < limit)
    {
      Canvas next_frame;
      picture = DrawFrame(next_frame);
    }
    EXPECT_TRUE(PicturesMatch("converged", picture, expected));
  });
}
}  // namespace
