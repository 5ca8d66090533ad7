// The software renderer inside the machine, fed with commands that no guest program sends.

#include <random>

#include "Support/AlertCapture.h"
#include "Support/GpuCommands.h"
#include "Support/RandomGXState.h"
#include "Support/Scenes.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
using namespace Support;

class SoftwareBackend : public testing::Test
{
protected:
  // The vertex manager may still hold vertices after decoding; the flush draws them, so that a
  // test can look at the result at once.
  static void Run(const GpuCommands& commands)
  {
    OpcodeDecoder::DecodeVideoRange(commands.Get());
    g_vertex_manager->Flush();
  }

  // Vertices of three floats, in clip space, on the top left 16 by 16 pixels.
  static GpuCommands PlainState()
  {
    GpuCommands commands;
    commands.CP(0x50, 1 << 9)
        .CP(0x60, 0)
        .CP(0x70, 9)
        .XF(0x1008, 0)
        .XF(0x1009, 1)
        .XF(0x100E, 1)
        .XF(0x103F, 0);
    // The first matrix is the identity. The 8, -8 and 8, 8 below are scale and shift, so x = -1
    // lands on pixel 0 and x = 1 on 16, with y turned upside down.
    commands.XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})
        .XFFloats(0x101A, {8, -8, 1, 8, 8, 1});
    commands.XFFloats(0x1020, {1, 0, 1, 0, 1, 0})
        .XF(0x1026, 1)
        .BP(0x00, 0x10)
        .BP(0x20, 0)
        .BP(0x21, 15 << 12 | 15)
        .BP(0x59, 0);
    commands.BP(0x40, 0)
        .BP(0x41, 0x18)
        .BP(0x43, 0)
        .BP(0xF3, 0x3F0000)
        .BP(0xF6, 0x4)
        .BP(0xF7, 0xE)
        .BP(0xC0, 0xFFFA);
    return commands;
  }

  Machine m_machine{DrawingOptions(
      "", SOFTWARE_RENDERER,
      {"Graphics.Hacks.BBoxEnable=True", "Graphics.Hacks.MissingColorValue=0x11223344"})};
};

TEST_F(SoftwareBackend, APointHasTheMissingColourAndGrowsTheBoxByABlock)
{
  // The position undoes that scale and shift: 8 * (5.5 / 8 - 1) + 8 = 5.5, and 8.5 for y, the
  // centre of pixel (5, 8). The box still covers 4 to 5 and 8 to 9, the whole 2 by 2 block around
  // it.
  GpuCommands commands = PlainState().BP(0x22, 6 << 8).BP(0x55, 1023).BP(0x56, 1023);
  Run(commands.Begin(GpuCommands::POINTS, 1).Floats({5.5f / 8 - 1, 1 - 8.5f / 8, -0.5f}));
  EXPECT_EQ(g_efb_interface->PeekColor(5, 8) & 0xFFFFFF, 0x112233u);

  const u16 expected[] = {4, 5, 8, 9};
  for (u32 i = 0; i < NUM_BBOX_VALUES; ++i)
    EXPECT_EQ(g_bounding_box->Get(i), expected[i]) << i;
}

// Counts beyond the units that exist, undefined fields, wild vertices and wild copies.
TEST_F(SoftwareBackend, RandomStatesDrawNothingOutsideTheScissor)
{
  const AlertCapture alerts;
  // Bit 11 of 0x52 makes this copy clear the picture to 0x123456, the background checked at the
  // end. The copies in the loop mask that bit out, or they would wipe away stray pixels.
  Run(PlainState().BP(0x4A, 0xFFFFF).BP(0x4F, 0x12).BP(0x50, 0x3456).BP(0x52, 1 << 11));

  std::mt19937 random(1);
  for (u32 seed = 0; seed < 300; ++seed)
  {
    GpuCommands commands = RandomGXState::Make(seed, RandomGXState::Range::Anything).Commands();
    const u32 texgens = random() % 16, channels = random() % 4;
    commands.XF(0x103F, texgens)
        .XF(0x1009, channels)
        .BP(0x00, (random() & 0xF0C00) | channels << 4 | texgens);
    // These writes follow the random state in order to override it: the scissor shrinks to the top
    // left 4 by 4 pixels.
    commands.BP(0x22, random()).BP(0x21, 3 << 12 | 3).XF(0x1005, random() % 2);
    for (u32 address = 0x80; address < 0xA0; ++address)
      commands.BP(address, address / 4 == 0x88 / 4 ? random() & 0x70FC3F : random());

    commands.Begin(0x80 + random() % 8 * 8, 8);
    // About one value in sixteen is raw bits, which may be a NaN, an infinity or huge. The others
    // run from -2 to 1.9375.
    for (u32 i = 0; i < 8 * 3; ++i)
      random() % 16 == 0 ? commands.U32(random())
                         : commands.Floats({float(random() % 64) / 16 - 2});
    commands.BP(0x49, random() % 0x90000).BP(0x4A, random() & 0x7FFF).BP(0x4B, 0x40000);
    Run(commands.BP(0x4D, random() % 200)
            .BP(0x4E, random() % 2000)
            .BP(0x52, random() & ~(1 << 11)));
  }

  Run(PlainState());
  Picture picture = PeekPicture(m_machine);
  // Without this check the test would also pass if nothing had been drawn. The 16 pixels inside
  // the scissor are then painted over, so the comparison judges only those outside.
  EXPECT_NE(picture.At(1, 1), 0x123456u);
  for (u32 i = 0; i < 16; ++i)
    picture.pixels[i / 4 * picture.width + i % 4] = 0x123456;
  EXPECT_TRUE(PicturesMatch("random", picture, {640, 480, std::vector<u32>(640 * 480, 0x123456)}));
}
}  // namespace
