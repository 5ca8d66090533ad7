/*
 * Checks the table-driven and the generated vertex loader against an independent decoder, against
 * each other through the tester, and against values worked out by hand. A random round builds a
 * format, fills the arrays and the source, decodes with the reference, and compares its words with
 * what Load returns. The loaders take arrays and strides from globals and leave positions, matrix
 * indices and normals in g_vertex_caches, so arrays must be set before a load. Tests that look at
 * the caches clear them first.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "FencedBuffer.h"
#include "ReferenceVertexDecoder.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/Vertices/VertexLoader.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"
#include "VideoCommon/Vertices/VertexLoaderTester.h"
#include "VideoCommon/Vertices/VertexLoaderX64.h"

namespace
{
// Bit 30 of the first table group. The reference decoder obeys it for the generated loader alone,
// so tests that want the two loaders to agree set it.
constexpr u32 DEQUANTIZE = 1 << 30;

struct Format
{
  std::unique_ptr<VertexLoaderBase> TableDriven() const
  {
    return std::make_unique<VertexLoader>(descriptor, table);
  }
  std::unique_ptr<VertexLoaderBase> Generated() const
  {
    return VertexLoaderX64::Create(descriptor, table);
  }
  std::unique_ptr<VertexLoaderBase> Tester() const
  {
    return std::make_unique<VertexLoaderTester>(descriptor, table, TableDriven(), Generated());
  }

  VertexDescriptor descriptor;
  VertexAttributeTable table;
};

// Takes raw register words: two for the descriptor and three for the table groups, so a test can
// name exact bits.
Format MakeFormat(u32 low, u32 high, u32 a, u32 b = 0, u32 c = 0)
{
  return {{{low}, {high}}, {{a}, {b}, {c}}};
}

// Source, arrays and destination all touch a fence.
class VertexLoaders : public testing::Test
{
protected:
  // The caches are global and would otherwise carry values over from the test before.
  VertexLoaders() { g_vertex_caches = {}; }
  // The global arrays point into this fixture's buffers, which are gone after destruction, so the
  // pointers are dropped here.
  ~VertexLoaders() override { g_vertex_arrays = {}; }

  // Sparse formats put each kind of attribute at either end of a vertex.
  Format RandomFormat()
  {
    // Each extra AND halves the chance of a set bit: sparseness 0 leaves 1 in 2, and 3 leaves 1 in
    // 16. The table groups stay dense, since they say how attributes look and not which are there.
    const u32 sparseness = m_random() % 4;
    const auto bits = [&] {
      u32 value = m_random();
      for (u32 i = 0; i < sparseness; ++i)
        value &= m_random();
      return value;
    };
    return MakeFormat(bits(), bits(), m_random(), m_random(), m_random());
  }

  // Mostly small numbers, so that indices fall on both sides of the ends of the short arrays.
  void FillSource(std::span<u8> source, u8 mask)
  {
    for (u8& byte : source)
    {
      const u32 kind = m_random() % 8;
      // Of eight kinds, three give 0, three give 0 to 11, one gives 0xFF, which as an 8-bit index
      // drops the vertex, and one gives any byte. The mask is applied last, so 0x3F turns 0xFF
      // into 0x3F.
      byte = mask & (kind < 3 ? 0 : kind < 6 ? m_random() % 12 : kind == 6 ? 0xFF : m_random());
    }
  }

  void RandomizeArrays(ReferenceVertexDecoder& reference, bool at_end)
  {
    // One fill serves all the arrays: those placed below are under 160 bytes, lie in the same
    // buffer and get no fill of their own.
    std::ranges::generate(m_arrays.Place(512, at_end), [this] { return u8(m_random()); });
    for (u32 i = 0; i < reference.arrays.size(); ++i)
    {
      // About one array in 16 is left empty, with a null pointer.
      const bool resolved = m_random() % 16 != 0;
      reference.arrays[i] = resolved ? m_arrays.Place(m_random() % 160, at_end) : std::span<u8>();
      // Strides of 0 to 15 are the usual case, 0 included. Index 11 with stride 15 starts at byte
      // 165, past the longest array of 159 bytes, while index 1 mostly falls inside.
      reference.strides[i] = m_random() % 8 == 0 ? m_random() % 256 : m_random() % 16;
      // The loaders read these globals, so they must match what the reference was given.
      g_vertex_arrays[i] = {reference.arrays[i].data(), reference.arrays[i].size()};
      g_main_cp_state.array_strides[i] = reference.strides[i];
    }
  }

  // Returns a copy of the vertices written, without the dropped ones, so two loads can share the
  // destination buffer even within one statement.
  std::vector<u32> Load(VertexLoaderBase& loader, std::span<const u8> source, u32 count)
  {
    // The room ends at the fence: a loader may run over its last vertex by SPARE_BYTES and no
    // further.
    const std::span<u8> room =
        m_destination.Place(count * loader.GetStride() + VertexLoaderBase::SPARE_BYTES, true);
    // A known filler makes a word that the loader skipped inside a vertex show up in the
    // comparison.
    std::ranges::fill(room, 0xEE);
    const u32 written = loader.RunVertices(source.data(), room.data(), count);
    std::vector<u32> words(written * loader.GetStride() / sizeof(u32));
    std::copy_n(room.data(), words.size() * sizeof(u32), reinterpret_cast<u8*>(words.data()));
    return words;
  }

  void CompareRandomFormats(int rounds, bool generated)
  {
    // Random bits also form invalid formats. Their alerts are held here and not examined, since
    // the decoded data is what counts.
    const Support::AlertCapture reports_of_invalid_formats;
    for (int round = 0; round < rounds; ++round)
    {
      const Format format = RandomFormat();
      const auto& [a, b, c] = format.table;
      // The reference is told of the two ways in which the loaders differ: whether the dequantize
      // bit matters, and how many bits of a texture matrix index are kept.
      ReferenceVertexDecoder reference = {.descriptor_low = format.descriptor.low.hex,
                                          .descriptor_high = format.descriptor.high.hex,
                                          .table = {a.hex, b.hex, c.hex},
                                          .obeys_dequantize_bit = generated,
                                          .tex_matrix_mask = generated ? 0xFFu : 0x3Fu};
      // Three rounds in four put the data against the end of its buffer, and the fourth puts it at
      // the start, so that accesses on either side are tried.
      const bool at_end = round % 4 != 0;
      RandomizeArrays(reference, at_end);

      const auto loader = generated ? format.Generated() : format.TableDriven();
      const u32 count = 1 + m_random() % 24;
      const std::span<u8> source = m_source.Place(count * loader->GetVertexSize(), at_end);
      FillSource(source, 0xFF);

      std::vector<u32> expected;
      std::span<const u8> unread = source;
      for (u32 i = 0; i < count; ++i)
        reference.Decode(unread, expected);
      // Nothing may be left over, which proves that the reference and the loader agree on the size
      // of a vertex before their output is compared.
      ASSERT_TRUE(unread.empty()) << Describe(format.descriptor) << Describe(format.table);
      ASSERT_EQ(Load(*loader, source, count), expected)
          << Describe(format.descriptor) << Describe(format.table);
    }
  }

  // The fixed seed makes a failure repeatable. Each test has its own fixture and so starts the
  // same sequence.
  std::mt19937 m_random{11};
  FencedBuffer m_source;
  FencedBuffer m_arrays;
  FencedBuffer m_destination;
};

TEST_F(VertexLoaders, TableDrivenAgreesWithAnIndependentDecoder)
{
  CompareRandomFormats(6000, false);
}

TEST_F(VertexLoaders, GeneratedAgreesWithAnIndependentDecoderOnEveryKindOfHost)
{
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore([&] { cpu_info = host; });
  // The three low bits pick the instruction sets: 5 means SSSE3 and BMI2 without MOVBE. Each is
  // also masked by what the host has, so generated code never uses an instruction the host lacks.
  for (u32 features = 0; features < 8; ++features)
  {
    SCOPED_TRACE(features);
    cpu_info.bSSSE3 = host.bSSSE3 && (features & 1);
    cpu_info.bMOVBE = host.bMOVBE && (features & 2);
    // Taken from bBMI2 and not from the host's bFastBMI2, so the BMI2 code also runs on hosts that
    // have it but count it as slow.
    cpu_info.bFastBMI2 = host.bBMI2 && (features & 4);
    CompareRandomFormats(1500, true);
  }
}

TEST_F(VertexLoaders, TheLargestLoaderFitsItsCodeBlock)
{
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore([&] { cpu_info = host; });
  // All 17 low and 16 high descriptor bits are set below, and none of the three instruction sets
  // may shorten the code.
  cpu_info.bSSSE3 = cpu_info.bMOVBE = cpu_info.bFastBMI2 = false;
  EXPECT_NE(MakeFormat(0x1FFFF, 0xFFFF, 0xC2E0'0E17, 0xB85C'2E17, 0x0B85'C2E1).Generated(),
            nullptr);
}

// The tester also compares the caches that the two loaders leave.
TEST_F(VertexLoaders, TheTesterFindsOnlyTheTwoKnownDifferences)
{
  Support::AlertCapture alerts;
  for (int round = 0; round < 2000; ++round)
  {
    Format format = RandomFormat();
    // With the bit set both loaders dequantize, which removes the first known difference.
    format.table.group_a.hex |= DEQUANTIZE;
    ReferenceVertexDecoder arrays{};
    RandomizeArrays(arrays, true);
    const auto tester = format.Tester();
    const u32 count = 1 + m_random() % 5;
    const std::span<u8> source = m_source.Place(count * tester->GetVertexSize(), true);
    // Texture matrix indices keep six bits in one loader and eight in the other. Bytes below 0x40
    // read the same in both, which removes the second difference.
    FillSource(source, format.descriptor.low.MatrixIndices() > 1 ? 0x3F : 0xFF);

    alerts.Clear();
    EXPECT_EQ(Load(*tester, source, count), Load(*format.TableDriven(), source, count));
    ASSERT_EQ(alerts.Count("two vertex loaders") + alerts.Count("Expected matching"), 0u)
        << alerts.Texts().back();
  }

  alerts.Clear();
  const u8 vertex[] = {0x47, 16, 32};
  // The shift is 4 and the dequantize bit is clear, so one loader scales by 0.0625 and the other
  // does not: the coordinate 16 becomes 1 or stays 16. The cached position differs as well.
  Load(*MakeFormat(1 << 9, 0, 4 << 4).Tester(), vertex, 1);
  EXPECT_EQ(alerts.Count("loaded different data"), 1u);
  EXPECT_EQ(alerts.Count("Expected matching position caches"), 1u);
  // Now 0x47 is a texture matrix index, which becomes 7 with six bits kept and stays 0x47 with
  // eight. The alerts were not cleared, so the count goes on to 2.
  Load(*MakeFormat(1 << 9 | 2, 0, DEQUANTIZE).Tester(), vertex, 1);
  EXPECT_EQ(alerts.Count("loaded different data"), 2u);
  EXPECT_TRUE(alerts.Contains("Position: Direct (1)\nNormal: Not present (0)"));
  EXPECT_TRUE(alerts.Contains("Position shift: 4 (0.0625)"));
}

// Coordinate 0 is missing and 2 is there: the table-driven loader places and types the missing
// entries up to the one that follows the last coordinate, and the generated one leaves them as
// they were.
TEST_F(VertexLoaders, OnlyTheTableDrivenLoaderDescribesMissingEntries)
{
  // The position takes two floats, so coordinate 2 lies at offset 8 and, being one float, ends at
  // 12.
  const Format format = MakeFormat(1 << 9, 1 << 4, 0);
  const PortableVertexDeclaration table_driven = format.TableDriven()->GetDeclaration();
  EXPECT_EQ(table_driven.colors[0], (AttributeLayout{ComponentFormat::UByte, 4, 0, false}));
  EXPECT_EQ(table_driven.texcoords[0], (AttributeLayout{ComponentFormat::Float, 0, 8, false}));
  EXPECT_EQ(table_driven.texcoords[1], (AttributeLayout{ComponentFormat::Float, 0, 8, false}));
  EXPECT_EQ(table_driven.texcoords[2], (AttributeLayout{ComponentFormat::Float, 1, 8, true}));
  EXPECT_EQ(table_driven.texcoords[3], (AttributeLayout{ComponentFormat::Float, 0, 12, false}));
  EXPECT_EQ(table_driven.texcoords[4], AttributeLayout{});

  const PortableVertexDeclaration generated = format.Generated()->GetDeclaration();
  EXPECT_EQ(generated.colors[0], AttributeLayout{});
  EXPECT_EQ(generated.texcoords[1], AttributeLayout{});
  EXPECT_EQ(generated.texcoords[3], AttributeLayout{});
  EXPECT_EQ(generated.texcoords[2], table_driven.texcoords[2]);
  EXPECT_EQ(generated.stride, table_driven.stride);
}

TEST_F(VertexLoaders, TheLastVerticesStayInTheCaches)
{
  // A matrix index, an indexed position and a direct normal, all of signed bytes.
  const Format format = MakeFormat(1 | 2 << 9 | 1 << 11, 0, DEQUANTIZE | 1 | 1 << 1 | 1 << 10);
  const u8 positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  g_vertex_arrays[CPArray::POSITION] = {positions, sizeof(positions)};
  g_main_cp_state.array_strides[CPArray::POSITION] = 3;
  // Five bytes a vertex: matrix index, position index, normal. The third vertex has the index 0xFF
  // and is dropped. In the last, 64, 32 and 0xC0 (-64) are divided by 64 and give 1, 0.5 and -1.
  const u8 vertices[] = {0, 0, 0, 0, 0, 0x43, 1, 0, 0, 0, 6, 0xFF, 0, 0, 0, 9, 2, 64, 32, 0xC0};

  for (const auto& loader : {format.TableDriven(), format.Generated()})
  {
    g_vertex_caches = {};
    // Seven words a vertex: one matrix index, three for the position and three for the normal.
    EXPECT_EQ(Load(*loader, vertices, 4).size(), 3u * 7);
    // Slots count back from the last vertex, and a dropped one keeps its slot: slot 1 has no
    // position but still has the matrix index 6. The index 0x43 is cached as 3, its low six bits.
    EXPECT_EQ(g_vertex_caches.positions, (std::array<float4, 3>{{{7, 8, 9}, {}, {4, 5, 6}}}));
    EXPECT_EQ(g_vertex_caches.position_matrix_indices, (std::array<u32, 3>{9, 6, 3}));
    EXPECT_EQ(g_vertex_caches.normals[0], (float4{1, 0.5f, -1}));
    EXPECT_EQ(loader->GetComponents(), u32{VB_HAS_POSMTXIDX | VB_HAS_NORMAL});
  }

  // The generated loader leaves a dropped vertex the moment its index is read, so neither loader
  // keeps a normal of it, or the tester would find them different.
  const u8 dropped_last[] = {0, 1, 64, 32, 0xC0, 0, 0xFF, 32, 32, 32};
  for (const auto& loader : {format.TableDriven(), format.Generated()})
  {
    g_vertex_caches = {};
    EXPECT_EQ(Load(*loader, dropped_last, 2).size(), 7u);
    // The first vertex was written, but it is not the last one, so its normal is not cached
    // either.
    EXPECT_EQ(g_vertex_caches.normals[0], float4{});
  }
}
}  // namespace
