/*
 * Carries out the guest's loads into the transform unit's memory, either from words in the command
 * stream or from an indexed array in guest memory. Addresses below the registers are written as a
 * block, while registers go one by one through a switch that flushes pending vertices where needed
 * and tells the state managers what changed. Both paths do this before they overwrite xfmem,
 * because vertices still waiting belong to the old state. In deterministic mode, indexed data is
 * fetched ahead by the preprocessing function and handed over through the FIFO's auxiliary data.
 */
#include "VideoCommon/Registers/XFStructs.h"

#include <algorithm>
#include <array>
#include <span>

#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace XFStructs
{
namespace
{
// Sets the size of the zero buffer, so an indexed load must not ask for more words than this.
constexpr u32 MAX_WORDS_PER_LOAD = 16;

// Guest words are big-endian, whereas xfmem holds them in the host's order.
u32 WordAt(const u8* data, u32 index)
{
  return Common::ReadBigEndian<u32>(data + index * sizeof(u32));
}

void FlushIf(bool condition)
{
  if (condition)
    g_vertex_manager->Flush();
}

void ReportClipDisable(ClipDisable value)
{
  CorvaneAnalytics& analytics = CorvaneAnalytics::Instance();
  if (value.DisablesClipping())
    analytics.ReportQuirk(QuirkId::SetsXFClipDisableBit0);
  if (value.DisablesTrivialRejection())
    analytics.ReportQuirk(QuirkId::SetsXFClipDisableBit1);
  if (value.DisablesClippingAcceleration())
    analytics.ReportQuirk(QuirkId::SetsXFClipDisableBit2);
}

// Runs before the value is stored, so that pending vertices are drawn with the old one.
void XFRegWritten(Core::System& system, u32 address, u32 value)
{
  using namespace XFAddress;
  XFStateManager& xf_state = system.GetXFStateManager();
  const u32 old_value = xfmem.Word(address);

  switch (address)
  {
  // Nothing depends on these here, but the caller still stores the value.
  case REGISTERS ... CLIP_DISABLE - 1:
  case PERFORMANCE:
    break;

  case CLIP_DISABLE:
    ReportClipDisable({value});
    break;

  case VERTEX_INPUTS:
    VertexLoaderManager::RequestConfigurationCheck();
    break;

  case COLOR_CHANNEL_COUNT:
    // Only the count is compared, so a change to the other bits does not break up a batch.
    FlushIf(ColorChannelCountRegister{value}.Count() != xfmem.color_channels.Count());
    xf_state.SetLightingConfigChanged();
    break;

  case AMBIENT_COLORS ... MATERIAL_COLORS + 1:
    if (value == old_value)
      break;
    g_vertex_manager->Flush();
    // Ambient colours are numbered 0 and 1, material colours 2 and 3: address 0x100D gives 3.
    xf_state.SetMaterialColorChanged(address - AMBIENT_COLORS);
    break;

  case COLOR_CONTROLS ... ALPHA_CONTROLS + 1:
    FlushIf(LightingControl{value}.AllFields() != old_value);
    xf_state.SetLightingConfigChanged();
    break;

  case DUAL_TEX_TRANSFORM:
    FlushIf(DualTexTransform{value}.Enabled() != xfmem.dual_tex_transform.Enabled());
    xf_state.SetTexMatrixInfoChanged();
    break;

  case MATRIX_INDEX_A:
    // The new value is handed over because xfmem still holds the old one at this point.
    xf_state.SetTexMatrixChangedA(value);
    VertexLoaderManager::RequestConfigurationCheck();
    break;

  case MATRIX_INDEX_B:
    xf_state.SetTexMatrixChangedB(value);
    VertexLoaderManager::RequestConfigurationCheck();
    break;

  // The six viewport words, each of which flushes without a comparison with the old value.
  case VIEWPORT ... PROJECTION - 1:
    g_vertex_manager->Flush();
    xf_state.SetViewportChanged();
    system.GetPixelShaderManager().SetViewportChanged();
    system.GetGeometryShaderManager().SetViewportChanged();
    break;

  case PROJECTION ... PROJECTION_TYPE:
    g_vertex_manager->Flush();
    xf_state.SetProjectionChanged();
    system.GetGeometryShaderManager().SetProjectionChanged();
    break;

  case TEXGEN_COUNT:
    FlushIf(TexGenCountRegister{value}.Count() != xfmem.texgens.Count());
    break;

  case TEXGEN_CONTROLS ... TEXGEN_CONTROLS + NUM_XF_TEXGENS - 1:
  case POST_TRANSFORM_CONTROLS ... POST_TRANSFORM_CONTROLS + NUM_XF_TEXGENS - 1:
    g_vertex_manager->Flush();
    xf_state.SetTexMatrixInfoChanged();
    break;

  // The gap of eight addresses between the two groups of texture coordinate controls.
  case TEXGEN_CONTROLS + NUM_XF_TEXGENS... POST_TRANSFORM_CONTROLS - 1:
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesUnknownXFCommand);
    break;

  default:
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesUnknownXFCommand);
    LOG_WARNING(Video, "Unknown XF Reg: {:x}={:x}", address, value);
    break;
  }
}

