#include "Core/Boot/ConsoleSetup.h"

#include <bit>

#include "Core/Config/ConfigManager.h"
#include "Core/Config/TimingSettings.h"
#include "Core/HW/DSP.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace Boot
{
namespace
{
// Well above the apploader and well below the file table, which goes to the top of RAM.
constexpr u32 STACK_POINTER = 0x815F'FFF0;

// Both caches, branch prediction and dynamic power management are on.
constexpr u32 BOOT_HID0 = 0x0011'C064;
// Paired singles, their quantised loads and stores, and the gather pipe are on.
constexpr u32 BOOT_HID2 = 0xE000'0000;

struct BlockMapping
{
  u32 upper_spr;
  u32 upper;
  u32 lower;
};

// The first 256 MiB appear cached at 0x80000000, and for data also uncached at 0xC0000000.
constexpr BlockMapping BLOCK_MAPPINGS[] = {
    {SPR_IBAT0U, 0x8000'1FFF, 0x0000'0002},
    {SPR_DBAT0U, 0x8000'1FFF, 0x0000'0002},
    {SPR_DBAT0U + 2, 0xC000'1FFF, 0x0000'002A},
};

enum LowMemoryWord : u32
{
  BOOT_MAGIC = 0x20,
  BOOT_VERSION = 0x24,
  MEMORY_SIZE = 0x28,
  CONSOLE_TYPE = 0x2C,
  TV_MODE = 0xCC,
  AUDIO_RAM_SIZE = 0xD0,
  USABLE_MEMORY_SIZE = 0xF0,
  BUS_CLOCK = 0xF8,
  CPU_CLOCK = 0xFC,
};

constexpr u32 BOOTED_FROM_ROM = 0x0D15'EA5E;
constexpr u32 LATEST_RETAIL_BOARD = 3;
constexpr u32 TV_NTSC = 0;
constexpr u32 TV_PAL = 1;
constexpr u32 CPU_CLOCKS_PER_BUS_CLOCK = 3;

constexpr u32 RFI = 0x4C00'0064;
constexpr u32 EXCEPTION_VECTORS[] = {0x100, 0x200, 0x300, 0x400, 0x500,  0x600,  0x700, 0x800,
                                     0x900, 0xC00, 0xD00, 0xF00, 0x1300, 0x1400, 0x1700};

void SetUpProcessor(Core::System& system)
{
  PowerPC::PowerPCState& state = system.GetPPCState();
  for (const BlockMapping& mapping : BLOCK_MAPPINGS)
  {
    state.spr[mapping.upper_spr] = mapping.upper;
    state.spr[mapping.upper_spr + 1] = mapping.lower;
  }
  system.GetMMU().DBATUpdated();
  system.GetMMU().IBATUpdated();

  state.spr[SPR_HID0] = BOOT_HID0;
  state.spr[SPR_HID2] = BOOT_HID2;
  state.gpr[1] = STACK_POINTER;
  state.msr.hex = MSR_FP | MSR_IR | MSR_DR | MSR_RI;
  system.GetPowerPC().MSRUpdated();
}

// Programs read the date off the time base. A clock that has been set gives the same value in every
// run, however long the host takes to get here.
void SetTimeBaseFromClock(Core::System& system)
{
  using ExpansionInterface::CEXIIPL;
  const bool clock_is_set =
      Config::Core::EnableCustomRTC.Get() && !system.GetMovie().IsMovieActive();
  const u32 seconds = clock_is_set ? Config::Core::CustomRTCValue.Get() - CEXIIPL::GC_EPOCH
                                   : CEXIIPL::GetEmulatedTime(system, CEXIIPL::GC_EPOCH);

  SystemTimers::SystemTimersManager& timers = system.GetSystemTimers();
  system.GetPPCState().SetTimeBase(u64{seconds} * timers.GetTicksPerSecond() /
                                   SystemTimers::TIMER_RATIO);
  timers.SetTimeBaseOrigin();
}

void SetUpLowMemory(Core::System& system)
{
  Memory::MemoryManager& memory = system.GetMemory();
  const u32 cpu_clock = system.GetSystemTimers().GetTicksPerSecond();
  const bool ntsc = DiscIO::IsNTSC(ConfigManager::GetInstance().GetRegion());

  memory.WriteU32(BOOTED_FROM_ROM, BOOT_MAGIC);
  memory.WriteU32(1, BOOT_VERSION);
  memory.WriteU32(memory.GetRamSizeReal(), MEMORY_SIZE);
  memory.WriteU32(LATEST_RETAIL_BOARD, CONSOLE_TYPE);
  memory.WriteU32(ntsc ? TV_NTSC : TV_PAL, TV_MODE);
  memory.WriteU32(DSP::ARAM_SIZE, AUDIO_RAM_SIZE);
  memory.WriteU32(memory.GetRamSizeReal(), USABLE_MEMORY_SIZE);
  memory.WriteU32(cpu_clock / CPU_CLOCKS_PER_BUS_CLOCK, BUS_CLOCK);
  memory.WriteU32(cpu_clock, CPU_CLOCK);

  for (const u32 vector : EXCEPTION_VECTORS)
    memory.WriteU32(RFI, vector);
}

// Some games use the last post-transform matrix without ever loading it.
void LoadIdentityPostMatrix(Core::System& system)
{
  constexpr u32 FIRST_ROW = 0x3D;
  constexpr u32 ROWS = 3;
  constexpr u32 ROW_WORDS = 4;

  g_vertex_manager->Flush();
  for (u32 row = 0; row < ROWS; ++row)
    xfmem.post_matrices[(FIRST_ROW + row) * ROW_WORDS + row] = 1.0f;
  system.GetXFStateManager().InvalidateXFRange(XFAddress::POST_MATRICES + FIRST_ROW * ROW_WORDS,
                                               XFAddress::POST_MATRICES +
                                                   (FIRST_ROW + ROWS) * ROW_WORDS);
}
}  // namespace

void SetUpConsole(Core::System& system)
{
  SetUpProcessor(system);
  SetTimeBaseFromClock(system);
  SetUpLowMemory(system);
  LoadIdentityPostMatrix(system);
}

void JumpTo(Core::System& system, u32 address)
{
  PowerPC::PowerPCState& state = system.GetPPCState();
  state.iCache.Reset(system.GetJitInterface());
  state.pc = state.npc = address;
}
}  // namespace Boot
