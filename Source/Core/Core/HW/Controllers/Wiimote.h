// The Wii Remotes as the rest of the machine sees them: the five emulated remotes of the
// "WiimoteNew" configuration, and which source, if any, each Bluetooth slot of the emulated
// controller plays.

#pragma once

#include "Common/CommonTypes.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"

class InputConfig;
class PointerWrap;

namespace ControllerEmu
{
class ControlGroup;
}

namespace WiimoteEmu
{
class Wiimote;
enum class WiimoteGroup;

// A group of a slot's emulated remote; null, after an assertion, for an index beyond the last.
ControllerEmu::ControlGroup* GetWiimoteGroup(int slot, WiimoteGroup group);
}  // namespace WiimoteEmu

namespace Wiimote
{
enum class InitializeMode
{
  DoNotWaitForWiimotes,
  DoWaitForWiimotes,
};

void Initialize(InitializeMode mode);
void Shutdown();
void LoadConfig();
void UpdateInputTextures();
InputConfig* GetConfig();
bool IsInitialized();

// Real remotes stop and go with the machine.
void Pause();
void Resume();
// Each reset saves the remote's memory when the guest has changed it.
void ResetAllWiimotes();

// Rereads every slot's source setting, and binds anew the slots whose source changed.
void RefreshSources();
// Binds the slot's source to the emulated Bluetooth controller's link.
void UpdateSource(u8 slot);
void DoState(PointerWrap& p);

// Null before Initialize.
WiimoteEmu::Wiimote* GetEmulatedWiimote(u8 slot);
}  // namespace Wiimote
