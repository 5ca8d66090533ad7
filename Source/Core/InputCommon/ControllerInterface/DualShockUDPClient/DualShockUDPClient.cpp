/*
 * Receives controllers over UDP from the servers in the settings and presents each connected slot
 * as a device. The hotplug thread of InputBackend regularly asks the servers which slots are in
 * use, and the devices are rebuilt when an answer changes something or a server falls silent. Each
 * Device requests and reads pad data over a socket of its own, and its inputs read the last
 * accepted message. The thread shares the resolved address with the devices through an atomic. It
 * must be stopped before the server list or the client id changes, as it reads both without a
 * lock.
 */
#include "InputCommon/ControllerInterface/DualShockUDPClient/DualShockUDPClient.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <list>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/UdpSocket.hpp>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Crypto/Random.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/InputSettings.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/Device.h"
#include "InputCommon/ControllerInterface/DualShockUDPClient/DualShockUDPProto.h"

namespace ciface::DualShockUDPClient
{
namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Proto::PadData;
using Proto::PortInfo;

constexpr std::string_view SOURCE = "DSUClient";
constexpr auto REQUEST_INTERVAL = 1s;
constexpr auto SERVER_TIMEOUT = 1s;
// Bounds a single wait in WaitForAnswers, and with it the time until the thread notices that it
// has to stop.
constexpr auto MAX_SLICE = 250ms;
constexpr double GRAVITY = 9.80665;
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;
constexpr s32 TOUCH_X_RANGE = 1000;
constexpr s32 TOUCH_Y_RANGE = 500;
constexpr u16 MAX_PORT = 65535;

// The address that the back end's thread resolved last, for the devices, which must not wait for a
// name to resolve. Zero until the first resolution succeeds.
using ResolvedAddress = std::shared_ptr<std::atomic<u32>>;

// SameController compares from the slot number on. Without the number here, the first answer for
// slot 2 would count as a change even with nothing connected there.
PortInfo EmptySlot(u8 slot)
{
  PortInfo info;
  info.bytes[Proto::Port::SLOT] = slot;
  return info;
}

// The battery status is not compared: a change of it alone changes no device.
bool SameController(const PortInfo& a, const PortInfo& b)
{
  return std::equal(a.bytes.begin() + Proto::Port::SLOT, a.bytes.begin() + Proto::Port::BATTERY,
                    b.bytes.begin() + Proto::Port::SLOT);
}

// A decimal number, after blanks and a sign; what follows it is ignored.
std::optional<s32> ReadPort(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  s32 value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{})
    return std::nullopt;
  return value;
}

class Device final : public ciface::Core::Device
{
public:
  Device(std::string description, int slot, std::string address, u16 port, u32 client_id,
         ResolvedAddress resolved);

  std::string GetName() const override { return m_name; }
  std::string GetSource() const override { return std::string(SOURCE); }
  ciface::Core::RefreshStatus UpdateInput() override;
  std::optional<s32> GetPreferredId() const override { return m_slot; }
  // Below 0, so DeviceList does not pick such a device as the default.
  s32 GetSortPriority() const override { return -5; }

private:
  // The state is (byte + offset_value) / range, worked out at each read from the last accepted
  // message. The lambda keeps `this`, which is fine because the device owns its inputs.
  void AddAnalog(std::string name, std::size_t offset, double range, double offset_value = 0)
  {
    AddInput(ciface::Core::MakeInput(std::move(name), [this, offset, range, offset_value] {
      return (m_pad_data.bytes[offset] + offset_value) / range;
    }));
  }

  void AddButton(std::string name, std::size_t offset, u8 mask)
  {
    AddInput(ciface::Core::MakeInput(std::move(name), [this, offset, mask] {
      return (m_pad_data.bytes[offset] & mask) ? 1.0 : 0.0;
    }));
  }

  // Reads the position that ApplyTouch accumulates, not the raw coordinates in the message. The
  // reference has to be to a member of this device.
  void AddTouch(std::string name, const s32& accumulator, double range)
  {
    AddInput(ciface::Core::MakeInput(
        std::move(name), [&accumulator, range] { return accumulator / range; },
        ciface::Core::Detectable::No));
  }

