#include "Common/X64/HostEmulation.h"

#include <windows.h>

#include "Common/Alert.h"
#include "Common/CommonTypes.h"
#include "Common/Host/SystemExportWindows.h"

namespace X64
{
namespace
{
// Newer than the system headers that we build with.
constexpr int PROCESS_MACHINE_TYPE_INFO = 9;
constexpr u32 KERNEL_RUNS_NATIVELY = 1 << 1;

struct MachineInformation
{
  u16 machine;
  u16 reserved;
  u32 attributes;
};
static_assert(sizeof(MachineInformation) == 8);
}  // namespace

void WarnIfHostIsEmulated()
{
  const auto query =
      FindSystemExport<BOOL(HANDLE, int, void*, DWORD)>(L"kernel32", "GetProcessInformation");

  MachineInformation information{};
  if (!query ||
      !query(GetCurrentProcess(), PROCESS_MACHINE_TYPE_INFO, &information, sizeof(information)) ||
      (information.attributes & KERNEL_RUNS_NATIVELY))
  {
    return;
  }
  ALERT_WARNING("This build of Corvane is not natively compiled for your CPU.\n"
                "Please run the ARM64 build of Corvane for a better experience.");
}
}  // namespace X64
