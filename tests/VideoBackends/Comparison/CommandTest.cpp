// Formats, states and counters that the scenes do not reach, by commands of the test's own.

#include <algorithm>
#include <array>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "Canvas.h"
#include "HardwareBackend.h"
#include "Support/AllocationCount.h"
#include "Support/RandomGXState.h"
#ifdef COMPARE_DIRECT3D
#include "SystemShaderCompiler.h"
#endif
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace
{
using namespace Support;

constexpr u32 RGBA8 = 6;
// Every state has a pixel shader of its own, and Wine's compiler takes seconds for each.
#ifdef COMPARE_DIRECT3D
constexpr u32 RANDOM_STATES = 40;
#else
constexpr u32 RANDOM_STATES = 120;
#endif

const Settings UBER_SHADERS = {"Graphics.Settings.ShaderCompilationMode=1",
                               "Graphics.Settings.ShaderPrecompilerThreads=0"};

// In tiles of RGBA8, with no step between neighbours greater than two. Below 150, so that sums of
// texels in the TEV need not saturate.
std::vector<u8> Gradient(u32 unit)
{
  std::vector<u8> bytes(Canvas::TEXTURE_BYTES);
  for (u32 i = 0; i < bytes.size(); ++i)
  {
    const u32 tile = i / 64, texel = i % 32 / 2, channel = i % 64 / 32 * 2 + i % 2;
    const u32 x = tile % 8 * 4 + texel % 4, y = tile / 8 * 4 + texel / 4;
    bytes[i] = u8(unit * 6 + channel * 15 + (channel % 2 ? x : y) * 2);
  }
  return bytes;
}

Scenes DrawTextureFormats(const std::string& video, const Settings& settings)
{
  constexpr u32 TEXTURE_COLOR = 0x8FFF8, TEXTURE_ALPHA = 0x8FFF9;
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    for (const u32 format : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14})
    {
      const u32 palette_formats = format >= 8 && format <= 10 ? 3 : 1;
      for (u32 palette = 0; palette < palette_formats; ++palette)
      {
        canvas.SetPalette(palette, Noise(palette, 0x8000));
        canvas.SetTexture(0, format, Noise(format));
        for (const u32 combiner : {TEXTURE_COLOR, TEXTURE_ALPHA})
        {
          canvas.Run(GpuCommands().BP(0xC0, combiner));
          canvas.DrawSquare();
          pictures[fmt::format("format_{}_{}_{:x}", format, palette, combiner)] = canvas.Peek();
        }
      }
    }
  });
  return pictures;
}

TEST_P(HardwareBackend, DecodesEveryTextureFormatOnTheCpuAndOnTheGpu)
{
  const Scenes expected = DrawTextureFormats(SOFTWARE_RENDERER, {});
  for (const char* decoding : {"Graphics.Settings.EnableGPUTextureDecoding=False",
                               "Graphics.Settings.EnableGPUTextureDecoding=True"})
  {
    SCOPED_TRACE(decoding);
    ExpectSame(DrawTextureFormats(GetParam(), Exact({decoding})), expected);
  }
}

// Sizes that end inside a tile, levels after the first, and the YUYV of the external framebuffer.
Scenes DrawOddTextures(const std::string& video, const Settings& settings)
{
  constexpr u32 WIDTH = 22, HEIGHT = 13, MIPMAPPED = 1 << 5;
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    for (const u32 format : {0, 6, 14, 15})
    {
      canvas.SetTexture(0, format, Noise(format));
      canvas.Run(GpuCommands().BP(0x88, (WIDTH - 1) | (HEIGHT - 1) << 10 | format << 20));
      for (const u32 level : {0, 2})
      {
        canvas.Run(GpuCommands().BP(0x80, MIPMAPPED).BP(0x84, level * 0x1010));
        canvas.DrawSquare();
        pictures[fmt::format("odd_format_{}_level_{}", format, level)] = canvas.Peek();
      }
    }
  });
  return pictures;
}

