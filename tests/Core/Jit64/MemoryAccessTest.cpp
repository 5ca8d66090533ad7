// Accesses that do not find plain RAM.

#include <filesystem>

#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/MemTools.h"
#include "Core/PowerPC/Debug/MemChecks.h"
#include "Core/PowerPC/MMU.h"
#include "JitFixture.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

using namespace Asm;
using JitMemory = JitFixture;

namespace
{
constexpr u32 DSI_VECTOR = 0x300;

// The symbol map is the only file in the folder.
size_t CountSymbols(const Support::ScratchFolder& folder, std::string_view name)
{
  const std::string map =
      folder.Read(std::filesystem::directory_iterator(folder.Path(""))->path().filename().string());
  size_t count = 0;
  for (size_t at = map.find(name); at != std::string::npos; at = map.find(name, at + 1))
    ++count;
  return count;
}
}  // namespace

TEST_F(JitMemory, ASiteThatReachesHardwareIsPatchedOnceAndKeepsItsRegisters)
{
  constexpr u32 REVISION_REGISTER = 0xCC00'302C;
  constexpr s32 OFFSET = 0x7000;
  const Support::ScratchFolder folder;
  Boot({"Main.Core.PerfMapDir=" + folder.Path("")});

  // Every host register holds an unsaved value across the load, whose base is also its target.
  Code counting;
  for (u32 reg = 4; reg < 32; ++reg)
    counting.insert(counting.end(), {D(addi, reg, reg, reg), X(ps_add, reg, reg, 0)});
  Code code = counting;
  code.push_back(D(lwz, 3, 3, OFFSET));
  code.insert(code.end(), counting.begin(), counting.end());
  Load(code);

  memory.WriteU32(0x1234'5678, DATA);
  state.gpr = {};
  state.ps = {};
  state.ps[0].SetBoth(1, 2);
  const u32 revision = machine->ReadRegister<u32>(REVISION_REGISTER & 0x0FFF'FFFF);
  const std::tuple<u32, u32, size_t> passes[] = {{DATA, 0x1234'5678, 0},
                                                 {REVISION_REGISTER, revision, 1},
                                                 {REVISION_REGISTER, revision, 1},
                                                 {DATA, 0x1234'5678, 1}};
  for (const auto& [address, value, trampolines] : passes)
  {
    state.gpr[3] = address - OFFSET;
    RunFrom(CODE);
    EXPECT_EQ(state.gpr[3], value);
    EXPECT_EQ(CountSymbols(folder, " JIT_ReadTrampoline_800100e0\n"), trampolines);
  }
  for (u32 reg = 4; reg < 32; ++reg)
  {
    EXPECT_EQ(state.gpr[reg], 8 * reg);
    EXPECT_EQ(state.ps[reg].PS0(), 8);
    EXPECT_EQ(state.ps[reg].PS1(), 16);
  }
  machine.reset();
}

TEST_F(JitMemory, KnownHardwareAddressesAreReadInline)
{
  Boot({"Main.Core.Fastmem=False"});
  // A constant, plain variables of both widths, and registers with code behind them.
  for (const u32 offset : {0x302C, 0x3004, 0x2000, 0x2002, 0x4010, 0x500A, 0x6C00})
  {
    const bool wide = offset >> 12 == 3 || offset >> 12 == 6;
    const u32 physical = Memory::MMIO_BASE + offset;
    if (offset == 0x2000)
      machine->WriteRegister<u16>(physical, 0x8F06);
    const u32 expected =
        wide ? machine->ReadRegister<u32>(physical) : s16(machine->ReadRegister<u16>(physical));
    Run({D(addis, 3, 0, 0xCC00), D(wide ? lwz : lha, 4, 3, offset)}, 10);
    EXPECT_EQ(state.gpr[4], expected) << std::hex << offset;
  }
}

TEST_F(JitMemory, AFaultLeavesBaseAndTargetIntact)
{
  const Code accesses[] = {
      {D(lwzu, 4, 3, 8)},
      {X(lhaux, 4, 3, 4)},
      {D(lwz, 3, 3, -8)},
      {D(lfsu, 4, 3, 8)},
      {D(lfdu, 4, 3, 8)},
      {D(stwu, 4, 3, 8)},
      {X(stfsux, 4, 3, 4)},
      {X(stfdux, 4, 3, 3)},
      {D(stfdu, 4, 3, 8)},
      {X(dcbz, 0, 3, 4)},
      {D(psq_lu, 4, 3, 8)},
      {D(psq_stu, 4, 3, 8)},
      {D(psq_stu, 4, 3, 0x1008)},
      // A GQR that the block writes is looked up at run time.
      {D(psq_lu, 4, 3, 8), MoveSPR(mtspr, 0, SPR_GQR0)},
      {D(psq_stu, 4, 3, 8), MoveSPR(mtspr, 0, SPR_GQR0)},
      {D(lmw, 4, 3, 0)},
  };
  const Support::AlertCapture load_multiple_complains;

  for (const char* fastmem : {"Main.Core.Fastmem=True", "Main.Core.Fastmem=False"})
  {
    Boot({"Main.Core.MMU=True", fastmem});
    state.spr[SPR_GQR0 + 1] = u32(PowerPC::QuantizeType::S16);
    for (const Code& access : accesses)
    {
      // Both registers are in the caches, unsaved, and the second time as known constants. The
      // last time the floating-point target is only in memory, where the load finds a fresh
      // host register for it.
      for (const auto& [source, cached_target] : {std::pair{5u, true}, {0u, true}, {0u, false}})
      {
        Code code = {D(addis, 3, source, UNMAPPED >> 16), D(addi, 4, source, 44)};
        if (cached_target)
          code.push_back(X(ps_mr, 4, 0, 5));
        const u32 faulting = CODE + u32(code.size()) * 4;
        code.insert(code.end(), access.begin(), access.end());
        state.gpr = {};
        state.ps[5].SetBoth(1.5, 2.5);
        state.ps[4] = cached_target ? PowerPC::PairedSingle{} : state.ps[5];
        Run(code);

        SCOPED_TRACE(testing::Message() << PPCTables::GetOpInfo(access[0]).opname << fastmem
                                        << (cached_target ? "" : ", target in memory"));
        EXPECT_EQ(state.pc, DSI_VECTOR);
        EXPECT_EQ(state.SRR0(), faulting);
        EXPECT_EQ(state.gpr[3], UNMAPPED);
        EXPECT_EQ(state.gpr[4], 44u);
        EXPECT_EQ(state.ps[4], state.ps[5]);
      }
    }
  }
}

// A multiple transfer that runs off the end of its block stops at the word that faults: the words
// before it are moved, and nothing after the instruction runs.
TEST_F(JitMemory, AMultipleTransferStopsAtTheWordThatFaults)
{
  // The block of the first data BAT is cut down to 128 KiB, which still holds the code.
  constexpr u32 BAT_128K = 0x8000'0002;
  constexpr u32 END = 0x8002'0000;
  const struct
  {
    OpId id;
    u32 r29, r30, word;
  } cases[] = {
      {lmw, 0xAABB'CCDD, 2, 0xAABB'CCDD},
      {stmw, 1, 2, 1},
  };
  const Support::AlertCapture transfers_complain;
  for (const char* fastmem : {"Main.Core.Fastmem=True", "Main.Core.Fastmem=False"})
  {
    Boot({"Main.Core.MMU=True", fastmem});
    for (const auto& [id, r29, r30, word] : cases)
    {
      SCOPED_TRACE(testing::Message()
                   << PPCTables::GetOpInfo(D(id, 0, 0, 0)).opname << ", " << fastmem);
      memory.WriteU32(0xAABB'CCDD, END - 4);
      state.gpr = {};
      state.gpr[1] = END - 4;
      state.gpr[3] = BAT_128K;
      state.gpr[29] = 1;
      state.gpr[30] = 2;
      Run({MoveSPR(mtspr, 3, SPR_DBAT0U), D(id, 29, 1, 0), Li(7, 7)});

      EXPECT_EQ(state.pc, DSI_VECTOR);
      EXPECT_EQ(state.SRR0(), CODE + 4);
      EXPECT_EQ(state.spr[SPR_DAR], END);
      EXPECT_EQ(std::pair(state.gpr[29], state.gpr[30]), std::pair(r29, r30));
      EXPECT_EQ(state.gpr[7], 0u);
      EXPECT_EQ(memory.ReadU32(END - 4), word);
    }
  }
}

// The field is written again after the load, but the exception comes first.
TEST_F(JitMemory, AFaultSeesTheFieldOfTheCompareBeforeIt)
{
  constexpr u32 EQ_BIT = 2;
  Boot({"Main.Core.MMU=True"});
  for (const u32 compare : {D(cmpi, 0, 3, 5), D(cmpli, 0, 3, 5), D(addic_rc, 4, 3, -5)})
  {
    state.gpr[3] = 5;
    state.gpr[6] = UNMAPPED;
    state.cr.Set(0);
    Run({compare, BranchIf(false, EQ_BIT, 3), D(lwz, 5, 6, 0), D(cmpi, 0, 3, 9)});
    EXPECT_EQ(state.pc, DSI_VECTOR) << std::hex << compare;
    EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, PowerPC::CR_EQ) << std::hex << compare;
  }
}

TEST_F(JitMemory, AccessesAtTheEdgesOfMemoryDoNotEndTheProcess)
{
  const Support::AlertCapture unresolved_addresses;
  for (const char* fastmem : {"Main.Core.Fastmem=True", "Main.Core.Fastmem=False"})
  {
    Boot({fastmem});
    for (const u32 address : {0x8000'0000 + memory.GetRamSizeReal() - 2,
                              0x8000'0000 + memory.GetRamSize() - 2, 0xFFFF'FFFE, 2u})
    {
      state.gpr[3] = address;
      Run({D(lwz, 4, 3, 0), D(stw, 4, 3, 0), D(lwz, 4, 3, 0xFFC), D(stw, 4, 3, -0x8000),
           D(psq_l, 4, 3, 0), D(psq_st, 4, 3, 0), MoveSPR(mtspr, 0, SPR_GQR0)});
      EXPECT_EQ(state.pc, end);
    }
  }
}

// The guest's sum wraps at 32 bits, while the host adds in 64: the JIT must find the wrapped word,
// whether it adds in a register or lets the sum run past the view and fault.
TEST_F(JitMemory, AddressesThatWrapPastTheTopReachTheWrappedWord)
{
  constexpr u32 VALUE = 0x1234'5678;
  constexpr u32 STORED = 0xCAFE'F00D;
  // Each base and the index or displacement after it add up to the address plus 4 GiB.
  constexpr u32 BASE = 0xC000'0000, INDEX = DATA - BASE;
  constexpr u32 PHYSICAL = 0x0010'0000, PHYSICAL_BASE = 0xFFFF'0000;
  constexpr u32 PHYSICAL_INDEX = PHYSICAL - PHYSICAL_BASE;
  constexpr u32 LOW_RAM = 0x4000, TOP = 0xFFFF'F000;
  constexpr s32 DISPLACEMENT = s32(LOW_RAM - TOP);
  enum class Effect
  {
    Loads,
    LoadsByte,
    LoadsAndUpdates,
    Stores,
  };
  using enum Effect;
  const struct
  {
    const char* name;
    bool translating;
    Code code;
    u32 r3, r4;
    u32 address;
    Effect effect;
  } cases[] = {
      {"lwzx", true, {X(lwzx, 5, 3, 4)}, BASE, INDEX, DATA, Loads},
      {"lbzx", true, {X(lbzx, 5, 3, 4)}, BASE, INDEX, DATA, LoadsByte},
      {"lwzux", true, {X(lwzux, 5, 3, 4)}, BASE, INDEX, DATA, LoadsAndUpdates},
      {"stwx", true, {X(stwx, 6, 3, 4)}, BASE, INDEX, DATA, Stores},
      {"known base", true, {D(addis, 3, 0, BASE >> 16), X(lwzx, 5, 3, 4)}, 0, INDEX, DATA, Loads},
      {"known index", true, {D(addis, 4, 0, INDEX >> 16), X(stwx, 6, 3, 4)}, BASE, 0, DATA, Stores},
      {"untranslated", false, {X(lwzx, 5, 3, 4)}, PHYSICAL_BASE, PHYSICAL_INDEX, PHYSICAL, Loads},
      {"lwz", false, {D(lwz, 5, 3, DISPLACEMENT)}, TOP, 0, LOW_RAM, Loads},
      {"lwzu", false, {D(lwzu, 5, 3, DISPLACEMENT)}, TOP, 0, LOW_RAM, LoadsAndUpdates},
      {"stw", false, {D(stw, 6, 3, DISPLACEMENT)}, TOP, 0, LOW_RAM, Stores},
  };
  for (const char* fastmem : {"Main.Core.Fastmem=True", "Main.Core.Fastmem=False"})
  {
    Boot({fastmem});
    for (const auto& [name, translating, code, r3, r4, address, effect] : cases)
    {
      SCOPED_TRACE(testing::Message() << name << ", " << fastmem);
      memory.WriteU32(VALUE, address);
      Load(code);
      if (!translating)
      {
        state.msr.hex &= ~MSR_DR;
        system.GetPowerPC().MSRUpdated();
      }
      state.gpr = {};
      state.gpr[3] = r3;
      state.gpr[4] = r4;
      state.gpr[6] = STORED;
      RunFrom(CODE);

      EXPECT_EQ(state.pc, end);
      if (effect == Stores)
      {
        EXPECT_EQ(memory.ReadU32(address), STORED);
      }
      else
      {
        EXPECT_EQ(state.gpr[5], effect == LoadsByte ? VALUE >> 24 : VALUE);
      }
      if (effect == LoadsAndUpdates)
      {
        EXPECT_EQ(state.gpr[3], address);
      }
    }
  }
}

TEST_F(JitMemory, RAMThatABlockUnmapsIsNotUsedByItsRest)
{
  Boot({"Main.Core.MMU=True"});
  Run({D(addis, 3, 0, DATA >> 16), Li(4, 0), MoveSPR(mtspr, 4, SPR_DBAT0U), D(stw, 4, 3, 0)});
  EXPECT_EQ(state.pc, DSI_VECTOR);
}

TEST_F(JitMemory, ReservedQuantizationTypesAreReportedAndTouchNothing)
{
  Boot();
  for (const u32 last : {Li(0, 0), MoveSPR(mtspr, 0, SPR_GQR0)})
  {
    const Support::AlertCapture alerts;
    state.spr[SPR_GQR0] = 0x0002'0001;
    state.gpr[3] = DATA;
    state.ps[1].Fill(7);
    memory.WriteU32(0x1234'5678, DATA);
    Run({D(psq_st, 1, 3, 0), D(psq_l, 1, 3, 0), last});

    EXPECT_EQ(alerts.Count("unknown type"), 2u);
    EXPECT_EQ(memory.ReadU32(DATA), 0x1234'5678u);
    EXPECT_EQ(state.ps[1], PowerPC::PairedSingle{});
  }
}

TEST_F(JitMemory, MoreFaultingSitesThanTrampolinesStillRun)
{
  constexpr u32 UNCACHED_DATA = DATA | 0x4000'0000;
  const Support::AlertCapture alerts;
  Boot();
  memory.WriteU32(77, DATA + 29 * 4);
  state.gpr[1] = UNCACHED_DATA;

  Code code(5500, D(lmw, 2, 1, 0));
  code.push_back(D(addi, 0, 31, 1));
  Run(code);
  EXPECT_EQ(alerts.Count("Trampoline cache full"), 1u);
  EXPECT_EQ(state.gpr[0], 78u);
}

TEST_F(JitMemory, InvalidUpdateFormsAreReported)
{
  const struct
  {
    Code code;
    const char* alert;
  } cases[] = {
      {{D(lwzu, 3, 3, 4)}, "Invalid instruction"},
      {{X(lbzux, 0, 0, 4)}, "Invalid instruction"},
      {{D(stwu, 3, 0, 4)}, "Invalid stX"},
  };
  Boot();
  for (const auto& [code, alert] : cases)
  {
    const Support::AlertCapture alerts;
    state.gpr[0] = state.gpr[3] = DATA;
    state.gpr[4] = 8;
    Run(code);
    EXPECT_EQ(alerts.Count(alert), 1u) << PPCTables::GetOpInfo(code[0]).opname;
    EXPECT_EQ(state.pc, end);
  }
}

// A mask that clears only what a zero-extending load left clear is no more than a copy, and only
// where every way to it passes the load.
TEST_F(JitMemory, AMaskAfterAZeroExtendingLoadClearsWhatAnyOtherWriterSet)
{
  constexpr u32 EQ = 2;
  const auto ClearLeft = [](u32 s, u32 a, u32 bits) {
    return X(rlwinmx, s, a, 0) | bits << 6 | 31 << 1;
  };
  const struct
  {
    const char* name;
    Code code;
    std::array<u32, 3> gprs;
  } cases[] = {
      {"a byte to its byte", {D(lbz, 9, 3, 0), ClearLeft(9, 9, 24)}, {DATA, 0xC3, 0x1234'5678}},
      {"a byte to its byte elsewhere", {D(lbz, 9, 3, 1), ClearLeft(9, 10, 24)}, {DATA, 0xA5, 0xA5}},
      {"a halfword to its halfword",
       {X(lhzx, 9, 3, 0), ClearLeft(9, 9, 16)},
       {DATA, 0xC3A5, 0x1234'5678}},
      {"a halfword to its byte", {D(lhz, 9, 3, 0), ClearLeft(9, 9, 24)}, {DATA, 0xA5, 0x1234'5678}},
      {"a byte to seven bits", {D(lbz, 9, 3, 0), ClearLeft(9, 9, 25)}, {DATA, 0x43, 0x1234'5678}},
      {"a signed halfword", {D(lha, 9, 3, 0), ClearLeft(9, 9, 16)}, {DATA, 0xC3A5, 0x1234'5678}},
      {"written after the load",
       {D(lbz, 9, 3, 0), D(addis, 9, 9, 1), ClearLeft(9, 9, 24)},
       {DATA, 0xC3, 0x1234'5678}},
      {"the updated address",
       {D(lbzu, 10, 3, 1), ClearLeft(3, 3, 24)},
       {(DATA + 1) & 0xFF, 0xDEAD'BEEF, 0xA5}},
      {"branched to past the load",
       {D(cmpi, 0, 10, 0), BranchIf(false, EQ, 2), D(lbz, 9, 3, 0), ClearLeft(9, 9, 24)},
       {DATA, 0xEF, 0x1234'5678}},
  };
  Boot();
  for (const auto& [name, code, gprs] : cases)
  {
    state.gpr[3] = DATA;
    state.gpr[9] = 0xDEAD'BEEF;
    state.gpr[10] = 0x1234'5678;
    memory.WriteU32(0xC3A5'5A3C, DATA);
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ((std::array{state.gpr[3], state.gpr[9], state.gpr[10]}), gprs) << name;
  }

  Run({D(lhz, 9, 3, 2), ClearLeft(9, 9, 16) | RECORD});
  EXPECT_EQ(state.gpr[9], 0x5A3Cu);
  EXPECT_EQ(state.cr.GetField(0) & ~1u, 4u);

  // An update form that names its target as its base leaves the address there, all of it.
  const Support::AlertCapture alerts;
  state.gpr[3] = DATA;
  Run({D(lbzu, 3, 3, 1), ClearLeft(3, 10, 24)});
  EXPECT_EQ(alerts.Count("Invalid instruction"), 1u);
  EXPECT_EQ(state.gpr[3], DATA + 1);
  EXPECT_EQ(state.gpr[10], (DATA + 1) & 0xFF);
}

// A fault writes a jump over the access. An access shorter than that jump is written with a wider
// displacement to make room for it, which costs nothing on the way through, where a NOP after it
// would be one more instruction.
TEST_F(JitMemory, AShortAccessMakesRoomForItsPatchInItself)
{
  const struct
  {
    const char* name;
    Code code;
    u32 r6;
    u32 word;
  } cases[] = {
      {"indexed bytes", {X(lbzx, 6, 3, 4), D(addi, 6, 6, 1), X(stbx, 6, 9, 5)}, 0xC4, 0xC4A5'5A3C},
      {"bytes at the base",
       {D(lbz, 6, 3, 0), D(addi, 6, 6, 1), D(stb, 6, 9, 0)},
       0xC4,
       0xC4A5'5A3C},
      {"bytes at a short displacement",
       {D(lbz, 6, 3, 3), D(addi, 6, 6, 1), D(stb, 6, 9, 1)},
       0x3D,
       0xC33D'5A3C},
      {"a known byte", {D(lbz, 6, 3, 0), Li(7, 0x5A), X(stbx, 7, 9, 5)}, 0xC3, 0x5AA5'5A3C},
      {"a known byte at a short displacement",
       {D(lbz, 6, 3, 2), Li(7, 0x5A), D(stb, 7, 9, 3)},
       0x5A,
       0xC3A5'5A5A},
      {"halfwords", {X(lhzx, 6, 3, 4), D(addi, 6, 6, 1), X(sthx, 6, 9, 5)}, 0xC3A6, 0xC3A6'5A3C},
      {"signed halfwords",
       {X(lhax, 6, 3, 4), D(addi, 6, 6, 1), X(sthx, 6, 9, 5)},
       0xFFFF'C3A6,
       0xC3A6'5A3C},
      {"a known halfword", {D(lhz, 6, 3, 2), Li(7, 0x5A), X(sthx, 7, 9, 5)}, 0x5A3C, 0x005A'5A3C},
      {"words", {X(lwzx, 6, 3, 4), D(addi, 6, 6, 1), X(stwx, 6, 9, 5)}, 0xC3A5'5A3D, 0xC3A5'5A3D},
  };
  // Fast and not yet patched, then each site once on the slow path, which patches it, then both
  // patched.
  constexpr std::array<std::pair<u32, u32>, 4> PASSES = {
      {{DATA, DATA}, {UNMAPPED, DATA}, {DATA, UNMAPPED}, {DATA, DATA}}};
  // Without MOVBE, a store swaps its value in place first, and the fault must swap it back.
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore_host([&] { cpu_info = host; });
  for (const auto& [name, code, r6, word] : cases)
  {
    for (const bool movbe : {host.bMOVBE, false})
    {
      cpu_info.bMOVBE = movbe;
      Boot({"Main.Core.MMU=True"});
      Code counted = code;
      counted.push_back(D(addi, 8, 6, 7));
      Load(counted);
      for (const auto& pass : PASSES)
      {
        const auto [loads, stores] = pass;
        memory.WriteU32(0xC3A5'5A3C, DATA);
        state.gpr = {};
        state.gpr[3] = loads;
        state.gpr[9] = stores;
        state.msr.hex = NORMAL_MSR;
        system.GetPowerPC().MSRUpdated();
        RunFrom(CODE);
        SCOPED_TRACE(testing::Message()
                     << name << (movbe ? "" : " without MOVBE") << " loading from " << std::hex
                     << loads << " storing to " << stores);
        if (loads == UNMAPPED || stores == UNMAPPED)
        {
          EXPECT_EQ(state.pc, DSI_VECTOR);
          EXPECT_EQ(state.SRR0(), loads == UNMAPPED ? CODE : CODE + 8);
          // The fault comes before anything that the access would change.
          EXPECT_EQ(state.gpr[6], loads == UNMAPPED ? 0 : r6);
          continue;
        }
        EXPECT_EQ(state.pc, end);
        EXPECT_EQ(memory.ReadU32(DATA), word);
        EXPECT_EQ(state.gpr[8], r6 + 7);
        if (&pass == &PASSES.front())
        {
          std::ostringstream listing;
          GetJit().DisassembleNearCode(*FindBlock(CODE), listing);
          EXPECT_EQ(listing.str().find("nop"), std::string::npos) << listing.str();
        }
      }
    }
  }
}

// A known address whose access runs past the top of the addresses wraps round to address 0, which
// the host view does not continue into.
TEST_F(JitMemory, KnownAddressesThatWrapPastTheTopReachTheWrappedBytes)
{
  constexpr u32 TOP_BLOCK = 0xFFFE'0000, TOP_BLOCK_PHYSICAL = 0x0020'0000;
  constexpr u32 BAT_128K_SUPERVISOR = 0x0000'0002, BAT_READ_WRITE = 0x0000'0002;
  const Support::AlertCapture alerts;
  for (const char* fastmem : {"Main.Core.Fastmem=True", "Main.Core.Fastmem=False"})
  {
    Boot({fastmem});
    Load({D(lwz, 4, 0, -2), D(lhz, 5, 0, -1), D(stw, 6, 0, -3), D(sth, 6, 0, -1)});
    state.spr[SPR_DBAT0U + 4] = TOP_BLOCK | BAT_128K_SUPERVISOR;
    state.spr[SPR_DBAT0L + 4] = TOP_BLOCK_PHYSICAL | BAT_READ_WRITE;
    state.spr[SPR_DBAT0U + 6] = BAT_128K_SUPERVISOR;
    state.spr[SPR_DBAT0L + 6] = BAT_READ_WRITE;
    system.GetMMU().DBATUpdated();
    memory.WriteU16(0x1234, TOP_BLOCK_PHYSICAL + 0x1'FFFE);
    memory.WriteU16(0x5678, 0);
    state.gpr[6] = 0xA1B2'C3D4;
    RunFrom(CODE);

    SCOPED_TRACE(fastmem);
    EXPECT_EQ(state.pc, end);
    EXPECT_EQ(state.gpr[4], 0x1234'5678u);
    EXPECT_EQ(state.gpr[5], 0x3456u);
    EXPECT_EQ(memory.ReadU16(TOP_BLOCK_PHYSICAL + 0x1'FFFE), 0xB2C3u);
    EXPECT_EQ(memory.ReadU16(0), 0xD478u);
    EXPECT_EQ(alerts.Count(""), 0u);
  }
}

// Only a fast access of a block's main code is patched; any other fault goes on to the next
// handler, and one in main code that no access recorded is reported as well.
TEST_F(JitMemory, FaultsThatNoFastAccessRecordedAreLeftToTheNextHandler)
{
  Boot();
  Run({X(fmrx, 1, 0, 2)});
  const JitBlock* const block = FindBlock(CODE);
  ASSERT_NE(block, nullptr);
  ASSERT_LT(block->far_begin, block->far_end);

  const auto in_ram = reinterpret_cast<uintptr_t>(memory.GetLogicalBase()) + DATA;
  const struct
  {
    const char* name;
    uintptr_t access;
    const u8* code;
    size_t alerts;
  } cases[] = {
      {"an access outside guest memory", 0x10, block->normal_entry, 0},
      {"out-of-line code", in_ram, block->far_begin, 0},
      {"main code with no access there", in_ram, block->normal_entry, 1},
  };
  for (const auto& [name, access, code, alerts] : cases)
  {
    const Support::AlertCapture captured;
    MachineContext context{.gpr = {}, .rip = reinterpret_cast<u64>(code)};
    bool handled = true;
    machine->OnCPUThread([&] { handled = GetJit().HandleFault(access, &context); });
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(context.rip, reinterpret_cast<u64>(code)) << name;
    EXPECT_EQ(captured.Count(), alerts) << name;
    EXPECT_EQ(captured.Count("BackPatch: no register use entry"), alerts) << name;
  }
}

// The host's view of untranslated memory keeps watched memory, and the options may have been read
// while the guest translated.
TEST_F(JitMemory, MemoryChecksSeeAccessesMadeWithDataTranslationOff)
{
  constexpr u32 PHYSICAL_DATA = DATA & 0x0FFF'FFFF;
  Boot({"Main.Interface.DebugModeEnabled=True"});
  Load({D(lwz, 5, 4, 0), D(stw, 3, 4, 4)});
  MemChecks& checks = system.GetPowerPC().GetMemChecks();
  const Common::ScopeGuard remove_checks([&] { checks.Clear(); });
  checks.Add({.start_address = PHYSICAL_DATA,
              .end_address = PHYSICAL_DATA + 7,
              .break_on_read = true,
              .break_on_write = true});
  state.msr.hex &= ~MSR_DR;
  system.GetPowerPC().MSRUpdated();
  memory.WriteU32(5, PHYSICAL_DATA);
  state.gpr[3] = 7;
  state.gpr[4] = PHYSICAL_DATA;
  RunFrom(CODE);

  EXPECT_EQ(state.pc, end);
  EXPECT_EQ(state.gpr[5], 5u);
  EXPECT_EQ(memory.ReadU32(PHYSICAL_DATA + 4), 7u);
  EXPECT_EQ(checks.GetMemChecks()[0].hit_count, 2u);
}
