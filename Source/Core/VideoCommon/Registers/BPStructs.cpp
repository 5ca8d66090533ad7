/*
 * Carries out writes to the BP registers. LoadBPReg() merges a value with the stored one under the
 * write mask, and BPWritten() drops it if it changes nothing that matters, draws the pending
 * vertices, stores it and calls the register's effect from a table built at compile time. Effects
 * mostly mark shader constants or render states as changed, while others start copies, load
 * texture memory or signal the guest. LoadBPRegPreprocess() is a separate path that posts signals
 * to the guest and stores nothing.
 */
#include "VideoCommon/Registers/BPStructs.h"

#include <array>

#include "Common/Logging/Log.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/PixelEngine.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Registers/BPFunctions.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/BPTransfers.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/TMEM.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
using namespace BPAddress;

// A write that has been stored.
struct BPCmd
{
  // True if at least one bit under the mask differs from before. For an Action register it can be
  // false for every mask, as such a write may repeat the old value.
  bool Changed(u32 mask) const { return (changes & mask) != 0; }

  Core::System& system;
  PixelShaderManager& pixel;
  u8 address;
  // The merged value, equal to what bpmem holds by the time an effect runs.
  u32 newvalue;
  // Old value XOR new value.
  u32 changes;
  s64 cycles;
};

void OnGenMode(const BPCmd& write)
{
  // The constants are marked for a change in any field, but the rasterisation state depends on the
  // cull mode alone here.
  write.pixel.SetGenModeChanged();
  if (write.Changed(GenMode::CULL_MODE_MASK))
    BPFunctions::SetGenerationMode();
}

void OnIndirectMatrix(const BPCmd& write)
{
  // Three registers form a matrix: address 0x0A is 4 past the first and belongs to matrix 1.
  write.pixel.SetIndMatrixChanged((write.address - INDIRECT_MATRICES) / 3);
}

void OnTevIndirect(const BPCmd& write)
{
  write.pixel.SetTevIndirectChanged();
}

void OnIndirectScale(const BPCmd& write)
{
  // False selects the first pair of indirect stages, true the second.
  write.pixel.SetIndTexScaleChanged(write.address != INDIRECT_SCALES);
}

// The scissor's offset moves the viewport, too.
void OnScissor(const BPCmd& write)
{
  write.system.GetXFStateManager().SetViewportChanged();
  write.system.GetGeometryShaderManager().SetViewportChanged();
}

void OnLinePointSize(const BPCmd& write)
{
  write.system.GetGeometryShaderManager().SetLinePtWidthChanged();
}

void OnTexCoordScale(const BPCmd& write)
{
  // S and T share an index: 0x34 and 0x35 both give coordinate 2.
  const u32 coordinate = (write.address - TEXCOORD_SCALES) / 2;
  write.pixel.SetTexCoordChanged(coordinate);
  write.system.GetGeometryShaderManager().SetTexCoordChanged(coordinate);
}

void OnTevOrder(const BPCmd& write)
{
  // Passes the index of the register, which covers two stages, and not that of a stage.
  write.pixel.SetTevOrder(write.address - TEV_ORDERS, write.newvalue);
}

void OnTevCombiner(const BPCmd& write)
{
  // Each stage has two words. Address 0xC5 is 5 past the first: stage 2, second word.
  const u32 index = write.address - TEV_COMBINERS;
  write.pixel.SetTevCombiner(index / 2, index % 2 != 0, write.newvalue);
}

void OnTevKonstSelect(const BPCmd& write)
{
  write.pixel.SetTevKSel(write.address - TEV_KONST_SELECTS, write.newvalue);
}

void OnTevColor(const BPCmd& write)
{
  // Two words make up one colour, so 0xE3 gives index 1 and, being odd, blue and green.
  const u32 index = (write.address - TEV_COLORS) / 2;
  const auto set = [&](ColorComponent component, s32 value) {
    // Konst colours and TEV colours share these addresses, and a bit of the written word tells
    // them apart. bpmem keeps only the latest write, so the shader constants are where both sets
    // live side by side.
    if (TevColorWord{write.newvalue}.IsKonst())
      write.pixel.SetTevKonstColor(index, component, value);
    else
      write.pixel.SetTevColor(index, component, value);
  };

  // Already contains the new word. Only the half that was written is passed on, as the other may
  // belong to the other set.
  const TevColorRegister& color = bpmem.tev_colors[index];
  if (write.address % 2 == 0)
  {
    set(ColorComponent::Red, color.red_alpha.Red());
    set(ColorComponent::Alpha, color.red_alpha.Alpha());
  }
  else
  {
    set(ColorComponent::Green, color.blue_green.Green());
    set(ColorComponent::Blue, color.blue_green.Blue());
  }
}

