// The controllers in XInput's four slots. The library is loaded at run time, as it may be missing.

#pragma once

#include <memory>

class ControllerInterface;

namespace ciface::XInput
{
struct Library;

// Null when XInput is unavailable.
std::shared_ptr<const Library> Init();

// Replaces all XInput devices with those that are there now.
void PopulateDevices(ControllerInterface& owner, const std::shared_ptr<const Library>& library);
}  // namespace ciface::XInput
