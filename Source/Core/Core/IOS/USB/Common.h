// A USB device as the guest's USB interfaces see it, whether passed through from the host or
// emulated, and the transfer messages that carry a guest request to it. A message belongs to the
// device from its submission until the device completes it, exactly once.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/Device.h"

namespace IOS::HLE::USB
{
enum StandardDeviceRequestCodes : u8
{
  REQUEST_GET_DESCRIPTOR = 6,
  REQUEST_SET_CONFIGURATION = 9,
  REQUEST_GET_INTERFACE = 10,
  REQUEST_SET_INTERFACE = 11,
};

enum ControlRequestTypes : u8
{
  DIR_HOST2DEVICE = 0,
  DIR_DEVICE2HOST = 1,
  TYPE_STANDARD = 0,
  TYPE_CLASS = 1,
  TYPE_VENDOR = 2,
  REC_DEVICE = 0,
  REC_INTERFACE = 1,
};

constexpr u8 MakeRequestType(u8 direction, u8 type, u8 recipient)
{
  return u8(direction << 7 | type << 5 | recipient);
}

// The standard descriptor records, with their 16-bit fields in host order. Swap turns them into the
// big-endian order that guest memory holds.
struct DeviceDescriptor
{
  void Swap();

  u8 bLength;
  u8 bDescriptorType;
  u16 bcdUSB;
  u8 bDeviceClass;
  u8 bDeviceSubClass;
  u8 bDeviceProtocol;
  u8 bMaxPacketSize0;
  u16 idVendor;
  u16 idProduct;
  u16 bcdDevice;
  u8 iManufacturer;
  u8 iProduct;
  u8 iSerialNumber;
  u8 bNumConfigurations;
};
static_assert(sizeof(DeviceDescriptor) == 18);

struct ConfigDescriptor
{
  void Swap();

  u8 bLength;
  u8 bDescriptorType;
  u16 wTotalLength;
  u8 bNumInterfaces;
  u8 bConfigurationValue;
  u8 iConfiguration;
  u8 bmAttributes;
  u8 MaxPower;
  u8 pad;
};
static_assert(sizeof(ConfigDescriptor) == 10);

struct InterfaceDescriptor
{
  void Swap() {}

  u8 bLength;
  u8 bDescriptorType;
  u8 bInterfaceNumber;
  u8 bAlternateSetting;
  u8 bNumEndpoints;
  u8 bInterfaceClass;
  u8 bInterfaceSubClass;
  u8 bInterfaceProtocol;
  u8 iInterface;
};
static_assert(sizeof(InterfaceDescriptor) == 9);

struct EndpointDescriptor
{
  void Swap();

  u8 bLength;
  u8 bDescriptorType;
  u8 bEndpointAddress;
  u8 bmAttributes;
  u16 wMaxPacketSize;
  u8 bInterval;
  u8 trailing;
};
static_assert(sizeof(EndpointDescriptor) == 8);

struct TransferCommand
{
  TransferCommand(EmulationKernel& ios, const Request& ios_request, u32 address)
      : guest_request(ios_request), data_address(address), m_ios(ios)
  {
  }
  virtual ~TransferCommand() = default;

  // From a host thread, at once.
  virtual void CompleteTransfer(s32 return_value) const;
  // From the emulation thread, after the time that the transfer takes on the console.
  void CompleteTransferAfter(s32 return_value, u32 expected_time_us) const;

  // The guest's bytes at data_address, zero-filled.
  std::unique_ptr<u8[]> MakeBuffer(u32 size) const;
  void FillBuffer(const u8* source, u32 size) const;
  // The data lie in guest RAM, or there are none. A message without is refused before it is
  // submitted.
  bool HasValidData(u32 size) const;

  Request guest_request;
  u32 data_address;

protected:
  EmulationKernel& m_ios;
};

struct CtrlMessage : TransferCommand
{
  using TransferCommand::TransferCommand;
  u8 request_type = 0;
  u8 request = 0;
  u16 value = 0;
  u16 index = 0;
  u16 length = 0;
};

struct BulkMessage : TransferCommand
{
  using TransferCommand::TransferCommand;
  u32 length = 0;
  u8 endpoint = 0;
};

struct IntrMessage : TransferCommand
{
  using TransferCommand::TransferCommand;
  u32 length = 0;
  u8 endpoint = 0;
};

struct IsoMessage : TransferCommand
{
  using TransferCommand::TransferCommand;

  // The guest's array of packet sizes doubles as the array of the packets' results.
  void SetPacketResult(size_t packet_number, u16 value) const;
  // Gives each packet what it holds of the total, in order; returns what did not fit.
  u16 SpreadOverPackets(u16 total) const;
  // The sizes add up to no more than the length, and all of it lies in guest RAM.
  bool HasValidPackets() const;

  u32 sizes_address = 0;
  std::vector<u16> sizes;
  u32 length = 0;
  u8 packet_count = 0;
  u8 endpoint = 0;
};

class Device
{
public:
  virtual ~Device();

  u64 GetId() const { return m_id; }
  u16 GetVid() const;
  u16 GetPid() const;
  bool HasClass(u8 device_class) const;

  virtual DeviceDescriptor GetDeviceDescriptor() const = 0;
  virtual std::vector<ConfigDescriptor> GetConfigurations() const = 0;
  virtual std::vector<InterfaceDescriptor> GetInterfaces(u8 config) const = 0;
  virtual std::vector<EndpointDescriptor> GetEndpoints(u8 config, u8 interface, u8 alt) const = 0;

  virtual std::string GetErrorName(int error_code) const;
  virtual bool Attach() = 0;
  virtual bool AttachWithInterface(u8 interface) = 0;
  virtual int CancelTransfer(u8 endpoint) = 0;
  virtual int SelectInterface(u8 interface) = 0;
  virtual int CountAltSettings(u8 interface) = 0;
  virtual int SetAltSetting(u8 alt_setting) = 0;
  virtual int SubmitTransfer(std::unique_ptr<CtrlMessage> message) = 0;
  virtual int SubmitTransfer(std::unique_ptr<BulkMessage> message) = 0;
  virtual int SubmitTransfer(std::unique_ptr<IntrMessage> message) = 0;
  virtual int SubmitTransfer(std::unique_ptr<IsoMessage> message) = 0;

protected:
  u64 m_id = 0xFFFF'FFFF'FFFF'FFFF;
};
}  // namespace IOS::HLE::USB
