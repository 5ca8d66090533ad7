// What can sit on the high-speed port. Any other number leaves the port empty.

#pragma once

namespace HSP
{
enum class HSPDeviceType
{
  None,
  ARAMExpansion,
  GameBoyPlayer,
};
}  // namespace HSP
