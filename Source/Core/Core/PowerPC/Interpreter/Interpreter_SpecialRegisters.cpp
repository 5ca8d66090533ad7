// Moves to and from the special-purpose registers, and what the processor does when they change.

#include <utility>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/HW/AddressMap.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/Interpreter/SpecialRegisters.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/MMUAccessHooks.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace PowerPC;

namespace
{
// Carries out mfspr and mtspr on state.spr, which has a slot for each register number. A read
// checks privilege, brings the slot up to date where its real state lives elsewhere, and returns
// it. A write stores the new value first and then passes the old one to OnSupervisorSPRWritten, so
// that handlers find the new value in the slot and can mask it, undo it or act on it. Registers
// that user code may write bypass that handler.
constexpr u32 WPAR_BUFFER_NOT_EMPTY = 1;
constexpr u32 IABR_TRANSLATION_ENABLED = 1;
constexpr u32 HID1_PLL_CONFIGURATION = 0xF800'0000;
constexpr u32 MAX_DMA_LINES = 128;
constexpr u32 JUNCTION_TEMPERATURE = 42;

// mtspr uses this both to skip the privilege check and to skip OnSupervisorSPRWritten, so a
// register added here also loses any handler it has there.
bool IsUserWritable(u32 spr)
{
  return spr == SPR_XER || spr == SPR_LR || spr == SPR_CTR;
}

// User code may read the time base through TL and TU, but writes to it go through the separate
// numbers TL_W and TU_W, which are privileged.
bool IsUserReadable(u32 spr)
{
  return IsUserWritable(spr) || spr == SPR_TL || spr == SPR_TU;
}

// Brings a register whose real state lives elsewhere up to date.
void RefreshSPR(Core::System& system, PowerPCState& state, u32 index)
{
  u32& spr = state.spr[index];
  switch (index)
  {
  case SPR_XER:
    spr = state.GetXER();
    break;
  case SPR_DEC:
    // Only a non-negative slot is refreshed from the timer. Once it holds a negative value, such
    // as 0xFFFFFFFF, a read returns that value unchanged.
    if (s32(spr) >= 0)
      spr = system.GetSystemTimers().GetDecrementer();
    break;
  case SPR_TL:
  case SPR_TU:
    // Sets both halves from one reading, whichever half was asked for. An active override in the
    // hooks takes the place of the system timer.
    state.SetTimeBase(g_lockstep_hooks.override_time_base ? g_lockstep_hooks.time_base
                                                          : system.GetSystemTimers().GetTimeBase());
    break;
  case SPR_WPAR:
    spr &= ~WPAR_BUFFER_NOT_EMPTY;
    break;
  case SPR_UPMC1:
  case SPR_UPMC2:
  case SPR_UPMC3:
  case SPR_UPMC4:
    // The user-mode numbers mirror the counters PMC1 to PMC4. The two groups must be spaced alike
    // for the offset to land on the matching counter.
    spr = state.spr[index - SPR_UPMC1 + SPR_PMC1];
    break;
  }
}

void OnDecrementerWritten(Core::System& system, PowerPCState& state, u32 old_value)
{
  // Only a step from non-negative to negative raises the exception: 5 to 0xFFFFFFFF does,
  // 0x80000000 to 0xFFFFFFFF does not. The timer event is rescheduled in either case.
  if (s32(old_value) >= 0 && s32(state.spr[SPR_DEC]) < 0)
  {
    LOG_INFO(PowerPC, "Software triggered Decrementer exception");
    state.Exceptions |= EXCEPTION_DECREMENTER;
  }
  system.GetSystemTimers().ScheduleDecrementer();
}

void OnTimeBaseWritten(Core::System& system, PowerPCState& state, u32 half, u32 value)
{
  // The value arrived in the slot of the write-only number and is copied to the readable one.
  // SetTimeBaseOrigin takes no argument, so the copy has to come first.
  state.spr[half] = value;
  system.GetSystemTimers().SetTimeBaseOrigin();
}

void OnHID0Written(Core::System& system, PowerPCState& state, HID0 old_value)
{
  const HID0 hid0 = state.GetHID0();
  if (hid0.ICE() != old_value.ICE())
    LOG_INFO(PowerPC, "Instruction Cache Enable (HID0.ICE) = {}", hid0.ICE());
  if (hid0.ILOCK() != old_value.ILOCK())
    LOG_INFO(PowerPC, "Instruction Cache Lock (HID0.ILOCK) = {}", hid0.ILOCK());
  if (hid0.ICFI())
  {
    // The flush bit clears itself, so later reads see 0. The local hid0 keeps the value as
    // written.
    state.spr[SPR_HID0] &= ~HID0::ICFI_MASK;
    LOG_INFO(PowerPC, "Flush Instruction Cache! ICE={}", hid0.ICE());
    state.iCache.Reset(system.GetJitInterface());
  }
}

// The transfer is over before the next instruction, so the DMA queue always reads as empty.
void RunLockedCacheDMA(MMU& mmu, PowerPCState& state)
{
  const DMAU upper{state.spr[SPR_DMAU]};
  DMAL lower{state.spr[SPR_DMAL]};
  if (!lower.Triggered())
    return;

  // The line count is split between the two registers, with its low two bits in DMAL: a high part
  // of 3 and a low part of 1 give 13 lines. Zero stands for 128.
  const u32 length = upper.LengthHigh() << 2 | lower.LengthLow();
  const u32 lines = length == 0 ? MAX_DMA_LINES : length;
  if (lower.LoadsCache())
    mmu.DMAMemoryToLockedCache(lower.CacheAddress(), upper.MemoryAddress(), lines);
  else
    mmu.DMALockedCacheToMemory(upper.MemoryAddress(), lower.CacheAddress(), lines);

  // The trigger is cleared in a local copy, so it must be written back; otherwise the register
  // would still show a transfer pending.
  lower.ClearTrigger();
  state.spr[SPR_DMAL] = lower.hex;
}

void UpdateThermalSensors(PowerPCState& state)
{
  const bool enabled = ThermalControl{state.spr[SPR_THRM3]}.Enabled();
  for (const u32 index : {SPR_THRM1, SPR_THRM2})
  {
    ThermalThreshold sensor{state.spr[index]};
    const bool measuring = enabled && sensor.Valid();
    // A sensor has a valid result only while both it and THRM3 are enabled. Switching either off
    // withdraws the validity but leaves the tripped bit as it was.
    sensor.SetResultValid(measuring);
    if (measuring)
    {
      // The comparisons are strict. With a threshold of 50 the sensor trips if set to trip below,
      // since 42 < 50, and not otherwise; a threshold of 42 trips neither way.
      sensor.SetTripped(sensor.TripsBelow() ? JUNCTION_TEMPERATURE < sensor.Threshold()
                                            : JUNCTION_TEMPERATURE > sensor.Threshold());
    }
    state.spr[index] = sensor.hex;
  }
}

// Rebuilding the tables drops compiled code, so it is done for a real change only.
void OnTranslationRegisterChanged(MMU& mmu, u32 index, u32 old_value, u32 value)
{
  // Both bounds are inclusive. Registers 0 to 3 and 4 to 7 are tested as separate ranges of
  // numbers.
  const auto in_bank = [index](u32 first, u32 last) { return index >= first && index <= last; };
  if (in_bank(SPR_IBAT0U, SPR_IBAT3L) || in_bank(SPR_IBAT4U, SPR_IBAT7L))
  {
    LOG_INFO(PowerPC, "IBAT updated {} {:x} {:x}", index, old_value, value);
    mmu.IBATUpdated();
  }
  else if (in_bank(SPR_DBAT0U, SPR_DBAT3L) || in_bank(SPR_DBAT4U, SPR_DBAT7L))
  {
    LOG_INFO(PowerPC, "DBAT updated {} {:x} {:x}", index, old_value, value);
    mmu.DBATUpdated();
  }
  else if (index == SPR_HID4)
  {
    LOG_INFO(PowerPC, "HID4 updated {:x} {:x}", old_value, value);
    mmu.IBATUpdated();
    mmu.DBATUpdated();
  }
}
}  // namespace

