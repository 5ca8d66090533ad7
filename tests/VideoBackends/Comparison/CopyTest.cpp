// A copy from the EFB may stay on the host GPU or go through guest memory. The guest must not be
// able to tell, whatever it then makes of the copy.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Canvas.h"
#include "HardwareBackend.h"
#include "Support/Snapshot.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Textures/TextureCacheBase.h"

namespace
{
using namespace Support;
using Copy = EFBCopyFormat;
using enum TextureFormat;

constexpr u32 SIZE = Canvas::SIZE;
constexpr u32 RGB8 = 0, RGBA6 = 1, DEPTH = 3;
// These values already sit at their bit positions in the word for register 0x52, so CopyRectangle
// can OR them in unchanged. MakeRoundTrips and ApplyFilter test the same bits to work out what a
// copy should give.
constexpr u32 CLAMP_TOP = 1, CLAMP_BOTTOM = 2, GAMMA_2_2 = 2 << 7, HALF = 1 << 9,
              INTENSITY = 3 << 15;
constexpr u32 COPY_ADDRESS = 0x0100'0000;

const std::string VRAM_ONLY = "Graphics.Hacks.EFBToTextureEnable=True";
const std::string RAM_ONLY = "Graphics.Hacks.DisableCopyToVRAM=True";

// Noise in all of colour, alpha and depth.
void DrawSource(Canvas& canvas, u32 pixel_format = RGB8)
{
  constexpr u32 DEPTH_FROM_TEXTURE = 0xA;
  canvas.Reset();
  canvas.SetTexture(0, u32(RGBA8), Noise(1));
  // The comparison yields 1 for RGBA6 and 0 otherwise, so a DEPTH source is also drawn as RGB8 and
  // only switched to its real format after the square.
  canvas.Run(GpuCommands().BP(0x43, pixel_format == RGBA6).BP(0xF5, DEPTH_FROM_TEXTURE));
  canvas.DrawSquare();
  canvas.Run(GpuCommands().BP(0x43, pixel_format));
}

// The address and stride are written in units of 32 bytes, and a remainder would be dropped, so
// both must be multiples of 32. Width and height are stored less one, so the rectangle must not be
// empty.
void CopyRectangle(Canvas& canvas, const Common::Rect& source, Copy format, u32 flags, u32 address,
                   u32 stride)
{
  GpuCommands commands;
  commands.BP(0x49, source.left | source.top << 10);
  commands.BP(0x4A, (source.GetWidth() - 1) | (source.GetHeight() - 1) << 10);
  commands.BP(0x4B, address / 32).BP(0x4D, stride / 32);
  // The format's low three bits go to bits 4 to 6 and its fourth bit to bit 3: 9 becomes 1 << 4 |
  // 1 << 3, or 0x18. This write starts the copy, so it comes after the registers that describe it.
  canvas.Run(commands.BP(0x52, u32(format) % 8 << 4 | u32(format) / 8 << 3 | flags));
}

// The texture's colour or alpha, a texel to a pixel on black.
Picture Show(Canvas& canvas, TextureFormat format, u32 width, u32 height, bool alpha = false)
{
  canvas.Reset();
  canvas.Clear(0, 0);
  GpuCommands commands;
  commands.BP(0x88, (width - 1) | (height - 1) << 10 | u32(format) << 20);
  // The flag adds one to the combiner value, so 0x8FFF8 shows colour and 0x8FFF9 shows alpha.
  canvas.Run(commands.BP(0x94, COPY_ADDRESS / 32).BP(0xC0, 0x8FFF8 + alpha));
  canvas.DrawSquare(0, 0, width, height);
  return canvas.Peek();
}

// The two formats may differ, but they need the same bytes per row of blocks, because MakeCopy
// takes the stride from read_as alone. Names key the pictures and must stay unique, also with
// "_alpha" appended.
struct RoundTrip
{
  const char* name;
  u32 pixel_format;
  Copy copied_as;
  TextureFormat read_as;
  u32 flags = 0;
  // The host widens five and six bits by scaling, the console by repeating them.
  u32 levels = 0;
  // Four copies that make up the texture between them.
  bool in_quarters = false;
};

constexpr RoundTrip ROUND_TRIPS[] = {
    {"r4", RGB8, Copy::R4, I4},
    {"ra4", RGBA6, Copy::RA4, IA4},
    {"ra8", RGBA6, Copy::RA8, IA8, 0, 1},
    {"rgb565", RGB8, Copy::RGB565, RGB565, 0, 1},
    {"rgb5a3", RGB8, Copy::RGB5A3, RGB5A3, 0, 1},
    {"rgba8", RGBA6, Copy::RGBA8, RGBA8, 0, 1},
    {"rgba8_opaque", RGB8, Copy::RGBA8, RGBA8},
    {"a8", RGBA6, Copy::A8, I8, 0, 1},
    {"r8", RGB8, Copy::R8, I8},
    {"g8", RGB8, Copy::G8, I8},
    {"b8", RGB8, Copy::B8, I8},
    {"rg8", RGB8, Copy::RG8, IA8},
    {"gb8", RGB8, Copy::GB8, IA8},
    {"intensity", RGB8, Copy::R8Alt, I8, INTENSITY},
    {"halved", RGB8, Copy::RGBA8, RGBA8, HALF, 1},
    {"z24", DEPTH, Copy::RGBA8, RGBA8},
    {"z16", DEPTH, Copy::GB8, IA8},
    {"i8_as_ia4", RGB8, Copy::R8, IA4},
    {"ia4_as_i8", RGBA6, Copy::RA4, I8},
    {"ia8_as_rgb565", RGB8, Copy::RG8, RGB565, 0, 1},
    {"rgb565_as_rgb5a3", RGB8, Copy::RGB565, RGB5A3, 0, 1},
    {"rgb5a3_as_ia8", RGB8, Copy::RGB5A3, IA8},
    {"i4_as_c4", RGB8, Copy::R4, C4},
    {"i8_as_c8", RGB8, Copy::R8, C8},
    {"quarters", RGB8, Copy::RGBA8, RGBA8, 0, 0, true},
    {"quarters_as_ia4", RGB8, Copy::R8, IA4, 0, 0, true},
    {"quarters_as_c8", RGB8, Copy::R8, C8, 0, 0, true},
};

void MakeCopy(Canvas& canvas, const RoundTrip& trip, u32 edge)
{
  const u32 stride = GetBytesPerBlockRow(edge, trip.read_as);
  if (!trip.in_quarters)
  {
    // The source is the full square even with HALF, since the copy itself does the shrinking; only
    // the stride follows the smaller edge.
    CopyRectangle(canvas, Common::Rect::FromSize(SIZE, SIZE), trip.copied_as, trip.flags,
                  COPY_ADDRESS, stride);
    return;
  }

  const Common::Rect quarter = Common::Rect::FromSize(SIZE / 2, SIZE / 2);
  // Quarters are measured in SIZE and not in edge, so a row of the table cannot combine them with
  // HALF.
  const u32 half_of_the_rows = GetNumBlocksY(SIZE / 2, trip.read_as) * stride;
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
  {
    // Each quarter keeps the stride of the whole texture, stepping over its neighbour's blocks.
    // For 32 by 32 RGBA8 the stride is 512 and half the rows take 4 * 512 bytes, so the last
    // quarter starts at 2048 + 256.
    CopyRectangle(canvas, quarter.Moved(x * SIZE / 2, y * SIZE / 2), trip.copied_as, trip.flags,
                  COPY_ADDRESS + y * half_of_the_rows + x * stride / 2, stride);
  }
}

Scenes MakeRoundTrips(const std::string& video, const Settings& settings)
{
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    // Only the rows read as C4 or C8 look colours up here. Each run loads the same noise, so their
    // pictures can be compared.
    canvas.SetPalette(u32(TLUTFormat::RGB5A3), Noise(2, 512));
    for (const RoundTrip& trip : ROUND_TRIPS)
    {
      // Textures that are pieced together are known by the placeholder, the same for all of them.
      g_texture_cache->Invalidate();
      const u32 edge = trip.flags & HALF ? SIZE / 2 : SIZE;
      DrawSource(canvas, trip.pixel_format);
      MakeCopy(canvas, trip, edge);
      pictures[trip.name] = Show(canvas, trip.read_as, edge, edge);
      pictures[fmt::format("{}_alpha", trip.name)] = Show(canvas, trip.read_as, edge, edge, true);
    }
  });
  return pictures;
}

