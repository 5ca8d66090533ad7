// What each kind of cabinet makes of the host's input: the handlers that the baseboard registers
// in the I/O ports for the running game, which turn pads, wheels and card readers into the
// cabinet's switches and channels, and its lamps and locks back into events.

#pragma once

#include <memory>

#include "Core/HW/Triforce/Baseboard/IOPorts.h"

namespace Core
{
class System;
}
namespace FZeroAX
{
class SteeringWheel;
}
namespace MarioKartGP
{
class SteeringWheel;
}
class ICCardReader;

namespace IOPortsHandlers
{
std::unique_ptr<IOPortsHandler> CommonSwitches(Core::System& system);
std::unique_ptr<IOPortsHandler> GenericPadInputs();
std::unique_ptr<IOPortsHandler> FZeroAXInputs(FZeroAX::SteeringWheel& wheel);
std::unique_ptr<IOPortsHandler> FZeroAXLinkReply();
std::unique_ptr<IOPortsHandler> FZeroAXHeldSwitch();
std::unique_ptr<IOPortsHandler> MarioKartGPInputs(MarioKartGP::SteeringWheel& wheel);
std::unique_ptr<IOPortsHandler> DualICCardInputs(ICCardReader& first, ICCardReader& second);
std::unique_ptr<IOPortsHandler> DualICCardEjectOutputs(ICCardReader& first, ICCardReader& second);
std::unique_ptr<IOPortsHandler> ICCardPanelInputs(ICCardReader& first, ICCardReader& second);
std::unique_ptr<IOPortsHandler> DeckGameInputs(ICCardReader& reader);
}  // namespace IOPortsHandlers
