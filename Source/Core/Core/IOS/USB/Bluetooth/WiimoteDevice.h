// The Bluetooth side of one Wii Remote slot: the baseband link, the remote's half of L2CAP (the
// signalling channel, the SDP server and the two HID channels), and the road of HID reports between
// the guest and the slot's Wii Remote source.

#pragma once

#include <array>
#include <map>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Bluetooth/HCIPackets.h"

class PointerWrap;
namespace WiimoteCommon
{
class WiimoteSource;
}
namespace WiimoteEmu
{
struct DesiredState;
}

namespace IOS::HLE
{
class BluetoothEmuDevice;

class WiimoteDevice
{
public:
  enum class LinkState : u32
  {
    Inactive = 0,
    Requesting = 1,
    Connected = 2,
  };

  enum class PollAction
  {
    Skip,
    CheckWake,
    Report,
  };

  enum PSM : u16
  {
    PSM_SDP = 0x01,
    PSM_HID_CONTROL = 0x11,
    PSM_HID_INTERRUPT = 0x13,
  };

  struct Channel
  {
    bool IsOpen() const { return remote_id != 0 && remote_mtu != 0 && state == State::Ready; }

    enum class State : u32
    {
      Unconfigured = 0,
      ConfigurationRequested = 1,
      Ready = 2,
    };
    State state = State::Unconfigured;
    u16 psm = 0;
    u16 remote_id = 0;
    u16 remote_mtu = 0;
    u16 padding = 0;
  };
  static_assert(sizeof(Channel) == 12);

  // The input steps after any change of the link during which a button press wakes nothing.
  static constexpr u8 RECONNECT_HOLD_OFF = 200;

  WiimoteDevice(BluetoothEmuDevice& host, const BDAddress& address, u8 source_index);
  ~WiimoteDevice();
  WiimoteDevice(const WiimoteDevice&) = delete;
  WiimoteDevice& operator=(const WiimoteDevice&) = delete;

  void SetSource(WiimoteCommon::WiimoteSource* source);
  void SetConnected(bool connected);
  bool IsConnected() const { return m_link_state == LinkState::Connected; }
  bool IsDiscoverable() const { return !IsConnected() && m_source; }
  LinkState GetLinkState() const { return m_link_state; }
  const Channel* FindChannelByPSM(u16 psm) const;

  bool OnConnectionAccepted();
  bool OnPaged();
  void OnHostDisconnect(u8 reason);
  void HandleAclFromHost(const u8* data, u32 size);

  void Update();
  PollAction PollInput(WiimoteEmu::DesiredState* state);
  void ApplyInput(PollAction action, const WiimoteEmu::DesiredState& state);

  void DoState(PointerWrap& p);

  u8 GetSlot() const { return m_address[5]; }
  const BDAddress& GetAddress() const { return m_address; }
  const std::array<u8, 3>& GetClass() const { return m_class; }
  const std::array<u8, 8>& GetFeatures() const { return m_features; }
  u8 GetLMPVersion() const { return m_lmp_version; }
  u16 GetLMPSubVersion() const { return m_lmp_subversion; }
  const std::array<u8, 16>& GetLinkKey() const { return m_link_key; }
  const std::string& GetName() const { return m_name; }

private:
  void SetLinkState(LinkState state);
  void Reset();
  void OnReportFromSource(u8 hid_type, const u8* data, u32 size);
  void SendL2CAPFrame(u16 channel_id, std::span<const u8> payload);
  void SendSignal(u8 code, u8 identifier, std::span<const u8> data);
  u16 NewChannelId() const;
  bool EnsureChannel(u16 psm);
  Channel* FindChannelByPSM(u16 psm);

  void SignalChannel(const u8* data, u32 size);
  void ReceiveConnectionRequest(u8 identifier, std::span<const u8> data);
  void ReceiveConnectionResponse(std::span<const u8> data);
  void ReceiveConfigurationRequest(u8 identifier, std::span<const u8> data);
  void ReceiveConfigurationResponse(std::span<const u8> data);
  void ReceiveDisconnectionRequest(u8 identifier, std::span<const u8> data);
  void HandleSDP(const Channel& channel, const u8* data, u32 size);
  void HandleHIDControl(const Channel& channel, const u8* data, u32 size);
  void HandleHIDInterrupt(const u8* data, u32 size);

  BluetoothEmuDevice& m_host;
  WiimoteCommon::WiimoteSource* m_source = nullptr;
  LinkState m_link_state = LinkState::Inactive;
  u32 m_hid_setup_pending = 0;
  BDAddress m_address;
  std::array<u8, 3> m_class = {0x00, 0x04, 0x48};
  std::array<u8, 8> m_features = {0xBC, 0x02, 0x04, 0x38, 0x08, 0x00, 0x00, 0x00};
  u8 m_lmp_version = 0x02;
  u16 m_lmp_subversion = 0x0229;
  std::array<u8, 16> m_link_key{};
  std::string m_name;
  std::map<u16, Channel> m_channels;
  u8 m_reconnect_hold_off = 0;
};
}  // namespace IOS::HLE
