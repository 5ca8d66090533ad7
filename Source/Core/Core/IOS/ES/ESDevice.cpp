#include "Core/IOS/ES/ESDevice.h"

#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/MIOS.h"
#include "Core/System.h"

namespace IOS::HLE
{
std::optional<IPCReply> ESDevice::IOCtl(const IOCtlRequest& request)
{
  if (request.request == IOCTL_ES_LAUNCH)
    return Launch(request);
  request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_ES);
  return IPCReply(IPC_EINVAL);
}

std::optional<IPCReply> ESDevice::Launch(const IOCtlRequest& request)
{
  Core::System& system = GetSystem();
  const Memory::MemoryManager& memory = system.GetMemory();
  if (request.buffer_in_size < sizeof(u64) || !memory.IsRangeInRAM(request.buffer_in, sizeof(u64)))
    return IPCReply(IPC_EINVAL);
  const u64 title_id = memory.ReadU64(request.buffer_in);
  LOG_INFO(IOS_ES, "Launching title {:016x}", title_id);
  if (title_id != GAMECUBE_LOADER_TITLE_ID && title_id != GAMECUBE_MODE_TITLE_ID)
  {
    LOG_ERROR(IOS_ES, "Title {:016x} cannot be launched: only GameCube mode can", title_id);
    return IPCReply(ES_EINVAL);
  }
  const Core::CPUThreadGuard guard(system);
  if (!LoadMIOS(guard))
    return IPCReply(IPC_EACCES);
  return std::nullopt;
}
}  // namespace IOS::HLE
