// The console's wireless MAC address: the player's setting, or one made up and kept in it.

#pragma once

#include "Common/Network/Address.h"

namespace IOS::Net
{
Common::MacAddress ConsoleMacAddress();
}  // namespace IOS::Net
