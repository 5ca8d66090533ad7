// Carries the Wii's system settings between the settings store and the SYSCONF file. From a boot to
// the end of the run the file belongs to the guest, and the base layer leaves it alone.

#pragma once

#include <functional>

#include "Common/Config/ConfigLayer.h"

// The base loader's two steps. They do nothing while the guest owns the file.
void LoadLayerFromSYSCONF(ConfigLayer& layer);
void SaveLayerToSYSCONF(const ConfigLayer& layer);

using SettingFilter = std::function<bool(const SettingLocation&)>;

// Writes the settings that pass the filter, as the given layer has them.
void SaveSettingsToSYSCONF(ConfigLayerId layer, bool unless_guest_controlled,
                           const SettingFilter& filter = {});

void TransferSYSCONFControlToGuest();
// With `copy_back`, what the guest changed becomes the user's setting, unless a higher layer had
// overridden that setting for the run.
void TransferSYSCONFControlFromGuest(bool copy_back);

// Copies setting.txt and SYSCONF into the user's Backup folder.
void BackupWiiSystemFiles();
