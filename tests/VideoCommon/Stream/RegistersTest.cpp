/*
 * Writes registers as GPU commands and checks what follows from them in register memory, shader
 * constants, texture memory, the log and the alerts. The Registers fixture owns a machine in
 * single core. Its tests either decode commands and look at the stored registers, or call Apply,
 * whose extra triangle makes the constants catch up with the writes. The remaining tests call the
 * scissor and texture format functions directly, or run copies on a machine with the software
 * renderer.
 */
#include <cmath>
#include <limits>

#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Gpu.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/Scissor.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Textures/TextureMemory.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
class Registers : public testing::Test
{
protected:
  Registers() { m_gpu.Decode(PlainFormat()); }

  // A draw brings the constants up to date.
  void Apply(GpuCommands commands)
  {
    m_gpu.Decode(AddTriangle(commands));
    ASSERT_EQ(m_gpu.TakeDraws().size(), 1u);
  }

  Gpu m_gpu;
  Support::LogCapture m_log{Common::Log::LogType::Video};
  // These are references, so they follow each update. They are bound through m_gpu, which
  // therefore has to be declared before them.
  const PixelShaderConstants& m_pixel = m_gpu.GetSystem().GetPixelShaderManager().constants;
  const VertexShaderConstants& m_vertex = m_gpu.GetSystem().GetVertexShaderManager().constants;
};

TEST_F(Registers, TheBPMaskHoldsForOneWrite)
{
  m_gpu.Decode(GpuCommands().BP(0x51, 0x111111).BP(0xFE, 0x00FF00).BP(0x51, 0x222222));
  EXPECT_EQ(bpmem.clear_depth, 0x112211u);
  // The second write to 0xFE is itself masked by the first, which leaves a mask of 0x00F0F0.
  // Writing 0 under it turns 0x112211 into 0x110201.
  m_gpu.Decode(GpuCommands().BP(0xFE, 0x00FFFF).BP(0xFE, 0xF0F0F0).BP(0x51, 0));
  EXPECT_EQ(bpmem.clear_depth, 0x110201u);
  m_gpu.Decode(GpuCommands().BP(0x51, 0x333333));
  EXPECT_EQ(bpmem.clear_depth, 0x333333u);
}

TEST_F(Registers, ExactlyTheReservedAddressesAreReported)
{
  const auto in = [](u32 value, u32 first, u32 last) { return value >= first && value <= last; };
  const Support::AlertCapture alerts;
  for (u32 a = 0; a < 0x100; ++a)
  {
    m_log.Clear();
    // A 1 in 0xFE would mask the next write down to its lowest bit, so that register gets all
    // ones.
    m_gpu.Decode(GpuCommands().BP(a, a == 0xFE ? 0xFFFFFF : 1));
    const bool reserved = a == 0x05 || a == 0x4C || in(a, 0x5A, 0x5F) || in(a, 0x6A, 0x7F) ||
                          in(a, 0x9C, 0x9F) || in(a, 0xBC, 0xBF) || a == 0xFF;
    EXPECT_EQ(m_log.Contains("Unknown BP opcode"), reserved) << a;
  }
  for (u32 a = 0x1000; a < 0x1058; ++a)
  {
    m_log.Clear();
    m_gpu.Decode(GpuCommands().XF(a, a));
    EXPECT_EQ(m_log.Contains("Unknown XF Reg"),
              a == 0x1007 || in(a, 0x1013, 0x1017) || in(a, 0x1027, 0x103E))
        << a;
    EXPECT_EQ(xfmem.Word(a), a);
  }
}

