// The paired devices of the SYSCONF ("BT.DINF"), which the emulated Bluetooth controller replaces
// with its own remotes for the length of a run. The user's own pairings wait in "btdinf.bak" in the
// configuration folder until the settings are next written to the SYSCONF.

#pragma once

#include <cstddef>

class SysConf;

namespace IOS::HLE
{
// The whole record: a count, ten registered and six active devices of 70 bytes each.
constexpr size_t BT_DINF_SIZE = 1121;

// Keeps an existing backup. A backup file is left only when it was written whole.
void BackUpBTInfoSection(const SysConf& sysconf);
// Writes the backup back into the entry; a short read keeps the entry as it was. The backup stays
// until the SYSCONF that holds the pairings again has been saved: true when there is one to remove.
bool RestoreBTInfoSection(SysConf& sysconf);
void RemoveBTInfoBackup();
}  // namespace IOS::HLE
