/*
 * Compares the command processor's registers with the transform unit's, then tests the formats in
 * one attribute table. A mismatch of input counts raises an alert and the other findings are
 * logged, and every finding also reports a quirk to the analytics. The checks only read the
 * register state and none stops the next, so one call can report several problems.
 */
#include "VideoCommon/Vertices/ConfigurationCheck.h"

#include <string>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace VertexLoaderManager
{
namespace
{
// CheckInputCounts fills the transform unit's counts by position, so the fields must stay in the
// order colours, normals, texture coordinates.
struct InputCounts
{
  bool operator==(const InputCounts&) const = default;

  u32 colors = 0;
  u32 normals = 0;
  u32 tex_coords = 0;
};

// Each present colour or texture coordinate adds 1, whichever slot it uses: a descriptor with
// colour 1 but not colour 0 gives a colour count of 1.
InputCounts CountInputs(const VertexDescriptor& descriptor, const VertexAttributeTable& table)
{
  InputCounts counts;
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    counts.colors += IsPresent(descriptor.low.Color(i));
  // The table gives a number of normal elements in any case, so it is read only if the descriptor
  // has a normal; otherwise the count stays 0.
  if (IsPresent(descriptor.low.Normal()))
    counts.normals = CountOf(table.NormalElements());
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    counts.tex_coords += IsPresent(descriptor.high.TexCoord(i));
  return counts;
}

void Report(QuirkId quirk)
{
  CorvaneAnalytics::Instance().ReportQuirk(quirk);
}

std::string WordsOf(const VertexAttributeTable& table)
{
  return fmt::format("{:08x} {:08x} {:08x}", table.group_a.hex, table.group_b.hex,
                     table.group_c.hex);
}

void CheckInputCounts(u32 number, const VertexAttributeTable& table)
{
  const VertexDescriptor& descriptor = g_main_cp_state.vtx_desc;
  const VertexInputs inputs = xfmem.vertex_inputs;
  const InputCounts cp = CountInputs(descriptor, table);
  const InputCounts xf = {inputs.ColorCount(), inputs.NormalCount(), inputs.TexCoordCount()};
  if (cp == xf)
    return;

  ALERT_WARNING("Mismatched configuration between CP and XF stages - {}/{} colors, {}/{} normals, "
                "{}/{} texture coordinates. Please report on the issue tracker.\n\nVCD: {:08x} "
                "{:08x}\nVAT {}: {}\nXF vertex spec: {:08x}",
                cp.colors, xf.colors, cp.normals, xf.normals, cp.tex_coords, xf.tex_coords,
                descriptor.low.hex, descriptor.high.hex, number, WordsOf(table), inputs.hex);
  // At least one count differs here. Each that does reports its own quirk, so a single alert can
  // go with up to three reports.
  if (cp.colors != xf.colors)
    Report(QuirkId::MismatchedGPUColorsBetweenCPAndXF);
  if (cp.normals != xf.normals)
    Report(QuirkId::MismatchedGPUNormalsBetweenCPAndXF);
  if (cp.tex_coords != xf.tex_coords)
    Report(QuirkId::MismatchedGPUTexCoordsBetweenCPAndXF);
}

// A difference in either of the two words gives one warning, which shows all four values, and one
// quirk.
void CheckMatrixIndices()
{
  const CPState& cp = g_main_cp_state;
  if (cp.matrix_index_a == xfmem.matrix_index_a && cp.matrix_index_b == xfmem.matrix_index_b)
    return;

  LOG_WARNING(Video,
              "Mismatched matrix index configuration between CP and XF stages - index A: "
              "{:08x}/{:08x}, index B {:08x}/{:08x}.",
              cp.matrix_index_a.hex, xfmem.matrix_index_a.hex, cp.matrix_index_b.hex,
              xfmem.matrix_index_b.hex);
  Report(QuirkId::MismatchedGPUMatrixIndicesBetweenCPAndXF);
}

// The descriptor is not consulted, so a format is reported even if the vertices leave its
// attribute out.
void CheckFormats(u32 number, const VertexAttributeTable& table)
{
  // The format's type is left open because components and colours have different enumerations.
  const auto report = [&](const std::string& attribute, auto format, QuirkId quirk) {
    LOG_WARNING(Video, "Invalid {} format {} for VAT {} - {}", attribute, format, number,
                WordsOf(table));
    Report(quirk);
  };

  if (!IsValid(table.PosFormat()))
    report("position", table.PosFormat(), QuirkId::InvalidPositionComponentFormat);
  if (!IsValid(table.NormalFormat()))
    report("normal", table.NormalFormat(), QuirkId::InvalidNormalComponentFormat);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    if (const ComponentFormat format = table.TexFormat(i); !IsValid(format))
    {
      report(fmt::format("texture coordinate {}", i), format,
             QuirkId::InvalidTextureCoordinateComponentFormat);
    }
  }
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
  {
    if (const ColorFormat format = table.GetColorFormat(i); !IsValid(format))
      report(fmt::format("color {}", i), format, QuirkId::InvalidColorComponentFormat);
  }
}
}  // namespace

// The number selects the attribute table and also names it in the messages. It must be a valid
// index into vtx_attr.
void CheckConfiguration(u32 table)
{
  CheckInputCounts(table, g_main_cp_state.vtx_attr[table]);
  CheckMatrixIndices();
  CheckFormats(table, g_main_cp_state.vtx_attr[table]);
}
}  // namespace VertexLoaderManager