TEST_F(Registers, IrregularCPLoadsAreStoredAndReported)
{
  // 0x35 acts as 0x30, and 0x7A picks format 2 by its low three bits, though the message names 10
  // from the low four. The base is cut to 26 bits and the stride to 8 without a message.
  m_gpu.Decode(GpuCommands().CP(0x35, 9).CP(0x7A, 8).CP(0xA3, ~0u).CP(0xB3, 0x1234).CP(0xC0, 7));
  EXPECT_EQ(g_main_cp_state.matrix_index_a.hex, 9u);
  EXPECT_EQ(g_main_cp_state.vtx_attr[2].group_a.hex, 8u);
  EXPECT_EQ(g_main_cp_state.array_bases[3], 0x03FF'FFFFu);
  EXPECT_EQ(g_main_cp_state.array_strides[3], 0x34u);
  EXPECT_EQ(
      m_log.Texts(),
      (std::vector<std::string>{
          "CP MATINDEX_A: an exact value of 30 was expected but instead a value of 35 was seen",
          "CP_VAT_REG_A: Invalid VAT 10", "Unknown CP register c0 set to 00000007"}));
}

TEST_F(Registers, XFLoadsCrossIntoTheRegistersAndStopAtTheEnd)
{
  GpuCommands commands = GpuCommands().BeginXF(0x0FFE, 4).U32(1).U32(2).U32(3).U32(4);
  // Only 0x1056 and 0x1057 are left before the end, so 7 and 8 are lost. A load at 0x1058 counts
  // as ending past the end, one at 0x1059 as starting there. The decoder must consume the surplus
  // words too, or it would read them as commands.
  commands.BeginXF(0x1056, 4).U32(5).U32(6).U32(7).U32(8).XF(0x1058, 9).XF(0x1059, 10);
  EXPECT_EQ(m_gpu.Decode(commands).bytes, commands.Size());
  EXPECT_EQ((xfmem.Read<std::array<u32, 4>>(0x0FFE)), (std::array<u32, 4>{1, 2, 3, 4}));
  EXPECT_EQ((xfmem.Read<std::array<u32, 2>>(0x1056)), (std::array<u32, 2>{5, 6}));
  EXPECT_EQ(m_log.Count("XF load ends past end"), 2u);
  EXPECT_EQ(m_log.Count("XF load base address past end"), 1u);
}

// An element that does not lie wholly in guest memory loads as zeros.
TEST_F(Registers, IndexedXFLoadsReadWhatLiesOutsideRAMAsZeros)
{
  const Support::AlertCapture alerts;
  m_gpu.Store(Gpu::DATA_ADDRESS, GpuCommands().U32(7).U32(8).Get());
  GpuCommands commands = GpuCommands().BeginXF(0, 4).U32(1).U32(2).U32(3).U32(4);
  commands.CP(0xAC, Gpu::DATA_ADDRESS).CP(0xAD, Gpu::RAM_END - 4);
  // The second element starts four bytes before the end of RAM. Its first word lies inside, yet
  // both load as zeros, which replace the 3 and 4 stored before.
  m_gpu.Decode(commands.IndexedXF(12, 0, 0, 2).IndexedXF(13, 0, 2, 2));
  EXPECT_EQ((xfmem.Read<std::array<u32, 4>>(0)), (std::array<u32, 4>{7, 8, 0, 0}));
}

TEST_F(Registers, MatricesReachTheVertexConstants)
{
  // Selects row 9 for the position matrix, 60 for the second texture matrix and 9 for the fifth,
  // alike in the CP and XF registers.
  Apply(GpuCommands().CP(0x30, 9 | 60 << 12).XF(0x1018, 9 | 60 << 12).CP(0x40, 9).XF(0x1019, 9));

  // Each of these loads begins before the matrix or the region that it reaches into.
  GpuCommands loads;
  loads.XFFloats(0x22, {1, 2, 3, 4}).XFFloats(0xEF, {5, 6}).XFFloats(0x41A, {7, 8, 9});
  Apply(loads.XFFloats(0x4FE, {1, 2, 3}).XFFloats(0x5FC, {0, 0, 0, 4, 0}));
  // A row is four floats, or three for normals. 0x22 is float 34, the third of row 8, so 3 and 4
  // open row 9, where the position matrix starts. 0xEF is the last float of row 59, so 6 opens row
  // 60. 0x41A is the third float of normal row 8.
  EXPECT_EQ(m_vertex.ctrmtx[8], (float4{0, 0, 1, 2}));
  EXPECT_EQ(m_vertex.cpnmtx[0], (float4{3, 4, 0, 0}));
  EXPECT_EQ(m_vertex.ctexmtx[3], (float4{6, 0, 0, 0}));
  EXPECT_EQ(m_vertex.ctexmtx[12], (float4{3, 4, 0, 0}));
  EXPECT_EQ(m_vertex.cnmtx[8], (float4{0, 0, 7, 0}));
  EXPECT_EQ(m_vertex.cpnmtx[3], (float4{8, 9, 0, 0}));
  EXPECT_EQ(m_vertex.cpostmtx[0], (float4{3, 0, 0, 0}));
  EXPECT_EQ(m_vertex.cpostmtx[63], (float4{0, 0, 0, 4}));

  Apply(GpuCommands().XFFloats(0x1020, {2, -1, 3, 1, -0.5f, -4}));
  using Rows = std::array<float4, 4>;
  // The six numbers make an orthographic matrix until 0x1026 is set to 0. Then the second and
  // fourth move to the z column, and w becomes -z.
  EXPECT_EQ(m_vertex.cproj, (Rows{{{2, 0, 0, -1}, {0, 3, 0, 1}, {0, 0, -0.5f, -4}, {0, 0, 0, 1}}}));
  Apply(GpuCommands().XF(0x1026, 0));
  EXPECT_EQ(m_vertex.cproj,
            (Rows{{{2, 0, -1, 0}, {0, 3, 1, 0}, {0, 0, -0.5f, -4}, {0, 0, -1, 0}}}));
}

TEST_F(Registers, AnEarlyProjectionStillGetsUploaded)
{
  VertexShaderManager& manager = m_gpu.GetSystem().GetVertexShaderManager();
  manager.dirty = false;
  manager.SetProjectionMatrix(m_gpu.GetSystem().GetXFStateManager());
  EXPECT_TRUE(manager.dirty);
}

TEST_F(Registers, LightsAreMadeSafeForTheShaders)
{
  GpuCommands commands = GpuCommands().XF(0x613, 0x01020304).XFFloats(0x61D, {0, 3, -4});
  Apply(commands.XFFloats(0x627, {0, 0.5f, 0}).XF(0x100D, 0x05060708));
  EXPECT_EQ(m_vertex.clights[1].color, (int4{1, 2, 3, 4}));
  // The vector 0, 3, -4 has length 5 and is normalized, but a zero direction stays zero instead of
  // turning into NaN. Attenuation of all zeros gets a tiny first term, while the single 0.5 of
  // light 2 is enough to keep it as written.
  EXPECT_EQ(m_vertex.clights[1].dir, (float4{0, 0.6f, -0.8f}));
  EXPECT_EQ(m_vertex.clights[1].distatt, (float4{0.00001f, 0, 0}));
  EXPECT_EQ(m_vertex.clights[2].dir, float4{});
  EXPECT_EQ(m_vertex.clights[2].distatt, (float4{0, 0.5f, 0}));
  EXPECT_EQ(m_vertex.cmtrl[3], (int4{5, 6, 7, 8}));
}

TEST_F(Registers, DamagedDirtyRangesBecomeWholeRegions)
{
  // Four pairs of start and end, then the material bits. A negative start, an end past the region
  // and a start after the end each widen the range, while -1, -1 is a clean range and stays so.
  // The material bits are cut to four.
  const std::array<s32, 11> stored = {-7, 3, 0, 9999, -1, -1, 100, 50, -1};
  auto bytes = std::bit_cast<std::array<u8, sizeof(stored)>>(stored);
  PointerWrap p(bytes, PointerWrap::Mode::Read);
  XFStateManager state;
  state.DoState(p);
  ASSERT_TRUE(p.IsReading());
  EXPECT_EQ(state.TakeTransformMatrices().end, 256);
  EXPECT_EQ(state.TakeNormalMatrices().end, 96);
  EXPECT_TRUE(state.TakePostMatrices().IsClean());
  EXPECT_EQ(state.TakeLights().start, 0);
  EXPECT_EQ(state.TakeMaterials(), 0xFu);
}

TEST_F(Registers, TevRegistersReachThePixelConstants)
{
  GpuCommands commands;
  // Components are signed and 11 bits wide, so 0x7FF is -1 and 0x400 is -1024. Bit 23 sends the
  // second pair of writes to `k` instead of `color`.
  commands.BP(0xE2, 0x7FF001).BP(0xE3, 0x002003).BP(0xE4, 0x8C8400).BP(0xE5, 0x805006);
  commands.BP(0x09, 1 << 22 | 0x7FF << 11 | 2).BP(0x0A, 1 << 22 | 3).BP(0x0B, 3 << 22 | 4 << 11);
  commands.BP(0x00, 1 << 10 | 2 << 16).BP(0x27, 5 << 6 | 6 << 9).BP(0x10, 0xE00201).BP(0x11, 0x83);
  Apply(commands.BP(0x26, 0x4321).BP(0x33, 63).BP(0xC3, 77).BP(0xF5, 2 | 1 << 2));

  EXPECT_EQ(m_pixel.color[1], (int4{1, 2, 3, -1}));
  EXPECT_EQ(m_pixel.k[2], (int4{-1024, 5, 6, 200}));
  EXPECT_EQ(m_pixel.konstLookup[14], (int4{-1024, 5, 6, 0}));
  EXPECT_EQ(m_pixel.konstLookup[30], (int4{200, 200, 200, 200}));
  EXPECT_EQ(m_pixel.konstLookup[3], (int4{159, 159, 159, 159}));
  // The scale is spread over three registers in pieces of two bits, but the last piece counts only
  // with its lowest bit: 1 + 1 * 4 + 1 * 16 = 21, although 3 was written there.
  EXPECT_EQ(m_pixel.cindmtx[2], (int4{2, 3, 0, 17 - 21}));
  EXPECT_EQ(m_pixel.cindmtx[3], (int4{-1, 0, 4, 17 - 21}));
  EXPECT_EQ(m_pixel.bpmem_pack1[0], (uint4{0, 0, 0x201, 0}));
  // Stage 0 refers to indirect stage 1, whose 5 and 6 are packed as 0x10506 with a bit that marks
  // it as used. Stage 1 refers to indirect stage 3, beyond the two that are enabled, so that entry
  // stays empty.
  EXPECT_EQ(m_pixel.bpmem_pack1[1], (uint4{0, 77, 0x83, 0x10506}));
  EXPECT_EQ(m_pixel.bpmem_pack1[3], uint4{});
  EXPECT_EQ(m_pixel.cindscale[1], (int4{1, 2, 3, 4}));
  EXPECT_EQ(m_pixel.texdim[1], (int4{0, 0, 1, 64}));
  EXPECT_EQ(m_pixel.czbias[0], (int4{65536, 256, 1, 0}));
  EXPECT_EQ(m_pixel.bpmem_ztex_op, 1u);
}

TEST_F(Registers, FogReachesThePixelConstants)
{
  Apply(GpuCommands()
            .BP(0xEE, 0xBF800)
            .BP(0xF1, 0x540000)
            .BP(0xE8, 1 << 10 | 822)
            .BP(0xED, 0x080040));
  // 0xBF800 is the upper 20 bits of the float -1. The 0.5 is the center of the fog range on a
  // scale from -1 to 1: 2 * (822 - 342) / 640 - 1.
  EXPECT_EQ(m_pixel.cfogf, (float4{-1, 2, 0.5f, 640}));
  EXPECT_EQ(m_pixel.cfogrange[2], (float4{2, 1, 0, 0}));

  Apply(GpuCommands().BP(0xEE, 0xFF800).BP(0xF1, 0x7F800));
  // Both registers now have an exponent of all ones. The constants become 0 and infinity instead
  // of passing on the negative infinity.
  EXPECT_EQ(m_pixel.cfogf[0], 0);
  EXPECT_EQ(m_pixel.cfogf[1], std::numeric_limits<float>::infinity());
}

TEST_F(Registers, BlendConstantsFollowEveryRegisterThatTheyDependOn)
{
  constexpr u32 ALWAYS = 7 << 16 | 7 << 19;
  const auto factors = [this] {
    return std::pair(m_pixel.blend_src_factor, m_pixel.blend_src_factor_alpha);
  };
  EXPECT_NE(m_pixel.bpmem_alphaTest, 0u) << "the register's first value fails every pixel";

  // Source factor 6 reads the target's alpha, and a format without alpha turns it into 1 for color
  // and 0 for alpha. The later writes to 0x43 and 0x42 leave 0x41 alone, yet the factors have to
  // follow: format 1 brings back 6, and a constant alpha makes the alpha factor 1.
  Apply(GpuCommands().BP(0x41, 0x19 | 6 << 8).BP(0xF3, ALWAYS));
  EXPECT_EQ(factors(), std::pair(1u, 0u));
  EXPECT_EQ(m_pixel.bpmem_alphaTest, 0u);
  Apply(GpuCommands().BP(0x43, 1));
  EXPECT_EQ(factors(), std::pair(6u, 6u));
  Apply(GpuCommands().BP(0x42, 0x155));
  EXPECT_EQ(factors(), std::pair(6u, 1u));
  EXPECT_EQ(m_pixel.bpmem_dstalpha, 0x155u);
}

TEST_F(Registers, LinesAndPointsReachTheGeometryConstants)
{
  Apply(
      GpuCommands().BP(0x22, 6 | 15 << 8 | 1 << 16 | 7 << 19).BP(0x32, 1 << 18).BP(0x34, 3 << 18));
  const auto& constants = m_gpu.GetSystem().GetGeometryShaderManager().constants;
  // Sizes are in sixths of a pixel: 6 is 1 and 15 is 2.5. Coordinates 1 and 2 are offset on lines,
  // which gives the bits 2 + 4 = 6, and only coordinate 2 on points, which gives 4.
  EXPECT_EQ(constants.clinept, (float4{640, 480, 1, 2.5f}));
  EXPECT_EQ(constants.ctexoffset, (int4{6, 4, 16, 1}));
}

TEST_F(Registers, TextureMemoryLoadsStayInsideIt)
{
  std::vector<u8> lines(32 * 32);
  for (u32 i = 0; i < lines.size(); ++i)
    lines[i] = u8(1 + i / 32);
  m_gpu.Store(Gpu::DATA_ADDRESS, lines);
  const auto line = [](u32 number) { return texMem[number * 32 + 31]; };
  constexpr u32 SOURCE = Gpu::DATA_ADDRESS / 32;

  // Sixteen lines fit between 0x7FF0 and the end, so the count of 0x7FFF stops after the line that
  // is filled with 16.
  m_gpu.Decode(GpuCommands().BP(0x60, SOURCE).BP(0x61, 0x7FF0).BP(0x63, 0x7FFF));
  EXPECT_EQ(line(0x7FEF), 0);
  EXPECT_EQ(line(0x7FFF), 16);

  // This kind of load deals lines out to two places in turn: 1 and 3 go to 0x100, 2 and 4 to
  // 0x7FFE. The second place has then reached the end, so the fifth line is not written although
  // the count asks for it.
  m_gpu.Decode(GpuCommands().BP(0x61, 0x100).BP(0x62, 0x7FFE).BP(0x63, 3 << 15 | 5));
  EXPECT_EQ((std::array{line(0x100), line(0x101), line(0x102), line(0x7FFE), line(0x7FFF)}),
            (std::array<u8, 5>{1, 3, 0, 2, 4}));

  m_gpu.Decode(GpuCommands().BP(0x64, 0xF00000 | SOURCE).BP(0x65, 2 << 10 | 0x3FF));
  EXPECT_EQ((std::array{line(0x3FF0), line(0x3FF1), line(0x3FF2)}), (std::array<u8, 3>{1, 2, 0}));
}

TEST_F(Registers, XFBCopiesEndTheFrameAndTheBoundingBox)
{
  int frames = 0;
  const auto hook =
      m_gpu.GetSystem().GetVideoEvents().after_frame.Register([&](Core::System&) { ++frames; });
  const struct
  {
    const char* name;
    u32 origin;
    u32 stride;
    u32 y_scale;
    int frames;
    bool box_stays;
    bool oversized;
  } cases[] = {
      {"whole", 0, 40, 256, 1, false, false},
      {"cropped", 16, 40, 256, 1, false, true},
      {"outside", 1023, 40, 256, 0, false, true},
      {"without a stride", 0, 0, 256, 0, true, false},
      {"with an inverted scale of zero", 0, 40, 0, 1, false, false},
  };
  for (const auto& copy : cases)
  {
    SCOPED_TRACE(copy.name);
    frames = 0;
    m_log.Clear();
    GpuCommands commands;
    // Writing 0x55 turns the bounding box on, so each case shows whether the copy turns it off
    // again. An origin of 1023 leaves nothing to copy: no frame ends, but the box is still turned
    // off. Without a stride neither happens.
    commands.BP(0x55, 0).BP(0x49, copy.origin).BP(0x4A, 479 << 10 | 639).BP(0x4D, copy.stride);
    commands.BP(0x4B, Gpu::DATA_ADDRESS / 32).BP(0x4E, copy.y_scale).BP(0x52, 1 << 14 | 1 << 10);
    m_gpu.Decode(commands);
    EXPECT_EQ(frames, copy.frames);
    EXPECT_EQ(g_bounding_box->IsEnabled(), copy.box_stays);
    EXPECT_EQ(m_log.Contains("Oversized EFB copy: 640x480"), copy.oversized);
  }
}

// The software renderer copies to RAM, so a skipped copy leaves memory as it was. A copy reads the
// framebuffer before it clears it, through a filter whose weights add up to one.
TEST(XFBCopies, AnInvertedScaleOfZeroSkipsTheCopyButNotTheClear)
{
  Support::Machine machine(
      {.video = "Software Renderer",
       .settings = {"Main.Core.CPUThread=False", "Graphics.Hacks.DisableCopyToVRAM=True"}});
  const Support::LogCapture log{Common::Log::LogType::Video};
  Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
  constexpr u32 SKIPPED = Gpu::DATA_ADDRESS, RED = SKIPPED + 0x1000, AFTER = SKIPPED + 0x2000;
  // 16 by 8 pixels of two bytes.
  constexpr u32 ROW = 32, SIZE = 8 * ROW;
  const std::vector<u8> untouched(SIZE, 0x5A);
  for (const u32 address : {SKIPPED, RED, AFTER})
    memory.CopyToEmu(address, untouched.data(), SIZE);

  constexpr u32 TO_XFB = 1 << 14, CLEAR = 1 << 11, INVERT_SCALE = 1 << 10;
  const auto copy = [](u32 address, u32 y_scale, u32 trigger, bool green = false) {
    GpuCommands commands;
    commands.BP(0x43, 0).BP(0x41, 1 << 3).BP(0x4F, green ? 0 : 0xFF).BP(0x50, green ? 0xFF00 : 0);
    // The weights 8, 8, 10, 12, 10, 8 and 8 add up to 64, which stands for one.
    commands.BP(0x53, 8 | 8 << 6 | 10 << 12 | 12 << 18).BP(0x54, 10 | 8 << 6 | 8 << 12);
    commands.BP(0x49, 0).BP(0x4A, 7 << 10 | 15).BP(0x4D, ROW / 32).BP(0x4B, address / 32);
    OpcodeDecoder::DecodeVideoRange(commands.BP(0x4E, y_scale).BP(0x52, trigger).Get());
  };
  const auto read = [&](u32 address) {
    std::vector<u8> bytes(SIZE);
    memory.CopyFromEmu(bytes.data(), address, SIZE);
    return bytes;
  };

  // This copy is needed for its red clear. What it writes to AFTER is replaced by the last copy.
  copy(AFTER, 256, TO_XFB | CLEAR);
  copy(RED, 256, TO_XFB);
  copy(SKIPPED, 0, TO_XFB | CLEAR | INVERT_SCALE, true);
  copy(AFTER, 256, TO_XFB);

  EXPECT_EQ(read(SKIPPED), untouched);
  // Shows that copies do reach RAM, without which the check above would prove nothing.
  EXPECT_NE(read(RED), untouched);
  EXPECT_NE(read(AFTER), read(RED)) << "the skipped copy's clear has made the picture green";
  EXPECT_FALSE(log.Contains("Trying to copy from EFB"));
}

TEST(Scissor, TheCandidateThatShowsMostOfTheViewportWins)
{
  const auto corner = [](u32 x, u32 y) { return ScissorCorner{x << 12 | y}; };
  // Corners are inclusive and the offset is stored halved: 171 means 342, so 342 to 981 gives 0 to
  // 640. Positions repeat every 1024, which makes 1366 a second offset: 900 to 1899 shows 558 to
  // 640 under one and 0 to 534 under the other. The viewport center decides, 662 being 342 + 320
  // and 1686 being 1366 + 320. With NAN the larger rectangle wins.
  const struct
  {
    const char* name;
    ScissorCorner top_left, bottom_right;
    u32 offset;
    float viewport_center_x;
    size_t candidates;
    Common::Rect best;
    int best_x_offset;
  } cases[] = {
      {"whole", corner(342, 342), corner(981, 869), 171, 662, 1, {0, 0, 640, 528}, 342},
      {"inverted", corner(500, 342), corner(499, 869), 171, 662, 0, {1000, 1000, 1001, 1001}, 0},
      {"wrapped", corner(1400, 342), corner(1499, 441), 171, 662, 1, {34, 0, 134, 100}, 1366},
      {"twice, near", corner(900, 342), corner(1899, 441), 171, 662, 2, {558, 0, 640, 100}, 342},
      {"twice, far", corner(900, 342), corner(1899, 441), 171, 1686, 2, {0, 0, 534, 100}, 1366},
      {"twice, unseen", corner(900, 342), corner(1899, 441), 171, NAN, 2, {0, 0, 534, 100}, 1366},
  };
  for (const auto& test : cases)
  {
    const Viewport viewport = {320, -264, 0, test.viewport_center_x, 606, 0};
    const auto result = BPFunctions::ComputeScissorRects(
        test.top_left, test.bottom_right, {test.offset << 10 | test.offset}, viewport);
    EXPECT_EQ(result.candidates.size(), test.candidates) << test.name;
    EXPECT_EQ(result.Best().rect, test.best) << test.name;
    EXPECT_EQ(result.Best().x_offset, test.best_x_offset) << test.name;
  }
}

TEST(TextureFormats, BlocksHoldOneLineAndInvalidFormatsAreReported)
{
  const Support::AlertCapture alerts;
  for (const u32 number : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 15})
  {
    const TextureFormat format = TextureFormat(number);
    EXPECT_EQ(GetTextureSizeInBytes(GetBlockWidthInTexels(format), GetBlockHeightInTexels(format),
                                    format),
              format == TextureFormat::RGBA8 ? 64u : 32u);
  }
  // An invalid format raises an alert and still gets a block size other than zero.
  EXPECT_EQ(GetBlockHeightInTexels(TextureFormat(7)), 4u);
  EXPECT_EQ(GetEFBCopyBlockWidthInTexels(EFBCopyFormat(13)), 8u);
  EXPECT_EQ(alerts.Texts(),
            (std::vector<std::string>{
                "Invalid Texture Format Invalid (7)! (GetBlockHeightInTexels)",
                "Invalid EFB Copy Format Invalid (13)! (GetEFBCopyBlockWidthInTexels)"}));
}
}  // namespace