// The two round differently when they convert from YUV.
TEST_P(HardwareBackend, DecodesOddSizesAndSmallerLevelsOnTheGpu)
{
  ExpectSame(
      DrawOddTextures(GetParam(), Exact({"Graphics.Settings.EnableGPUTextureDecoding=True"})),
      DrawOddTextures(GetParam(), Exact()), {.levels = 1});
}

using Copies = std::map<std::string, std::vector<u8>>;

Copies MakeCopies(const std::string& video, const Settings& settings)
{
  constexpr u32 INTENSITY = 3 << 15, XFB = 1 << 14;
  constexpr u32 RGB8 = 0, RGBA6 = 1, DEPTH = 3, DEPTH_FROM_TEXTURE = 0xA;
  // Of a row of tiles, by copy format.
  constexpr u32 ROW_BYTES[] = {128, 128, 128, 256, 256, 256, 512, 128, 128, 128, 128, 256, 256};

  Copies copies;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    const auto draw = [&](u32 pixel_format) {
      canvas.Run(GpuCommands().BP(0x43, pixel_format).BP(0xF5, DEPTH_FROM_TEXTURE));
      canvas.DrawSquare();
    };
    const auto copy = [&](const char* kind, std::vector<u32> formats, u32 flags = 0) {
      for (const u32 format : formats)
      {
        copies[fmt::format("{} {}", kind, format)] =
            canvas.Copy(format % 8 << 4 | format / 8 << 3 | flags, ROW_BYTES[format]);
      }
    };

    canvas.SetTexture(0, RGBA8, Noise(1));
    draw(RGBA6);
    copy("with alpha", {2, 3, 5, 6, 7});
    draw(RGB8);
    copy("colour", {0, 1, 4, 5, 6, 8, 9, 10, 11, 12});
    copy("intensity", {0, 1, 2, 3}, INTENSITY);
    canvas.Run(GpuCommands().BP(0x43, DEPTH));
    copy("depth", {0, 1, 6, 9, 10, 11, 12});

    canvas.SetTexture(0, RGBA8, Gradient(0));
    draw(RGB8);
    copies["XFB"] = canvas.Copy(XFB, Canvas::SIZE * 2);
  });
  return copies;
}

TEST_P(HardwareBackend, EncodesEveryCopyFormat)
{
  const Settings to_memory = {"Graphics.Hacks.EFBToTextureEnable=False",
                              "Graphics.Hacks.XFBToTextureEnable=False"};
  const Copies actual = MakeCopies(GetParam(), Exact(to_memory));
  for (const auto& [name, expected] : MakeCopies(SOFTWARE_RENDERER, to_memory))
  {
    // The two round differently when they convert to YUV, which may tip a value of four bits.
    const int unit = name.ends_with(" 0") || name.ends_with(" 2") ? 0x11 : 1;
    const int allowed = name == "XFB" ? 2 : name.starts_with("intensity") ? unit : 0;
    const auto [wanted, got] = std::ranges::mismatch(
        expected, actual.at(name), [=](int a, int b) { return std::abs(a - b) <= allowed; });
    EXPECT_TRUE(wanted == expected.end()) << name << ": byte " << wanted - expected.begin()
                                          << " is " << +*got << ", not " << +*wanted;
  }
}

Scenes DrawRandomStates(const std::string& video, const Settings& settings, u32 count)
{
  constexpr u32 LOGIC_OP_ENABLE = 1 << 1;
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    for (u32 unit = 0; unit < 8; ++unit)
      canvas.SetTexture(unit, RGBA8, Gradient(unit));
    for (u32 seed = 0; seed < count; ++seed)
    {
      const GpuCommands state = RandomGXState::Make(seed).Commands();
      // The clear needs the state's pixel format, and all channels writable.
      canvas.Run(GpuCommands(state).BP(0x41, 0x18));
      canvas.Clear(0x80406080, 0x800000);
      // A logic operation would turn an error in the lowest bit into one in any other.
      canvas.Run(GpuCommands(state).BP(0xFE, LOGIC_OP_ENABLE).BP(0x41, 0));
      canvas.DrawSquare();
      pictures[fmt::format("state_{}", seed)] = canvas.Peek();
    }
  });
  return pictures;
}

