// What the serial interface's poll costs the CPU thread: the host's devices are read, and every
// pad's bindings become the words that the guest reads next.

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/Hash.h"
#include "Common/ScopeGuard.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/Controllers/GCPad.h"
#include "Core/HW/SI/SI.h"
#include "Core/System.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/DualShockUDPClient/DualShockUDPProto.h"
#include "InputCommon/GCAdapter.h"
#include "Support/FakeLibusb.h"

namespace
{
// The names have to match those in BINDINGS letter for letter, since a binding finds its input by
// name. Each of the twenty is bound there at least once.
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
    // Each input keeps a reference to its value in the map and reads it when asked. That holds
    // because a std::map does not move its elements when more are inserted; a container that moves
    // them would leave the earlier inputs dangling.
    for (const char* input : INPUTS)
      AddInput(ciface::Core::MakeInput(input, [&state = m_states[input]] { return state; }));
  }

  std::string GetName() const override { return "Gamepad"; }
  // Source, index and name together make the "Bench/0/Gamepad" that the profile asks for, so a
  // change here needs one in WriteProfile too.
  std::string GetSource() const override { return "Bench"; }
  ciface::Core::RefreshStatus UpdateInput() override
  {
    ++m_polls;
    // Steps through eight values from 0 to 1, shifted by the length of the name. At the sixth poll
    // "Trigger L", nine characters long, gets (6 + 9) % 8 = 7 and so 7 / 7 = 1, which passes the
    // 0.9 threshold of its binding; at the seventh it falls back to 0.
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

// Binds all four pads to the same gamepad, however many the benchmark plugs in. It has to run
// before Controllers::Initialize, so that the profile is there to be loaded.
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
  // Channels from `pads` upwards are set to 0: with one pad, channel 0 gets 6 and the other three
  // get 0.
  for (int channel = 0; channel < 4; ++channel)
    settings.push_back(fmt::format("Main.Core.SIDevice{}={}", channel, channel < pads ? 6 : 0));
  BenchMachine machine(state, "idle.dol", {.core = "interpreter", .settings = settings});
  if (state.error_occurred())
    return;
  // The new devices are in place at the first field.
  machine.RunFields(2);

  WriteProfile();
  Controllers::Initialize({});
  // Declared after the machine and so run before its destructor: the controllers shut down while
  // the machine still stands.
  const Common::ScopeGuard shut_down(Controllers::Shutdown);
  g_controller_interface.AddDevice(std::make_shared<BenchGamepad>());

  Core::System& system = machine.GetSystem();
  // The polls come from this thread, so the CPU thread is held off for as long as they last.
  const Core::CPUThreadGuard guard(system);
  SerialInterface::SerialInterfaceManager& serial_interface = system.GetSerialInterface();
  for (auto _ : state)
    serial_interface.PollDevices();
  // Had the profile not bound to the gamepad, the loop would have timed polls that read no device,
  // so the result is turned into an error.
  if (!Pad::GetStatus(0).isConnected)
    state.SkipWithError("the pad has no device");
}
BENCHMARK_CAPTURE(SerialPoll, , 1)->Name("serial poll/ref:one bound pad");
BENCHMARK_CAPTURE(SerialPoll, , 4)->Name("serial poll/four bound pads");

// A DSU server on loopback with one controller in slot 0, whose left stick moves at each answer.
class BenchDSUServer
{
public:
  // The order matters: the socket is bound before the selector takes it, and the thread starts
  // last because it uses both. The system picks the port, which GetPort then tells the client's
  // settings.
  BenchDSUServer()
  {
    m_socket.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost);
    m_selector.add(m_socket);
    m_thread = std::thread([this] { Serve(); });
  }
  // Serve looks at the flag at least every 10 ms when nothing arrives, so the join is short. It
  // has to come before the socket and the selector are destroyed.
  ~BenchDSUServer()
  {
    m_stop = true;
    m_thread.join();
  }

  u16 GetPort() const { return m_socket.getLocalPort(); }