TEST_P(HardwareBackend, CopiesLookTheSameFromVRAMAndFromRAMAtAnyScale)
{
  const std::string doubled = "Graphics.Settings.InternalResolution=2";
  const Scenes expected = MakeRoundTrips(GetParam(), Exact({RAM_ONLY}));
  // Two blank or flat sets of pictures would match each other, so neighbouring pixels must differ
  // before the comparisons mean anything.
  ASSERT_NE(expected.at("rgba8").At(1, 1), expected.at("rgba8").At(2, 1));

  for (const Settings& way : {Settings{VRAM_ONLY}, {VRAM_ONLY, doubled}, {RAM_ONLY, doubled}})
  {
    SCOPED_TRACE(testing::PrintToString(way));
    const Scenes actual = MakeRoundTrips(GetParam(), Exact(way));
    for (const auto& [name, picture] : expected)
    {
      // The tolerance belongs to the table row, so the picture's name is traced back to it, with
      // or without "_alpha". The search cannot fail, as MakeRoundTrips builds its keys from the
      // same table.
      const auto trip = std::ranges::find_if(ROUND_TRIPS, [&](const RoundTrip& candidate) {
        return name == candidate.name || name == fmt::format("{}_alpha", candidate.name);
      });
      EXPECT_TRUE(PicturesMatch(name, actual.at(name), picture, {.levels = trip->levels}));
    }
  }
}

