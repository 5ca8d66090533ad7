// The DSU client: controllers that DSU servers on the network serve, each connected slot of each
// configured server a host device. The server list is the setting Entries of DSUClient.ini.

#pragma once

#include <memory>

#include "InputCommon/ControllerInterface/InputBackend.h"

namespace ciface::DualShockUDPClient
{
std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner);
}  // namespace ciface::DualShockUDPClient