void OnFogRange(const BPCmd& write)
{
  write.pixel.SetFogRangeAdjustChanged();
}

void OnFogParameter(const BPCmd& write)
{
  write.pixel.SetFogParamChanged();
}

void OnFogColor(const BPCmd& write)
{
  write.pixel.SetFogColorChanged();
}

// A test that always fails turns the colour writes off.
void OnAlphaTest(const BPCmd& write)
{
  // The reference values go to the shader as constants, so the comparisons and the operator can
  // change without a new upload of them.
  if (write.Changed(AlphaTest::REFERENCES_MASK))
    write.pixel.SetAlpha();
  write.pixel.SetAlphaTestChanged();
  BPFunctions::SetBlendMode();
}

void OnZTextureBias(const BPCmd& write)
{
  write.pixel.SetZTextureBias();
}

void OnZTextureMode(const BPCmd& write)
{
  if (write.Changed(ZTextureMode::FORMAT_MASK))
    write.pixel.SetZTextureTypeChanged();
  if (write.Changed(ZTextureMode::OP_MASK))
    write.pixel.SetZTextureOpChanged();
}

void OnZMode(const BPCmd& write)
{
  // The depth state of the host and the shader's depth control both depend on this register; the
  // latter also on PE_CONTROL, whose effect calls SetZModeControl() as well.
  BPFunctions::SetDepthMode();
  write.pixel.SetZModeControl();
}

void OnBlendMode(const BPCmd& write)
{
  // Bits above the sixteen that have accessors are stored but cause no rebuild.
  if (!write.Changed(BlendMode::FIELDS_MASK))
    return;
  BPFunctions::SetBlendMode();
  write.pixel.SetBlendModeChanged();
}

void OnConstantAlpha(const BPCmd& write)
{
  write.pixel.SetAlpha();
  write.pixel.SetDestAlphaChanged();
  // A new alpha value is a matter for the constants; only switching the feature on or off alters
  // the blending state.
  if (write.Changed(ConstantAlpha::ENABLED_MASK))
    BPFunctions::SetBlendMode();
}

void OnPixelEngineControl(const BPCmd& write)
{
  // Called for a change in any field, since it compares the formats itself and returns if they
  // match.
  BPFunctions::OnPixelFormatChange();
  if (write.Changed(PixelEngineControl::PIXEL_FORMAT_MASK))
    BPFunctions::SetBlendMode();
  write.pixel.SetZModeControl();
}

// Ignores all addresses but the three that signal, so callers may pass any register. A token is
// the low 16 bits of the value. DRAW_DONE signals only if its low byte is 2.
void PostSignal(Core::System& system, u8 address, u32 value, s64 cycles)
{
  if (address == TOKEN || address == INTERRUPT_TOKEN)
    system.GetPixelEngine().PostToken(u16(value), address == INTERRUPT_TOKEN, cycles);
  else if (address == DRAW_DONE && DrawDone{value}.SignalsFinish())
    system.GetPixelEngine().PostFinish(cycles);
}

// Once the guest has the signal it may read what has been drawn and copied, or change a texture.
void SignalGuest(const BPCmd& write)
{
  // All of this has to be complete before the signal below, after which the guest may go on at
  // once.
  g_texture_cache->FlushPendingCopies();
  g_texture_cache->DropStaleBinds();
  g_framebuffer_manager->InvalidatePeekCache(false);
  g_framebuffer_manager->RefreshPeekCache();

  // LoadBPRegPreprocess() posts the same signals, so with a deterministic FIFO they are left to it
  // and not posted twice.
  if (!write.system.GetFifo().IsDeterministic())
    PostSignal(write.system, write.address, write.newvalue, write.cycles);
}

void OnDrawDone(const BPCmd& write)
{
  if (!bpmem.draw_done.SignalsFinish())
  {
    LOG_WARNING(Video, "GXSetDrawDone ??? (value {:#04X})", u16(write.newvalue));
    return;
  }
  ++g_video_stats.frame_counters.num_draw_done;
  SignalGuest(write);
}

