// Settings that describe the current run. No file holds them.

#pragma once

#include "Core/Config/DefineSetting.h"

namespace Config::Session
{
inline constexpr Section SECTION{ConfigSystem::Session, "Core"};

// The patch engine keeps the codes that the netplay host sent.
DEFINE_SETTING(bool, CheatSyncOverride, false);
DEFINE_SETTING(bool, GCIFolderCurrentGameOnly, false);
DEFINE_SETTING(bool, SaveDataWritable, true);
DEFINE_SETTING(bool, LoadIPLDump, true);
DEFINE_SETTING(bool, ShouldFakeError001, false);

// Whether generated code may fuse multiplications and additions. The default is what the host can.
extern const SettingDef<bool> UseFMA;
}  // namespace Config::Session