// Pictures of one colour would prove little about the states that drew them.
void ExpectColourful(const Scenes& pictures)
{
  constexpr size_t MANY_COLOURS = 16;
  const auto colourful = std::ranges::count_if(pictures, [](const auto& scene) {
    const std::vector<u32>& pixels = scene.second.pixels;
    return std::set(pixels.begin(), pixels.end()).size() >= MANY_COLOURS;
  });
  EXPECT_GE(colourful * 4, std::ssize(pictures)) << colourful << " colourful pictures";
}

TEST_P(HardwareBackend, DrawsRandomStates)
{
  constexpr u32 STATES = RANDOM_STATES;
  const Scenes expected = DrawRandomStates(SOFTWARE_RENDERER, {}, STATES);
  ExpectColourful(expected);
  // Red, green and blue within 5 levels, one step of a six-bit channel and one for rounding, in
  // all but 50 of a picture's 1024 pixels: a pixel on the other side of a comparison may be
  // anything.
  ExpectSame(DrawRandomStates(GetParam(), Exact(), STATES), expected,
             {.levels = 5, .stray_pixels = 50});
}

// The uber shaders held to the software renderer as the specialised ones are, so that a fault of
// either kind shows against the reference and not only as a difference between the two.
TEST_P(HardwareBackend, UberShadersDrawRandomStates)
{
  constexpr u32 STATES = RANDOM_STATES;
  ExpectSame(DrawRandomStates(GetParam(), Exact(UBER_SHADERS), STATES),
             DrawRandomStates(SOFTWARE_RENDERER, {}, STATES), {.levels = 5, .stray_pixels = 50});
}

constexpr u32 SOURCE_ALPHA = 4 << 8, INVERSE_SOURCE_ALPHA = 5 << 8, ONE = 1 << 5;
constexpr u32 BLENDS = 1, WRITES_COLOR = 0x18;
constexpr u32 PRODUCTS_A_PICTURE = Canvas::SIZE * Canvas::SIZE;
constexpr u32 PRODUCT_PICTURES = 256 * 256 / PRODUCTS_A_PICTURE;
constexpr std::array BLEND_PRODUCT_FACTORS = {SOURCE_ALPHA, INVERSE_SOURCE_ALPHA | ONE};

std::string BlendProductScene(u32 factors, u32 part)
{
  return fmt::format("blend_{:x}_{}", factors, part);
}

// A source alpha of a and a colour of c in each pixel, blended once as c times a and once as c
// times one minus a added to a framebuffer cleared to d: every pair of an alpha and a colour, and
// so every product that a blending unit divides by 255.
Scenes DrawEveryBlendProduct(const std::string& video, const Settings& settings)
{
  Scenes pictures;
  Canvas::Use(video, settings, [&](Canvas& canvas) {
    for (u32 part = 0; part < PRODUCT_PICTURES; ++part)
    {
      std::vector<u8> texels(Canvas::TEXTURE_BYTES);
      for (u32 i = 0; i < texels.size(); ++i)
      {
        const u32 tile = i / 64, texel = i % 32 / 2, channel = i % 64 / 32 * 2 + i % 2;
        const u32 x = tile % 8 * 4 + texel % 4, y = tile / 8 * 4 + texel / 4;
        const u32 pair = part * PRODUCTS_A_PICTURE + y * Canvas::SIZE + x;
        texels[i] = u8(channel == 0 ? pair >> 8 : pair);
      }
      canvas.SetTexture(0, RGBA8, texels);
      for (const u32 factors : BLEND_PRODUCT_FACTORS)
      {
        canvas.Run(GpuCommands().BP(0x41, WRITES_COLOR));
        canvas.Clear(0xFF000000 | part % 16 * 0x111111, 0x800000);
        canvas.Run(GpuCommands().BP(0x41, BLENDS | WRITES_COLOR | factors));
        canvas.DrawSquare();
        pictures[BlendProductScene(factors, part)] = canvas.Peek();
      }
    }
  });
  return pictures;
}