  // `range` is a divisor: with 1 / GRAVITY a reading of 1 gives 9.80665, and with
  // DEGREES_PER_RADIAN a reading of 180 gives pi. A negative one turns the direction round.
  void AddMotion(std::string name, std::size_t offset, double range)
  {
    AddInput(ciface::Core::MakeInput(
        std::move(name), [this, offset, range] { return m_pad_data.Get<float>(offset) / range; },
        ciface::Core::Detectable::No));
  }

  void ApplyTouch();

  std::string m_name;
  int m_slot;
  sf::UdpSocket m_socket;
  // The earliest possible time makes the first UpdateInput due for a request at once.
  Clock::time_point m_next_request = Clock::time_point::min();
  PadData m_pad_data;
  u8 m_previous_touch_id = 0;
  s16 m_previous_touch_x = 0;
  s16 m_previous_touch_y = 0;
  bool m_previous_touch_valid = false;
  s32 m_touch_x = 959;
  s32 m_touch_y = 470;
  std::string m_server_address;
  u16 m_server_port;
  u32 m_client_id;
  // Shared with the Server entry, so it stays usable when the list of servers is rebuilt while
  // this device is still held.
  ResolvedAddress m_resolved;
};

Device::Device(std::string description, int slot, std::string address, u16 port, u32 client_id,
               ResolvedAddress resolved)
    : m_name(std::move(description)), m_slot(slot), m_server_address(std::move(address)),
      m_server_port(port), m_client_id(client_id), m_resolved(std::move(resolved))
{
  using namespace Proto::Pad;
  // UpdateInput reads until nothing is left, and a blocking socket would make it hang there.
  m_socket.setBlocking(false);

  AddAnalog("Pad W", DPAD_LEFT, 255);
  AddAnalog("Pad S", DPAD_DOWN, 255);
  AddAnalog("Pad E", DPAD_RIGHT, 255);
  AddAnalog("Pad N", DPAD_UP, 255);
  AddAnalog("Square", SQUARE, 255);
  AddAnalog("Cross", CROSS, 255);
  AddAnalog("Circle", CIRCLE, 255);
  AddAnalog("Triangle", TRIANGLE, 255);
  AddAnalog("L1", L1, 255);
  AddAnalog("R1", R1, 255);
  AddAnalog("L2", L2, 255);
  AddAnalog("R2", R2, 255);
  AddButton("L3", BUTTONS, 0x02);
  AddButton("R3", BUTTONS, 0x04);
  AddButton("Share", BUTTONS, 0x01);
  AddButton("Options", BUTTONS, 0x08);
  AddButton("PS", PS_BUTTON, 0x01);
  AddButton("Touch Button", TOUCH_BUTTON, 0x01);
  const std::pair<const char*, std::size_t> sticks[] = {{"Left X", LEFT_STICK_X},
                                                        {"Left Y", LEFT_STICK_Y},
                                                        {"Right X", RIGHT_STICK_X},
                                                        {"Right Y", RIGHT_STICK_Y}};
  for (const auto& [name, offset] : sticks)
  {
    // With a byte of 0 the "-" input gives (0 - 128) / -128 = 1, and with 255 the "+" input gives
    // (255 - 128) / 127 = 1. The two divisors differ because 128 steps lie below the centre and
    // 127 above it. At 128 both give 0.
    AddAnalog(std::string(name) + '-', offset, -128, -128);
    AddAnalog(std::string(name) + '+', offset, 127, -128);
  }
  AddTouch("Touch X-", m_touch_x, -TOUCH_X_RANGE);
  AddTouch("Touch X+", m_touch_x, TOUCH_X_RANGE);
  AddTouch("Touch Y-", m_touch_y, -TOUCH_Y_RANGE);
  AddTouch("Touch Y+", m_touch_y, TOUCH_Y_RANGE);
  AddMotion("Accel Up", ACCEL_Y, -1 / GRAVITY);
  AddMotion("Accel Down", ACCEL_Y, 1 / GRAVITY);
  AddMotion("Accel Left", ACCEL_X, 1 / GRAVITY);
  AddMotion("Accel Right", ACCEL_X, -1 / GRAVITY);
  AddMotion("Accel Forward", ACCEL_Z, 1 / GRAVITY);
  AddMotion("Accel Backward", ACCEL_Z, -1 / GRAVITY);
  AddMotion("Gyro Pitch Up", GYRO_PITCH, DEGREES_PER_RADIAN);
  AddMotion("Gyro Pitch Down", GYRO_PITCH, -DEGREES_PER_RADIAN);
  AddMotion("Gyro Roll Left", GYRO_ROLL, -DEGREES_PER_RADIAN);
  AddMotion("Gyro Roll Right", GYRO_ROLL, DEGREES_PER_RADIAN);
  AddMotion("Gyro Yaw Left", GYRO_YAW, -DEGREES_PER_RADIAN);
  AddMotion("Gyro Yaw Right", GYRO_YAW, DEGREES_PER_RADIAN);
  AddInput(ciface::Core::MakeInput(
      "Battery",
      [this] {
        const u8 status = m_pad_data.bytes[Proto::Port::BATTERY];
        // Two status values count as full; the others are a level out of 5, so 3 gives 60.
        return status == 0xEE || status == 0xEF ? 100.0 : status / 5.0 * 100.0;
      },
      ciface::Core::Detectable::No));

  // Until the first message arrives the sticks have to look centred. A byte of 0 would read as
  // fully pushed to the "-" side.
  for (const std::size_t stick : {LEFT_STICK_X, LEFT_STICK_Y, RIGHT_STICK_X, RIGHT_STICK_Y})
    m_pad_data.bytes[stick] = 128;
  m_pad_data.Set<s16>(TOUCH_X, 959);
  m_pad_data.Set<s16>(TOUCH_Y, 470);
}

