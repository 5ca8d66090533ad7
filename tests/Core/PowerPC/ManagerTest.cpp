/*
 * Drives the PowerPC manager through changes of core, a fallback from an unavailable one, an
 * invalidation from another thread, and a saved state. Each test builds its own `Processor`, so
 * settings and registers do not carry over from one to the next. Guest programs are loaded as
 * instruction words and run for a number of ticks, after which r3 shows which code was executed.
 * The state test instead runs single instructions and compares what the caches hold with what has
 * reached memory.
 */
#include <atomic>
#include <thread>

#include "Common/PointerWrap.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"
#include "Processor.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support;
using PowerPC::CoreMode;

// Records the calls it gets in a string, so that the test can check their order as well as their
// number.
struct OutsideCore final : CPUCoreBase
{
  void Init() override { history += "init "; }
  void Shutdown() override { history += "shutdown "; }
  void ClearCache() override {}
  void Run() override {}
  void SingleStep() override { history += "step "; }
  const char* GetName() const override { return "Outside"; }

  std::string history;
};

TEST(PowerPCManager, AnInjectedCoreHoldsBackChangesOfMode)
{
  Processor cpu("cached");
  OutsideCore outside;
  cpu.power_pc.SetMode(CoreMode::Interpreter);
  EXPECT_STREQ(cpu.power_pc.GetCPUName(), "Interpreter64");

  cpu.power_pc.InjectExternalCPUCore(&outside);
  // The request must not take effect while the outside core is in place. Once that core is
  // removed, the name shows the requested one, which is the cached interpreter in this
  // `Processor`.
  cpu.power_pc.SetMode(CoreMode::JIT);
  cpu.power_pc.SingleStep();
  EXPECT_EQ(cpu.power_pc.GetMode(), CoreMode::Interpreter);

  cpu.power_pc.InjectExternalCPUCore(nullptr);
  EXPECT_STREQ(cpu.power_pc.GetCPUName(), "Cached Interpreter");
  EXPECT_EQ(outside.history, "init step shutdown ");
}

TEST(PowerPCManager, ACoreThatThisHostLacksGivesWayToOneThatRuns)
{
  const LogCapture log;
  Processor cpu("", {"Main.Core.CPUCore=4"});
  EXPECT_EQ(log.Count("CPU core 4 not available. Falling back to default."), 1u);
  cpu.machine.LoadCode(CODE, {OpImmediate(OpId::addi, 3, 0, 7), Branch(0)});
  cpu.machine.RunTicks(100);
  EXPECT_EQ(cpu.state.gpr[3], 7u);
}

// The debugger writes code from its own thread and has the running CPU drop the stale line.
TEST(PowerPCManager, ALineInvalidatedFromAnotherThreadIsFetchedAnew)
{
  constexpr u32 ROUTINE = CODE + 0x40;
  Processor cpu;
  // The caller loops over this routine, so r3 keeps showing the value that was last fetched.
  cpu.machine.LoadCode(ROUTINE, {OpImmediate(OpId::addi, 3, 0, 1), BLR});
  cpu.machine.LoadCode(CODE, {Branch(int(ROUTINE - CODE)) | LK, Branch(-4)});
  cpu.machine.RunTicks(1000);
  cpu.Write(ROUTINE, OpImmediate(OpId::addi, 3, 0, 2));
  cpu.machine.RunTicks(1000);
  // The write reached memory, but the old instruction is still in the instruction cache, so r3
  // stays 1.
  ASSERT_EQ(cpu.state.gpr[3], 1u);

  std::atomic<bool> scheduled = false;
  std::thread debugger([&] {
    while (cpu.system.GetCPU().GetState() != CPU::State::Running)
      std::this_thread::yield();
    cpu.power_pc.ScheduleCacheLineInvalidation(ROUTINE);
    scheduled = true;
  });
  // Short runs repeat until the other thread has caught the CPU in its running state and made the
  // request.
  for (int run = 0; run < 100'000 && !scheduled; ++run)
    cpu.machine.RunTicks(1000);
  debugger.join();
  ASSERT_TRUE(scheduled);

  // One more run, since the request may have come too late for the last one to act on it.
  cpu.machine.RunTicks(1000);
  EXPECT_EQ(cpu.state.gpr[3], 2u);
}

TEST(PowerPCManager, AStateRestoresRegistersAndCachesAndDropsCompiledCode)
{
  Processor cpu("cached", {"Main.Core.AccurateCPUCache=True"});
  auto& state = cpu.state;
  const auto pass = [&](std::span<u8> bytes, PointerWrap::Mode mode) {
    PointerWrap p(bytes, mode);
    cpu.power_pc.DoState(p);
    EXPECT_EQ(p.GetMode(), mode);
  };

  state.gpr = {0, DATA, 0x1111};
  state.ps[31] = {1, 2};
  state.cr.Set(0x1234'5678);
  state.SetXER(0xA000'0011);
  state.fpscr.hex = u32(PowerPC::RoundingMode::TowardPositive);
  cpu.Execute(Op(OpId::stw, 2, 1));
  // Compiles a block so that there is something to count: writing a state must keep it, and
  // reading one must drop it together with the block compiled after the reset.
  cpu.jit.GetCore()->Jit(Machine::IDLE_ADDRESS);
  const JitBlockCache& blocks = *cpu.jit.GetCore()->GetBlockCache();

  std::vector<u8> saved(1 << 20);
  pass(saved, PointerWrap::Mode::Write);
  EXPECT_EQ(blocks.GetBlockCount(), 1u);
  cpu.power_pc.ResetRegisters();
  cpu.jit.GetCore()->Jit(0x3100);
  pass(saved, PointerWrap::Mode::Read);

  EXPECT_EQ(blocks.GetBlockCount(), 0u);
  EXPECT_EQ(state.ps[31], (PowerPC::PairedSingle{1, 2}));
  EXPECT_EQ(std::pair(state.cr.Get(), state.GetXER()), std::pair(0x1234'5678u, 0xA000'0011u));
  EXPECT_EQ(state.feature_flags, FEATURE_FLAG_MSR_DR | FEATURE_FLAG_MSR_IR);

  // 1 + 2^-80 rounds to 1 in the nearest mode. A result above 1 shows that the restored mode also
  // reached the host.
  state.ps[0].SetPS0(1);
  state.ps[1].SetPS0(0x1p-80);
  cpu.RunRoutine(Op(OpId::faddx, 0, 0, 1));
  EXPECT_GT(state.ps[0].PS0(), 1);

  // The store is still only in the data cache, until the model is switched off.
  cpu.RunRoutine(Op(OpId::lwz, 3, 1));
  EXPECT_EQ(state.gpr[3], 0x1111u);
  EXPECT_EQ(cpu.system.GetMemory().ReadU32(DATA), 0u);
  // The new setting takes effect when the listeners run, and the cached store then has to be
  // written out to memory.
  SetVolatileSetting(Config::Core::AccurateCPUCache, false);
  RunCpuThreadConfigListeners();
  EXPECT_EQ(cpu.system.GetMemory().ReadU32(DATA), 0x1111u);
}
}  // namespace
