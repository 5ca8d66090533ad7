#include "Core/HLE/HLE_System.h"

#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/CPU.h"
#include "Core/Host.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace HLE
{
namespace
{
using PowerPC::MMU;

constexpr u32 GECKO_FLUSHED_RUNS = 5;

// The stack frame that holds the code which the handler has interrupted.
namespace GeckoFrame
{
constexpr u32 STACK_POINTER = 8;
constexpr u32 PC = 12;
constexpr u32 LR = 16;
constexpr u32 CR = 20;
constexpr u32 FPRS = 24;
constexpr u32 FPR_COUNT = 14;
}  // namespace GeckoFrame
}  // namespace

void SkipFunction(const Core::CPUThreadGuard& guard)
{
  PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  state.npc = state.LR();
}

void HomebrewReloadStop(const Core::CPUThreadGuard& guard)
{
  // There is nothing to return to: the CPU stays at the stub, and its slice ends here.
  Core::System& system = guard.GetSystem();
  system.GetPPCState().npc = system.GetPPCState().pc;
  system.GetCoreTiming().ShortenSlice(0);
  system.GetCPU().Break();
  Core::GetHost().OnGuestExit();
}

// The handler patches code without an icbi. Its codes have settled after the first few runs, and
// flushing in every frame would cost too much.
void GeckoHandlerCacheFlush(const Core::CPUThreadGuard& guard)
{
  const u32 runs = MMU::HostReadU32(guard, GECKO_COUNTER_ADDRESS) - GECKO_MARKER;
  if (runs == GECKO_FLUSHED_RUNS)
    return;

  const u32 counted = runs < GECKO_FLUSHED_RUNS ? runs + 1 : 1;
  MMU::HostWriteU32(guard, GECKO_MARKER + counted, GECKO_COUNTER_ADDRESS);
  guard.GetSystem().GetPPCState().iCache.Reset(guard.GetSystem().GetJitInterface());
}

void GeckoHandlerReturn(const Core::CPUThreadGuard& guard)
{
  PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  const u32 frame = state.gpr[1];
  state.gpr[1] = MMU::HostReadU32(guard, frame + GeckoFrame::STACK_POINTER);
  state.npc = MMU::HostReadU32(guard, frame + GeckoFrame::PC);
  state.LR() = MMU::HostReadU32(guard, frame + GeckoFrame::LR);
  state.cr.Set(MMU::HostReadU32(guard, frame + GeckoFrame::CR));
  for (u32 i = 0; i < GeckoFrame::FPR_COUNT; ++i)
  {
    const u32 pair = frame + GeckoFrame::FPRS + i * 2 * sizeof(u64);
    state.ps[i] = {MMU::HostReadU64(guard, pair), MMU::HostReadU64(guard, pair + sizeof(u64))};
  }
}
}  // namespace HLE
