// The touchscreen of the card game's cabinet on serial port B, which the first pad's C-stick and
// right trigger stand in for. It reports on every request, whether asked or not.

#pragma once

#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

class Touchscreen final : public SerialPeripheral
{
public:
  void Update() override;
};
