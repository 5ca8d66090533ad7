// The GameCube controller adapter for USB: up to four real controllers, read over libusb on a
// thread of their own, for the serial ports that are set to use it. A second thread sends the
// rumble, and a third looks for the adapter while none is open.

#pragma once

#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "InputCommon/GCPadStatus.h"

namespace GCAdapter
{
enum class Status
{
  NotDetected,
  Detected,
  Error,
};

void Init();
void Shutdown();

// The neutral status while the adapter is not wanted or not there. Once after a controller is
// first seen on a port, the status carries PAD_GET_ORIGIN.
GCPadStatus Input(int port);
// 0 stops the port's rumble, anything else starts it.
void Output(int port, u8 strength);
bool DeviceConnected(int port);
// The next report announces the port's controller again, with a new origin.
void ResetDeviceType(int port);
// Stops every motor, unless the adapter is being set up.
void ResetRumble();
// With the status Error, false and libusb's text for the error that caused it.
bool IsDetected(std::string* error_message);
}  // namespace GCAdapter
