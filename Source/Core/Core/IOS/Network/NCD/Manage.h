// "/dev/net/ncd/manage": the network configuration process. It keeps the console's connection
// settings for the guest, in memory and in the NAND, and tells the console's wireless MAC address.

#pragma once

#include <optional>

#include "Core/IOS/Device.h"
#include "Core/IOS/Network/NCD/WiiNetConfig.h"

namespace IOS::HLE
{
class NetNCDManageDevice final : public Device
{
public:
  // The numbering of the requests is the system's own.
  enum Request : u32
  {
    // The settings, 7004 bytes, go to or come from the out or in buffer. Get and set use the copy
    // in memory; read first loads it from the NAND, and write then saves it there.
    IOCTL_NCD_GET_CONFIG = 1,
    IOCTL_NCD_SET_CONFIG = 2,
    IOCTL_NCD_READ_CONFIG = 3,
    IOCTL_NCD_WRITE_CONFIG = 4,
    // Six bytes to the out buffer.
    IOCTL_NCD_GET_WIRELESS_MAC_ADDRESS = 5,
  };

  NetNCDManageDevice(EmulationKernel& ios, std::string device_name);

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;

private:
  bool IsInRAM(u32 address, u32 size, u32 needed) const;

  Net::WiiNetConfig m_config;
};
}  // namespace IOS::HLE
