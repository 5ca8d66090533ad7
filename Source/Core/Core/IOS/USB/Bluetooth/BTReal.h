// The Wii's Bluetooth module passed through to a real USB adapter, so that the guest's own
// Bluetooth stack pairs with and drives real Wii Remotes. The traffic changes only where an
// ordinary adapter differs from the module: its vendor commands, the buffer sizes it reports, the
// quality of service of each connection, the link keys that an adapter forgets on reset, and the
// sync button.

#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/Timer.h"
#include "Core/IOS/USB/Bluetooth/BTBase.h"
#include "Core/IOS/USB/Messages.h"

namespace IOS::HLE
{
class LibUSBBluetoothAdapter;

class BluetoothRealDevice final : public BluetoothBaseDevice
{
public:
  using Address = std::array<u8, 6>;
  using LinkKey = std::array<u8, 16>;

  // The most keys that fit the 255-byte parameters of one Write Stored Link Key.
  static constexpr size_t MAX_LINK_KEYS_WRITTEN = 11;
  static constexpr u32 LONG_HOLD_MS = 10'000;

  BluetoothRealDevice(EmulationKernel& ios, const std::string& device_name);
  ~BluetoothRealDevice() override;

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  std::optional<IPCReply> Close(u32 fd) override;
  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

  // Any thread.
  void UpdateSyncButtonState(bool held) override;
  void TriggerSyncButtonPressedEvent() override;
  void TriggerSyncButtonHeldEvent() override;

  bool SendHCIStoreLinkKeyCommand();
  const std::map<Address, LinkKey>& GetLinkKeys() const { return m_link_keys; }
  LibUSBBluetoothAdapter* GetAdapter() const { return m_adapter.get(); }

private:
  enum class SyncButton : u32
  {
    Released,
    Down,
    Clicked,
    LongHeld,
    Consumed,
  };

  void HandleCommand(const USB::V0CtrlMessage& message);
  void DeliverEvent();
  void DeliverAcl();
  void FilterEvent(std::vector<u8>& event);
  void DeliverSyncEvent(u8 code, const char* message, const char* log);
  void LoadLinkKeys();
  void SaveLinkKeys() const;

  std::unique_ptr<LibUSBBluetoothAdapter> m_adapter;
  std::atomic<SyncButton> m_sync_button = SyncButton::Released;
  Common::Timer m_sync_timer;
  std::deque<u16> m_fake_replies;
  std::map<Address, LinkKey> m_link_keys;
  std::optional<USB::V0IntrMessage> m_hci_event_request;
  std::optional<USB::V0BulkMessage> m_acl_in_request;
};
}  // namespace IOS::HLE
