/*
 * Translates GDB register numbers into places in the processor state, and reads or writes them
 * there. Floating-point registers, CR and XER are handled by the read and write functions
 * themselves; the others go through WordOf, which falls back on the table of SPR runs. A write
 * stores first and then triggers the updates that depend on the new value.
 */
#include "Core/Debugger/GDB/Registers.h"

#include <optional>

#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace GDBStub
{
namespace
{
using PowerPC::PowerPCState;

// Only a debugger ever touches these.
constexpr u32 SPR_ASR = 280;
constexpr u32 SPR_UMMCR0 = 936;
constexpr u32 SPR_ICTC = 1019;

// Registers whose numbers rise in step with those of their SPRs.
struct SPRRun
{
  u32 first_number;
  u32 first_spr;
  u32 count = 1;
};

// clang-format off
constexpr SPRRun SPR_RUNS[] = {
    {REG_LR,  SPR_LR},
    {REG_CTR, SPR_CTR},
    {REG_PVR, SPR_PVR},
    {88,      SPR_IBAT0U, 16},
    {104,     SPR_SDR1},
    {REG_ASR, SPR_ASR},
    {106,     SPR_DAR},
    {107,     SPR_DSISR},
    {108,     SPR_SPRG0, 4},
    {112,     SPR_SRR0, 2},
    {114,     SPR_TL, 2},
    {116,     SPR_DEC},
    {117,     SPR_DABR},
    {118,     SPR_EAR},
    {119,     SPR_HID0, 3},
    {122,     SPR_DABR},
    {124,     SPR_UMMCR0, 7},
    {131,     SPR_MMCR0, 7},
    {138,     SPR_L2CR},
    {139,     SPR_ICTC},
    {140,     SPR_THRM1, 3},
};
// clang-format on

std::optional<u32> FindSPR(u32 number)
{
  // The subtraction is unsigned, so one comparison checks both ends of a run. Number 90 in the run
  // from 88 gives 2, below 16, and so SPR_IBAT0U + 2; number 87 wraps to a huge value and fails.
  for (const SPRRun& run : SPR_RUNS)
  {
    if (number - run.first_number < run.count)
      return run.first_spr + number - run.first_number;
  }
  return std::nullopt;
}

bool IsFPR(u32 number)
{
  return number >= REG_F0 && number < REG_PC;
}

bool IsSegmentRegister(u32 number)
{
  return number >= REG_SR0 && number < REG_PVR;
}

// For the registers that the state keeps as plain words.
u32& WordOf(PowerPCState& state, u32 number)
{
  if (number < REG_F0)
    return state.gpr[number];
  if (IsSegmentRegister(number))
    return state.sr[number - REG_SR0];

  switch (number)
  {
  case REG_PC:
    return state.pc;
  case REG_MSR:
    return state.msr.hex;
  case REG_FPSCR:
    return state.fpscr.hex;
  default:
    // Throws for a number without a run. That includes REG_CR and REG_XER, so callers must deal
    // with those two before they come here.
    return state.spr[FindSPR(number).value()];
  }
}

void ApplySideEffects(Core::System& system, u32 number)
{
  const std::optional<u32> spr = FindSPR(number);
  // Keeps npc equal to pc, so that no old next address survives the jump.
  if (number == REG_PC)
    system.GetPPCState().npc = system.GetPPCState().pc;
  else if (number == REG_MSR)
    system.GetPowerPC().MSRUpdated();
  else if (IsSegmentRegister(number))
    system.GetMMU().RemapPageTable();
  else if (spr == SPR_SDR1)
    system.GetMMU().SDRUpdated();
  else if (spr == SPR_MMCR0 || spr == SPR_MMCR1)
    system.GetPowerPC().MMCRUpdated();
}
}  // namespace

size_t GetRegisterDigits(u32 number)
{
  if (IsFPR(number) || number == REG_ASR)
    return 2 * sizeof(u64);
  // Below REG_PVR there are no gaps. From there on only the runs count: 123 lies in none of them
  // and gives 0.
  return number < REG_PVR || FindSPR(number) ? 2 * sizeof(u32) : 0;
}

u64 ReadRegister(Core::System& system, u32 number)
{
  PowerPCState& state = system.GetPPCState();
  // The raw 64 bits of the first paired single; the second one is neither read nor written here.
  if (IsFPR(number))
    return state.ps[number - REG_F0].ps0;
  if (number == REG_CR)
    return state.cr.Get();
  return number == REG_XER ? state.GetXER() : WordOf(state, number);
}

void WriteRegister(Core::System& system, u32 number, u64 value)
{
  PowerPCState& state = system.GetPPCState();
  if (IsFPR(number))
    state.ps[number - REG_F0].ps0 = value;
  else if (number == REG_CR)
    state.cr.Set(u32(value));
  else if (number == REG_XER)
    state.SetXER(u32(value));
  else
    WordOf(state, number) = u32(value);
  // Must come after the store, since the updates work from the state as it now stands.
  ApplySideEffects(system, number);
}
}  // namespace GDBStub
