/*
 * Chooses the address text, a fixed one when determinism is wanted and the setting otherwise, and
 * parses it. Text that does not parse is replaced by a generated address, which is stored in the
 * setting for later calls to find.
 */
#include "Core/IOS/Network/MACUtils.h"

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Core.h"

namespace IOS::Net
{
namespace
{
// Every machine of a netplay game or movie must see the same address.
constexpr std::string_view DETERMINISTIC_MAC = "12:34:56:78:9a:bc";
}  // namespace

Common::MacAddress ConsoleMacAddress()
{
  const std::string text = Core::WantsDeterminism() ? std::string(DETERMINISTIC_MAC)
                                                    : Config::General::WirelessMac.Get();
  std::optional<Common::MacAddress> mac = Common::StringToMacAddress(text);
  if (!mac)
  {
    mac = Common::GenerateMacAddress(Common::MacConsumer::WiiNetwork);
    const std::string made = Common::MacAddressToString(*mac);
    SetBaseOrVolatileSetting(Config::General::WirelessMac, made);
    SaveConfigLayers();
    // An empty setting just means that no address exists yet, so only text that failed to parse is
    // reported.
    if (!text.empty())
    {
      LOG_ERROR(IOS_NET, "The MAC provided ({}) is invalid. We have generated another one for you.",
                text);
    }
  }
  LOG_INFO(IOS_NET, "Using MAC address: {}", Common::MacAddressToString(*mac));
  return *mac;
}
}  // namespace IOS::Net
