// The scanner back ends that only some hosts have: on Windows, the one that prepares remotes over
// Bluetooth and reads them through the HID class driver.

#pragma once

#include <memory>
#include <vector>

#include "Core/HW/WiimoteReal/WiimoteReal.h"

namespace WiimoteReal
{
void AddHostScanners(std::vector<std::unique_ptr<WiimoteScannerBackend>>* backends);
}
