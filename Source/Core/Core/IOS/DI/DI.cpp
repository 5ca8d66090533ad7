/*
 * Holds the one request that waits for the disc drive and answers it when the drive interrupts.
 * AwaitDrive stores the address of the request block; InterruptFromDVDInterface finds the device
 * in the kernel and turns the interrupt's kind into a result, which FinishCommand schedules as the
 * reply. The waiting address and the open partition go into save states.
 */
#include "Core/IOS/DI/DI.h"

#include <array>
#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DVD/DVDTypes.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
constexpr std::array RESULT_OF_INTERRUPT = {
    // by DVD::DIInterruptKind
    DIResult::DriveError,
    DIResult::Success,
    DIResult::Break,
    DIResult::CoverClosed,
};
}  // namespace

DIDevice* DIDevice::Find(Core::System& system)
{
  EmulationKernel* ios = system.GetIOS();
  if (ios == nullptr)
    return nullptr;
  return dynamic_cast<DIDevice*>(ios->GetDeviceByName("/dev/di").get());
}

void DIDevice::InterruptFromDVDInterface(Core::System& system, DVD::DIInterruptKind kind)
{
  DIDevice* device = Find(system);
  if (device == nullptr || !device->IsCommandPending())
  {
    LOG_WARNING(IOS_DI, "A drive command for the kernel ended with none waiting");
    return;
  }
  device->FinishCommand(RESULT_OF_INTERRUPT[u32(kind) % RESULT_OF_INTERRUPT.size()]);
}

DiscIO::Partition DIDevice::GetOpenPartition(Core::System& system)
{
  const DIDevice* device = Find(system);
  if (device == nullptr || !device->m_current_partition)
    return DiscIO::NO_PARTITION;
  return *device->m_current_partition;
}

bool DIDevice::AwaitDrive(const Request& request)
{
  if (IsCommandPending())
    return false;
  m_executing_command = request.address;
  return true;
}

void DIDevice::FinishCommand(DIResult result)
{
  // Needs a pending command, which the caller has checked. The exchange empties the slot, so that
  // AwaitDrive accepts a request again.
  const Request request(GetSystem(), *std::exchange(m_executing_command, std::nullopt));
  m_ios.ScheduleIPCReply(request, s32(result));
}

void DIDevice::DoState(PointerWrap& p)
{
  Device::DoState(p);
  p.Do(m_executing_command);
  std::optional<u64> partition;
  if (m_current_partition)
    partition = m_current_partition->offset;
  // The partition travels as its offset alone. On a load this overwrites the local value, from
  // which the member is rebuilt below.
  p.Do(partition);
  m_current_partition.reset();
  if (partition)
    m_current_partition = DiscIO::Partition(*partition);
}
}  // namespace IOS::HLE
