// The transfer messages as the three generations of IOS USB requests carry them: the V0 requests
// of "/dev/usb/oh0" and Bluetooth, the V4 requests of the older "/dev/usb/hid" and the V5 requests
// of the newer "/dev/usb/hid" and "/dev/usb/ven". V0 setup fields are little-endian in guest
// memory; everything else is big-endian.

#pragma once

#include "Core/IOS/USB/Common.h"

namespace IOS::HLE::USB
{
enum V0Requests : u32
{
  IOCTLV_USBV0_CTRLMSG = 0,
  IOCTLV_USBV0_BLKMSG = 1,
  IOCTLV_USBV0_INTRMSG = 2,
  IOCTLV_USBV0_ISOMSG = 9,
  IOCTLV_USBV0_LBLKMSG = 10,
};

struct V0CtrlMessage final : CtrlMessage
{
  V0CtrlMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

struct V0BulkMessage final : BulkMessage
{
  V0BulkMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv, bool long_length = false);
};

struct V0IntrMessage final : IntrMessage
{
  V0IntrMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

struct V0IsoMessage final : IsoMessage
{
  V0IsoMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

// The first 32 bytes of the request's in buffer.
constexpr u32 V4_REQUEST_RECORD_SIZE = 32;

struct V4CtrlMessage final : CtrlMessage
{
  V4CtrlMessage(EmulationKernel& ios, const IOCtlRequest& ioctl);
};

// A string descriptor, whose text the guest receives with every unprintable byte as '?'.
struct V4StringDescriptorMessage final : CtrlMessage
{
  static constexpr u16 MAX_LENGTH = 0xFF;

  V4StringDescriptorMessage(EmulationKernel& ios, const IOCtlRequest& ioctl);
  void CompleteTransfer(s32 return_value) const override;
};

struct V4IntrMessage final : IntrMessage
{
  V4IntrMessage(EmulationKernel& ios, const IOCtlRequest& ioctl);
};

struct V5CtrlMessage final : CtrlMessage
{
  V5CtrlMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

struct V5BulkMessage final : BulkMessage
{
  V5BulkMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

struct V5IntrMessage final : IntrMessage
{
  V5IntrMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};

struct V5IsoMessage final : IsoMessage
{
  V5IsoMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv);
};
}  // namespace IOS::HLE::USB