void OnToken(const BPCmd& write)
{
  Statistics::FrameCounters& counters = g_video_stats.frame_counters;
  // The two token registers differ here only in their counters; PostSignal() tells them apart
  // again by address.
  ++(write.address == TOKEN ? counters.num_token : counters.num_token_int);
  SignalGuest(write);
}

void OnCopyTrigger(const BPCmd& write)
{
  // The copy registers before this one are only stored when written and take effect now.
  // BPWritten() has flushed the vertices, so earlier draws are part of the copy.
  BPTransfers::CopyFromEFB(write.system);
}

void OnBoundingBox(const BPCmd& write)
{
  // Each register sets two edges: 0x56 is pair 1 and sets edges 2 and 3. Drawing changes the box
  // without changing bpmem, so writing the same limits again still has to reset it.
  const u32 pair = write.address - BOUNDING_BOX_PAIRS;
  g_bounding_box->Enable(write.pixel);
  g_bounding_box->Set(pair * 2, bpmem.bounding_box[pair].Minimum());
  g_bounding_box->Set(pair * 2 + 1, bpmem.bounding_box[pair].Maximum());
}

void OnClearPixelCounters(const BPCmd&)
{
  if (PerfQueryBase::ShouldEmulate())
    g_perf_query->ResetQuery();
}

void OnPreloadTrigger(const BPCmd& write)
{
  if (write.newvalue == 0)
    return;
  BPTransfers::PreloadTexture(write.system);
  // Follows the load, because what was known about the contents of texture memory no longer holds.
  TMEM::InvalidateAll();
}

void OnPaletteLoadTrigger(const BPCmd& write)
{
  BPTransfers::LoadPalette(write.system);
  TMEM::InvalidateAll();
}

void OnInvalidateTextures(const BPCmd&)
{
  TMEM::InvalidateAll();
}

void OnTextureUnit(const BPCmd& write)
{
  TMEM::OnImageRegisterWrite(write.address, write.newvalue);
}

// For registers that have their use later, when other code reads them from bpmem.
void StoreOnly(const BPCmd&) {}

// The value is stored nonetheless. As unknown registers are of Kind::State, repeating the same
// value is not reported again.
void OnUnknown(const BPCmd& write)
{
  CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesUnknownBPCommand);
  LOG_WARNING(Video, "Unknown BP opcode: address = {:#010x} value = {:#010x}", write.address,
              write.newvalue);
}

using Effect = void (*)(const BPCmd& write);

enum class Kind
{
  // Writing the value that the register already has does nothing.
  State,
  // Every write counts.
  Action,
};

// Consecutive addresses with one effect. Addresses that no run covers keep the defaults of
// Behaviour and count as unknown.
struct RegisterRun
{
  u8 first;
  u8 count;
  Effect effect;
  Kind kind = Kind::State;
};

// clang-format off
constexpr RegisterRun REGISTER_MAP[] = {
    {GEN_MODE,                  1, OnGenMode},
    {GEN_MODE + 1,              4, StoreOnly},
    {INDIRECT_MATRICES,         9, OnIndirectMatrix},
    {INDIRECT_MATRICES + 9,     1, StoreOnly},
    {TEV_INDIRECTS,            16, OnTevIndirect},
    {SCISSOR_TOP_LEFT,          2, OnScissor},
    {LINE_POINT_SIZE,           1, OnLinePointSize},
    {LINE_POINT_SIZE + 1,       2, StoreOnly},
    {INDIRECT_SCALES,           2, OnIndirectScale},
    {INDIRECT_REFERENCES,       1, OnTevIndirect},
    {TEV_ORDERS,                8, OnTevOrder},
    {TEXCOORD_SCALES,          16, OnTexCoordScale},
    {Z_MODE,                    1, OnZMode},
    {BLEND_MODE,                1, OnBlendMode},
    {CONSTANT_ALPHA,            1, OnConstantAlpha},
    {PE_CONTROL,                1, OnPixelEngineControl},
    {PE_CONTROL + 1,            1, StoreOnly},
    {DRAW_DONE,                 1, OnDrawDone,           Kind::Action},
    {DRAW_DONE + 1,             1, StoreOnly},
    {TOKEN,                     2, OnToken,              Kind::Action},
    {COPY_ORIGIN,               3, StoreOnly},
    {COPY_STRIDE,               5, StoreOnly},
    {COPY_TRIGGER,              1, OnCopyTrigger,        Kind::Action},
    {COPY_FILTERS,              2, StoreOnly},
    {BOUNDING_BOX_PAIRS,        2, OnBoundingBox,        Kind::Action},
    {CLEAR_PIXEL_COUNTERS,      1, OnClearPixelCounters, Kind::Action},
    {CLEAR_PIXEL_COUNTERS + 1,  1, StoreOnly},
    {SCISSOR_OFFSET,            1, OnScissor},
    {PRELOAD_SOURCE,            3, StoreOnly},
    {PRELOAD_TRIGGER,           1, OnPreloadTrigger,     Kind::Action},
    {PALETTE_SOURCE,            1, StoreOnly,            Kind::Action},
    {PALETTE_LOAD_TRIGGER,      1, OnPaletteLoadTrigger, Kind::Action},
    {INVALIDATE_TEXTURES,       1, OnInvalidateTextures, Kind::Action},
    {PERFORMANCE_SELECT,        3, StoreOnly},
    {TEXTURE_BANKS,            28, OnTextureUnit},
    {TEXTURE_BANKS + 32,       28, OnTextureUnit},
    {TEV_COMBINERS,            32, OnTevCombiner},
    {TEV_COLORS,                8, OnTevColor},
    {FOG_RANGE_BASE,            6, OnFogRange},
    {FOG_A,                     4, OnFogParameter},
    {FOG_COLOR,                 1, OnFogColor},
    {ALPHA_TEST,                1, OnAlphaTest},
    {Z_TEXTURE_BIAS,            1, OnZTextureBias},
    {Z_TEXTURE_MODE,            1, OnZTextureMode},
    {TEV_KONST_SELECTS,         8, OnTevKonstSelect},
    {WRITE_MASK,                1, StoreOnly},
};
// clang-format on

