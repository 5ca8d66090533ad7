/*
 * Decides which remote, emulated or real, plays each slot and connects it to the emulated
 * Bluetooth controller. A change of settings reaches RefreshSources, which records the new source
 * and has UpdateSource bind it to the slot and to the Bluetooth link. The emulated remotes must
 * exist before they are bound and must be unbound before they are destroyed, which sets the order
 * of steps in Initialize and Shutdown. Rebinding happens under a CPU thread guard, except on
 * loading a state, where DoState calls UpdateSource directly.
 */
#include "Core/HW/Controllers/Wiimote.h"

#include <array>
#include <atomic>

#include "Common/Assert.h"
#include "Common/Config/Config.h"
#include "Common/PointerWrap.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/HW/WiimoteEmu/Wiimote.h"
#include "Core/HW/WiimoteReal/WiimoteReal.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"
#include "Core/System.h"
#include "InputCommon/InputConfig.h"

namespace
{
InputConfig s_wiimotes("WiimoteNew", "Wii Remote", "Wiimote", "Wiimote");
// The source last applied to each slot, as the integer value of a WiimoteSource. RefreshSources
// compares against it to find the slots that changed.
std::array<std::atomic<int>, Wiimote::MAX_BBMOTES> s_sources{};
ConfigListenerHandle s_config_listener = 0;
bool s_has_config_listener = false;

WiimoteCommon::WiimoteSource* SourceOf(u8 slot, WiimoteSource source)
{
  switch (source)
  {
  case WiimoteSource::Emulated:
    return Wiimote::GetEmulatedWiimote(slot);
  case WiimoteSource::Real:
    return WiimoteReal::GetSlotSource(slot);
  default:
    return nullptr;
  }
}
}  // namespace

namespace WiimoteEmu
{
ControllerEmu::ControlGroup* GetWiimoteGroup(int slot, WiimoteGroup group)
{
  // A negative slot turns into a large one, -1 into 255, which the range check in
  // GetEmulatedWiimote rejects.
  Wiimote* remote = ::Wiimote::GetEmulatedWiimote(u8(slot));
  return remote ? remote->GetWiimoteGroup(group) : nullptr;
}
}  // namespace WiimoteEmu

namespace Wiimote
{
void Initialize(InitializeMode mode)
{
  s_wiimotes.Initialize<WiimoteEmu::Wiimote>(MAX_BBMOTES);
  // Initialize may run again without a Shutdown in between; the flag keeps a second listener from
  // being added.
  if (!s_has_config_listener)
  {
    s_config_listener = AddConfigListener(RefreshSources);
    s_has_config_listener = true;
  }
  // The listener reacts to later changes, so the settings already in place are applied here, now
  // that the emulated remotes exist.
  RefreshSources();
  WiimoteReal::Initialize(int(mode));
}

void Shutdown()
{
  for (u8 slot = 0; slot < MAX_BBMOTES; ++slot)
  {
    // Unbinds the emulated remotes before they are destroyed below, or the slot and the Bluetooth
    // link would keep pointers to them. The first test matters because two null sources would
    // compare equal.
    if (GetSlotSource(slot) && GetSlotSource(slot) == SourceOf(slot, WiimoteSource::Emulated))
    {
      const Core::CPUThreadGuard guard(Core::System::GetInstance());
      s_sources[slot] = int(WiimoteSource::None);
      UpdateSource(slot);
    }
  }
  s_wiimotes.Shutdown();
  WiimoteReal::StopAll();
  if (s_has_config_listener)
    RemoveConfigListener(s_config_listener);
  s_has_config_listener = false;
  // With every slot back at None, the next Initialize sees any other setting as a change and binds
  // it.
  for (std::atomic<int>& source : s_sources)
    source = int(WiimoteSource::None);
}

void LoadConfig()
{
  if (IsInitialized())
    s_wiimotes.LoadConfig();
}

void UpdateInputTextures()
{
  if (IsInitialized())
    s_wiimotes.UpdateControllerTextures();
}

InputConfig* GetConfig()
{
  return &s_wiimotes;
}

bool IsInitialized()
{
  return !s_wiimotes.ControllersNeedToBeCreated();
}

WiimoteEmu::Wiimote* GetEmulatedWiimote(u8 slot)
{
  if (!IsInitialized() || slot >= MAX_BBMOTES)
    return nullptr;
  return static_cast<WiimoteEmu::Wiimote*>(s_wiimotes.GetController(slot));
}

void Pause()
{
  WiimoteReal::PauseAll();
}

void Resume()
{
  WiimoteReal::ResumeAll();
}

void ResetAllWiimotes()
{
  for (u8 slot = 0; slot < MAX_BBMOTES; ++slot)
  {
    if (WiimoteEmu::Wiimote* remote = GetEmulatedWiimote(slot))
      remote->Reset();
  }
}

void RefreshSources()
{
  for (u8 slot = 0; slot < MAX_BBMOTES; ++slot)
  {
    const int source = int(GetSetting(GetInfoForWiimoteSource(slot)));
    // The exchange stores the new value even if the slot is then skipped. A slot is skipped when
    // its value is the same and the emulated remotes exist.
    if (s_sources[slot].exchange(source) == source && IsInitialized())
      continue;
    WiimoteReal::HandleSourceChange(slot);
    const Core::CPUThreadGuard guard(Core::System::GetInstance());
    UpdateSource(slot);
  }
}

void UpdateSource(u8 slot)
{
  WiimoteCommon::WiimoteSource* source = SourceOf(slot, WiimoteSource(s_sources[slot].load()));
  // Done before the Bluetooth test, so the slot knows its source even while there is no emulated
  // Bluetooth device.
  SetSlotSource(slot, source);
  const std::shared_ptr<IOS::HLE::BluetoothEmuDevice> bluetooth = IOS::HLE::GetBluetoothEmuDevice();
  if (!bluetooth)
    return;
  if (source)
    source->SetDeviceIndex(slot);
  bluetooth->GetWiimoteByIndex(slot)->SetSource(source);
}

void DoState(PointerWrap& p)
{
  for (u8 slot = 0; slot < MAX_BBMOTES; ++slot)
  {
    const int current = s_sources[slot];
    int stored = current;
    // The source is stored first because it tells the loader whether a remote's state follows in
    // the stream.
    p.Do(stored);
    if (stored == int(WiimoteSource::Emulated))
    {
      WiimoteEmu::Wiimote* remote = GetEmulatedWiimote(slot);
      if (!remote)
      {
        p.FailLoad();
        return;
      }
      // Depends on the stored source, not the current one: the bytes have to be consumed even if
      // the slot now uses something else.
      remote->DoState(p);
    }
    // The stored value is not copied to s_sources, so the current setting wins over the one in the
    // state, and the slot is bound to it again.
    if (p.IsReading() && (current == int(WiimoteSource::Real) || current != stored))
      UpdateSource(slot);
  }
}
}  // namespace Wiimote