// What a blending unit that rounds each result once, to nearest, makes of a pixel of those
// pictures. No sum of products of eight-bit values lies at a half. An alpha of 1 leaves the pixel
// stage as 0.
u32 ExactlyBlended(u32 factors, u32 part, u32 pixel)
{
  const u32 pair = part * PRODUCTS_A_PICTURE + pixel, color = pair & 0xFF;
  const u32 alpha = pair >> 8 == 1 ? 0 : pair >> 8;
  const auto product = [](u32 a, u32 b) { return (2 * a * b + 255) / 510; };
  const u32 level = factors == SOURCE_ALPHA
                        ? product(color, alpha)
                        : std::min(part % 16 * 0x11 + product(color, 255 - alpha), 255u);
  return level * 0x010101;
}

// The pixels of those pictures in which the host's blending unit rounds otherwise than the
// program's blending, which rounds once, exactly. One level is all that rounding can take: a
// greater difference is a fault of blending, not of its rounding.
using PixelsOfScenes = std::set<std::pair<std::string, u32>>;

PixelsOfScenes ProbeHostBlending(const std::string& video, const Settings& settings)
{
  static std::map<std::string, PixelsOfScenes> probed;
  if (const auto known = probed.find(video); known != probed.end())
    return known->second;

  const Scenes blended = DrawEveryBlendProduct(video, settings);
  PixelsOfScenes inexact;
  std::string examples;
  for (u32 part = 0; part < PRODUCT_PICTURES; ++part)
  {
    for (const u32 factors : BLEND_PRODUCT_FACTORS)
    {
      const std::string name = BlendProductScene(factors, part);
      for (u32 pixel = 0; pixel < PRODUCTS_A_PICTURE; ++pixel)
      {
        const u32 got = blended.at(name).pixels.at(pixel);
        const u32 exact = ExactlyBlended(factors, part, pixel);
        if (got == exact)
          continue;
        EXPECT_LE(GetDistance(got, exact), 1u) << name << ", pixel " << pixel << " is " << got;
        inexact.insert({name, pixel});
        if (inexact.size() <= 4)
          examples += fmt::format(" {} pixel {}: {:06x} for {:06x};", name, pixel, got, exact);
      }
    }
  }
  fmt::print("{}'s blending rounds {} of {} products otherwise than exactly.{}\n", video,
             inexact.size(), BLEND_PRODUCT_FACTORS.size() * 256 * 256, examples);
  return probed[video] = inexact;
}

// Where the back end can read the framebuffer in a program, the uber shader blends by itself, and
// the specialised one leaves it to the host.
bool UberShadersBlendByThemselves(const std::string& video)
{
  bool can_fetch = false;
  Canvas::Use(video, {}, [&](Canvas&) { can_fetch = g_backend_info.bSupportsFramebufferFetch; });
  return can_fetch;
}

// Blending by itself, the program rounds once, exactly. Uber and specialised shaders make equal
// pixels wherever the host's blending unit rounds as the program does, and are one level apart at
// most in exactly the products where the probe found that it does not.
TEST_P(HardwareBackend, UberShadersBlendWhatTheHostBlends)
{
  const bool by_themselves = UberShadersBlendByThemselves(GetParam());
  const PixelsOfScenes inexact =
      by_themselves ? ProbeHostBlending(GetParam(), Exact()) : PixelsOfScenes{};
  const Scenes uber = DrawEveryBlendProduct(GetParam(), Exact(UBER_SHADERS));
  const Scenes host = DrawEveryBlendProduct(GetParam(), Exact());
  for (u32 part = 0; part < PRODUCT_PICTURES; ++part)
  {
    for (const u32 factors : BLEND_PRODUCT_FACTORS)
    {
      const std::string name = BlendProductScene(factors, part);
      std::vector<std::string> not_exact, unlike_host;
      for (u32 pixel = 0; pixel < PRODUCTS_A_PICTURE; ++pixel)
      {
        const u32 drawn = uber.at(name).pixels.at(pixel);
        const u32 exact = ExactlyBlended(factors, part, pixel);
        const u32 hosts = host.at(name).pixels.at(pixel);
        if (by_themselves && drawn != exact)
          not_exact.push_back(fmt::format("{}: {:06x} for {:06x}", pixel, drawn, exact));
        if (GetDistance(drawn, hosts) > (inexact.contains({name, pixel}) ? 1u : 0u))
          unlike_host.push_back(fmt::format("{}: {:06x} for {:06x}", pixel, drawn, hosts));
      }
      EXPECT_TRUE(not_exact.empty())
          << name << ", " << not_exact.size() << " pixels, the first " << not_exact.front();
      EXPECT_TRUE(unlike_host.empty())
          << name << ", " << unlike_host.size() << " pixels, the first " << unlike_host.front();
    }
  }
}