private:
  // Fills in the parts that both kinds of answer share, then sends. The caller's own fields have
  // to be set beforehand, because the checksum covers the whole message.
  template <typename Message>
  void Answer(Message& message, u32 type, const sf::IpAddress& client, u16 port)
  {
    using namespace ciface::DualShockUDPClient::Proto;
    message.template Set<u32>(Header::SIGNATURE, SERVER_SIGNATURE);
    message.template Set<u16>(Header::VERSION, PROTOCOL_VERSION);
    message.template Set<u16>(Header::LENGTH, u16(message.bytes.size() - Header::SIZE));
    message.template Set<u32>(Header::TYPE, type);
    message.bytes[Port::SLOT] = 0;
    message.bytes[Port::STATE] = SLOT_CONNECTED;
    message.bytes[Port::MODEL] = 2;
    message.bytes[Port::CONNECTION] = 1;
    message.bytes[Port::MAC] = 1;
    message.bytes[Port::BATTERY] = 5;
    // The checksum is taken with its own field at zero, as the receiver does to check it, and
    // after every other field is final.
    message.template Set<u32>(Header::CRC, 0);
    message.template Set<u32>(Header::CRC, ComputeCRC32(message.bytes));
    m_socket.send(message.bytes.data(), message.bytes.size(), client, port);
  }

  void Serve()
  {
    using namespace ciface::DualShockUDPClient::Proto;
    while (!m_stop)
    {
      // A wait with a limit instead of a blocking receive, which would never return to look at
      // m_stop once the client falls silent.
      if (!m_selector.wait(sf::milliseconds(10)))
        continue;
      std::array<u8, 64> request{};
      std::size_t size = 0;
      sf::IpAddress client;
      unsigned short port = 0;
      if (m_socket.receive(request.data(), request.size(), size, client, port) !=
              sf::Socket::Done ||
          size < Header::SIZE + 4)
      {
        continue;
      }
      u32 type = 0;
      std::memcpy(&type, &request[Header::TYPE], sizeof(type));
      if (type == PORT_INFORMATION)
      {
        PortInfo info;
        Answer(info, type, client, port);
      }
      else if (type == PAD_DATA)
      {
        PadData pad;
        // Wraps from 255 to 0, so two answers in a row always differ. The namespace is spelled out
        // because a plain Pad would be ambiguous with the one that has GetStatus.
        pad.bytes[ciface::DualShockUDPClient::Proto::Pad::LEFT_STICK_X] = u8(m_answers++);
        pad.bytes[ciface::DualShockUDPClient::Proto::Pad::LEFT_STICK_Y] = 128;
        pad.bytes[ciface::DualShockUDPClient::Proto::Pad::RIGHT_STICK_X] = 128;
        pad.bytes[ciface::DualShockUDPClient::Proto::Pad::RIGHT_STICK_Y] = 128;
        Answer(pad, type, client, port);
      }
    }
  }

  sf::UdpSocket m_socket;
  sf::SocketSelector m_selector;
  std::atomic<bool> m_stop = false;
  // Touched by the server thread alone, so unlike m_stop it needs no atomic.
  unsigned m_answers = 0;
  std::thread m_thread;
};

// The controller adapter for USB on the libusb stand-in, with a wired controller in port 1 that
// reports at 1000 Hz.
libusb_device* PlugAdapter(Support::FakeLibusb& bus)
{
  // In USB the top bit of an endpoint's address gives the direction: 0x81 is endpoint 1 towards
  // the host, 0x02 endpoint 2 away from it.
  constexpr u8 IN_ENDPOINT = 0x81;
  constexpr u8 OUT_ENDPOINT = 0x02;
  libusb_endpoint_descriptor in{};
  in.bEndpointAddress = IN_ENDPOINT;
  libusb_endpoint_descriptor out{};
  out.bEndpointAddress = OUT_ENDPOINT;
  return bus.Plug({.descriptor = {.idVendor = 0x057E, .idProduct = 0x0337},
                   .configs = {{.settings = {{.endpoints = {in, out}}}}},
                   .on_transfer = [](libusb_transfer& transfer) {
                     if (transfer.endpoint == OUT_ENDPOINT)
                     {
                       // Whatever the host writes is accepted in full and ignored.
                       transfer.actual_length = transfer.length;
                       return true;
                     }
                     // Sets the pace of the reports: each read completes after a millisecond at
                     // the earliest, so the reader gets no more than 1000 a second.
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     std::array<u8, 37> report{0x21, 0x14, 0x01, 0x00, 0x80, 0x80, 0x80, 0x80};
                     // The 37 bytes are one leading byte and four blocks of nine. The initializer
                     // has filled bytes 4 to 7 for the first block; the loop gives the others the
                     // same four values, at 13 to 16 for port 1, up to 31 to 34 for port 3.
                     for (int port = 1; port < 4; ++port)
                       std::fill_n(report.begin() + 1 + 9 * port + 3, 4, u8(0x80));
                     std::copy(report.begin(), report.end(), transfer.buffer);
                     transfer.actual_length = int(report.size());
                     return true;
                   }});
}