// A touch that keeps its id moves the position by as much as it moved; a new touch does not.
void Device::ApplyTouch()
{
  const u8 id = m_pad_data.bytes[Proto::Pad::TOUCH_ID];
  const s16 x = m_pad_data.Get<s16>(Proto::Pad::TOUCH_X);
  const s16 y = m_pad_data.Get<s16>(Proto::Pad::TOUCH_Y);
  // A new id means another touch, whose distance from the last one is not a movement. It only sets
  // the starting point for the next message.
  if (m_previous_touch_id != id)
    m_previous_touch_valid = false;
  if (m_previous_touch_valid)
  {
    // With the same id, going from x = 500 to 520 adds 20 to the position. From 990 that would
    // give 1010, which is held at 1000.
    m_touch_x = std::clamp(m_touch_x + x - m_previous_touch_x, -TOUCH_X_RANGE, TOUCH_X_RANGE);
    m_touch_y = std::clamp(m_touch_y + y - m_previous_touch_y, -TOUCH_Y_RANGE, TOUCH_Y_RANGE);
  }
  m_previous_touch_id = id;
  m_previous_touch_x = x;
  m_previous_touch_y = y;
  m_previous_touch_valid = true;
}

// Only the server's own address and port are listened to, so that no other machine can drive the
// controller.
ciface::Core::RefreshStatus Device::UpdateInput()
{
  // Read once, so that the request and the check of the senders use the same address even if the
  // hotplug thread stores another meanwhile.
  const u32 server = *m_resolved;
  const Clock::time_point now = Clock::now();
  if (now >= m_next_request)
  {
    // The next request is scheduled even if the address is still unknown, so after the first
    // resolution it can take up to a second until one is sent.
    m_next_request = now + REQUEST_INTERVAL;
    if (server != 0)
    {
      const Proto::Request request = Proto::MakePadDataRequest(m_client_id, u8(m_slot));
      if (m_socket.send(request.bytes.data(), request.bytes.size(), sf::IpAddress(server),
                        m_server_port) != sf::Socket::Done)
      {
        LOG_ERROR(CI, "DualShockUDPClient UpdateInput send failed");
      }
    }
  }

  std::array<u8, Proto::MAX_MESSAGE_SIZE> buffer{};
  std::size_t received = 0;
  sf::IpAddress sender;
  unsigned short sender_port = 0;
  // Takes all waiting messages. Each accepted one goes through ApplyTouch, so no part of a touch
  // movement is lost, while the other inputs show only the last.
  while (m_socket.receive(buffer.data(), buffer.size(), received, sender, sender_port) ==
         sf::Socket::Done)
  {
    // While the address is unknown, messages are still taken off the socket but thrown away.
    if (server == 0 || sender.toInteger() != server || sender_port != m_server_port)
      continue;
    if (!Proto::IsAcceptable(buffer, Proto::PAD_DATA, Proto::Pad::SIZE))
      continue;
    std::copy(buffer.begin(), buffer.end(), m_pad_data.bytes.begin());
    m_pad_data.Set<u32>(Proto::Header::CRC, 0);
    ApplyTouch();
  }
  // Success is returned even when the server is silent; removing the device is left to
  // DropSilentServers.
  return ciface::Core::RefreshStatus::Success;
}

