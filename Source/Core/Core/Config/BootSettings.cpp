/*
 * Defines GFXBackend out of line, which keeps the VideoCommon include out of the header.
 */
#include "Core/Config/BootSettings.h"

#include "VideoCommon/VideoBackendBase.h"

namespace Config::Core
{
constinit const SettingDef<std::string> GFXBackend =
    SECTION.DefineComputed<std::string>("GFXBackend", VideoBackendBase::GetDefaultBackendName);
}