// The first pad's profile, bound to the DSU controller.
void WriteDSUProfile()
{
  std::string bindings(BINDINGS);
  // The equals sign in "= Start" keeps the key in "Buttons/Start = Start" from being renamed with
  // its value. The line becomes "Buttons/Start = Options". Names not listed here, such as those of
  // the sticks and the D-pad, stay as they are.
  for (const auto& [ours, theirs] : {std::pair{"`Button A`", "Cross"},
                                     {"`Button B`", "Circle"},
                                     {"`Button X`", "Square"},
                                     {"`Button Y`", "Triangle"},
                                     {"`Shoulder R`", "R1"},
                                     {"= Start", "= Options"},
                                     {"`Trigger L`", "L2"},
                                     {"`Trigger R`", "R2"}})
  {
    // Replaces each occurrence, as `Button A` is used both for A and in the combination for Z. The
    // search goes on behind the new text, so it never looks at its own output.
    for (std::size_t at = bindings.find(ours); at != std::string::npos;
         at = bindings.find(ours, at + std::strlen(theirs)))
    {
      bindings.replace(at, std::strlen(ours), theirs);
    }
  }
  const std::string& path = File::GetUserPath(UserPathIndex::GCPadConfigFile);
  File::CreateFullPath(path);
  // The second pad's section, to go with SIDevice1 and Pad::GetStatus(1), which count from zero.
  // The device's name is the one that the server's entry in the settings gives it.
  File::WriteStringToFile(path, "[GCPad2]\nDevice = DSUClient/0/Bench\n" + bindings);
}

// Tries the condition at least once and then about every millisecond. The deadline is checked only
// between tries, so a slow condition can overrun it.
template <typename Condition>
bool Within(std::chrono::seconds time, Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Port 1 on the controller adapter, port 2 a pad bound to a DSU controller. The controllers start
// before the boot, as in the runner.
void SerialPollWithAdapterAndDSU(benchmark::State& state)
{
  // Declared before all that uses it, and so destroyed last, after the controllers have shut down
  // and the server has stopped.
  Support::FakeLibusb bus;
  PlugAdapter(bus);
  BenchDSUServer server;
  const std::vector<std::string> settings = {
      "Main.Core.SIDevice0=12",
      "Main.Core.SIDevice1=6",
      "Main.Core.SIDevice2=0",
      "Main.Core.SIDevice3=0",
      "DualShockUDPClient.Server.Enabled=True",
      fmt::format("DualShockUDPClient.Server.Entries=Bench:127.0.0.1:{};", server.GetPort())};
  bool started = false;
  // Declared before the machine, so the machine goes first and the controllers after it, the
  // reverse of their start. If the boot fails before the callback has run, `started` is still
  // false and there is nothing to shut down.
  const Common::ScopeGuard shut_down([&] {
    if (started)
      Controllers::Shutdown();
  });
  BenchMachine machine(state, "idle.dol", {.core = "interpreter", .settings = settings}, [&] {
    WriteDSUProfile();
    Controllers::Initialize({});
    started = true;
  });
  if (state.error_occurred())
    return;
  machine.RunFields(2);
  if (!Within(std::chrono::seconds(10), [] { return GCAdapter::IsDetected(nullptr); }))
    return state.SkipWithError("the adapter was not found");

  Core::System& system = machine.GetSystem();
  const Core::CPUThreadGuard guard(system);
  SerialInterface::SerialInterfaceManager& serial_interface = system.GetSerialInterface();
  // The condition polls for itself, since the CPU thread is held and would not do it. Both
  // controllers have to show up before the timing starts: the DSU pad in port 2 and the adapter's
  // in port 1.
  if (!Within(std::chrono::seconds(10), [&] {
        serial_interface.PollDevices();
        return Pad::GetStatus(1).isConnected && GCAdapter::DeviceConnected(0);
      }))
  {
    return state.SkipWithError("the DSU controller or the adapter's pad did not come");
  }
  for (auto _ : state)
    serial_interface.PollDevices();
}
BENCHMARK(SerialPollWithAdapterAndDSU)->Name("serial poll/adapter and DSU controller");
}  // namespace
