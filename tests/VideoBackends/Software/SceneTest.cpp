// Guest programs drawn by the software renderer, from the gather pipe to the presented picture.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "Common/Rect.h"
#include "Core/HW/Memmap.h"
#include "Core/State.h"
#include "Support/Scenes.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/UI/PerformanceMetrics.h"

namespace
{
using namespace Support;

constexpr u32 Rgb(u32 red, u32 green, u32 blue)
{
  return red << 16 | green << 8 | blue;
}

constexpr u32 BLACK = Rgb(0, 0, 0);
constexpr u32 WHITE = Rgb(255, 255, 255);
constexpr u32 RED = Rgb(255, 0, 0);
constexpr u32 GREEN = Rgb(0, 255, 0);
constexpr u32 BLUE = Rgb(0, 0, 255);
constexpr u32 ORANGE = Rgb(200, 100, 50);
constexpr u32 NAVY = Rgb(0, 0, 128);

// They are also kept in the build's pictures folder.
const Scenes& GetScenes()
{
  // Rendered once, on first use, and then shared. The run is single threaded, which makes it the
  // reference for the threading modes further down.
  static const Scenes scenes = [] {
    Scenes rendered = RenderScenes(SOFTWARE_RENDERER, {"Main.Core.CPUThread=False"});
    for (const auto& [name, picture] : rendered)
      picture.Keep(name);
    return rendered;
  }();
  return scenes;
}

constexpr s32 PatchEdge(s32 cell)
{
  // Cells of 80 pixels hold patches of 64 with a border of 8, so the patch of cell 2 covers 168 to
  // 231. The picture has room for 8 columns and 6 rows.
  return cell * 80 + 8;
}

// A pixel of a patch. Unless it says otherwise, one in the quarter where the texture is orange.
struct Probe
{
  const char* what;
  s32 column;
  s32 row;
  u32 color;
  s32 x = 48;
  s32 y = 48;
};

void ExpectProbes(const std::string& scene, std::initializer_list<Probe> probes)
{
  for (const Probe& probe : probes)
  {
    const u32 color =
        GetScenes().at(scene).At(PatchEdge(probe.column) + probe.x, PatchEdge(probe.row) + probe.y);
    EXPECT_EQ(fmt::format("{:06x}", color), fmt::format("{:06x}", probe.color)) << probe.what;
  }
}

// The picture that a scene should give, painted as rectangles on one colour. Right and bottom
// edges are exclusive, and nothing is clipped: a rectangle that passes the right edge would run on
// into the next row.
struct Canvas : Picture
{
  explicit Canvas(u32 color) : Picture{640, 480, std::vector(640 * 480, color)} {}

  void Fill(const Common::Rect& rect, u32 color)
  {
    for (s32 y = rect.top; y < rect.bottom; ++y)
      std::fill_n(&pixels[y * width + rect.left], rect.GetWidth(), color);
  }

