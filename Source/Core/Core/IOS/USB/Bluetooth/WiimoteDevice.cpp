#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/Core.h"
#include "Core/HW/WII_IPC.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/WiimoteSDP.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
constexpr u16 SIGNALLING_CHANNEL = 1;
constexpr u16 FIRST_LOCAL_CHANNEL = 0x40;
constexpr u16 DEFAULT_REMOTE_MTU = 672;
constexpr u16 OWN_MTU = 185;
constexpr u32 L2CAP_HEADER_SIZE = 4;
constexpr u32 SIGNAL_HEADER_SIZE = 4;
// The largest signalling answer: a configuration response with every option echoed.
constexpr u32 MAX_SIGNAL_DATA = SQueuedACLPacket::MAX_SIZE - L2CAP_HEADER_SIZE - SIGNAL_HEADER_SIZE;
constexpr u8 LINK_KEY_BASE = 0xA0;
constexpr int MESSAGE_MS = 3000;

enum SignalCode : u8
{
  L2CAP_COMMAND_REJ = 0x01,
  L2CAP_CONNECT_REQ = 0x02,
  L2CAP_CONNECT_RSP = 0x03,
  L2CAP_CONFIG_REQ = 0x04,
  L2CAP_CONFIG_RSP = 0x05,
  L2CAP_DISCONNECT_REQ = 0x06,
  L2CAP_DISCONNECT_RSP = 0x07,
};

enum : u16
{
  L2CAP_SUCCESS = 0,
  L2CAP_NO_RESOURCES = 4,
};

constexpr u8 L2CAP_OPTION_MTU = 0x01;

enum HIDHeader : u8
{
  HID_HANDSHAKE_SUCCESS = 0x00,
  HID_SET_REPORT_OUTPUT = 0x52,
  HID_DATA_OUTPUT = 0xA2,
};

enum SDPPDU : u8
{
  SDP_SERVICE_SEARCH_REQUEST = 0x02,
  SDP_SERVICE_SEARCH_RESPONSE = 0x03,
  SDP_SERVICE_ATTRIBUTE_REQUEST = 0x04,
  SDP_SERVICE_ATTRIBUTE_RESPONSE = 0x05,
};

u16 Read16(std::span<const u8> data, size_t offset)
{
  return u16(data[offset] | data[offset + 1] << 8);
}

void PutBig16(u8* at, u16 value)
{
  Common::WriteBigEndian<u16>(at, value);
}
}  // namespace

WiimoteDevice::WiimoteDevice(BluetoothEmuDevice& host, const BDAddress& address, u8 source_index)
    : m_host(host), m_address(address),
      m_name(address[5] == Wiimote::BALANCE_BOARD ? "Nintendo RVL-WBC-01" : "Nintendo RVL-CNT-01")
{
  LOG_INFO(IOS_WIIMOTE, "Wiimote: #{} Constructed", GetSlot());
  m_link_key.fill(u8(LINK_KEY_BASE + GetSlot()));
  if (WiimoteCommon::WiimoteSource* source = Wiimote::GetSlotSource(source_index))
  {
    source->SetDeviceIndex(GetSlot());
    SetLinkState(LinkState::Requesting);
    SetSource(source);
  }
}

WiimoteDevice::~WiimoteDevice()
{
  if (m_source)
    m_source->SetInterruptCallback({});
}

void WiimoteDevice::SetSource(WiimoteCommon::WiimoteSource* source)
{
  if (m_source && IsConnected())
    SetConnected(false);
  if (m_source)
    m_source->SetInterruptCallback({});
  m_source = source;
  if (!m_source)
    return;
  m_source->SetInterruptCallback(
      [this](u8 hid_type, const u8* data, u32 size) { OnReportFromSource(hid_type, data, size); });
  SetConnected(true);
}

