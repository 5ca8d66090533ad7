/*
 * Encodes command streams, lets an emulated GPU decode them and checks the draws recorded at the
 * other end: how many there are, how many vertices each has and, in places, their words, indices
 * or shader constants. Vertices gather in a batch until a change of state, a full index range or
 * another kind of primitive ends it, so the number of draws tells whether batches were merged.
 * Registers persist between calls within a test, and several tests build on what an earlier call
 * left behind. The largest test compares CPU culling with a simple reference calculation on random
 * triangles.
 */
#include <algorithm>
#include <array>
#include <random>

#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/State.h"
#include "Gpu.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using Counts = std::vector<u32>;

class Batching : public testing::Test
{
protected:
  // Sets a vertex format up front, so that tests can begin with a primitive straight away.
  Batching() { m_gpu.Decode(PlainFormat()); }

  // Returns the vertex count of each draw in order: two triangles give {6} when batched and {3, 3}
  // when split, and an empty list means that nothing was drawn. The draws are taken out of the
  // record, so the next call doesn't see them. The byte check catches commands whose vertices
  // don't fit the current format.
  Counts Draw(const GpuCommands& commands)
  {
    EXPECT_EQ(m_gpu.Decode(commands).bytes, commands.Size());
    Counts counts;
    for (const RecordedDraw& draw : m_gpu.TakeDraws())
      counts.push_back(draw.vertex_count);
    return counts;
  }

  // The vertices all lie on the x axis and enclose no area, so this suits tests that count
  // vertices with CPU culling off.
  static GpuCommands& AddPrimitive(GpuCommands& commands, u32 draw, u32 count)
  {
    commands.Begin(draw, count);
    for (u32 i = 0; i < count; ++i)
      commands.Floats({float(i), 0, 0});
    return commands;
  }

  Gpu m_gpu;
};

TEST_F(Batching, OnlyARealChangeOfStateEndsABatch)
{
  // Array 12 starts here with a stride of four bytes, one float. Index 0 therefore reads 1, 0, 0,
  // 0, the row already in place, and index 1 reads 0, 0, 0, 7.
  m_gpu.Store(Gpu::DATA_ADDRESS, GpuCommands().Floats({1, 0, 0, 0, 7}).Get());
  m_gpu.Decode(GpuCommands().CP(0xAC, Gpu::DATA_ADDRESS).CP(0xBC, 4).XF(0x100E, 5));

  // The order matters, because registers keep their values from row to row: "the same depth mode"
  // is the same just because the row before it set 0x17. The token and the viewport split even
  // without a new value. The lone fan vertex forms no triangle and leaves the batch open, while a
  // point needs another kind of draw.
  const struct
  {
    const char* name;
    GpuCommands between;
    bool splits;
  } cases[] = {
      {"a new depth mode", GpuCommands().BP(0x40, 0x17), true},
      {"the same depth mode", GpuCommands().BP(0x40, 0x17), false},
      {"a token", GpuCommands().BP(0x47, 0), true},
      {"a new ambient colour", GpuCommands().XF(0x100A, 1), true},
      {"the same ambient colour", GpuCommands().XF(0x100A, 1), false},
      {"bits beyond a lighting control", GpuCommands().XF(0x100E, 0x8005), false},
      {"the same viewport", GpuCommands().XFFloats(0x101A, {320}), true},
      {"the same matrix, indexed", GpuCommands().IndexedXF(12, 0, 0, 4), false},
      {"a new matrix, indexed", GpuCommands().IndexedXF(12, 1, 0, 4), true},
      {"a new matrix index", GpuCommands().CP(0x30, 3).XF(0x1018, 3), true},
      {"the same matrix index", GpuCommands().CP(0x30, 3).XF(0x1018, 3), false},
      {"another format of the same layout", GpuCommands().CP(0x70, 1 << 30 | 0x39), false},
      {"a fan", GpuCommands().Begin(GpuCommands::FAN, 1).Floats({0, 0, 0}), false},
      {"a point", GpuCommands().Begin(GpuCommands::POINTS, 1).Floats({0, 0, 0}), true},
  };
  for (const auto& [name, between, splits] : cases)
  {
    GpuCommands commands;
    AddTriangle(AddTriangle(commands).Bytes(between.Get()));
    EXPECT_EQ(Draw(commands).size() > 1, splits) << name;
  }
}

