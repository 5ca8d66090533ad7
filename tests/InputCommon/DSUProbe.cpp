// A program that runs the controller interface with the DSU client pointed at one server, for
// dsu_client.py, which plays that server. Each line on standard input is a command:
//
//   poll      polls the devices, then prints "devices N" and a line for each DSU device:
//             its name, its id and the states of a few of its inputs, named without spaces
//   change    changes a setting that is not the client's, then prints "changed"
//   quit      ends the program

#include <algorithm>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Core/Config/InputSettings.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
constexpr const char* PRINTED_INPUTS[] = {"Left X+",  "Left X-",    "Cross",
                                          "R3",       "Accel Down", "Gyro Yaw Right",
                                          "Touch X+", "Touch Y+",   "Battery"};

void PrintDevices()
{
  std::vector<std::string> lines;
  for (const auto& device : g_controller_interface.GetDevices())
  {
    if (device->GetSource() != "DSUClient")
      continue;
    std::string line = "device " + device->GetName() + " " + std::to_string(device->GetId());
    for (const char* name : PRINTED_INPUTS)
    {
      const ciface::Core::Device::Input* input = device->LookUpInput(name);
      std::string key = name;
      std::erase(key, ' ');
      line += fmt::format(" {}={:.6f}", key, input ? input->GetState() : -1.0);
    }
    lines.push_back(line);
  }
  std::cout << "devices " << lines.size() << '\n';
  for (const std::string& line : lines)
    std::cout << line << '\n';
  std::cout << std::flush;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: dsu_probe ENTRIES\n";
    return 2;
  }
  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  SetSetting(ConfigLayerId::Volatile, Config::DualShockUDPClient::Entries, argv[1]);
  SetSetting(ConfigLayerId::Volatile, Config::DualShockUDPClient::Enabled, true);
  g_controller_interface.Initialize({});
  std::cout << "ready" << std::endl;

  std::string command;
  while (std::getline(std::cin, command))
  {
    if (command == "poll")
    {
      g_controller_interface.UpdateInput();
      PrintDevices();
    }
    else if (command == "change")
    {
      SetSetting(ConfigLayerId::Volatile, Config::Input::BackgroundInput,
                 !GetSetting(Config::Input::BackgroundInput));
      std::cout << "changed" << std::endl;
    }
    else if (command == "quit")
    {
      break;
    }
  }
  g_controller_interface.Shutdown();
  return 0;
}