struct Server
{
  Server(std::string description_, std::string address_, u16 port_)
      : description(std::move(description_)), address(std::move(address_)), port(port_)
  {
    ResetSlots();
  }

  void ResetSlots()
  {
    for (u8 slot = 0; slot < Proto::SLOT_COUNT; ++slot)
      slots[slot] = EmptySlot(slot);
  }

  std::string description;
  std::string address;
  u16 port;
  std::array<PortInfo, Proto::SLOT_COUNT> slots;
  // This socket stays in blocking mode, so it is read only after the selector has reported it
  // ready.
  sf::UdpSocket socket;
  Clock::time_point disconnect_time = Clock::now();
  ResolvedAddress resolved = std::make_shared<std::atomic<u32>>(0);
  // Set with each round of requests and cleared by an acceptable answer. DropSilentServers looks
  // at it together with disconnect_time.
  bool unanswered = false;
};

class InputBackend final : public ciface::InputBackend
{
public:
  explicit InputBackend(ControllerInterface& owner);
  ~InputBackend() override;

  void PopulateDevices() override;

private:
  void OnSettingsChanged();
  void Restart();
  void StopHotplugThread();
  void HotplugThreadFunc();
  void SendPortInfoRequests();
  void WaitForAnswers();
  void ReceivePortInfo(Server& server);
  void DropSilentServers();

  bool m_servers_enabled = false;
  // The Entries text that the list was last built from.
  std::string m_applied_entries;
  // A list, because a Server holds a socket and can't be copied; its elements are built in place.
  std::list<Server> m_servers;
  u32 m_client_id = 0;
  Clock::time_point m_next_port_info = Clock::now();
  std::thread m_hotplug_thread;
  std::atomic<bool> m_hotplug_running = false;
  std::optional<ConfigListenerHandle> m_listener;
};

InputBackend::InputBackend(ControllerInterface& owner) : ciface::InputBackend(owner)
{
  const std::string old_address = GetSetting(Config::DualShockUDPClient::IPAddress);
  const s32 old_port = GetSetting(Config::DualShockUDPClient::Port);
  // Moves a server from the two older settings into Entries, in the "description:address:port;"
  // form that OnSettingsChanged splits. Clearing the older settings keeps it from being appended
  // again at the next start.
  if (!old_address.empty() && old_port != 0)
  {
    const std::string entries = GetSetting(Config::DualShockUDPClient::Entries) +
                                fmt::format("{}:{}:{};", "DS4", old_address, old_port);
    const ConfigLayerId layer =
        FindActiveConfigLayer(Config::DualShockUDPClient::Entries) == ConfigLayerId::Base
            ? ConfigLayerId::Base
            : ConfigLayerId::Volatile;
    SetSetting(layer, Config::DualShockUDPClient::Entries, entries);
    SetSetting(ConfigLayerId::Base, Config::DualShockUDPClient::IPAddress, "");
    SetSetting(ConfigLayerId::Base, Config::DualShockUDPClient::Port, 0);
  }
  // The listener is added after the settings above are written, so they don't call back into a
  // half-built object. The direct call then loads the settings for the first time.
  m_listener = AddConfigListener([this] { OnSettingsChanged(); });
  OnSettingsChanged();
}

InputBackend::~InputBackend()
{
  // The listener goes first; otherwise a change of settings could start the thread again after it
  // was stopped.
  if (m_listener)
    RemoveConfigListener(*m_listener);
  StopHotplugThread();
}