TEST_F(Batching, LongPrimitivesAreSplitOrRefusedWithoutWrappingIndices)
{
  // The quads are divided after 16380 vertices, which is 4095 whole quads, so none is torn apart.
  // The first draw then has 56379 vertices, still within 16-bit indices.
  GpuCommands lists;
  AddPrimitive(AddPrimitive(lists, GpuCommands::TRIANGLES, 39999), GpuCommands::QUADS, 40000);
  EXPECT_EQ(Draw(lists), (Counts{39999 + 16380, 40000 - 16380}));

  // Neighbouring triangles of a strip or fan share vertices, so the fan moves to a new batch as a
  // whole. Its 65535 vertices take the indices 0 to 65534 and leave 0xFFFF free to end a
  // primitive.
  GpuCommands strips;
  AddPrimitive(AddPrimitive(strips, GpuCommands::STRIP, 40000), GpuCommands::FAN, 65535);
  EXPECT_EQ(Draw(strips), (Counts{40000, 65535}));

  // When the vertex shader expands lines, each vertex takes four index values, and 65535 / 4
  // rounds down to 16383. A line strip with one vertex more is dropped with an alert, while the
  // triangle strip of 20000 keeps the full range. The index writers must be refreshed after the
  // settings change to take notice of it.
  g_backend_info.bSupportsVSLinePointExpand = true;
  g_active_video_config.PreferVSForLinePointExpansion = true;
  g_vertex_manager->RefreshIndexWriters();
  const Support::AlertCapture alerts;
  GpuCommands lines;
  AddPrimitive(lines, GpuCommands::STRIP, 20000);
  AddPrimitive(AddPrimitive(lines, GpuCommands::LINE_STRIP, 16384), GpuCommands::LINE_STRIP, 16383);
  EXPECT_EQ(Draw(lines), (Counts{20000, 16383}));
  EXPECT_EQ(alerts.Count(), 1u);
  EXPECT_TRUE(alerts.Contains("Too few remaining index values (16384 > 16383)"));
}

TEST_F(Batching, IndexedElementsBeyondGuestMemoryAreZeros)
{
  m_gpu.Store(Gpu::RAM_END - 20, GpuCommands().Floats({1, 2, 3, 4, 5}).Get());
  GpuCommands commands;
  // Positions are read through 8-bit indices with a stride of one float. Index 0 gives 1, 2, 3 and
  // index 2 gives 3, 4, 5, which ends exactly at the end of memory. 0xFF skips its vertex. Index 3
  // would reach past the end, so the whole element becomes zero, not just its last part.
  commands.CP(0x50, 2 << 9).CP(0xB0, 4).CP(0xA0, Gpu::RAM_END - 20);
  commands.Begin(GpuCommands::POINTS, 4).U8(0).U8(2).U8(0xFF).U8(3);
  m_gpu.Decode(commands);
  EXPECT_EQ(m_gpu.TakeDraws().at(0).words, (std::vector<float>{1, 2, 3, 3, 4, 5, 0, 0, 0}));
}

TEST_F(Batching, DisagreeingStagesAreReported)
{
  const Support::LogCapture log;
  // One stage announces a texgen and the other none, so the triangle is refused. The trailing
  // command sets the count back to 0, so that the second half of the test starts with stages that
  // agree.
  GpuCommands texgens = GpuCommands().XF(0x103F, 1);
  EXPECT_EQ(Draw(AddTriangle(texgens).XF(0x103F, 0)), Counts{});
  EXPECT_TRUE(log.Contains("between XF and BP stages - 1/0 texgens, 0/0 colors"));

  const Support::AlertCapture alerts;
  // A mismatch between the vertex format and the transform unit is reported, but still drawn. Both
  // triangles share a batch and cause a single report.
  GpuCommands inputs = GpuCommands().XF(0x1008, 3 << 2).CP(0x40, 1);
  EXPECT_EQ(Draw(AddTriangle(AddTriangle(inputs))), Counts{6});
  EXPECT_EQ(alerts.Count("CP and XF stages - 0/0 colors, 0/3 normals, 0/0 texture"), 1u);
  EXPECT_EQ(log.Count("index A: 00000000/00000000, index B 00000001/00000000."), 1u);
}

