/*
 * Keeps at most one guest request open and answers it when a button is pressed. IOCtl stores the
 * request's address and sends no reply; TriggerEvent later writes the event, replies and clears
 * the address, so the guest must register again for the next press.
 */
#include "Core/IOS/STM/STM.h"

#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE
{
std::optional<IPCReply> STMEventHookDevice::IOCtl(const IOCtlRequest& request)
{
  if (request.request != IOCTL_STM_EVENTHOOK)
    return IPCReply(IPC_EINVAL);
  if (HasHookInstalled())
    return IPCReply(IPC_EEXIST);
  // The output buffer is checked before the address is kept, because TriggerEvent writes to it
  // without another check.
  if (request.buffer_out_size < sizeof(u32) ||
      !GetSystem().GetMemory().IsRangeInRAM(request.buffer_out, sizeof(u32)))
  {
    return IPCReply(IPC_EINVAL);
  }
  m_event_hook_request = request.address;
  return std::nullopt;
}

std::optional<IPCReply> STMEventHookDevice::Close(u32 fd)
{
  m_event_hook_request = 0;
  return Device::Close(fd);
}

void STMEventHookDevice::DoState(PointerWrap& p)
{
  Device::DoState(p);
  p.Do(m_event_hook_request);
}

void STMEventHookDevice::TriggerEvent(STMEvent event)
{
  if (!HasHookInstalled())
    return;
  const IOCtlRequest request(GetSystem(), m_event_hook_request);
  GetSystem().GetMemory().WriteU32(event, request.buffer_out);
  m_ios.ScheduleIPCReply(request, IPC_SUCCESS);
  m_event_hook_request = 0;
}
}  // namespace IOS::HLE
