/*
 * Serves the guest's requests from one block of settings in memory, m_config, which the
 * constructor loads from the NAND. Each known request checks the guest's buffer before copying,
 * and a buffer that fails gets IPC_EINVAL.
 */
#include "Core/IOS/Network/NCD/Manage.h"

#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/MACUtils.h"
#include "Core/System.h"

namespace IOS::HLE
{
NetNCDManageDevice::NetNCDManageDevice(EmulationKernel& ios, std::string device_name)
    : Device(ios, std::move(device_name))
{
  m_config.Load(*ios.GetFS());
}

bool NetNCDManageDevice::IsInRAM(u32 address, u32 size, u32 needed) const
{
  // The guest's stated size may be larger than needed, but only the `needed` bytes that will be
  // copied have to lie in RAM.
  return size >= needed && GetSystem().GetMemory().IsRangeInRAM(address, needed);
}

std::optional<IPCReply> NetNCDManageDevice::IOCtl(const IOCtlRequest& request)
{
  constexpr u32 CONFIG_SIZE = Net::WiiNetConfig::SIZE;
  Core::System& system = GetSystem();
  switch (request.request)
  {
  case IOCTL_NCD_GET_CONFIG:
  case IOCTL_NCD_READ_CONFIG:
    if (!IsInRAM(request.buffer_out, request.buffer_out_size, CONFIG_SIZE))
      return IPCReply(IPC_EINVAL);
    // The reload must come before the copy, or the guest would get the old block.
    if (request.request == IOCTL_NCD_READ_CONFIG)
      m_config.Load(*m_ios.GetFS());
    m_config.CopyToGuest(system, request.buffer_out);
    return IPCReply(IPC_SUCCESS);

  case IOCTL_NCD_SET_CONFIG:
  case IOCTL_NCD_WRITE_CONFIG:
    // Checked before m_config is touched, so a refused request leaves the settings as they were.
    if (!IsInRAM(request.buffer_in, request.buffer_in_size, CONFIG_SIZE))
      return IPCReply(IPC_EINVAL);
    m_config.CopyFromGuest(system, request.buffer_in);
    if (request.request == IOCTL_NCD_WRITE_CONFIG)
      m_config.Save(*m_ios.GetFS());
    return IPCReply(IPC_SUCCESS);

  case IOCTL_NCD_GET_WIRELESS_MAC_ADDRESS:
  {
    const Common::MacAddress mac = IOS::Net::ConsoleMacAddress();
    // The address is fetched first because its size sets the length to check.
    if (!IsInRAM(request.buffer_out, request.buffer_out_size, u32(mac.size())))
      return IPCReply(IPC_EINVAL);
    system.GetMemory().CopyToEmu(request.buffer_out, mac.data(), mac.size());
    return IPCReply(IPC_SUCCESS);
  }

  default:
    request.DumpUnknown(system, GetDeviceName(), Common::Log::LogType::IOS_NET);
    return IPCReply(IPC_EINVAL);
  }
}
}  // namespace IOS::HLE