void WiimoteDevice::SetConnected(bool connected)
{
  const int number = GetSlot() + 1;
  if (connected && m_link_state == LinkState::Inactive)
  {
    SetLinkState(LinkState::Requesting);
    Core::DisplayMessage(fmt::format("Wii Remote {} connected", number), MESSAGE_MS);
  }
  else if (!connected && IsConnected())
  {
    Reset();
    m_host.ReportRemoteDisconnect(m_address);
    Core::DisplayMessage(fmt::format("Wii Remote {} disconnected", number), MESSAGE_MS);
  }
}

void WiimoteDevice::SetLinkState(LinkState state)
{
  const bool was_connected = IsConnected();
  m_link_state = state;
  m_reconnect_hold_off = RECONNECT_HOLD_OFF;
  if (!m_source || was_connected == IsConnected())
    return;
  if (IsConnected())
    m_source->StartEmulation();
  else
    m_source->StopEmulation();
}

void WiimoteDevice::Reset()
{
  SetLinkState(LinkState::Inactive);
  m_hid_setup_pending = 0;
  m_channels.clear();
}

bool WiimoteDevice::OnConnectionAccepted()
{
  if (IsConnected() || !m_source)
    return false;
  SetLinkState(LinkState::Connected);
  m_hid_setup_pending = 1;
  return true;
}

bool WiimoteDevice::OnPaged()
{
  if (IsConnected() || !m_source)
    return false;
  Core::DisplayMessage(fmt::format("Wii Remote {} connected from emulated software", GetSlot() + 1),
                       MESSAGE_MS);
  SetLinkState(LinkState::Connected);
  return true;
}

void WiimoteDevice::OnHostDisconnect(u8)
{
  Core::DisplayMessage(
      fmt::format("Wii Remote {} disconnected by emulated software", GetSlot() + 1), MESSAGE_MS);
  Reset();
}

const WiimoteDevice::Channel* WiimoteDevice::FindChannelByPSM(u16 psm) const
{
  for (const auto& [id, channel] : m_channels)
  {
    if (channel.psm == psm)
      return &channel;
  }
  return nullptr;
}

WiimoteDevice::Channel* WiimoteDevice::FindChannelByPSM(u16 psm)
{
  return const_cast<Channel*>(std::as_const(*this).FindChannelByPSM(psm));
}

u16 WiimoteDevice::NewChannelId() const
{
  u16 id = FIRST_LOCAL_CHANNEL;
  while (m_channels.contains(id))
    ++id;
  return id;
}

void WiimoteDevice::SendL2CAPFrame(u16 channel_id, std::span<const u8> payload)
{
  std::array<u8, SQueuedACLPacket::MAX_SIZE> frame;
  if (payload.size() > frame.size() - L2CAP_HEADER_SIZE)
  {
    LOG_ERROR(IOS_WIIMOTE, "L2CAP frame of {} bytes is too large to be sent", payload.size());
    return;
  }
  frame[0] = u8(payload.size());
  frame[1] = u8(payload.size() >> 8);
  frame[2] = u8(channel_id);
  frame[3] = u8(channel_id >> 8);
  std::ranges::copy(payload, frame.begin() + L2CAP_HEADER_SIZE);
  m_host.SendACLPacket(m_address, frame.data(), u32(payload.size() + L2CAP_HEADER_SIZE));
}

void WiimoteDevice::SendSignal(u8 code, u8 identifier, std::span<const u8> data)
{
  std::array<u8, SIGNAL_HEADER_SIZE + MAX_SIGNAL_DATA> signal;
  if (data.size() > MAX_SIGNAL_DATA)
    return;
  signal[0] = code;
  signal[1] = identifier;
  signal[2] = u8(data.size());
  signal[3] = u8(data.size() >> 8);
  std::ranges::copy(data, signal.begin() + SIGNAL_HEADER_SIZE);
  SendL2CAPFrame(SIGNALLING_CHANNEL, std::span(signal).first(SIGNAL_HEADER_SIZE + data.size()));
}