// Blending included. Its products cannot be traced to pixels here, so where the uber shader blends
// by itself and the probe found the host's blending unit rounding otherwise, a state that blends
// may differ by one level of the framebuffer's format: one of eight bits, or one of six, which a
// peek widens to four or five of eight. All other states, and all states where the two blend
// alike, give equal pixels.
TEST_P(HardwareBackend, UberShadersDrawWhatSpecialisedOnesDo)
{
  constexpr u32 STATES = RANDOM_STATES;
  const bool blend_alike =
      !UberShadersBlendByThemselves(GetParam()) || ProbeHostBlending(GetParam(), Exact()).empty();
  const Scenes uber = DrawRandomStates(GetParam(), Exact(UBER_SHADERS), STATES);
  const Scenes specialised = DrawRandomStates(GetParam(), Exact(), STATES);
  for (u32 seed = 0; seed < STATES; ++seed)
  {
    const auto last_write = [state = RandomGXState::Make(seed)](u32 address) {
      const auto write = std::ranges::find_if(
          state.bp | std::views::reverse, [&](const auto& bp) { return bp.address == address; });
      return write == state.bp.rend() ? 0 : write->value;
    };
    const bool blends = (last_write(BPAddress::BLEND_MODE) & BLENDS) != 0;
    const bool six_bits = (last_write(BPAddress::PE_CONTROL) & 7) == u32(PixelFormat::RGBA6_Z24);
    const u32 level = six_bits ? 5 : 1;
    const std::string name = fmt::format("state_{}", seed);
    EXPECT_TRUE(PicturesMatch(name, uber.at(name), specialised.at(name),
                              {.levels = blends && !blend_alike ? level : 0}));
  }
}

// The depth of the square lies past the farthest that the framebuffer holds, and the depth
// texture adds the bias to it: clamped first, the sum wraps to just below the bias.
TEST_P(HardwareBackend, TheDepthIsClampedBeforeTheDepthTextureAddsToIt)
{
  constexpr u32 BIAS = 0x100, ADDS = 1 << 2;
  constexpr float FAR_BEYOND = 0x180'0000 + 0x10'0000, RANGE = 0xFF'FFFF;
  const Settings interpolated = {"Graphics.Settings.FastDepthCalc=False"};
  Settings uber = interpolated;
  uber.insert(uber.end(), UBER_SHADERS.begin(), UBER_SHADERS.end());
  for (const auto& [video, settings] : {std::pair{SOFTWARE_RENDERER, Settings{}},
                                        {GetParam(), Exact(interpolated)},
                                        {GetParam(), Exact(uber)}})
  {
    SCOPED_TRACE(video + (settings.size() > Exact(interpolated).size() ? ", uber shaders" : ""));
    Canvas::Use(video, settings, [&](Canvas& canvas) {
      canvas.SetTexture(0, RGBA8, std::vector<u8>(Canvas::TEXTURE_BYTES));
      canvas.Clear(0, 0x800000);
      canvas.Run(GpuCommands().XFFloats(0x101C, {RANGE}).XFFloats(0x101F, {FAR_BEYOND}));
      canvas.Run(GpuCommands().BP(0xF4, BIAS).BP(0xF5, ADDS));
      canvas.DrawSquare();
      EXPECT_EQ(g_efb_interface->PeekDepth(3, 5), BIAS - 1);
    });
  }
}