TEST_F(Batching, ACulledTriangleSetsThePlaneForDepthFreezing)
{
  GpuCommands commands;
  // The scissor offset is stored halved, so 2 * 171 = 342 comes off the viewport's centre of 442
  // and puts it at 100. The first vertex has depth 1000 - 0.5 * 1000 = 500.
  commands.XFFloats(0x101A, {100, -100, 1000, 442, 442, 1000}).BP(0x59, 171 << 10 | 171);
  commands.BP(0x00, 3 << 14).Begin(GpuCommands::TRIANGLES, 3);
  commands.Floats({0, 0, -0.5f, 0, 1, -0.25f, 1, 0, -1});
  EXPECT_EQ(Draw(commands), Counts{});

  // This triangle has to use the plane that the culled one left behind. Its slopes are (0 - 500) /
  // 100 = -5 along x and (750 - 500) / -100 = -2.5 along y, and at the origin the depth is 500 + 5
  // * 100 + 2.5 * 100 = 1250.
  GpuCommands frozen = GpuCommands().BP(0x00, 1 << 19);
  EXPECT_EQ(Draw(AddTriangle(frozen)), Counts{3});
  // Depth 500 at (100, 100), 750 at (100, 0) and 0 at (200, 100).
  EXPECT_EQ(m_gpu.GetSystem().GetPixelShaderManager().constants.czslope, (float4{-5, -2.5f, 1250}));
}

TEST_F(Batching, VerticesWithoutANormalUseTheLastOne)
{
  GpuCommands commands;
  // Format 1 carries a normal behind the position, so 4, 5, 6 is the normal of the point. The
  // plain format that follows has none, and the shader gets the remembered one from the constants.
  commands.CP(0x50, 1 << 9 | 1 << 11).CP(0x71, 9 | 4 << 10).XF(0x1008, 1 << 2);
  commands.Begin(GpuCommands::POINTS, 1, 1).Floats({0, 0, 0, 4, 5, 6});
  commands.Bytes(PlainFormat().Get());
  EXPECT_EQ(Draw(AddTriangle(commands)), (Counts{1, 3}));
  EXPECT_EQ(m_gpu.GetSystem().GetVertexShaderManager().constants.cnormal, (float4{4, 5, 6}));
}

TEST_F(Batching, TheLayoutConstantsAreRebuiltAfterALoad)
{
  // The saved state has the constants from before any layout was set. After loading it, the vertex
  // format is the same as in the last draw, so a rebuild that waits for a new format would leave
  // the stride wrong. It counts 32-bit words: three for x, y and z.
  const std::vector<u8> before_any_draw = State::SaveToBuffer(m_gpu.GetSystem());
  GpuCommands triangle;
  Draw(AddTriangle(triangle));
  ASSERT_TRUE(State::LoadFromBuffer(m_gpu.GetSystem(), before_any_draw));
  EXPECT_EQ(Draw(triangle), Counts{3});
  EXPECT_EQ(m_gpu.GetSystem().GetVertexShaderManager().constants.vertex_stride, 3u);

  const PortableVertexDeclaration& plain =
      VertexLoaderManager::GetCurrentVertexFormat()->GetVertexDeclaration();
  // The complete format keeps the attributes of the plain one and enables the absent ones too.
  // These start at offset 0, inside the existing vertex, so the vertex needn't grow.
  const PortableVertexDeclaration& complete =
      VertexLoaderManager::GetCompleteFormat(plain)->GetVertexDeclaration();
  EXPECT_EQ(complete.position, plain.position);
  EXPECT_EQ(complete.colors[1], (AttributeLayout{ComponentFormat::UByte, 4, 0, true}));
  EXPECT_EQ(complete.posmtx, (AttributeLayout{ComponentFormat::UByte, 1, 0, true, true}));
  EXPECT_EQ(complete.texcoords[7], (AttributeLayout{ComponentFormat::Float, 1, 0, true}));
}

