// The back end for all the gamepads and joysticks that SDL sees.

#pragma once

#include "InputCommon/ControllerInterface/InputBackend.h"

namespace ciface::SDL
{
// Returns once SDL has started, or has failed to. Devices are added by the back end's own thread.
std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner);
}  // namespace ciface::SDL