  // The part is relative to the patch and may reach beyond it: a width of 80 + 64 = 144 covers two
  // patches and the gap between them.
  void FillPatch(s32 column, s32 row, u32 color, const Common::Rect& part = {0, 0, 64, 64})
  {
    Fill(part.Moved(PatchEdge(column), PatchEdge(row)), color);
  }
};

TEST(Scene, PrimitivesCoverExactlyTheirPixels)
{
  Canvas expected(BLACK);
  for (s32 column = 0; column < 4; ++column)
    expected.FillPatch(column, 0, ORANGE);

  // The second row's polygons are culled; lines and points never are.
  for (s32 row = 0; row < 2; ++row)
  {
    expected.FillPatch(4, row, ORANGE, {0, 8, 64, 12});
    expected.FillPatch(4, row, ORANGE, {8, 20, 12, 64});
    // The strip turns at (50, 10). Neither segment runs on past the joint, so pixels 50 and 51 of
    // rows 8 and 9, at the outer corner, stay black.
    expected.FillPatch(5, row, ORANGE, {0, 8, 50, 12});
    expected.FillPatch(5, row, ORANGE, {48, 10, 52, 64});
    expected.FillPatch(6, row, ORANGE, {6, 6, 14, 14});
    expected.FillPatch(6, row, ORANGE, {46, 36, 54, 44});
  }

  // Red runs from 0 to 255 and is taken 0.495 into each pixel: pixel 0 gets 1.97, cut to 1, and
  // pixel 63 gets 252.99, cut to 252.
  for (s32 x = 0; x < 64; ++x)
  {
    for (s32 column = 0; column < 2; ++column)
      expected.FillPatch(column, 2, Rgb(u32((x + 0.495) * 255 / 64), 0, 255), {x, 0, x + 1, 64});
  }
  expected.FillPatch(2, 2, ORANGE, {0, 0, 144, 64});

  // Whether the nearer, the level and the farther patch pass.
  const char* const passes[] = {"---", "+--", "-+-", "++-", "--+", "+-+", "-++", "+++"};
  // The bits of the comparison's number tell which depths pass, the nearer one lowest: 3 is binary
  // 011 and passes nearer and level, 5 is 101 and passes nearer and farther.
  for (s32 comparison = 0; comparison < 8; ++comparison)
  {
    for (s32 i = 0; i < 3; ++i)
      expected.FillPatch(comparison, 3 + i, passes[comparison][i] == '+' ? ORANGE : WHITE);
  }
  EXPECT_TRUE(PicturesMatch("primitives", GetScenes().at("primitives"), expected));
}

TEST(Scene, ScissorAndViewportCutAtTheirEdges)
{
  Canvas expected(BLACK);
  expected.Fill({101, 53, 301, 153}, ORANGE);
  expected.Fill({400, 200, 500, 250}, WHITE);
  EXPECT_TRUE(PicturesMatch("scissored", GetScenes().at("scissored"), expected));
}

TEST(Scene, AClippedMeshTouchesEveryPixelOnce)
{
  EXPECT_TRUE(PicturesMatch("mesh", GetScenes().at("mesh"), Canvas(Rgb(20, 40, 60))));
}

// A channel is material * (light + light / 128) / 256, of a light that is cut to whole numbers.
TEST(Scene, Lit)
{
  // In the third probe red is 128 * (255 + 1) / 256 = 128, green 64 * (100 + 0) / 256 = 25 and
  // blue 255 * (221 + 1) / 256 = 221. The extra step at 128 is what lets a full light keep the
  // material unchanged.
  ExpectProbes("lit",
               {
                   {"ambient (10, 20, 30) + 0.8 of (201, 101, 51)", 0, 0, Rgb(170, 99, 69)},
                   {"the light is behind", 1, 0, Rgb(9, 19, 29)},
                   {"two lights make (255, 100, 221) on (128, 64, 255)", 2, 0, Rgb(128, 25, 221)},
                   {"a spot gives 0.8 / 4 of (252, 127, 52)", 3, 0, Rgb(49, 24, 9)},
                   {"a highlight gives 0.8 squared", 4, 0, Rgb(128, 63, 31)},
                   {"the second channel", 5, 0, Rgb(12, 34, 56)},
               });
}

TEST(Scene, Textured)
{
  // Narrow formats repeat their top bits when they are widened. Red 200 keeps 25 in five bits and
  // returns as 25 * 8 + 25 / 4 = 206; in four bits it keeps 12 and returns as 12 * 17 = 204. At
  // (1.25, 1.75) repeating gives (0.25, 0.75), the blue quarter, mirroring (0.75, 0.25), the green
  // one, and clamping the orange corner.
  ExpectProbes("textured",
               {
                   {"the last pixel of the first quarter", 0, 0, RED, 31, 31},
                   {"its neighbour to the right", 0, 0, GREEN, 32, 31},
                   {"its neighbour below", 0, 0, BLUE, 31, 32},
                   {"RGBA8", 0, 0, ORANGE},
                   {"RGB565", 1, 0, Rgb(206, 101, 49)},
                   {"RGB5A3", 2, 0, Rgb(206, 99, 49)},
                   {"I8", 3, 0, Rgb(200, 200, 200)},
                   {"I4", 4, 0, Rgb(204, 204, 204)},
                   {"IA8", 5, 0, Rgb(200, 200, 200)},
                   {"IA4", 6, 0, Rgb(204, 204, 204)},
                   {"C8", 7, 0, Rgb(255, 255, 0)},
                   {"clamped at (1.25, 1.75)", 0, 1, ORANGE, 40, 56},
                   {"repeated", 1, 1, BLUE, 40, 56},
                   {"mirrored", 2, 1, GREEN, 40, 56},
                   {"71 / 128 of the way from red to green", 3, 1, Rgb(113, 141, 0), 32, 8},
                   {"CMPR, 3 / 8 of the way from red to blue", 4, 1, Rgb(159, 0, 95), 20, 8},
                   {"magnified", 5, 1, RED},
                   {"the second level", 6, 1, GREEN},
                   {"the third level", 7, 1, BLUE},
               });

  // At a distance of 4 the floor lies at y = 240 + 240 * 2 / 4. Without perspective the texture's
  // middle would lie at 400.
  const Picture& picture = GetScenes().at("textured");
  EXPECT_EQ(picture.At(340, 359), GREEN);
  EXPECT_EQ(picture.At(340, 360), ORANGE);
}

TEST(Scene, SeveralStages)
{
  // Blue of the first probe passes through 2 * 20 - 60 = -20, so the value must keep its sign on
  // the way to (-20 + 128) / 2 = 54. In the product red is 200 * 129 / 256 = 100.8, rounded to
  // 101. The turned texture adds its red quarter to orange, and 200 + 255 is cut at 255.
  ExpectProbes("stages", {
                             {"(2 * (100, 60, 20) - (50, 20, 60) + 128) / 2, by way of -20", 0, 0,
                              Rgb(139, 114, 54)},
                             {"only red is greater", 1, 0, Rgb(255, 128, 128)},
                             {"sixteen times (3, 5, 7)", 2, 0, Rgb(48, 80, 112)},
                             {"orange times (128, 255, 64)", 3, 0, Rgb(101, 100, 13)},
                             {"red and blue swapped", 4, 0, Rgb(50, 100, 200)},
                             {"plus the texture turned round", 5, 0, Rgb(255, 100, 50)},
                             {"displaced by four texels each way", 6, 0, RED},
                             {"the normal projects to (0.75, 0.25)", 7, 0, GREEN},
                         });
}

TEST(Scene, Fogged)
{
  // White mixed with navy: a quarter of fog leaves 255 * 3 / 4 = 191 and makes blue (255 * 3 +
  // 128) / 4 = 223.
  constexpr u32 QUARTER = Rgb(191, 191, 223);
  constexpr u32 HALF = Rgb(127, 127, 191);
  constexpr u32 THREE_QUARTERS = Rgb(63, 63, 159);
  ExpectProbes("fogged", {
                             {"before the fog", 0, 0, WHITE},
                             {"halfway", 1, 0, HALF},
                             {"beyond it", 2, 0, NAVY},
                             {"1 - 2^(-8 / 4)", 3, 0, THREE_QUARTERS},
                             {"1 - 2^(-8 / 2 / 2)", 4, 0, THREE_QUARTERS},
                             {"2^(-8 / 4)", 5, 0, QUARTER},
                             {"2^(-8 / 2 / 2)", 6, 0, QUARTER},
                         });

  const Picture& picture = GetScenes().at("fogged");
  EXPECT_EQ(picture.At(320, 240), HALF) << "the wall";
  // The floor lies 8 below the eye, so row y shows the distance 240 * 8 / (y + 0.5 - 240): 8 in
  // the last row and 1920 / 35.5 = 54 in row 275.
  EXPECT_EQ(picture.At(320, 479), WHITE) << "the floor at a distance of 8";
  EXPECT_EQ(picture.At(420, 275), NAVY) << "the floor at 54";
}

// Orange with an alpha of 128, which weighs 129, on (100, 150, 200).
TEST(Scene, Blended)
{
  constexpr u32 BACKGROUND = Rgb(100, 150, 200);
  // The background keeps a weight of 127, so red by alpha is (200 * 129 + 100 * 127) / 256 = 150.
  // Multiplied, green is 100 * (150 + 1) / 256 = 58.
  ExpectProbes("blended", {
                              {"by alpha", 0, 0, Rgb(150, 124, 124)},
                              {"added", 1, 0, Rgb(255, 250, 250)},
                              {"multiplied", 2, 0, Rgb(78, 58, 39)},
                              {"subtracted", 3, 0, Rgb(0, 50, 150)},
                              {"exclusive or", 4, 0, BACKGROUND ^ ORANGE},
                              {"fails the alpha test", 5, 0, BACKGROUND},
                              {"passes it", 6, 0, ORANGE},
                              {"colour writes are off", 7, 0, BACKGROUND},
                          });
  // This framebuffer keeps six bits a channel. Red is (255 * 65 + 101 * 191) / 256 = 140, which is
  // stored as 35 and read back as 35 * 4 + 35 / 16 = 142.
  ExpectProbes("stored_alpha", {
                                   {"65 / 256 of white", 0, 0, Rgb(142, 178, 219)},
                                   {"all of it", 1, 0, WHITE},
                                   {"six bits a channel", 2, 0, Rgb(101, 154, 203)},
                               });
}

TEST(Scene, RenderedToTexture)
{
  // Intensity is video luma, which starts at 16: 16 + 0.257 * 200 + 0.504 * 100 + 0.098 * 50 =
  // 122.7. The halved copy has the values of RGB5A3 in the textured scene.
  ExpectProbes("copied", {
                             {"the source is cleared", 0, 0, NAVY},
                             {"RGBA8", 0, 1, ORANGE},
                             {"its first pixel", 0, 1, RED, 0, 0},
                             {"the edge between two quarters", 0, 1, GREEN, 32, 31},
                             {"RGB565", 1, 1, Rgb(206, 101, 49)},
                             {"intensity", 2, 1, Rgb(122, 122, 122)},
                             {"halved", 3, 1, Rgb(206, 99, 49), 32, 32},
                             {"copied before the clear", 4, 1, ORANGE},
                         });
}

// The guest reads a pixel through its window on the embedded framebuffer just before it names the
// scene, and prints its colour as red, green, blue, alpha.
TEST(Scene, TheGuestPeeksWhatTheHostReads)
{
  Machine machine(DrawingOptions("scenes.dol", SOFTWARE_RENDERER));
  for (const char* const name : {"primitives", "landscape"})
  {
    machine.RunToLine(name);
    u32 color = 0, depth = 0;
    machine.OnCPUThread([&] {
      color = g_efb_interface->PeekColor(200, 200);
      depth = g_efb_interface->PeekDepth(200, 200);
    });
    if (name == std::string_view("primitives"))
    {
      EXPECT_EQ(color & 0xFF'FFFF, ORANGE);
    }

    const std::vector<std::string>& output = machine.GetOutput();
    ASSERT_GE(output.size(), 2u);
    // The last line names the scene, and the one before it holds the guest's peek. The host's
    // colour has alpha on top and is rotated to match: 0xFFC86432 becomes 0xC86432FF.
    EXPECT_EQ(output[output.size() - 2],
              fmt::format("peek {:08x} {:06x}", color << 8 | color >> 24, depth))
        << name;
  }
}

TEST(Scene, EveryThreadingModeDrawsTheSame)
{
  const Scenes& expected = GetScenes();
  for (const char* const determinism : {"none", "fake-completion"})
  {
    const std::vector<std::string> settings = {
        "Main.Core.CPUThread=True", fmt::format("Main.Core.GPUDeterminismMode={}", determinism)};
    for (const auto& [name, picture] : RenderScenes(SOFTWARE_RENDERER, settings))
      EXPECT_TRUE(PicturesMatch(name, picture, expected.at(name))) << determinism;
  }
}

// A state does not hold the software renderer's framebuffer. The interrupted frame therefore lacks
// its first half after a load, and the next one is compared. With a GPU thread, the state is taken
// while the GPU may still be behind the CPU.
TEST(Animation, AStateSavedInTheMiddleOfAFrameContinuesInAnotherMachine)
{
  for (const char* const threading : {"single", "none", "fake-completion"})
  {
    std::vector<std::string> settings;
    if (threading != std::string_view("single"))
    {
      settings = {"Main.Core.CPUThread=True",
                  fmt::format("Main.Core.GPUDeterminismMode={}", threading)};
    }
    const auto options = [&] {
      return DrawingOptions("spinning.dol", SOFTWARE_RENDERER, settings);
    };

    std::vector<u8> state;
    Picture interrupted, next;
    {
      // This machine ends with its block, before the next one starts, as both work on the same
      // globals, such as bpmem.
      Machine machine(options());
      machine.RunToLine("half 1");
      state = State::SaveToBuffer(machine.GetSystem());
      machine.RunToLine("frame 1");
      interrupted = PeekPicture(machine);
      machine.RunToLine("frame 2");
      next = PeekPicture(machine);
    }
    // If the animation stood still, the comparison at the end would pass without proving anything.
    ASSERT_NE(interrupted.pixels, next.pixels) << threading;

    Machine machine(options());
    ASSERT_TRUE(State::LoadFromBuffer(machine.GetSystem(), state)) << threading;
    machine.RunToLine("frame 2");
    // The second machine first prints the end of the interrupted frame and not its middle, so it
    // went on from the state and did not start over.
    EXPECT_EQ(machine.GetOutput().front(), "frame 1") << threading;
    EXPECT_TRUE(PicturesMatch("continued", PeekPicture(machine), next)) << threading;
  }
}

TEST(Animation, AHeadlessRunReportsItsFrameRate)
{
  Machine machine(DrawingOptions("spinning.dol", SOFTWARE_RENDERER));
  machine.RunToLine("frame 6");
  EXPECT_GT(machine.GetSystem().GetPerformanceMetrics().GetFPS(), 0);
  EXPECT_GT(machine.GetSystem().GetPerformanceMetrics().GetVPS(), 0);
}

// A log of one frame: what the guest has written to its FIFO up to the last copy, and the
// memory below its framebuffers.
std::vector<u8> RecordLog(Machine& machine)
{
  // Byte offsets into the log. The 256 register words fill 0x100 to 0x500, where DATA begins.
  // Guest memory is stored there from address 0 on, so an address is found at DATA plus itself.
  enum : u32
  {
    BP_REGISTERS = 0x0C,
    FRAME_TABLE = 0x3C,
    MEMORY_SIZES = 0x58,
    FRAME = 0x80,
    UPDATE = 0xC0,
    BP_WORDS = 0x100,
    DATA = 0x500,
  };
  // The player begins with a copy to the start of memory, where the guest's own FIFO lies.
  constexpr u32 PLAYBACK_FIFO = 0x0100'0000;
  // The base of the guest's FIFO, followed by its write pointer. Memory is cut off at the write
  // pointer so that find_end matches nothing beyond what the guest has written.
  const u32 fifo_start = machine.ReadRegister<u32>(0x0C00'300C);
  const std::span memory = machine.GetSystem().GetMemory().GetSpanForAddress(0).first(
      machine.ReadRegister<u32>(0x0C00'3014));
  constexpr u8 TO_XFB = 0x40;
  // Command 0x61 loads register 0x52, which starts a copy of the embedded framebuffer. In the
  // middle byte of its value 0x40 selects the display's framebuffer as the target and 0x08 clears
  // the source afterwards.
  constexpr u8 COPY_AND_CLEAR[] = {0x61, 0x52, 0x00, TO_XFB | 0x08, 0x03};
  // find_end yields the last copy, and its end() takes the command itself in, so the log stops
  // right after a copy.
  const u32 written =
      u32(std::ranges::find_end(memory, COPY_AND_CLEAR).end() - memory.begin()) - fifo_start;

  std::vector<u8> log(DATA + fifo_start + written);
  const auto put = [&log](u32 offset, std::initializer_list<u32> words) {
    std::memcpy(&log[offset], words.begin(), words.size() * sizeof(u32));
  };
  put(0, {0x5C3A7E19, 6, 6});
  put(BP_REGISTERS, {BP_WORDS, 0, 256});
  // Register 0xFE masks the bits that the next write may change, and all ones let the whole value
  // through.
  put(BP_WORDS + 0xFE * sizeof(u32), {0xFF'FFFF});
  put(FRAME_TABLE, {FRAME, 0, 1});
  put(MEMORY_SIZES, {0x180'0000, 0x400'0000});
  put(FRAME, {DATA + fifo_start, 0, written, PLAYBACK_FIFO, PLAYBACK_FIFO + 0xFFE0, UPDATE, 0, 1});
  // One update, due at FIFO position 0, fills guest memory from address 0 up to the current copy
  // destination with the bytes at DATA.
  put(UPDATE, {0, 0, DATA, 0, bpmem.copy_destination.Bytes()});
  std::ranges::copy(memory.first(fifo_start + written), &log[DATA]);

  // The guest's first copy is only there to clear. The player would show it.
  const auto first_copy =
      std::ranges::search(std::span(log).subspan(DATA + fifo_start), COPY_AND_CLEAR);
  // The search began at the FIFO's bytes. The command's fourth byte goes from 0x48 to 0x08, so it
  // still clears but no longer shows a picture.
  first_copy[3] &= ~TO_XFB;
  return log;
}

TEST(Animation, IsPresentedAsDrawnAlsoFromAFifoLog)
{
  const Picture& drawn = GetScenes().at("landscape");
  const Picture presented = PresentedPicture("still.dol", 6, SOFTWARE_RENDERER);
  presented.Keep("presented");
  // Pairs of pixels share their chroma, which shows along sharp edges.
  EXPECT_TRUE(PicturesMatch("presented", presented, drawn, {.levels = 6, .stray_pixels = 8000}));

  // The folder has to outlive the recording block, as the log in it is played afterwards.
  const ScratchFolder folder;
  std::string log;
  {
    Machine machine(DrawingOptions("still.dol", "Null"));
    machine.RunToLine("half 1");
    log = folder.Write("landscape.gxl", RecordLog(machine));
  }
  EXPECT_TRUE(PicturesMatch("log", PresentedPicture(log, 3, SOFTWARE_RENDERER), presented));
}
}  // namespace
