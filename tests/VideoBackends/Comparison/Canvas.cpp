/*
 * Drives the emulated GPU by writing its registers and vertices as commands, without a guest
 * program. Use starts a machine and hands the job a freshly reset canvas; textures, palettes and
 * copies then pass through guest memory that Store hands out, and draws pass through Run. Results
 * come back as pixels from Peek or as bytes from Copy, and ExpectSame holds one back end's
 * pictures to another's.
 */
#include "Canvas.h"

#include <random>

#include "Core/HW/Memmap.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

using Support::GpuCommands;

namespace
{
// The registers for viewport, scissor and copy offset must agree on this origin, or the square
// leaves the framebuffer's top left corner.
constexpr u32 SCREEN_ORIGIN = 342;
constexpr u32 LAST = Canvas::SIZE - 1;
constexpr u32 PALETTE_PLACE = 0x200;
}  // namespace

void Canvas::Use(const std::string& video, std::vector<std::string> settings,
                 const std::function<void(Canvas&)>& job)
{
  settings.push_back("Main.Core.CPUThread=False");
  Support::Machine machine(Support::DrawingOptions("", video, settings));
  machine.OnCPUThread([&job] {
    Canvas canvas;
    canvas.Reset();
    job(canvas);
  });
}

void Canvas::Run(const GpuCommands& commands)
{
  OpcodeDecoder::DecodeVideoRange(commands.Get());
  // Vertices may still be batched after decoding; the flush draws them before a caller peeks or
  // changes state.
  g_vertex_manager->Flush();
}

void Canvas::Reset()
{
  // The vertex layout set here must match what Square emits: three floats of position, nine for
  // the normal and its two companions, two colours and eight pairs of coordinates.
  constexpr u32 FLOATS = 9, RGBA8 = 11;
  constexpr float HALF = SIZE / 2, CENTER = SCREEN_ORIGIN + HALF;

  GpuCommands commands;
  commands.CP(0x50, 0x55 << 9).CP(0x60, 0x5555).XF(0x1008, 0x8A);
  commands.CP(0x70, FLOATS | FLOATS << 9 | RGBA8 << 13 | RGBA8 << 17 | FLOATS << 21 | 1 << 30);
  commands.CP(0x80, FLOATS | FLOATS << 9 | FLOATS << 18 | FLOATS << 27);
  commands.CP(0x90, FLOATS << 5 | FLOATS << 14 | FLOATS << 23);

  commands.XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}).CP(0x30, 0).XF(0x1018, 0);
  // Maps -1 to 1 onto the square: x = -1 gives 358 - 16 = 342, the origin, and x = 1 gives 374, 32
  // pixels on. The negative height puts y = 1 at the top.
  commands.XFFloats(0x101A, {HALF, -HALF, 16777215, CENTER, CENTER, 16777215});
  commands.XFFloats(0x1020, {1, 0, 1, 0, 1, 0}).XF(0x1026, 1);
  // Multiplying by 0x1001 puts a number into both 12-bit halves, x and y at once; 0x401 does so
  // for fields of ten bits.
  commands.BP(0x20, SCREEN_ORIGIN * 0x1001).BP(0x21, (SCREEN_ORIGIN + LAST) * 0x1001);
  commands.BP(0x59, SCREEN_ORIGIN / 2 * 0x401);

  commands.XF(0x1009, 1).XF(0x100E, 1).XF(0x1010, 1).XF(0x103F, 1).XF(0x1040, 5 << 7);
  commands.XF(0x1012, 0).BP(0x00, 0x11).BP(0x28, 0x40).BP(0xC0, 0x8FFF8).BP(0xC1, 0x8FFC0);
  commands.BP(0xF6, 0x4).BP(0xF7, 0xE).BP(0xF3, 0x3F0000).BP(0xF5, 0);
  commands.BP(0x40, 0x1F).BP(0x41, 0x18).BP(0x42, 0).BP(0x43, 0);
  for (u32 scale = 0x30; scale < 0x40; ++scale)
    commands.BP(scale, LAST);

  commands.BP(0x49, 0).BP(0x4A, LAST << 10 | LAST).BP(0x4E, 0x100);
  Run(commands.BP(0x53, 21 << 12 | 22 << 18).BP(0x54, 21));
}

// Returns the old address and moves on, so no block is reused while the canvas lives. Callers pass
// addresses to the GPU divided by 32, so sizes must be multiples of 32 to keep the next block
// aligned.
u32 Canvas::Store(const std::vector<u8>& bytes)
{
  Core::System::GetInstance().GetMemory().CopyToEmu(m_free_address, bytes.data(), bytes.size());
  return std::exchange(m_free_address, m_free_address + u32(bytes.size()));
}

