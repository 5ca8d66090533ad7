// The real machine inside the test's own process. Between the calls below it stands still, and the
// test's thread holds the CPU-thread guard, so a test may look at and change anything:
//
//   Support::Machine machine;
//   machine.LoadCode(0x80004000, {0x38600007, 0x48000000});  // li r3, 7; b .
//   machine.RunTicks(100);
//   EXPECT_EQ(machine.GetSystem().GetPPCState().gpr[3], 7u);
//
// Whatever goes wrong, such as a failed boot or a run that never ends, throws.

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/Core.h"
#include "Core/System.h"
#include "guestrun/Session.h"

namespace CoreTiming
{
struct EventType;
}

namespace Support
{
class Machine
{
public:
  struct Options
  {
    // As for RunGuest. Without one, the CPU spins at IDLE_ADDRESS with interrupts off.
    std::string program = {};
    std::string core = "interpreter";
    std::string video = "Null";
    // Such as "Main.Core.MMU=True".
    std::vector<std::string> settings = {};
    // For the static core without a program.
    StaticRecompModuleSource module_source = {};
    // Boots this title of the NAND in place of a program.
    std::optional<u64> nand_title = {};
  };

  static constexpr u32 IDLE_ADDRESS = 0x8000'3100;

  // Boots, and stops before the program's first instruction.
  Machine();
  explicit Machine(const Options& options);
  ~Machine();

  Core::System& GetSystem() const { return m_session.GetSystem(); }
  const Core::CPUThreadGuard& GetGuard() const { return *m_guard; }
  // The lines of the UART so far.
  const std::vector<std::string>& GetOutput() const { return m_output; }
  u64 GetTicks() const;

  // Returns the N of "exit N".
  int RunToExit();
  // These throw when the program exits first. They stop within a block or so of the goal...
  void RunTicks(u64 ticks);
  // ...and these within a slice.
  void RunFields(u64 count);
  void RunToLine(std::string_view line);
  // Until something else pauses the CPU, such as a breakpoint.
  void RunToBreak();
  void Step(u32 count = 1);

  // For what must happen on the real CPU thread, such as drawing with a graphics device.
  void OnCPUThread(const std::function<void()>& job);
  // Lets go of the guard meanwhile, for a test that plays the host and runs the machine itself.
  void WithoutGuard(const std::function<void()>& action);

  // Puts instructions at an effective address and points the CPU there.
  void LoadCode(u32 address, const std::vector<u32>& instructions);
  // Hardware registers, by physical address; T is u8, u16 or u32.
  template <typename T>
  T ReadRegister(u32 address);
  template <typename T>
  void WriteRegister(u32 address, std::type_identity_t<T> value);

private:
  void OnLine(const std::string& line);
  void RunUntil(GuestRun::Session::Halt expected);

  GuestRun::Environment m_environment;
  std::vector<std::string> m_output;
  std::optional<std::string> m_awaited_line;
  GuestRun::Session m_session;
  std::optional<Core::CPUThreadGuard> m_guard;
  CoreTiming::EventType* m_pause_event = nullptr;
};
}  // namespace Support
