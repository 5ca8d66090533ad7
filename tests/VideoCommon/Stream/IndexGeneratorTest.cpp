/*
 * Checks the index generator against a small model of how the console splits primitives into
 * triangles, and the submit scheduler against lists of draw numbers. Generate yields the indices
 * of one primitive; AsTheHostDraws and AsTheConsoleDraws turn indices and vertex counts into
 * triangles, and both end in Normalized so that the order of triangles does not matter.
 * MakeGenerator sets the backend features that decide on strips and on expanded lines and points.
 * RunFrame plays one frame, and what it leaves in the scheduler shapes the next.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "Common/ScopeGuard.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/Vertices/IndexGenerator.h"
#include "VideoCommon/Vertices/SubmitScheduler.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using OpcodeDecoder::Primitive;
using Indices = std::vector<u16>;
using Triangle = std::array<u32, 3>;

constexpr u16 R = IndexGenerator::RESTART_INDEX;

IndexGenerator MakeGenerator(bool restart, bool expand)
{
  // The generator has to take what it needs from g_backend_info in Init, because the old value is
  // back once this function returns.
  const Common::ScopeGuard restore([info = g_backend_info] { g_backend_info = info; });
  g_backend_info = {};
  g_backend_info.bSupportsPrimitiveRestart = restart;
  g_backend_info.bSupportsVSLinePointExpand = expand;
  IndexGenerator generator;
  generator.Init();
  return generator;
}

Indices Generate(IndexGenerator generator, Primitive primitive, u32 count, u32 base)
{
  Indices indices(count * 6 + 8);
  generator.Start(indices.data());
  // No indices are added here, but the base vertex moves, so the primitive's first vertex gets the
  // number `base`.
  generator.AppendIndices({}, base);
  generator.AddIndices(primitive, count);
  indices.resize(generator.GetIndexCount());
  return indices;
}

// In a form that keeps the winding and forgets the rest.
std::vector<Triangle> Normalized(std::vector<Triangle> triangles)
{
  // Rotation keeps the winding: 5, 3, 4 becomes 3, 4, 5, while its mirror image 3, 5, 4 stays
  // different.
  for (Triangle& triangle : triangles)
    std::ranges::rotate(triangle, std::ranges::min_element(triangle));
  std::ranges::sort(triangles);
  return triangles;
}

Triangle StripTriangle(u32 position, u32 a, u32 b, u32 c)
{
  // Strip triangles alternate in winding, so at odd positions the first two corners are swapped.
  return position % 2 == 0 ? Triangle{a, b, c} : Triangle{b, a, c};
}

std::vector<Triangle> AsTheHostDraws(const Indices& indices, bool strips)
{
  std::vector<Triangle> triangles;
  for (u32 i = 0, run = 0; i < indices.size(); ++i)
  {
    // `run` counts the indices since the last restart. In a strip the third and each later one
    // completes a triangle, in a list every third one does.
    run = indices[i] == R ? 0 : run + 1;
    if (strips ? run >= 3 : run % 3 == 0)
      triangles.push_back(
          StripTriangle(strips ? run - 3 : 0, indices[i - 2], indices[i - 1], indices[i]));
  }
  return Normalized(triangles);
}

// `i` is the vertex that completes a triangle. Vertices 0 to 3 of a quad give 0, 1, 2 and 0, 2, 3,
// so a quad cut short after three vertices still gives one triangle, while leftovers of a triangle
// list give none.
std::vector<Triangle> AsTheConsoleDraws(Primitive primitive, u32 count, u32 base)
{
  std::vector<Triangle> triangles;
  for (u32 i = 2; i < count; ++i)
  {
    const u32 v = base + i;
    if (primitive == Primitive::GX_DRAW_TRIANGLE_STRIP)
      triangles.push_back(StripTriangle(i, v - 2, v - 1, v));
    else if (primitive == Primitive::GX_DRAW_TRIANGLE_FAN)
      triangles.push_back({base, v - 1, v});
    else if (primitive == Primitive::GX_DRAW_TRIANGLES ? i % 3 == 2 : i % 4 == 2)
      triangles.push_back({v - 2, v - 1, v});
    else if (primitive != Primitive::GX_DRAW_TRIANGLES && i % 4 == 3)
      triangles.push_back({v - 3, v - 1, v});
  }
  return Normalized(triangles);
}

TEST(IndexGenerator, PolygonsKeepTheirTrianglesAndWinding)
{
  for (const bool restart : {false, true})
  {
    for (u8 number = 0; IsPolygon(Primitive(number)); ++number)
    {
      for (u32 count = 0; count < 40; ++count)
      {
        const Indices indices =
            Generate(MakeGenerator(restart, false), Primitive(number), count, 101);
        EXPECT_EQ(AsTheHostDraws(indices, restart),
                  AsTheConsoleDraws(Primitive(number), count, 101))
            << "primitive " << +number << ", " << count << " vertices, restart " << restart;
      }
    }
  }
}

TEST(IndexGenerator, LinesAndPointsBecomeListsOrCorners)
{
  // All cases use three vertices from base 1. Expanded vertex v owns corners 4v to 4v + 3, so the
  // line from 1 to 2 takes 4 and 5 at one end and 10 and 11 at the other. The third vertex of
  // GX_DRAW_LINES has no partner and adds nothing.
  const struct
  {
    Primitive primitive;
    bool restart;
    bool expand;
    Indices expected;
  } cases[] = {
      {Primitive::GX_DRAW_LINES, true, false, {1, 2}},
      {Primitive::GX_DRAW_LINE_STRIP, true, false, {1, 2, 2, 3}},
      {Primitive::GX_DRAW_POINTS, true, false, {1, 2, 3}},
      {Primitive::GX_DRAW_LINES, false, true, {4, 5, 10, 5, 10, 11}},
      {Primitive::GX_DRAW_LINE_STRIP, true, true, {4, 5, 10, 11, R, 8, 9, 14, 15, R}},
      {Primitive::GX_DRAW_POINTS, true, true, {4, 5, 6, 7, R, 8, 9, 10, 11, R, 12, 13, 14, 15, R}},
  };
  for (const auto& [primitive, restart, expand, expected] : cases)
    EXPECT_EQ(Generate(MakeGenerator(restart, expand), primitive, 3, 1), expected);
}

TEST(IndexGenerator, WhatIsSaidToFitDoesFit)
{
  for (u32 variant = 0; variant < 4 * OpcodeDecoder::NUM_PRIMITIVES; ++variant)
  {
    const IndexGenerator generator = MakeGenerator(variant & 1, variant & 2);
    const Primitive primitive = Primitive(variant / 4);
    for (u32 room = 0; room < 50; ++room)
    {
      for (u32 count = generator.GetVerticesThatFit(primitive, room); count > 0; --count)
        ASSERT_LE(Generate(generator, primitive, count, 0).size(), room) << variant << " " << count;
    }
  }
}

// Expanded lines and points take four vertices each, so fewer of them fit below the restart index.
TEST(IndexGenerator, TheRoomLeftDependsOnExpansionAndRunsOutWithAWarning)
{
  IndexGenerator generator = MakeGenerator(true, true);
  Indices indices;
  generator.Start(indices.data());
  generator.AppendIndices({}, 100);
  // Four corners a vertex leave room for 0xFFFF / 4 = 0x3FFF vertices. One more would own corners
  // 0xFFFC to 0xFFFF and so run into the restart index.
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_POINTS), 0x3FFFu - 100);
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_LINES), 0x3FFFu - 100);
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_TRIANGLES), 0xFFFFu - 100);
  EXPECT_EQ(MakeGenerator(true, false).GetRemainingIndices(Primitive::GX_DRAW_POINTS), 0xFFFFu);

  const Support::AlertCapture alerts;
  generator.AppendIndices({}, 0x3FFF - 100);
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_LINE_STRIP), 0u);
  EXPECT_EQ(alerts.Count(), 0u);
  // Standing exactly at the limit is silent. One vertex past it, the room is still 0 instead of
  // wrapping round, and an alert is raised.
  generator.AppendIndices({}, 1);
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_LINE_STRIP), 0u);
  EXPECT_EQ(alerts.Count("base index 16384 > max index 16383"), 1u);
  EXPECT_EQ(generator.GetRemainingIndices(Primitive::GX_DRAW_TRIANGLE_FAN), 0xFFFFu - 0x4000);
}

std::vector<u32> RunFrame(SubmitScheduler& scheduler, u32 draws, const std::vector<u32>& accesses)
{
  std::vector<u32> submissions;
  for (u32 draw = 1; draw <= draws; ++draw)
  {
    if (scheduler.OnDraw())
      submissions.push_back(draw);
    if (std::ranges::count(accesses, draw) != 0)
      scheduler.OnCPUEFBAccess();
  }
  scheduler.OnEndFrame(100);
  return submissions;
}

TEST(SubmitScheduler, SubmitsAheadOfTheLastFramesReadbacks)
{
  SubmitScheduler scheduler;
  EXPECT_EQ(RunFrame(scheduler, 500, {5, 40, 400}), std::vector<u32>{});
  // The frame before had readbacks after draws 5, 40 and 400. The first brings no submission, the
  // second brings draw 20, and the third brings 140, 240 and 340, in steps of 100 from draw 40.
  EXPECT_EQ(RunFrame(scheduler, 500, {}), (std::vector<u32>{20, 140, 240, 340}));
  EXPECT_EQ(RunFrame(scheduler, 500, {}), std::vector<u32>{});

  SubmitScheduler with_early_copy;
  EXPECT_FALSE(with_early_copy.OnDeferredEFBCopy());
  EXPECT_EQ(RunFrame(with_early_copy, 30, {}), std::vector<u32>{11});
}
}  // namespace
