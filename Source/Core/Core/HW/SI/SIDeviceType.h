// What can be plugged into a controller port. The numbers are stored in settings files and states;
// any other number leaves the port empty.

#pragma once

namespace SerialInterface
{
constexpr int NUM_PORTS = 4;

enum class SIDeviceType
{
  None = 0,
  HandheldLink = 5,
  Controller = 6,
  Keyboard = 7,
  SteeringWheel = 8,
  DanceMat = 9,
  Bongos = 10,
  ArcadeBaseboard = 11,
  AdapterController = 12,
  EmulatedHandheld = 13,
};
}  // namespace SerialInterface
