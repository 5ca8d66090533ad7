// The emulated Bluetooth host controller, with five Wii Remote links attached: slots 0 to 3 are Wii
// Remotes and slot 4 is the balance board. It answers HCI commands itself, hands ACL data to the
// slot's link, queues what the links send until the guest has posted a buffer for it, and runs the
// remotes' input step 200 times an emulated second.

#pragma once

#include <array>
#include <memory>
#include <optional>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Bluetooth/BTBase.h"
#include "Core/IOS/USB/Bluetooth/HCIPackets.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"
#include "Core/IOS/USB/Messages.h"

class SysConf;
namespace WiimoteEmu
{
struct DesiredState;
}

namespace IOS::HLE
{
class BluetoothEmuDevice final : public BluetoothBaseDevice
{
public:
  static constexpr u32 ACL_QUEUE_LIMIT = 100;

  BluetoothEmuDevice(EmulationKernel& ios, const std::string& device_name);
  ~BluetoothEmuDevice() override;

  std::optional<IPCReply> Close(u32 fd) override;
  std::optional<IPCReply> IOCtlV(const IOCtlVRequest& request) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

  // For the links and the command handlers.
  void SendACLPacket(const BDAddress& source, const u8* data, u32 size);
  void QueueEvent(const SQueuedEvent& event);
  WiimoteDevice* FindByAddress(const BDAddress& address) const;
  WiimoteDevice* FindByHandle(u16 connection_handle) const;
  WiimoteDevice* GetWiimoteByIndex(size_t index) const;
  static u16 HandleForAddress(const BDAddress& address) { return u16(0x100 + address[5]); }
  bool RequestConnection(const WiimoteDevice& wiimote);
  void ReportRemoteDisconnect(const BDAddress& address);

  u8 GetScanEnable() const { return m_scan_enable; }
  const std::array<u32, MAX_WIIMOTES>& GetCompletedPacketCounts() const
  {
    return m_completed_packets;
  }

private:
  using ACLPacket = SQueuedACLPacket;

  void ExecuteHCICommand(const USB::V0CtrlMessage& message);
  void HandleACLOut(const USB::V0BulkMessage& message);
  void DeliverEvent(const SQueuedEvent& event);
  void DeliverACLPacket(const ACLPacket& packet);
  void RunInputStep();
  void PlayAndNoteMovieInput(const std::array<WiimoteDevice::PollAction, MAX_WIIMOTES>& actions,
                             std::array<WiimoteEmu::DesiredState, MAX_WIIMOTES>& states);
  void ExchangeWithNetPlay(const std::array<WiimoteDevice::PollAction, MAX_WIIMOTES>& actions,
                           std::array<WiimoteEmu::DesiredState, MAX_WIIMOTES>& states);

  // The commands and the events that they cause, in BTEmuHCI.cpp.
  void SendCommandStatus(u16 opcode);
  void SendCommandComplete(u16 opcode, std::span<const u8> parameters);
  void SendCommandCompleteWithoutStatus(u16 opcode);
  void SendConnectionComplete(const BDAddress& address, u8 status);
  bool SendDisconnectionComplete(u16 handle, u8 reason);
  void SendInquiryComplete(u8 responses);
  void SendConnectionRequest(const WiimoteDevice& wiimote);
  void SendCompletedPacketCounts();
  void CommandInquiry(u16 opcode);
  void CommandCreateConnection(u16 opcode, const BDAddress& address);
  void CommandAcceptConnection(u16 opcode, const BDAddress& address, u8 role);
  void CommandReadStoredLinkKey(u16 opcode, const BDAddress& address, u8 read_all);
  void CommandDeleteStoredLinkKey(u16 opcode, const BDAddress& address);
  void HandleCommandForLink(u16 opcode, std::span<const u8> parameters);
  void LogVendorCommand(u16 opcode, std::span<const u8> parameters) const;

  std::array<std::unique_ptr<WiimoteDevice>, MAX_WIIMOTES> m_wiimotes;
  BDAddress m_controller_address;
  u8 m_scan_enable = 0;
  std::optional<USB::V0IntrMessage> m_hci_endpoint;
  std::optional<USB::V0BulkMessage> m_acl_endpoint;
  Common::FlatQueue<SQueuedEvent> m_event_queue;
  Common::FlatQueue<ACLPacket> m_acl_queue;
  std::array<u32, MAX_WIIMOTES> m_completed_packets{};
  u64 m_last_input_ticks = 0;
};

// The emulated controller of the running kernel; none without a kernel or with pass-through.
std::shared_ptr<BluetoothEmuDevice> GetBluetoothEmuDevice();
}  // namespace IOS::HLE
