#include "Core/HW/WiimoteReal/HostScanners.h"

namespace WiimoteReal
{
// On these hosts the system pairs the remotes, and hidapi finds them over hidraw.
void AddHostScanners(std::vector<std::unique_ptr<WiimoteScannerBackend>>*) {}
}  // namespace WiimoteReal