TEST_F(Batching, ProjectionsAreCountedForTheWidescreenHeuristic)
{
  // The ratio is three quarters of the scale: 1 is normal, 4/3 anamorphic and 3.75 neither. Each
  // triangle is flushed on its own with four indices, its three and the end marker, so the two
  // anamorphic ones count eight.
  for (const float y_scale : {4.0f / 3, 16.0f / 9, 16.0f / 9, 5.0f})
  {
    GpuCommands commands = GpuCommands().XFFloats(0x1022, {y_scale});
    Draw(AddTriangle(commands));
  }
  const ProjectionCounts counts = g_vertex_manager->ResetFlushAspectRatioCount().orthographic;
  EXPECT_EQ(counts.normal_flush_count, 1u);
  EXPECT_EQ(counts.anamorphic_flush_count, 2u);
  EXPECT_EQ(counts.anamorphic_index_count, 8u);
  EXPECT_EQ(counts.other_flush_count, 1u);
  EXPECT_FLOAT_EQ(counts.average_ratio, (1 + 8.0f / 3 + 3.75f) / 4);
  // Fetching the counts also clears them, so the second call starts from zero.
  EXPECT_EQ(g_vertex_manager->ResetFlushAspectRatioCount().orthographic.other_flush_count, 0u);
}

// Small integers, with which every form of the transform is exact. Matrix 3 moves x by 4, and the
// projection's w is -z.
struct CullVertex
{
  int x, y, z, matrix;

  double ClipX() const { return x + (matrix == 3 ? 4 : 0); }
  double W() const { return -z; }
};

// Reference answer for one triangle. The sum is the determinant of the (x, y, w) rows, which has
// the sign of the area on screen without any division as long as each w is positive, as it is
// here. For (0, 0), (0, 1), (1, 0) with w = 1 it is -1: visible in mode 1 and culled in mode 2.
// Mode 0 still rejects an area of zero.
bool IsVisible(const std::array<CullVertex, 3>& v, u32 cull_mode, bool upside_down)
{
  double area = 0;
  for (int i = 0; i < 3; ++i)
  {
    const CullVertex &a = v[i], &b = v[(i + 1) % 3], &c = v[(i + 2) % 3];
    area += (a.ClipX() * b.y - b.ClipX() * a.y) * c.W();
  }
  if (upside_down)
    area = -area;
  const bool faces = cull_mode == 0 ? area != 0 : cull_mode == 1 ? area < 0 : area > 0;

  // A triangle is rejected if all three corners lie beyond the same side, so one that passes by a
  // corner of the screen may still count as visible. The limits differ: with w = 3, x = -3 is
  // inside and x = 3 is outside.
  const auto all = [&v](auto outside) { return std::ranges::all_of(v, outside); };
  return faces && !all([](auto p) { return p.ClipX() < -p.W(); }) &&
         !all([](auto p) { return p.ClipX() >= p.W(); }) &&
         !all([](auto p) { return p.y < -p.W(); }) && !all([](auto p) { return p.y >= p.W(); });
}

