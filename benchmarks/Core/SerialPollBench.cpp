// What the serial interface's poll costs the CPU thread: the host's devices are read, and every
// pad's bindings become the words that the guest reads next.

#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/ScopeGuard.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/Controllers/GCPad.h"
#include "Core/HW/SI/SI.h"
#include "Core/System.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"

namespace
{
constexpr const char* INPUTS[] = {"Button A", "Button B", "Button X", "Button Y",  "Start",
                                  "Left X-",  "Left X+",  "Left Y-",  "Left Y+",   "Right X-",
                                  "Right X+", "Right Y-", "Right Y+", "Trigger L", "Trigger R",
                                  "Pad N",    "Pad S",    "Pad W",    "Pad E",     "Shoulder R"};

// A host gamepad whose inputs move a little at each poll.
class BenchGamepad final : public ciface::Core::Device
{
public:
  BenchGamepad()
  {
    for (const char* input : INPUTS)
      AddInput(ciface::Core::MakeInput(input, [&state = m_states[input]] { return state; }));
  }

  std::string GetName() const override { return "Gamepad"; }
  std::string GetSource() const override { return "Bench"; }
  ciface::Core::RefreshStatus UpdateInput() override
  {
    ++m_polls;
    for (auto& [name, state] : m_states)
      state = double((m_polls + name.size()) % 8) / 7;
    return ciface::Core::RefreshStatus::Success;
  }

private:
  std::map<std::string, double> m_states;
  unsigned m_polls = 0;
};

// What a profile binds, for each of the four pads.
constexpr std::string_view BINDINGS = R"(Buttons/A = `Button A`
Buttons/B = `Button B`
Buttons/X = `Button X`
Buttons/Y = `Button Y`
Buttons/Z = @(`Shoulder R`+`Button A`)
Buttons/Start = Start
Main Stick/Up = `Left Y+`
Main Stick/Down = `Left Y-`
Main Stick/Left = `Left X-`
Main Stick/Right = `Left X+`
Main Stick/Modifier = toggle(`Button X`)
C-Stick/Up = `Right Y+`
C-Stick/Down = `Right Y-`
C-Stick/Left = `Right X-`
C-Stick/Right = `Right X+`
Triggers/L = `Trigger L` > 0.9
Triggers/R = `Trigger R` > 0.9
Triggers/L-Analog = `Trigger L`
Triggers/R-Analog = `Trigger R`
D-Pad/Up = `Pad N`
D-Pad/Down = `Pad S`
D-Pad/Left = `Pad W`
D-Pad/Right = `Pad E`
)";

void WriteProfile()
{
  std::string file;
  for (int pad = 1; pad <= 4; ++pad)
    file += fmt::format("[GCPad{}]\nDevice = Bench/0/Gamepad\n{}", pad, BINDINGS);
  const std::string& path = File::GetUserPath(UserPathIndex::GCPadConfigFile);
  File::CreateFullPath(path);
  File::WriteStringToFile(path, file);
}

void SerialPoll(benchmark::State& state, int pads)
{
  std::vector<std::string> settings;
  for (int channel = 0; channel < 4; ++channel)
    settings.push_back(fmt::format("Main.Core.SIDevice{}={}", channel, channel < pads ? 6 : 0));
  BenchMachine machine(state, "idle.dol", {.core = "interpreter", .settings = settings});
  if (state.error_occurred())
    return;
  // The new devices are in place at the first field.
  machine.RunFields(2);

  WriteProfile();
  Controllers::Initialize({});
  const Common::ScopeGuard shut_down(Controllers::Shutdown);
  g_controller_interface.AddDevice(std::make_shared<BenchGamepad>());

  Core::System& system = machine.GetSystem();
  const Core::CPUThreadGuard guard(system);
  SerialInterface::SerialInterfaceManager& serial_interface = system.GetSerialInterface();
  for (auto _ : state)
    serial_interface.PollDevices();
  if (!Pad::GetStatus(0).isConnected)
    state.SkipWithError("the pad has no device");
}
BENCHMARK_CAPTURE(SerialPoll, , 1)->Name("serial poll/one bound pad");
BENCHMARK_CAPTURE(SerialPoll, , 4)->Name("serial poll/four bound pads");
}  // namespace
