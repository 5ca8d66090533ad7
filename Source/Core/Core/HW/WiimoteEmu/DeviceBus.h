// The serial bus inside a Wii Remote. The speaker, the camera and whatever is plugged into the
// extension socket sit on it, each at its own address with a file of 256 registers; the guest
// reaches them through memory requests, and data reports copy from them.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"

namespace WiimoteEmu
{
constexpr u8 EEPROM_BUS_ADDRESS = 0x50;
constexpr u8 SPEAKER_BUS_ADDRESS = 0x51;
constexpr u8 EXTENSION_BUS_ADDRESS = 0x52;
constexpr u8 INACTIVE_MOTION_PLUS_BUS_ADDRESS = 0x53;
constexpr u8 CAMERA_BUS_ADDRESS = 0x58;

class BusDevice
{
public:
  virtual ~BusDevice() = default;

  // The number of bytes moved; 0 for any bus address but the device's own.
  virtual int Read(u8 bus_address, u8 offset, int count, u8* out) = 0;
  virtual int Write(u8 bus_address, u8 offset, int count, const u8* in) = 0;
};

// A register file of 256 bytes, as most bus devices have. An access past its end is cut short.
template <typename Registers>
int ReadRegisters(const Registers& registers, u8 offset, int count, u8* out)
{
  const int moved = count < 256 - offset ? count : 256 - offset;
  const u8* bytes = reinterpret_cast<const u8*>(&registers);
  for (int i = 0; i < moved; ++i)
    out[i] = bytes[offset + i];
  return moved < 0 ? 0 : moved;
}

template <typename Registers>
int WriteRegisters(Registers& registers, u8 offset, int count, const u8* in)
{
  static_assert(sizeof(Registers) == 256);
  const int moved = count < 256 - offset ? count : 256 - offset;
  u8* bytes = reinterpret_cast<u8*>(&registers);
  for (int i = 0; i < moved; ++i)
    bytes[offset + i] = in[i];
  return moved < 0 ? 0 : moved;
}

// The devices in the order that they were added; they are not owned.
class DeviceBus
{
public:
  // Room for every device a remote can carry, so that swapping attachments allocates nothing.
  DeviceBus() { m_devices.reserve(8); }

  void AddDevice(BusDevice* device) { m_devices.push_back(device); }
  void RemoveDevice(BusDevice* device);
  void Clear() { m_devices.clear(); }

  // The first device that answers moves the bytes.
  int Read(u8 bus_address, u8 offset, int count, u8* out);
  int Write(u8 bus_address, u8 offset, int count, const u8* in);

  const std::vector<BusDevice*>& GetDevices() const { return m_devices; }

private:
  std::vector<BusDevice*> m_devices;
};

class Extension;

// A socket: what is plugged into it sits last on its bus.
class AttachmentPort
{
public:
  explicit AttachmentPort(DeviceBus& bus) : m_bus(bus) {}

  void Attach(Extension* extension);
  Extension* GetAttachment() const { return m_extension; }
  bool IsConnected() const;

private:
  DeviceBus& m_bus;
  Extension* m_extension = nullptr;
};
}  // namespace WiimoteEmu