void WiimoteDevice::HandleAclFromHost(const u8* data, u32 size)
{
  if (size < L2CAP_HEADER_SIZE || size != u32(data[0] | data[1] << 8) + L2CAP_HEADER_SIZE)
  {
    LOG_INFO(IOS_WIIMOTE, "Faulty packet. It is dropped.");
    return;
  }
  const u16 channel_id = u16(data[2] | data[3] << 8);
  const u8* payload = data + L2CAP_HEADER_SIZE;
  const u32 payload_size = size - L2CAP_HEADER_SIZE;
  if (channel_id == SIGNALLING_CHANNEL)
    return SignalChannel(payload, payload_size);

  const auto found = m_channels.find(channel_id);
  if (found == m_channels.end())
  {
    LOG_ERROR(IOS_WIIMOTE, "L2CAP: SendACLPacket to unknown channel {}", channel_id);
    return;
  }
  const Channel& channel = found->second;
  switch (channel.psm)
  {
  case PSM_SDP:
    return HandleSDP(channel, payload, payload_size);
  case PSM_HID_CONTROL:
    return HandleHIDControl(channel, payload, payload_size);
  case PSM_HID_INTERRUPT:
    return HandleHIDInterrupt(payload, payload_size);
  default:
    LOG_ERROR(IOS_WIIMOTE, "Channel {:#x} has unknown PSM {:x}", channel_id, channel.psm);
  }
}

void WiimoteDevice::HandleHIDControl(const Channel& channel, const u8* data, u32 size)
{
  if (size == 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "Empty frame on L2CAP_PSM_HID_CNTL");
    return;
  }
  if (data[0] != HID_SET_REPORT_OUTPUT)
  {
    LOG_ERROR(IOS_WIIMOTE, "Unknown HID-type ({:#x}) on L2CAP_PSM_HID_CNTL", data[0]);
    return;
  }
  const u8 handshake = HID_HANDSHAKE_SUCCESS;
  SendL2CAPFrame(channel.remote_id, std::span(&handshake, 1));
  if (m_source)
    m_source->SendOutputReport(data + 1, size - 1);
}

void WiimoteDevice::HandleHIDInterrupt(const u8* data, u32 size)
{
  if (size == 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "Empty frame on L2CAP_PSM_HID_INTR");
    return;
  }
  if (data[0] != HID_DATA_OUTPUT)
  {
    LOG_ERROR(IOS_WIIMOTE, "Unknown HID-type ({:#x}) on L2CAP_PSM_HID_INTR", data[0]);
    return;
  }
  if (m_source)
    m_source->SendOutputReport(data + 1, size - 1);
}

void WiimoteDevice::SignalChannel(const u8* data, u32 size)
{
  while (size >= SIGNAL_HEADER_SIZE)
  {
    const u8 code = data[0];
    const u8 identifier = data[1];
    const u32 length = u32(data[2] | data[3] << 8);
    if (length > size - SIGNAL_HEADER_SIZE)
    {
      LOG_ERROR(IOS_WIIMOTE, "L2CAP command runs past its frame");
      return;
    }
    const std::span<const u8> command(data + SIGNAL_HEADER_SIZE, length);
    switch (code)
    {
    case L2CAP_COMMAND_REJ:
      LOG_ERROR(IOS_WIIMOTE, "SignalChannel - L2CAP_COMMAND_REJ (something went wrong).Try to "
                             "replace your SYSCONF file with a new copy.");
      break;
    case L2CAP_CONNECT_REQ:
      ReceiveConnectionRequest(identifier, command);
      break;
    case L2CAP_CONNECT_RSP:
      ReceiveConnectionResponse(command);
      break;
    case L2CAP_CONFIG_REQ:
      ReceiveConfigurationRequest(identifier, command);
      break;
    case L2CAP_CONFIG_RSP:
      ReceiveConfigurationResponse(command);
      break;
    case L2CAP_DISCONNECT_REQ:
      ReceiveDisconnectionRequest(identifier, command);
      break;
    default:
      LOG_ERROR(IOS_WIIMOTE, "  Unknown Command-Code ({:#04x})", code);
      return;
    }
    data += SIGNAL_HEADER_SIZE + length;
    size -= SIGNAL_HEADER_SIZE + length;
  }
}