TEST_F(Batching, CPUCullingDropsExactlyTheDrawsWithoutAVisibleTriangle)
{
  // Left-over vertices form no triangle, except that three at the end of the quads make one. The
  // strip's second triangle swaps two corners to keep its winding. A fan of two has no triangle
  // and must be dropped every time.
  const struct
  {
    u32 draw;
    u32 count;
    std::vector<std::array<int, 3>> triangles;
  } shapes[] = {
      {GpuCommands::TRIANGLES, 7, {{0, 1, 2}, {3, 4, 5}}},
      {GpuCommands::STRIP, 4, {{0, 1, 2}, {1, 3, 2}}},
      {GpuCommands::FAN, 4, {{0, 1, 2}, {0, 2, 3}}},
      {GpuCommands::FAN, 2, {}},
      {GpuCommands::QUADS, 7, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}},
  };
  g_active_video_config.CPUCull = true;
  // The CPU flags are global, so the guard puts them back even when a failed ASSERT leaves the
  // test early.
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore([&] { cpu_info = host; });

  std::mt19937 random(4);
  u32 culled = 0;
  constexpr u32 ROUNDS = 6000;
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    // Rounds alternate between neither extension, AVX alone and AVX with FMA, as far as the host
    // has them. Initialize has to come after the flags to see the choice.
    cpu_info.bAVX = host.bAVX && round % 3 != 0;
    cpu_info.bFMA = host.bFMA && round % 3 == 2;
    g_vertex_manager->Initialize();

    const bool has_index = random() % 2, has_z = random() % 2, upside_down = random() % 2;
    const u32 cull_mode = random() % 3;
    const auto& shape = shapes[random() % std::size(shapes)];

    // Without a z of their own, vertices get one from the matrices.
    GpuCommands commands;
    const float z = has_z ? 0 : -3;
    commands.XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, z});
    commands.XFFloats(12, {1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, z});
    commands.XF(0x1026, 0).XFFloats(0x101B, {upside_down ? 240.0f : -240.0f});
    // Positions are signed bytes with two or three components, preceded by a matrix index if bit 0
    // of the first register is set. The vertices below must be written in exactly this form.
    commands.BP(0x00, cull_mode << 14).CP(0x50, 1 << 9 | has_index).CP(0x70, 1 << 1 | has_z);
    commands.Begin(shape.draw, shape.count);
    std::vector<CullVertex> vertices;
    for (u32 i = 0; i < shape.count; ++i)
    {
      // Braces evaluate their contents from left to right, so the seed yields the same vertices
      // with each compiler. x and y run from -6 to 6, and w from 1 to 4, or 3 without a z, so it
      // is never zero or negative.
      const CullVertex& v = vertices.emplace_back(
          CullVertex{int(random() % 13) - 6, int(random() % 13) - 6,
                     has_z ? -1 - int(random() % 4) : -3, has_index ? int(random() % 2) * 3 : 0});
      if (has_index)
        commands.U8(v.matrix);
      commands.U8(v.x).U8(v.y);
      if (has_z)
        commands.U8(v.z);
    }

    // One visible triangle keeps the whole draw with its full vertex count, left-over vertices
    // included; nothing is trimmed.
    const bool visible = std::ranges::any_of(shape.triangles, [&](const std::array<int, 3>& t) {
      return IsVisible({vertices[t[0]], vertices[t[1]], vertices[t[2]]}, cull_mode, upside_down);
    });
    ASSERT_EQ(Draw(commands), visible ? Counts{shape.count} : Counts{}) << round;
    culled += !visible;
  }
  // Between 1500 and 4500 of the 6000 draws must be culled. Otherwise the random shapes would
  // hardly test one of the two outcomes.
  EXPECT_GT(culled, ROUNDS / 4);
  EXPECT_LT(culled, ROUNDS * 3 / 4);
}

TEST_F(Batching, AVisibleTriangleAfterCulledOnesStartsTheBatch)
{
  g_active_video_config.CPUCull = true;
  GpuCommands commands;
  // All of this triangle lies beyond the right edge. Its vertices must not stay in the buffers:
  // the next triangle's data comes first and its indices start at 0, followed by the end marker
  // 0xFFFF.
  commands.Begin(GpuCommands::TRIANGLES, 3).Floats({5, 0, 0, 5, 1, 0, 6, 0, 0});
  m_gpu.Decode(AddTriangle(commands, 7));
  const RecordedDraw draw = m_gpu.TakeDraws().at(0);
  EXPECT_EQ(draw.words, (std::vector<float>{0, 0, 7, 0, 0.5f, 7, 0.5f, 0, 7}));
  EXPECT_EQ(draw.indices, (std::vector<u16>{0, 1, 2, 0xFFFF}));
}
}  // namespace
