// One run of the settings: settings_probe USER_FOLDER GAME_ID STEP...
// A step "layer:Group.Section.Key=text" sets a value, "Group.Section.Key" prints one, "locale"
// prints the host's defaults, and "wait" reports in and waits for a line of input.

#include <iostream>

#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/ConfigLoaders/GameConfigLoader.h"

namespace
{
SettingLocation ParseLocation(std::string_view text)
{
  const std::vector<std::string> parts = SplitString(text, '.');
  return {FindConfigSystemByName(parts.at(0)).value(), parts.at(1), parts.at(2)};
}

void Run(std::string step)
{
  if (step == "wait")
  {
    std::cout << "waiting" << std::endl;
    std::getline(std::cin, step);
  }
  else if (step == "locale")
  {
    std::cout << GetSetting(Config::SYSCONF::SADR) << ' ' << GetSetting(Config::SYSCONF::LNG) << ' '
              << GetSettingInt(Config::Core::FallbackRegion) << '\n';
  }
  else if (const size_t equals = step.find('='); equals != step.npos)
  {
    SetSettingValueText(ConfigLayerId(step[0] - '0'), ParseLocation(step.substr(2, equals - 2)),
                        step.substr(equals + 1));
  }
  else
  {
    std::cout << GetSettingValueText(ParseLocation(step)).value_or("unset") << '\n';
  }
}
}  // namespace

int main(int argc, char** argv)
{
  File::SetUserPath(UserPathIndex::RootDir, argv[1]);
  InitConfig();
  AddConfigLayer(CreateBaseConfigLoader());
  AddConfigLayer(CreateLocalGameConfigLoader(argv[2], 0));
  for (int i = 3; i < argc; ++i)
    Run(argv[i]);
  ClearConfigLayers();
}