namespace
{
bool IsLongEnough(std::span<const u8> command, size_t needed, std::string_view name)
{
  if (command.size() >= needed)
    return true;
  LOG_ERROR(IOS_WIIMOTE, "L2CAP {} of {} bytes is too short, and is dropped", name, command.size());
  return false;
}
}  // namespace

void WiimoteDevice::ReceiveConnectionRequest(u8 identifier, std::span<const u8> command)
{
  if (!IsLongEnough(command, 4, "connection request"))
    return;
  const u16 psm = Read16(command, 0);
  const u16 source_id = Read16(command, 2);
  u16 destination_id = 0;
  u16 result = L2CAP_SUCCESS;
  if (FindChannelByPSM(psm))
  {
    LOG_ERROR(IOS_WIIMOTE, "Multiple channels with same PSM ({}) are not allowed.", psm);
    result = L2CAP_NO_RESOURCES;
  }
  else
  {
    destination_id = NewChannelId();
    m_channels[destination_id] = Channel{.psm = psm, .remote_id = source_id};
    if (psm != PSM_SDP && psm != PSM_HID_CONTROL && psm != PSM_HID_INTERRUPT)
      LOG_WARNING(IOS_WIIMOTE, "L2CAP connection with unknown psm ({:#x})", psm);
  }
  const u8 response[] = {u8(destination_id),
                         u8(destination_id >> 8),
                         u8(source_id),
                         u8(source_id >> 8),
                         u8(result),
                         u8(result >> 8),
                         0,
                         0};
  SendSignal(L2CAP_CONNECT_RSP, identifier, response);
}

void WiimoteDevice::ReceiveConnectionResponse(std::span<const u8> command)
{
  if (!IsLongEnough(command, 8, "connection response"))
    return;
  m_channels[Read16(command, 2)].remote_id = Read16(command, 0);
}

void WiimoteDevice::ReceiveConfigurationRequest(u8 identifier, std::span<const u8> command)
{
  if (!IsLongEnough(command, 4, "configuration request"))
    return;
  u16 mtu = DEFAULT_REMOTE_MTU;
  for (size_t at = 4; at < command.size();)
  {
    if (command.size() - at < 2 || command.size() - at - 2 < command[at + 1] ||
        (command[at] == L2CAP_OPTION_MTU && command[at + 1] < 2))
    {
      LOG_ERROR(IOS_WIIMOTE, "L2CAP configuration option runs past its request, and is dropped");
      return;
    }
    if (command[at] == L2CAP_OPTION_MTU)
      mtu = Read16(command, at + 2);
    at += 2 + command[at + 1];
  }
  if (command.size() - 4 + 6 > MAX_SIGNAL_DATA)
  {
    LOG_ERROR(IOS_WIIMOTE, "L2CAP configuration request has too many options, and is dropped");
    return;
  }

  Channel& channel = m_channels[Read16(command, 0)];
  channel.remote_mtu = mtu;
  std::array<u8, MAX_SIGNAL_DATA> response{};
  response[0] = u8(channel.remote_id);
  response[1] = u8(channel.remote_id >> 8);
  std::ranges::copy(command.subspan(4), response.begin() + 6);
  SendSignal(L2CAP_CONFIG_RSP, identifier, std::span(response).first(command.size() - 4 + 6));
}

void WiimoteDevice::ReceiveConfigurationResponse(std::span<const u8> command)
{
  if (!IsLongEnough(command, 2, "configuration response"))
    return;
  m_channels[Read16(command, 0)].state = Channel::State::Ready;
}

void WiimoteDevice::ReceiveDisconnectionRequest(u8 identifier, std::span<const u8> command)
{
  if (!IsLongEnough(command, 4, "disconnection request"))
    return;
  m_channels.erase(Read16(command, 0));
  SendSignal(L2CAP_DISCONNECT_RSP, identifier, command.first(4));
}

bool WiimoteDevice::EnsureChannel(u16 psm)
{
  if (const Channel* channel = FindChannelByPSM(psm))
    return channel->IsOpen();
  const u16 id = NewChannelId();
  m_channels[id] = Channel{.psm = psm};
  const u8 request[] = {u8(psm), u8(psm >> 8), u8(id), u8(id >> 8)};
  SendSignal(L2CAP_CONNECT_REQ, L2CAP_CONNECT_REQ, request);
  return false;
}

