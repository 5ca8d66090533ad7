/*
 * Offers each access to the devices in turn until one reports moved bytes, and lets a socket swap
 * its device on that bus.
 */
#include "Core/HW/WiimoteEmu/DeviceBus.h"

#include <algorithm>

#include "Core/HW/WiimoteEmu/Extension/Extension.h"

namespace WiimoteEmu
{
void DeviceBus::RemoveDevice(BusDevice* device)
{
  std::erase(m_devices, device);
}

int DeviceBus::Read(u8 bus_address, u8 offset, int count, u8* out)
{
  for (BusDevice* device : m_devices)
  {
    // A result of 0 counts as no answer, so the search goes on.
    if (const int moved = device->Read(bus_address, offset, count, out))
      return moved;
  }
  return 0;
}

int DeviceBus::Write(u8 bus_address, u8 offset, int count, const u8* in)
{
  for (BusDevice* device : m_devices)
  {
    if (const int moved = device->Write(bus_address, offset, count, in))
      return moved;
  }
  return 0;
}

// The old device leaves before the new one joins at the end; null just unplugs.
void AttachmentPort::Attach(Extension* extension)
{
  if (m_extension)
    m_bus.RemoveDevice(m_extension);
  m_extension = extension;
  if (m_extension)
    m_bus.AddDevice(m_extension);
}

bool AttachmentPort::IsConnected() const
{
  return m_extension && m_extension->ReadDetectPin();
}
}  // namespace WiimoteEmu
