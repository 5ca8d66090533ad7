// The Steam Deck's built-in controls, read from their HID interface: the buttons with the four at
// the back, the sticks and their touch sensors, the trackpads, the triggers and the motion sensor.

#pragma once

#include <memory>

#include "InputCommon/ControllerInterface/InputBackend.h"

namespace ciface::SteamDeck
{
std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner);
}  // namespace ciface::SteamDeck
