// The static core on a module whose dispatches the test itself plays. Guest memory under the module
// holds `b .` throughout, so whoever runs an address stays there.

#pragma once

#include <functional>
#include <optional>

#include "../PowerPC/Processor.h"
#include "Common/Host/Environment.h"
#include "Core/PowerPC/StaticRecomp/ModHooks.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"

namespace Support
{
// Sets an environment variable, and gives it back its earlier value (or makes it empty) at the end.
class ScopedVariable
{
public:
  // The initialiser list reads the old value before the body overwrites it. Only the pointer to
  // the name is kept, so the name has to outlive the object, as a literal does.
  ScopedVariable(const char* name, const std::string& value)
      : m_name(name), m_earlier(Common::ReadEnvironment(name).value_or(""))
  {
    Common::WriteEnvironment(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ~ScopedVariable() { Common::WriteEnvironment(m_name, m_earlier); }

private:
  const char* m_name;
  std::string m_earlier;
};

// Poses as a loaded module through `record`, whose Dispatch notes each address and hands the CPU
// state to `script`. Tests set the script or add hooks, call Boot, and then run from an address
// with RunsNatively or InDispatch.
class ScriptedModule : public testing::Test
{
protected:
  static constexpr u32 CHUNK = 0x100;
  static constexpr u32 CYCLES = 100;
  // Ends are exclusive, and the three chunks fill this range without a gap.
  static constexpr StaticRecompRange CODE_RANGES[] = {{CODE, CODE + 3 * CHUNK}};
  static constexpr StaticRecompRange CHUNKS[] = {
      {CODE, CODE + CHUNK}, {CODE + CHUNK, CODE + 2 * CHUNK}, {CODE + 2 * CHUNK, CODE + 3 * CHUNK}};
  static constexpr u64 LEARNED_HASHES[3] = {};

  // Dispatch is given no pointer to the fixture and finds it through this one, so only one fixture
  // can be in use at a time.
  ScriptedModule() { s_current = this; }
  ~ScriptedModule() override { Stop(); }

  void Boot(std::vector<std::string> settings = {},
            const std::function<void(StaticRecompModuleSource&)>& adjust = {})
  {
    StaticRecompModuleSource source = {.kind = StaticRecompModuleSource::Kind::Record,
                                       .record = &record};
    // Attached before `adjust`, which therefore has the last word on the source.
    hooks.AttachTo(source);
    if (adjust)
      adjust(source);
    machine.emplace(Machine::Options{
        .core = "static", .settings = std::move(settings), .module_source = source});
    machine->LoadCode(CODE, std::vector(3 * CHUNK / sizeof(u32), Branch(0)));
  }

  // A second call finds the machine already gone, as when a test stops it and the destructor
  // follows.
  void Stop()
  {
    machine.reset();
    // The floating-point control register belongs to the thread, not the machine, so a rounding
    // mode set for the guest would otherwise carry over into the next test.
    LoadDefaultMxcsr();
  }

  // Runs a little from an address, and answers whether the module was asked to.
  bool RunsNatively(u32 address)
  {
    // Limits the answer to this run.
    dispatched.clear();
    State().pc = State().npc = address;
    machine->RunTicks(10 * CYCLES);
    return !dispatched.empty();
  }

  // Has the action done inside one dispatch.
  void InDispatch(const std::function<void(CPUState&)>& action)
  {
    // `done` lives in the stored lambda, so the action happens in the first dispatch and later
    // ones only use up time. The action is held by reference, which is why the script goes back to
    // Spin before the return.
    script = [&, done = false](CPUState& state) mutable {
      if (!std::exchange(done, true))
        action(state);
      state.cycles -= CYCLES;
    };
    EXPECT_TRUE(RunsNatively(CODE));
    script = Spin;
  }

  // Leaves pc where it is, as `b .` does, so the same address comes up again.
  static void Spin(CPUState& state) { state.cycles -= CYCLES; }

  Core::System& System() const { return machine->GetSystem(); }
  PowerPC::PowerPCState& State() const { return System().GetPPCState(); }
  const StaticRecompCore::Statistics& Stats() const
  {
    return static_cast<StaticRecompCore*>(System().GetJitInterface().GetCore())->GetStatistics();
  }
  u32 Read(u32 address) const { return PowerPC::MMU::HostReadU32(machine->GetGuard(), address); }
  void Write(u32 address, u32 value) const
  {
    PowerPC::MMU::HostWriteU32(machine->GetGuard(), value, address);
  }

  // The source points at this record, so it has to live as long as the machine. The machine is
  // declared after it and is destroyed first.
  StaticRecompModuleInfo record = {.abi_version = 3,
                                   .cpu_abi_version = 4,
                                   .cpu_state_size = 3536,
                                   .game_id = "GTST01",
                                   .entry = CODE,
                                   .dispatch = Dispatch,
                                   .code_ranges = CODE_RANGES,
                                   .code_range_count = 1,
                                   .chunk_ranges = CHUNKS,
                                   .chunk_range_count = 3,
                                   .chunk_hashes = LEARNED_HASHES};
  ModHooks hooks;
  std::function<void(CPUState&)> script = Spin;
  std::vector<u32> dispatched;
  std::optional<Machine> machine;

private:
  static bool Dispatch(CPUState* state, u32 pc)
  {
    // Noted before the script runs, so a script finds a size of 1 during the first dispatch.
    s_current->dispatched.push_back(pc);
    s_current->script(*state);
    return true;
  }

  static inline ScriptedModule* s_current = nullptr;
};
}  // namespace Support