// The weights count in 64ths: 24 + 32 + 8 keeps the brightness, while three times 63 nearly
// triples it.
struct Filter
{
  const char* name;
  u32 above, own, below;
  u32 flags;
};

// A band across the middle, so that there are rows beyond both of its edges.
constexpr Common::Rect BAND = {0, 8, SIZE, 24};

// Computes on the CPU what the copy should hold. The band moves to the top and the rest stays
// black, which is how Show presents a texture smaller than the canvas.
Picture ApplyFilter(const Picture& source, const Filter& filter)
{
  Picture result = {SIZE, SIZE, std::vector<u32>(SIZE * SIZE)};
  for (s32 y = BAND.top; y < BAND.bottom; ++y)
  {
    // For the first row, 8, the row above is 7 unclamped and 8 clamped. The bottom is exclusive,
    // so clamping below stops at 23.
    const s32 above = filter.flags & CLAMP_TOP ? std::max(y - 1, BAND.top) : y - 1;
    const s32 below = filter.flags & CLAMP_BOTTOM ? std::min(y + 1, BAND.bottom - 1) : y + 1;
    for (u32 i = 0; i < SIZE * 3; ++i)
    {
      // One index walks pixels and channels together: i = 4 is pixel 1, shifted by 8.
      const u32 x = i / 3, shift = i % 3 * 8;
      const auto at = [&](s32 row) { return source.At(x, row) >> shift & 0xFF; };
      const u32 sum = at(above) * filter.above + at(y) * filter.own + at(below) * filter.below;
      // The sum wraps at 512 before it saturates at 255. With weights of 63, a level of 150 gives
      // 442 and ends as 255, but a level of 255 gives 753, which wraps to 241.
      u32 level = std::min(sum / 64 % 512, 255u);
      // Gamma applies to the filtered level: 128 weighted by 63 becomes 126, which is brightened
      // to 185.
      if (filter.flags & GAMMA_2_2)
        level = u32(std::lround(std::pow(level / 255.0, 1 / 2.2) * 255));
      result.pixels[(y - BAND.top) * SIZE + x] |= level << shift;
    }
  }
  return result;
}