// The text is compared with the one that was last applied, not with a list rebuilt from it, so
// that a text that rebuilds differently does not restart the client at every change.
void InputBackend::OnSettingsChanged()
{
  const bool enabled = GetSetting(Config::DualShockUDPClient::Enabled);
  const std::string entries = GetSetting(Config::DualShockUDPClient::Entries);
  if (enabled == m_servers_enabled && entries == m_applied_entries)
    return;

  // The thread goes through m_servers without a lock, so it has to end before the list is cleared.
  StopHotplugThread();
  m_servers_enabled = enabled;
  m_applied_entries = entries;
  m_servers.clear();
  for (const std::string& entry : SplitString(entries, ';'))
  {
    const std::vector<std::string> parts = SplitString(entry, ':');
    // This also skips the empty piece after a final semicolon. Parts beyond the third are ignored.
    if (parts.size() < 3)
      continue;
    const std::optional<s32> port = ReadPort(parts[2]);
    // The range is checked before the conversion to u16, which would otherwise wrap a negative or
    // too large number into some other port.
    if (!port || *port < 0 || *port >= MAX_PORT)
      continue;
    m_servers.emplace_back(parts[0], parts[1], u16(*port));
  }
  Restart();
}

void InputBackend::Restart()
{
  LOG_INFO(CI, "DualShockUDPClient Restart");
  // The thread itself calls PopulateUnderLock, so it is joined before that call and not inside it.
  // After OnSettingsChanged it has already ended, and this does nothing.
  StopHotplugThread();
  m_interface.PopulateUnderLock([this] {
    // With the slots reset, PopulateDevices only removes the old devices. New ones appear as the
    // servers answer, and so get the client id that is generated below.
    for (Server& server : m_servers)
      server.ResetSlots();
    PopulateDevices();
  });
  m_client_id = Random::GenerateValue<u32>();
  m_next_port_info = Clock::now();
  // The exchange keeps a second thread from being started. Assigning to m_hotplug_thread while it
  // still held a running one would end the program.
  if (m_servers_enabled && !m_servers.empty() && !m_hotplug_running.exchange(true))
    m_hotplug_thread = std::thread(&InputBackend::HotplugThreadFunc, this);
}

void InputBackend::StopHotplugThread()
{
  // Does nothing if the thread isn't running, so callers needn't check. The join can take as long
  // as the current wait or name resolution.
  if (!m_hotplug_running.exchange(false))
    return;
  m_hotplug_thread.join();
  // Done only after the join, as the thread uses these sockets. Unbinding closes them, so late
  // answers to old requests are not read after a restart.
  for (Server& server : m_servers)
    server.socket.unbind();
}

// Removes all devices of this source and adds the connected slots anew, so a change in one slot
// replaces the devices of the other slots and servers too, and their touch positions start over.
// Whoever still holds an old device keeps that object.
void InputBackend::PopulateDevices()
{
  LOG_INFO(CI, "DualShockUDPClient PopulateDevices");
  m_interface.RemoveDevice(
      [](const ciface::Core::Device& device) { return device.GetSource() == SOURCE; });
  for (const Server& server : m_servers)
  {
    for (const PortInfo& slot : server.slots)
    {
      if (slot.bytes[Proto::Port::STATE] != Proto::SLOT_CONNECTED)
        continue;
      m_interface.AddDevice(std::make_shared<Device>(server.description,
                                                     slot.bytes[Proto::Port::SLOT], server.address,
                                                     server.port, m_client_id, server.resolved));
    }
  }
}

void InputBackend::HotplugThreadFunc()
{
  SetCurrentThreadName("DualShockUDPClient Hotplug Thread");
  LOG_INFO(CI, "DualShockUDPClient hotplug thread started");
  for (Server& server : m_servers)
    server.unanswered = false;

  while (m_hotplug_running)
  {
    if (Clock::now() >= m_next_port_info)
    {
      // Counted from now and not from the missed time, so a slow name resolution is not followed
      // by a burst of requests.
      m_next_port_info = Clock::now() + REQUEST_INTERVAL;
      SendPortInfoRequests();
    }
    WaitForAnswers();
    // A wait that was cut short by a stop says nothing about the servers, so none is dropped then.
    if (!m_hotplug_running)
      break;
    DropSilentServers();
  }
  LOG_INFO(CI, "DualShockUDPClient hotplug thread stopped");
}

