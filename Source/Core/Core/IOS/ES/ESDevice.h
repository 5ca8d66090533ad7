// "/dev/es": the title service as the guest reaches it. Of its requests only the launch of a title
// is built, and of launches only that of the GameCube loader, which turns the console into a
// GameCube.

#pragma once

#include <optional>

#include "Core/IOS/Device.h"

namespace IOS::HLE
{
// The titles that start GameCube software on a Wii: the loader that the menu starts for a
// GameCube disc, and the GameCube mode that it hands over to.
constexpr u64 GAMECUBE_LOADER_TITLE_ID = 0x0000'0001'0000'0100;
constexpr u64 GAMECUBE_MODE_TITLE_ID = 0x0000'0001'0000'0101;

class ESDevice final : public Device
{
public:
  // The numbering of the requests is the system's own.
  enum Request : u32
  {
    // In: the title ID (u64). A launch that succeeds is never answered: the program that asked
    // has been replaced.
    IOCTL_ES_LAUNCH = 1,
  };

  using Device::Device;

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;

private:
  std::optional<IPCReply> Launch(const IOCtlRequest& request);
};
}  // namespace IOS::HLE
