// The controllers in XInput's four slots. The library is loaded at run time, as it may be missing.

#pragma once

#include <memory>

#include <windows.h>

#include <xinput.h>

#include "Common/Host/LoadedLibrary.h"

class ControllerInterface;

namespace ciface::XInput
{
// What the devices call. Only Init fills it from the system library.
struct Library
{
  LoadedLibrary module;
  decltype(XInputGetCapabilities)* get_capabilities;
  decltype(XInputSetState)* set_state;
  decltype(XInputGetBatteryInformation)* get_battery_information;
  decltype(XInputGetState)* get_state;
  bool has_guide_button;
};

// Null when XInput is unavailable.
std::shared_ptr<const Library> Init();

// Replaces all XInput devices with those that are there now.
void PopulateDevices(ControllerInterface& owner, const std::shared_ptr<const Library>& library);
}  // namespace ciface::XInput