u32 PowerPC::ReadSPR(Interpreter& interpreter, u32 index)
{
  PowerPCState& state = interpreter.GetState();
  RefreshSPR(interpreter.GetSystem(), state, index);
  // The IABR bit is hidden from the returned value only; the slot keeps it.
  const u32 unreadable_bits = index == SPR_IABR ? IABR_TRANSLATION_ENABLED : 0;
  return state.spr[index] & ~unreadable_bits;
}

// On entry the slot already holds the new value. The listed registers are handled even when the
// value is unchanged, because a write can itself be a command, as with DMAL; only the default case
// compares old and new.
[[gnu::noinline]] void PowerPC::OnSupervisorSPRWritten(Interpreter& interpreter, u32 index,
                                                       u32 old_value)
{
  Core::System& system = interpreter.GetSystem();
  PowerPCState& state = interpreter.GetState();
  u32& spr = state.spr[index];
  switch (index)
  {
  case SPR_DEC:
    return OnDecrementerWritten(system, state, old_value);
  case SPR_SDR1:
    return interpreter.GetMMU().SDRUpdated();
  case SPR_TL:
  case SPR_TU:
    ALERT_WARNING("Illegal Write to TL/TU");
    return;
  case SPR_TL_W:
    return OnTimeBaseWritten(system, state, SPR_TL, spr);
  case SPR_TU_W:
    return OnTimeBaseWritten(system, state, SPR_TU, spr);
  case SPR_PVR:
    // The processor version is read-only, so the write is undone.
    spr = old_value;
    return;
  case SPR_HID0:
    return OnHID0Written(system, state, HID0{old_value});
  case SPR_HID1:
    // Only the top five bits are kept: writing 0xFFFFFFFF leaves 0xF8000000.
    spr &= HID1_PLL_CONFIGURATION;
    return;
  case SPR_HID2:
    // Writable bits come from the new value and the DMA queue length from the old one; all other
    // bits become zero.
    spr = (spr & HID2::WRITABLE_MASK) | (old_value & HID2::DMA_QUEUE_LENGTH_MASK);
    return;
  case SPR_WPAR:
    ASSERT_MSG(PowerPC, spr == Memory::GATHER_PIPE_ADDRESS,
               "Gather pipe changed to unexpected address {:08x} @ PC {:08x}", spr, state.pc);
    return system.GetGPFifo().ResetGatherPipe();
  case SPR_DMAL:
    return RunLockedCacheDMA(interpreter.GetMMU(), state);
  case SPR_MMCR0:
  case SPR_MMCR1:
    return system.GetPowerPC().MMCRUpdated();
  case SPR_THRM1:
  case SPR_THRM2:
  case SPR_THRM3:
    return UpdateThermalSensors(state);
  default:
    if (spr != old_value)
      OnTranslationRegisterChanged(interpreter.GetMMU(), index, old_value, spr);
  }
}

void Interpreter::mfspr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 index = inst.SPR();
  // The order matters: RequireSupervisor raises an exception when it fails, so it must not run for
  // registers open to user code. After a failure rD is left unchanged.
  if (IsUserReadable(index) || RequireSupervisor(state))
    state.gpr[inst.RD()] = ReadSPR(interpreter, index);
}

void Interpreter::mtspr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 index = inst.SPR();
  if (!IsUserWritable(index) && !RequireSupervisor(state))
    return;

  const u32 old_value = std::exchange(state.spr[index], state.gpr[inst.RS()]);
  // XER lives unpacked in the state, so it has to be split up here; RefreshSPR puts it together
  // again for reads. LR and CTR need nothing beyond the slot.
  if (index == SPR_XER)
    state.SetXER(state.spr[index]);
  else if (!IsUserWritable(index))
    OnSupervisorSPRWritten(interpreter, index, old_value);
}