// The square lies halfway through the viewport's depth range. The depth texture replaces its depth
// with one beyond that range, after a draw that set the range up without it: a host that clamps
// the depths that its pixel shaders write to the range must be given another.
TEST_P(HardwareBackend, TheDepthTextureLeavesTheViewportsDepthRange)
{
  constexpr u32 REPLACES = 2 << 2, BEYOND = 0xC0'0000;
  constexpr float RANGE = 0x40'0000, FARTHEST = 0x80'0000;
  for (const auto& [video, settings] : {std::pair{SOFTWARE_RENDERER, Settings{}},
                                        {GetParam(), Exact()},
                                        {GetParam(), Exact(UBER_SHADERS)}})
  {
    SCOPED_TRACE(video + (settings.size() > Exact().size() ? ", uber shaders" : ""));
    Canvas::Use(video, settings, [&](Canvas& canvas) {
      canvas.SetTexture(0, RGBA8, std::vector<u8>(Canvas::TEXTURE_BYTES));
      canvas.Clear(0, 0);
      canvas.Run(GpuCommands().XFFloats(0x101C, {RANGE}).XFFloats(0x101F, {FARTHEST}));
      canvas.DrawSquare();
      EXPECT_EQ(g_efb_interface->PeekDepth(3, 5), u32(FARTHEST - RANGE / 2));

      canvas.Run(GpuCommands().BP(0xF4, BEYOND).BP(0xF5, REPLACES));
      canvas.DrawSquare();
      EXPECT_EQ(g_efb_interface->PeekDepth(3, 5), BEYOND);
    });
  }
}

// D - lerp(A, B, C) with A = 0, B = D = 223 and C = 128 subtracts 112.87: colour drops the fraction
// of the lerp before it negates it, alpha after, so that colour gives 111 and alpha 110.
TEST_P(HardwareBackend, SubtractedAlphaRoundsTowardsMinusInfinity)
{
  constexpr u32 COLOR_SUBTRACT = 0xCF246, ALPHA_SUBTRACT = 0xCE530;
  constexpr u32 PREVIOUS_ALPHA = 0x8FFF1, PREVIOUS = 0x8FF80;
  constexpr u32 ONE_STAGE = 0x11, TWO_STAGES = 0x411;
  const auto both_halves = [](u32 value) { return value | value << 12; };

  for (const auto& [video, settings] : {std::pair{SOFTWARE_RENDERER, Settings{}},
                                        {GetParam(), Exact()},
                                        {GetParam(), Exact(UBER_SHADERS)}})
  {
    SCOPED_TRACE(video + (settings.size() > Exact().size() ? ", uber shaders" : ""));
    Canvas::Use(video, settings, [&](Canvas& canvas) {
      GpuCommands commands;
      for (const auto& [address, value] : {std::pair{0xE2u, 223u}, {0xE4u, 128u}, {0xE6u, 223u}})
        commands.BP(address, both_halves(value)).BP(address + 1, both_halves(value));
      commands.BP(0xC0, COLOR_SUBTRACT).BP(0xC1, ALPHA_SUBTRACT);
      canvas.Run(commands.BP(0xC2, PREVIOUS_ALPHA).BP(0xC3, PREVIOUS));

      canvas.Run(GpuCommands().BP(0x00, ONE_STAGE));
      canvas.DrawSquare(0, 0, Canvas::SIZE / 2, Canvas::SIZE);
      canvas.Run(GpuCommands().BP(0x00, TWO_STAGES));
      canvas.DrawSquare(Canvas::SIZE / 2, 0, Canvas::SIZE, Canvas::SIZE);

      const Picture picture = canvas.Peek();
      EXPECT_EQ(picture.At(0, 0), 0x6F6F6Fu);
      EXPECT_EQ(picture.At(Canvas::SIZE - 1, Canvas::SIZE - 1), 0x6E6E6Eu);
    });
  }
}