// A new framebuffer has the host's farthest depth, which lies one step beyond the guest's.
void ExpectFarthestDepth(Canvas& canvas)
{
  canvas.Run(GpuCommands().BP(0x43, DEPTH));
  CopyRectangle(canvas, BAND, Copy::RGBA8, 0, COPY_ADDRESS, SIZE * 16);
  EXPECT_EQ(Show(canvas, RGBA8, SIZE, BAND.GetHeight()).At(3, 3), 0xFF'FFFFu);
}

TEST_P(HardwareBackend, CopiesAreFilteredClampedAndBrightened)
{
  constexpr Filter FILTERS[] = {
      {"unclamped", 24, 32, 8, 0},
      {"clamped_above", 24, 32, 8, CLAMP_TOP},
      {"clamped_below", 24, 32, 8, CLAMP_BOTTOM},
      {"overflowing", 63, 63, 63, CLAMP_TOP | CLAMP_BOTTOM},
      {"gamma", 0, 63, 0, GAMMA_2_2},
  };
  for (const std::string& way : {VRAM_ONLY, RAM_ONLY})
  {
    SCOPED_TRACE(way);
    const Settings settings = {way, "Graphics.Enhancements.DisableCopyFilter=False"};
    Canvas::Use(GetParam(), Exact(settings), [&](Canvas& canvas) {
      // This has to run before the first DrawSource, which replaces the depth of the new
      // framebuffer with noise.
      ExpectFarthestDepth(canvas);
      for (const Filter& filter : FILTERS)
      {
        // The source is drawn again for each filter because Show has cleared and overdrawn it.
        // Peek must likewise come before the copy is shown.
        DrawSource(canvas);
        const Picture expected = ApplyFilter(canvas.Peek(), filter);
        // Weights 24 and 32 pack into 0x800018, with the bits between them left at zero. Each
        // weight has six bits, so 63 is the largest that fits.
        canvas.Run(GpuCommands().BP(0x53, filter.above | filter.own << 18));
        canvas.Run(GpuCommands().BP(0x54, filter.below << 12));
        CopyRectangle(canvas, BAND, Copy::RGBA8, filter.flags, COPY_ADDRESS, SIZE * 16);
        EXPECT_TRUE(PicturesMatch(filter.name, Show(canvas, RGBA8, SIZE, BAND.GetHeight()),
                                  expected, {.levels = filter.flags & GAMMA_2_2 ? 1u : 0u}));
      }
    });
  }
}

Scenes ChangePixelFormats(const std::string& video, const Settings& settings)
{
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    for (const auto& [from, to] : {std::pair{RGBA6, RGB8}, {RGB8, RGBA6}})
    {
      DrawSource(canvas, from);
      // Nothing is drawn after the switch, so Peek sees the old bits read under the new format.
      canvas.Run(GpuCommands().BP(0x43, to));
      pictures[fmt::format("pixel_format_{}_to_{}", from, to)] = canvas.Peek();
    }
  });
  return pictures;
}

TEST_P(HardwareBackend, AChangeOfPixelFormatKeepsTheBits)
{
  // The software renderer provides the reference here, so an error that the hardware backend makes
  // at both sample counts still shows.
  const Scenes expected = ChangePixelFormats(SOFTWARE_RENDERER, {});
  for (const char* samples : {"Graphics.Settings.MSAA=1", "Graphics.Settings.MSAA=4"})
  {
    SCOPED_TRACE(samples);
    const Settings settings = {"Graphics.Hacks.EFBEmulateFormatChanges=True", samples};
    ExpectSame(ChangePixelFormats(GetParam(), Exact(settings)), expected);
  }
}

TEST_P(HardwareBackend, AStateCarriesTheFramebufferAndItsCopiesToOtherSettings)
{
  Picture drawn;
  u32 depth = 0;
  std::vector<u8> framebuffer, copies;
  Canvas::Use(GetParam(), Exact({VRAM_ONLY, "Graphics.Settings.MSAA=4"}), [&](Canvas& canvas) {
    DrawSource(canvas);
    CopyRectangle(canvas, Common::Rect::FromSize(SIZE, SIZE), Copy::RGBA8, 0, COPY_ADDRESS,
                  SIZE * 16);
    drawn = canvas.Peek();
    depth = g_efb_interface->PeekDepth(5, 9);
    // The state is saved inside the callback, while the canvas that filled these globals is still
    // in use; the plain byte vectors then carry it to the second one.
    framebuffer = Save(*g_framebuffer_manager);
    copies = Save(*g_texture_cache);
  });
  // Colour and depth come from the same noise texture, so the 24 bits of depth must equal the
  // pixel's colour. This also proves that the depth saved is not a trivial value.
  ASSERT_EQ(depth, drawn.At(5, 9));

  Canvas::Use(GetParam(), Exact({VRAM_ONLY}), [&](Canvas& canvas) {
    ASSERT_TRUE(Load(*g_framebuffer_manager, framebuffer));
    ASSERT_TRUE(Load(*g_texture_cache, copies));
    // The framebuffer and its depth are checked first, because Show draws over them. No copy is
    // made in this run, so the last picture depends on the loaded texture cache.
    EXPECT_TRUE(PicturesMatch("loaded_framebuffer", canvas.Peek(), drawn));
    EXPECT_EQ(g_efb_interface->PeekDepth(5, 9), depth);
    EXPECT_TRUE(PicturesMatch("loaded_copy", Show(canvas, RGBA8, SIZE, SIZE), drawn));
  });
}
}  // namespace