void WiimoteDevice::Update()
{
  if (m_link_state == LinkState::Requesting && m_host.RequestConnection(*this))
    SetLinkState(LinkState::Inactive);
  if (!IsConnected())
    return;

  for (auto& [id, channel] : m_channels)
  {
    if (channel.remote_id == 0 || channel.state != Channel::State::Unconfigured)
      continue;
    const u8 request[] = {
        u8(channel.remote_id), u8(channel.remote_id >> 8), 0, 0, L2CAP_OPTION_MTU, 2, u8(OWN_MTU),
        u8(OWN_MTU >> 8)};
    SendSignal(L2CAP_CONFIG_REQ, L2CAP_CONFIG_REQ, request);
    channel.state = Channel::State::ConfigurationRequested;
  }

  if (m_hid_setup_pending == 1 && EnsureChannel(PSM_HID_CONTROL) &&
      EnsureChannel(PSM_HID_INTERRUPT))
  {
    m_hid_setup_pending = 0;
  }
}

WiimoteDevice::PollAction WiimoteDevice::PollInput(WiimoteEmu::DesiredState* state)
{
  if (m_reconnect_hold_off > 0)
    --m_reconnect_hold_off;
  if (!m_source)
    return PollAction::Skip;

  if (m_link_state != LinkState::Inactive)
  {
    const Channel* interrupt = FindChannelByPSM(PSM_HID_INTERRUPT);
    if (!interrupt || !interrupt->IsOpen())
      return PollAction::Skip;
    const bool sensor_bar_on = m_host.GetSystem().GetWiiIPC().GetGPIOOutput() & GPIO_SENSOR_BAR;
    m_source->PrepareInput(state, sensor_bar_on ? WiimoteCommon::SensorBarState::Enabled
                                                : WiimoteCommon::SensorBarState::Disabled);
    return PollAction::Report;
  }
  if (m_reconnect_hold_off != 0)
    return PollAction::Skip;
  state->buttons = m_source->GetPressedButtons();
  return PollAction::CheckWake;
}

void WiimoteDevice::ApplyInput(PollAction action, const WiimoteEmu::DesiredState& state)
{
  if (action == PollAction::CheckWake && (state.buttons & WiimoteEmu::BUTTONS_ALL) != 0)
    SetConnected(true);
  else if (action == PollAction::Report && m_source)
    m_source->Update(state);
}

void WiimoteDevice::OnReportFromSource(u8 hid_type, const u8* data, u32 size)
{
  const Channel* interrupt = FindChannelByPSM(PSM_HID_INTERRUPT);
  if (!interrupt)
  {
    LOG_WARNING(IOS_WIIMOTE, "Data callback with invalid L2CAP_PSM_HID_INTR channel.");
    return;
  }
  std::array<u8, SQueuedACLPacket::MAX_SIZE - L2CAP_HEADER_SIZE> payload;
  if (size + 1 > payload.size())
  {
    LOG_ERROR(IOS_WIIMOTE, "Input report of {} bytes is too large, and is dropped", size);
    return;
  }
  payload[0] = hid_type;
  std::copy_n(data, size, payload.begin() + 1);
  SendL2CAPFrame(interrupt->remote_id, std::span(payload).first(size + 1));
}