struct Behaviour
{
  Effect effect = OnUnknown;
  Kind kind = Kind::State;
};

// Evaluated by the compiler, so a run that went past the last register would not compile. The run
// {TEV_ORDERS, 8} fills entries 0x28 to 0x2F.
constexpr auto BEHAVIOURS = [] {
  std::array<Behaviour, BPMemory::NUM_REGISTERS> table;
  for (const RegisterRun& run : REGISTER_MAP)
  {
    for (u32 i = 0; i < run.count; ++i)
      table[run.first + i] = {run.effect, run.kind};
  }
  return table;
}();

void BPWritten(u8 address, u32 newvalue, s64 cycles)
{
  const Behaviour& behaviour = BEHAVIOURS[address];
  const u32 changes = newvalue ^ bpmem.Word(address);
  // Skipping the repeated write also spares the flush, so vertices before and after it can still
  // share a draw.
  if (changes == 0 && behaviour.kind == Kind::State)
    return;

  // The pending vertices belong to the old register values and must be drawn before the new one is
  // stored.
  g_vertex_manager->Flush();
  // Comes before the effect, as effects such as OnTevColor() and OnBoundingBox() read the new
  // value from bpmem.
  bpmem.SetWord(address, newvalue);

  Core::System& system = Core::System::GetInstance();
  behaviour.effect({system, system.GetPixelShaderManager(), address, newvalue, changes, cycles});
}
}  // namespace

void BPInit()
{
  bpmem = {};
  // The default mask of 0 would let no bit of the first write through.
  bpmem.write_mask = BPMemory::VALUE_MASK;
}

// Brings the host's render states into line with bpmem as it stands, without a register write. It
// does not mark the shader constants.
void BPReload()
{
  BPFunctions::SetGenerationMode();
  BPFunctions::SetScissorAndViewport();
  BPFunctions::SetDepthMode();
  BPFunctions::SetBlendMode();
  BPFunctions::OnPixelFormatChange();
}

// The mask holds for one write.
void LoadBPReg(u8 address, u32 value, s64 cycles)
{
  // Has to be read before the reset below. With a mask of 0x0000FF, writing 0x123456 over 0xABCDEF
  // stores 0xABCD56, and the write after that is whole again.
  const u32 mask = bpmem.write_mask;
  // The mask is used up even if BPWritten() then finds nothing changed. A write to the mask
  // register leaves it alone here, since the merge below needs its old value.
  if (address != WRITE_MASK)
    bpmem.write_mask = BPMemory::VALUE_MASK;
  BPWritten(address, (value & mask) | (bpmem.Word(address) & ~mask), cycles);
}

void LoadBPRegPreprocess(u8 address, u32 value, s64 cycles)
{
  // Uses the value as it comes and leaves bpmem, mask included, to the thread that executes the
  // commands.
  PostSignal(Core::System::GetInstance(), address, value, cycles);
}