// The flush has to precede the writes, or pending vertices would be drawn with the new matrices or
// lights. The end of the invalidated range is exclusive.
void LoadMemory(Core::System& system, u32 address, u32 count, const u8* data)
{
  g_vertex_manager->Flush();
  system.GetXFStateManager().InvalidateXFRange(address, address + count);
  for (u32 i = 0; i < count; ++i)
    xfmem.SetWord(address + i, WordAt(data, i));
}

// The array is static, so the span stays valid after the return.
std::span<const u8> Zeros(u32 size)
{
  static constexpr std::array<u8, MAX_WORDS_PER_LOAD * sizeof(u32)> zeros{};
  return std::span(zeros).first(size);
}

// The span refers directly to guest memory, without a copy. If no pointer is available for the
// range, the element reads as zeros.
std::span<const u8> FetchElement(Core::System& system, const CPState& state, u32 array, u32 index,
                                 u32 size)
{
  const u8* data =
      system.GetMemory().GetPointerForRange(state.GetElementAddress(array, index), size);
  return data ? std::span(data, size) : Zeros(size);
}

bool MatchesMemory(u32 address, u32 count, const u8* data)
{
  for (u32 i = 0; i < count; ++i)
  {
    if (xfmem.Word(address + i) != WordAt(data, i))
      return false;
  }
  return true;
}
}  // namespace

void LoadXFReg(u16 base_address, u8 count, const u8* data)
{
  if (base_address > XFAddress::END)
  {
    LOG_WARNING(Video, "XF load base address past end of address space: {:x} {} bytes",
                base_address, count);
    return;
  }

  // The count is in words. A load of 16 at 0x1050 would end at 0x1060; it is cut to 0x1058 and
  // stores only the first eight.
  u32 end = base_address + count;
  if (end > XFAddress::END)
  {
    LOG_WARNING(Video, "XF load ends past end of address space: {:x} {} bytes", base_address,
                count);
    end = XFAddress::END;
  }

  Core::System& system = Core::System::GetInstance();
  // A load can straddle the boundary: four words at 0x0FFE put two into memory here, and the loop
  // below takes the other two as registers, starting with data word 2.
  if (base_address < XFAddress::REGISTERS)
    LoadMemory(system, base_address, std::min<u32>(end, XFAddress::REGISTERS) - base_address, data);

  for (u32 address = std::max<u32>(base_address, XFAddress::REGISTERS); address < end; ++address)
  {
    const u32 value = WordAt(data, address - base_address);
    XFRegWritten(system, address, value);
    // Storing after each word lets the next register's comparisons see the values already loaded.
    xfmem.SetWord(address, value);
  }
}

// Skinned models load the same matrices over and over, which must not break up their batches.
void LoadIndexedXF(u32 array, u32 index, u16 address, u8 count)
{
  Core::System& system = Core::System::GetInstance();
  const u32 size = count * sizeof(u32);
  // In deterministic mode the data comes from what PreprocessIndexedXF pushed, not from guest
  // memory as it is now. Pushes and pops must therefore agree in order and size. If nothing can be
  // popped, zeros are loaded.
  const std::span<const u8> source =
      system.GetFifo().IsDeterministic()
          ? system.GetFifo().PopAuxData(size).value_or(Zeros(size))
          : FetchElement(system, g_main_cp_state, array, index, size);

  // An identical load skips both the flush and the invalidation.
  if (!MatchesMemory(address, count, source.data()))
    LoadMemory(system, address, count, source.data());
}

// Uses the preprocessing copy of the command processor state, since the main copy may not yet have
// reached this command. No address is needed, as xfmem is left alone until LoadIndexedXF runs.
void PreprocessIndexedXF(u32 array, u32 index, u8 count)
{
  Core::System& system = Core::System::GetInstance();
  system.GetFifo().PushAuxData(
      FetchElement(system, g_preprocess_cp_state, array, index, count * sizeof(u32)));
}
}  // namespace XFStructs