// Names are resolved here, once a second, and the devices use what was found.
void InputBackend::SendPortInfoRequests()
{
  const Proto::Request request = Proto::MakePortInfoRequest(m_client_id);
  for (Server& server : m_servers)
  {
    const sf::IpAddress address(server.address);
    if (address != sf::IpAddress::None)
    {
      *server.resolved = address.toInteger();
      if (server.socket.send(request.bytes.data(), request.bytes.size(), address, server.port) !=
          sf::Socket::Done)
      {
        LOG_ERROR(CI, "DualShockUDPClient HotplugThreadFunc send failed");
      }
    }
    else
    {
      LOG_ERROR(CI, "DualShockUDPClient failed to resolve {}", server.address);
    }
    // Also set when the name did not resolve or the send failed, so such a server loses its
    // devices just like a silent one. The address found earlier stays in use until another is
    // found.
    server.unanswered = true;
  }
}

void InputBackend::WaitForAnswers()
{
  auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_next_port_info - Clock::now());
  while (remaining.count() > 0)
  {
    // The slice is never 0, because SFML takes a timeout of 0 as waiting without limit.
    const auto slice = std::clamp(remaining, std::chrono::milliseconds(1),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(MAX_SLICE));
    // A whole slice is taken off even if an answer ends the wait early, so this can return before
    // the next request is due. HotplugThreadFunc then calls it again, as it sends nothing until
    // that time.
    remaining -= slice;

    sf::SocketSelector selector;
    for (Server& server : m_servers)
      selector.add(server.socket);
    const bool active = selector.wait(sf::milliseconds(s32(slice.count())));
    if (!m_hotplug_running)
      return;
    if (!active)
      continue;
    for (Server& server : m_servers)
    {
      // One message is read per ready socket. Others that are waiting keep the socket ready for
      // the next pass.
      if (selector.isReady(server.socket))
        ReceivePortInfo(server);
    }
  }
}

void InputBackend::ReceivePortInfo(Server& server)
{
  std::array<u8, Proto::MAX_MESSAGE_SIZE> buffer{};
  std::size_t received = 0;
  sf::IpAddress sender;
  unsigned short sender_port = 0;
  if (server.socket.receive(buffer.data(), buffer.size(), received, sender, sender_port) !=
      sf::Socket::Done)
  {
    return;
  }
  // Port information counts only from the server itself.
  if (sender.toInteger() != *server.resolved || sender_port != server.port)
    return;
  if (!Proto::IsAcceptable(buffer, Proto::PORT_INFORMATION, Proto::Port::SIZE))
    return;

  // An answer about any slot shows that the server is alive, so this comes before the slot is
  // looked at.
  server.disconnect_time = Clock::now() + SERVER_TIMEOUT;
  server.unanswered = false;
  PortInfo info;
  std::copy_n(buffer.begin(), info.bytes.size(), info.bytes.begin());
  const u8 slot = info.bytes[Proto::Port::SLOT];
  // The slot number comes from the network, so it is checked before it is used as an index. An
  // unchanged slot ends here; otherwise the devices would be rebuilt with each round of answers.
  if (slot >= Proto::SLOT_COUNT || SameController(server.slots[slot], info))
    return;
  // The slot is stored in the same locked step that rebuilds the devices, so the two change
  // together.
  m_interface.PopulateUnderLock([&] {
    server.slots[slot] = info;
    PopulateDevices();
  });
}

void InputBackend::DropSilentServers()
{
  const Clock::time_point now = Clock::now();
  for (Server& server : m_servers)
  {
    // Both conditions are needed. An answer at 0.02 s moves disconnect_time to 1.02 s; if the
    // request sent at 1 s gets none, the server is dropped at the first check from 1.02 s on.
    if (!server.unanswered || now < server.disconnect_time)
      continue;
    m_interface.PopulateUnderLock([&] {
      // Has to be found out before the slots are reset. A server without devices is reset quietly,
      // so that the other servers' devices are not rebuilt for it again and again.
      const bool had_devices = std::ranges::any_of(server.slots, [](const PortInfo& slot) {
        return slot.bytes[Proto::Port::STATE] == Proto::SLOT_CONNECTED;
      });
      server.ResetSlots();
      if (had_devices)
        PopulateDevices();
    });
  }
}
}  // namespace

std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner)
{
  return std::make_unique<InputBackend>(owner);
}
}  // namespace ciface::DualShockUDPClient