// Clearing is a side effect of a copy, so the values are set first and the copied bytes are
// dropped. For 0x80406080, the registers get 0x8040 and 0x6080.
void Canvas::Clear(u32 argb, u32 depth)
{
  constexpr u32 CLEARING_COPY = 1 << 11;
  Run(GpuCommands().BP(0x4F, argb >> 16).BP(0x50, argb & 0xFFFF).BP(0x51, depth));
  Copy(CLEARING_COPY, 128);
}

void Canvas::SetTexture(u32 unit, u32 format, const std::vector<u8>& texels)
{
  constexpr u32 MIRRORED = 0xA;
  // Units 4 to 7 have their registers 0x20 further on: unit 5 gives 0x80 + 1 + 0x20 = 0xA1.
  const u32 base = 0x80 + unit % 4 + unit / 4 * 0x20;
  GpuCommands commands;
  commands.BP(base, MIRRORED).BP(base + 0x08, LAST | LAST << 10 | format << 20);
  Run(commands.BP(base + 0x14, Store(texels) / 32).BP(0x66, 0));
}

void Canvas::SetPalette(u32 format, const std::vector<u8>& colors)
{
  GpuCommands commands;
  commands.BP(0x64, Store(colors) / 32).BP(0x65, PALETTE_PLACE | u32(colors.size() / 32) << 10);
  Run(commands.BP(0x98, PALETTE_PLACE | format << 10));
}

void Canvas::DrawSquare(u32 left, u32 top, u32 right, u32 bottom)
{
  Run(Square(left, top, right, bottom));
}

// Positions and texture coordinates come from the same fraction of SIZE, which keeps texels on
// pixels even for a smaller square: an edge at 8 gives s = 0.25, or texel 8.
GpuCommands Canvas::Square(u32 left, u32 top, u32 right, u32 bottom)
{
  // Colours and normals differ from corner to corner, so that lit and rasterised colours vary.
  struct Corner
  {
    u32 x, y;
    float normal_x, normal_y;
    u32 color_0, color_1;
  };
  const Corner corners[] = {
      {left, top, 0, 0.6f, 0xC0804090, 0x2060E0D0},
      {right, top, 0.6f, 0, 0x40C080F0, 0xE0D02060},
      {right, bottom, 0, -0.6f, 0x8040C020, 0x60E0D020},
      {left, bottom, -0.6f, 0, 0xE0608060, 0xD02060E0},
  };

  GpuCommands commands;
  commands.Begin(GpuCommands::QUADS, 4);
  for (const Corner& corner : corners)
  {
    const float s = float(corner.x) / SIZE, t = float(corner.y) / SIZE;
    commands.Floats({s * 2 - 1, 1 - t * 2, -0.5f});
    commands.Floats({corner.normal_x, corner.normal_y, 0.8f, 1, 0, 0, 0, 0.8f, -0.6f});
    commands.U32(corner.color_0).U32(corner.color_1);
    for (u32 coordinate = 0; coordinate < 8; ++coordinate)
      commands.Floats({s, t});
  }
  return commands;
}

// Reads directly, without a request to another thread, so it must be called from within the job.
Support::Picture Canvas::Peek()
{
  Support::Picture picture = {SIZE, SIZE, {}};
  for (u32 i = 0; i < SIZE * SIZE; ++i)
    picture.pixels.push_back(g_efb_interface->PeekColor(i % SIZE, i / SIZE) & 0xFF'FFFF);
  return picture;
}

std::vector<u8> Canvas::Copy(u32 trigger, u32 row_bytes)
{
  constexpr u32 CLAMPS = 3, DRAW_DONE = 2;
  // A known filler, so that bytes the copy leaves alone compare equal between back ends.
  std::vector<u8> bytes(SIZE * SIZE * 4, 0xEE);
  const u32 address = Store(bytes);
  GpuCommands commands;
  commands.BP(0x4B, address / 32).BP(0x4D, row_bytes / 32).BP(0x52, trigger | CLAMPS);
  Run(commands.BP(0x45, DRAW_DONE));
  Core::System::GetInstance().GetMemory().CopyFromEmu(bytes.data(), address, bytes.size());
  return bytes;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every host.
std::vector<u8> Noise(u32 seed, size_t size)
{
  std::mt19937 random(seed);
  std::vector<u8> bytes(size);
  for (u8& byte : bytes)
    byte = u8(random());
  return bytes;
}

void ExpectSame(const Support::Scenes& actual, const Support::Scenes& expected,
                Support::Tolerance tolerance)
{
  // Without pictures the loop would check nothing and pass. A name that only the actual pictures
  // have is ignored; one they lack makes at() throw.
  ASSERT_FALSE(expected.empty());
  for (const auto& [name, picture] : expected)
    EXPECT_TRUE(PicturesMatch(name, actual.at(name), picture, tolerance));
}