TEST_P(HardwareBackend, KeepsTheBoundingBox)
{
#ifdef COMPARE_DIRECT3D
  // The pixel shaders keep the box as this does, by the rules of shader model 5: a look, then an
  // atomic minimum or maximum on a read-write byte-address buffer. Wine's compiler knows none of
  // that buffer's methods and no Interlocked function for any kind of buffer, so that no atomic
  // update compiles there. The device tests hold the buffer's road to the CPU and back.
  constexpr std::string_view KEEPS_A_BOX = R"(
globallycoherent RWByteAddressBuffer box : register(u2);
float4 main(float4 position : SV_Position) : SV_Target
{
  int previous;
  if (int(box.Load(0)) > int(position.x))
    box.InterlockedMin(0, int(position.x), previous);
  box.InterlockedMax(4, int(position.x), previous);
  return float4(0.0, 0.0, 0.0, 1.0);
})";
  if (const std::string refusal = RefusalOfPixelShader(KEEPS_A_BOX); !refusal.empty())
    GTEST_SKIP() << "The shader compiler refuses the bounding box's buffer: " << refusal;
#endif
  Canvas::Use(GetParam(), Exact({"Graphics.Hacks.BBoxEnable=True"}), [](Canvas& canvas) {
    const auto box = [] {
      return std::array{g_bounding_box->Get(0), g_bounding_box->Get(1), g_bounding_box->Get(2),
                        g_bounding_box->Get(3)};
    };
    canvas.SetTexture(0, RGBA8, Noise(1));
    canvas.Run(GpuCommands().BP(0x55, 1023).BP(0x56, 1023));
    canvas.DrawSquare(4, 10, 8, 20);
    EXPECT_EQ(box(), (std::array<u16, 4>{4, 7, 10, 19}));

    canvas.Run(GpuCommands().BP(0x56, 1023));
    canvas.DrawSquare(20, 2, 30, 6);
    EXPECT_EQ(box(), (std::array<u16, 4>{4, 29, 2, 5}));
  });
}

// As most of a game's draws are: their state is that of the draw before. The validation layer
// allocates at every call, so it is off.
TEST_P(HardwareBackend, ADrawWithUnchangedStateAllocatesNothing)
{
  const Settings unchecked = {"Graphics.Settings.EnableValidationLayer=False"};
  Canvas::Use(GetParam(), unchecked, [](Canvas& canvas) {
    canvas.SetTexture(0, RGBA8, Noise(1));
    const GpuCommands square = Canvas::Square(0, 0, 8, 8);
    for (int warm_up = 0; warm_up < 3; ++warm_up)
      canvas.Run(square);

    const u64 before = CountAllocationsOfThisThread();
    for (int draw = 0; draw < 3000; ++draw)
      canvas.Run(square);
    EXPECT_EQ(CountAllocationsOfThisThread() - before, 0u);
  });
}

// There are more draws than a back end has queries.
TEST_P(HardwareBackend, CountsPixelsAtTheConsolesResolution)
{
  const Settings settings = {"Graphics.GameSpecific.PerfQueriesEnable=True",
                             "Graphics.Settings.InternalResolution=2"};
  Canvas::Use(GetParam(), Exact(settings), [](Canvas& canvas) {
    constexpr u32 DRAWS = 700, QUADS_A_DRAW = 4 * 6 / 4;
    canvas.SetTexture(0, RGBA8, Noise(1));
    for (u32 draw = 0; draw < DRAWS; ++draw)
      canvas.DrawSquare(0, 0, 4, 6);
    g_perf_query->FlushResults();
    EXPECT_EQ(g_perf_query->GetQueryResult(PerfQueryType::BlendInput), DRAWS * QUADS_A_DRAW);
  });
}

TEST_P(HardwareBackend, ClearsAndPokesSingleChannelsAndPixels)
{
  Canvas::Use(GetParam(), Exact(), [](Canvas& canvas) {
    canvas.Clear(0xFF102030, 0x123456);
    canvas.Run(GpuCommands().BP(0x41, 0));
    canvas.Clear(0xFF405060, 0x654321);
    g_efb_interface->PokeColor(1, 2, 0xFFA0B0C0);
    g_efb_interface->PokeDepth(3, 4, 0xABCDEF);

    const Picture picture = canvas.Peek();
    EXPECT_EQ(picture.At(0, 2), 0x102030u);
    EXPECT_EQ(picture.At(1, 2), 0xA0B0C0u);
    EXPECT_EQ(g_efb_interface->PeekDepth(2, 4), 0x654321u);
    EXPECT_EQ(g_efb_interface->PeekDepth(3, 4), 0xABCDEFu);
  });
}
}  // namespace
