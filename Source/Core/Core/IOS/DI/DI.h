// "/dev/di": the Wii's system software reaches the disc drive through this device. A command that
// it hands to the drive interface waits here, and the drive's interrupt ends it; the partition
// that it has open is the one whose reads and metadata the running game uses.

#pragma once

#include <optional>

#include "Core/IOS/Device.h"
#include "DiscIO/Partition.h"

namespace DVD
{
enum class DIInterruptKind : u32;
}

namespace IOS::HLE
{
// What a drive command answers, by the interrupt that ended it.
enum class DIResult : s32
{
  Success = 1,
  DriveError = 2,
  CoverClosed = 4,
  Break = 8,
};

class DIDevice final : public Device
{
public:
  using Device::Device;

  // The drive interface calls this when a command that it was given with the IOS reply kind ends.
  static void InterruptFromDVDInterface(Core::System& system, DVD::DIInterruptKind kind);
  // NO_PARTITION while none is open, or when the kernel has no drive device.
  static DiscIO::Partition GetOpenPartition(Core::System& system);

  // Holds a request until the drive's next completion answers it; one at a time.
  bool AwaitDrive(const Request& request);
  bool IsCommandPending() const { return m_executing_command.has_value(); }

  void DoState(PointerWrap& p) override;

private:
  static DIDevice* Find(Core::System& system);
  void FinishCommand(DIResult result);

  // The address of the request block that the drive's completion answers.
  std::optional<u32> m_executing_command;
  std::optional<DiscIO::Partition> m_current_partition;
};
}  // namespace IOS::HLE
