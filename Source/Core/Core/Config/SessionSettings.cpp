/*
 * Defines UseFMA out of line, which keeps the host CPU header out of SessionSettings.h.
 */
#include "Core/Config/SessionSettings.h"

#include "Common/X64/HostCpuInfo.h"

namespace Config::Session
{
constinit const SettingDef<bool> UseFMA =
    SECTION.DefineComputed<bool>("UseFMA", [] { return cpu_info.bFMA; });
}