void WiimoteDevice::HandleSDP(const Channel& channel, const u8* data, u32 size)
{
  const std::span<const u8> request(data, size);
  if (request.empty())
  {
    LOG_ERROR(IOS_WIIMOTE, "Empty SDP request");
    return;
  }
  std::array<u8, SQueuedACLPacket::MAX_SIZE - L2CAP_HEADER_SIZE> response{};
  switch (request[0])
  {
  case SDP_SERVICE_SEARCH_REQUEST:
  {
    LOG_WARNING(IOS_WIIMOTE, "!!! SDP_ServiceSearchRequest !!!");
    if (!IsLongEnough(request, 3, "SDP service search request"))
      return;
    response[0] = SDP_SERVICE_SEARCH_RESPONSE;
    response[1] = request[1];
    response[2] = request[2];
    PutBig16(&response[3], 9);
    PutBig16(&response[5], 1);
    PutBig16(&response[7], 1);
    Common::WriteBigEndian<u32>(&response[9], SDP::HID_SERVICE_HANDLE);
    response[13] = 0;
    return SendL2CAPFrame(channel.remote_id, std::span(response).first(14));
  }
  case SDP_SERVICE_ATTRIBUTE_REQUEST:
  {
    LOG_WARNING(IOS_WIIMOTE, "!!! SDP_ServiceAttributeRequest !!!");
    if (!IsLongEnough(request, 14, "SDP service attribute request"))
      return;
    const u32 handle = Common::ReadBigEndian<u32>(&request[5]);
    size_t continuation = 16;
    if (request[13] == 0x0A)
    {
      continuation = 18;
    }
    else
    {
      LOG_WARNING(IOS_WIIMOTE, "Read just a single attrib - not tested");
      ALERT_WARNING("Read just a single attrib - not tested");
    }
    if (!IsLongEnough(request, continuation + 1, "SDP service attribute request"))
      return;
    if (handle != SDP::HID_SERVICE_HANDLE && handle != SDP::PNP_SERVICE_HANDLE)
    {
      LOG_ERROR(IOS_WIIMOTE, "Unknown service handle {:x}", handle);
      ALERT_WARNING("Unknown service handle {:x}", handle);
    }
    u16 offset = 0;
    if (request[continuation] == 0x02)
    {
      if (!IsLongEnough(request, continuation + 3, "SDP continuation state"))
        return;
      offset = Common::ReadBigEndian<u16>(&request[continuation + 1]);
    }
    else if (request[continuation] != 0x00)
    {
      LOG_ERROR(IOS_WIIMOTE, "ParseCont: wrong cont: {}", request[continuation]);
      ALERT_WARNING("ParseCont: wrong cont: {}", request[continuation]);
    }

    response[0] = SDP_SERVICE_ATTRIBUTE_RESPONSE;
    response[1] = request[1];
    response[2] = request[2];
    size_t at = 3;
    if (const std::optional<SDP::Fragment> fragment = SDP::FindFragment(handle, offset))
    {
      const u16 count = u16(fragment->attributes.size());
      const u16 continuation_size = fragment->next_offset ? 3 : 1;
      PutBig16(&response[at], u16(2 + count + continuation_size));
      PutBig16(&response[at + 2], count);
      at =
          std::ranges::copy(fragment->attributes, response.begin() + at + 4).out - response.begin();
      if (fragment->next_offset)
      {
        response[at] = 0x02;
        PutBig16(&response[at + 1], *fragment->next_offset);
      }
      at += continuation_size;
    }
    return SendL2CAPFrame(channel.remote_id, std::span(response).first(at));
  }
  default:
    LOG_ERROR(IOS_WIIMOTE, "Unknown SDP command {:x}", request[0]);
    ALERT_WARNING("WIIMOTE: Unknown SDP command {:x}", request[0]);
  }
}

void WiimoteDevice::DoState(PointerWrap& p)
{
  p.Do(m_link_state, m_hid_setup_pending, m_address, m_class, m_features, m_lmp_version,
       m_lmp_subversion, m_link_key, m_name);
  u32 count = u32(m_channels.size());
  p.Do(count);
  if (p.IsReading())
  {
    m_channels.clear();
    for (u32 i = 0; i < count && p.IsReading(); ++i)
    {
      u16 id = 0;
      Channel channel;
      p.Do(id);
      p.DoBytes(&channel, sizeof(channel));
      if (p.IsReading())
        m_channels[id] = channel;
    }
  }
  else
  {
    for (auto& [id, channel] : m_channels)
    {
      u16 key = id;
      p.Do(key);
      p.DoBytes(&channel, sizeof(channel));
    }
  }
  p.Do(m_reconnect_hold_off);
}
}  // namespace IOS::HLE
