// The input exchange: each machine samples only its own controllers, queues every sample and sends
// it to the host, which relays it; the emulation reads every pad from its queue and waits while it
// is empty. The queues start out filled to the pad buffer, which is the delay in polls.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/SI/SIDevice.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayGlobals.h"
#include "Core/System.h"

namespace NetPlay
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr s64 BUFFER_REQUEST_WAIT_NS = 4'000'000;
constexpr s64 BUFFER_REQUEST_INTERVAL_NS = 2'000'000'000;
// One past the last pad index, 3. The mapping functions return it for a pad that isn't this
// machine's.
constexpr int NO_PAD = 4;
constexpr u8 ALL_PADS = 255;
constexpr u32 TIME_BASE_INTERVAL = 60;

// GetPadInput and ExchangeWiimoteData hold this for a whole input read, which may block until
// another player's input comes. One thread can't lock it twice, so a holder must not call the
// functions here that lock it themselves.
std::mutex s_client_mutex;
// Read without the mutex where a blocked input read must not be waited for.
std::atomic<NetPlayClient*> s_running_client = nullptr;
std::atomic<bool> s_poll_batching = false;

std::atomic<u64> s_total_wait_ns = 0;
std::atomic<u64> s_longest_wait_ns = 0;
std::atomic<u64> s_wait_count = 0;
std::atomic<u32> s_stats_buffer = 0;
std::atomic<bool> s_stats_running = false;

s64 NowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// With the mapping 1, 2, 1, 1, owner 1 and index 2 this gives 1: in-game pad 2 is that player's
// second controller, local port 1.
int CountOwnedBelow(const PadMapping& mapping, PlayerId owner, int index)
{
  return int(std::count(mapping.begin(), mapping.begin() + index, owner));
}

// The reverse of CountOwnedBelow. The decrement runs only on an owner's match, so n counts that
// player's pads alone: with the mapping 1, 2, 1, 1, owner 1 and n 1, index 0 takes n to 0 and
// index 2 is returned.
int FindNthOwned(const PadMapping& mapping, PlayerId owner, int n)
{
  for (int index = 0; index < 4; ++index)
  {
    if (mapping[index] == owner && n-- == 0)
      return index;
  }
  return NO_PAD;
}

// Gets the status just popped from the queue, so a recording holds the delayed input that the game
// reads, other players' pads included, and not the fresh local sample.
void ApplyMovieHooks(int pad, const GCPadStatus& status)
{
  Movie::MovieManager& movie = Core::System::GetInstance().GetMovie();
  if (movie.IsRecordingInput())
  {
    movie.RecordPadInput(status, pad);
    movie.CountInputPoll();
  }
  else
  {
    movie.SetPadState(status, pad);
  }
}

// Hands `take` each whole entry of a pad message, until the message ends or an entry is cut short.
// Entries for a pad beyond the fourth are read past.
template <typename IsGBA, typename Take>
void ForEachPadEntry(sf::Packet& packet, IsGBA is_gba, Take take)
{
  while (!packet.endOfPacket())
  {
    u8 pad = NO_PAD;
    packet >> pad;
    GCPadStatus status;
    // The range test comes first because is_gba indexes an array of four. The entry is read even
    // for a pad out of range, so that the next one starts at its own first byte.
    ReadPadStatus(packet, status, pad < 4 && is_gba(pad));
    if (!packet)
      return;
    if (pad < 4)
      take(pad, status);
  }
}
}  // namespace

std::mutex& GetClientMutex()
{
  return s_client_mutex;
}

// Takes no lock, so the client may be unregistered right after the return unless the caller holds
// GetClientMutex.
NetPlayClient* GetRunningClient()
{
  return s_running_client;
}

bool IsRunningClient(const NetPlayClient* client)
{
  return s_running_client == client;
}

void SetRunningClient(NetPlayClient* client)
{
  const std::lock_guard lock(s_client_mutex);
  s_running_client = client;
}

// Clears the pointer only while it still names this client, so a late call from an old client
// leaves its successor registered. The exchange overwrites its expected value when it fails, hence
// the local copy.
void ClearRunningClient(const NetPlayClient* client)
{
  const std::lock_guard lock(s_client_mutex);
  NetPlayClient* expected = const_cast<NetPlayClient*>(client);
  s_running_client.compare_exchange_strong(expected, nullptr);
}

GCPadStatus NetPlayClient::ReadLocalPad(int local_pad, bool is_gba)
{
  return is_gba ? Pad::GetGBAPadStatus(local_pad) : Pad::GetStatus(local_pad);
}

int NetPlayClient::InGamePadToLocalPad(int pad) const
{
  if (pad < 0 || pad >= 4 || m_pad_map[pad] != m_local_id)
    return NO_PAD;
  return CountOwnedBelow(m_pad_map, m_local_id, pad);
}

int NetPlayClient::InGameWiimoteToLocalWiimote(int slot) const
{
  if (slot < 0 || slot >= 4 || m_wiimote_map[slot] != m_local_id)
    return NO_PAD;
  return CountOwnedBelow(m_wiimote_map, m_local_id, slot);
}

int NetPlayClient::LocalPadToInGamePad(int local_pad) const
{
  return FindNthOwned(m_pad_map, m_local_id, local_pad);
}

int NetPlayClient::LocalWiimoteToInGameWiimote(int local_slot) const
{
  return FindNthOwned(m_wiimote_map, m_local_id, local_slot);
}

int NetPlayClient::CountLocalPads() const
{
  return int(std::ranges::count(m_pad_map, m_local_id));
}

// Samples one local controller and returns true when it added entries to the packet, which tells
// the caller whether there is anything to send.
bool NetPlayClient::PollLocalPad(int local_pad, sf::Packet& packet)
{
  const int pad = LocalPadToInGamePad(local_pad);
  if (pad == NO_PAD)
    return false;
  const GCPadStatus status = ReadLocalPad(local_pad, IsGBAPad(pad));

  if (m_host_input_authority)
  {
    // Under host input authority a machine other than the golfer only sends its sample and doesn't
    // queue it. The golfer keeps its own as the latest status, which SendHostPads then queues and
    // sends.
    if (m_current_golfer != m_local_id)
    {
      WritePadEntry(packet, u8(pad), status, IsGBAPad(pad));
      return true;
    }
    m_last_pad_status[pad] = status;
    m_first_pad_status_received[pad] = true;
    return false;
  }

  // After the buffer shrinks from 5 to 3, a queue of 5 gets no new sample until two reads have
  // brought it down to 3.
  if (m_pad_buffer[pad].Size() > m_pad_buffer_size)
    return false;
  // Fills the queue to one more than the buffer, since the read that follows takes one out. With a
  // buffer of 5, an empty queue gets the same status six times; after that each poll adds one.
  while (m_pad_buffer[pad].Size() <= m_pad_buffer_size)
  {
    m_pad_buffer[pad].Push(status);
    WritePadEntry(packet, u8(pad), status, IsGBAPad(pad));
  }
  return true;
}

// Returns false once the game stops. The event is shared by all four pads, so each wake-up tests
// this pad's flag again.
bool NetPlayClient::WaitForFirstStatus(int pad)
{
  while (!m_first_pad_status_received[pad])
  {
    if (!m_is_running)
      return false;
    m_first_pad_status_received_event.Wait();
  }
  return true;
}

// Only the golfer gets past the first test. It queues the latest known status of each requested
// pad for itself and sends the same to the host, so all machines can play from the golfer's choice
// of input.
void NetPlayClient::SendHostPads(int pad)
{
  if (m_current_golfer != m_local_id)
    return;
  sf::Packet packet = MakeMessage(MessageID::PadHostData);
  bool appended = false;
  // A pad that still has a status queued is left alone, so the golfer plays with no pad buffer of
  // its own.
  const auto append = [&](int index) {
    if (!m_pad_buffer[index].Empty())
      return;
    m_pad_buffer[index].Push(m_last_pad_status[index]);
    WritePadEntry(packet, u8(index), m_last_pad_status[index], IsGBAPad(index));
    appended = true;
  };

  if (pad == ALL_PADS)
  {
    // All mapped pads are waited for before any is queued, so a stop during the wait leaves no
    // half-finished round behind.
    for (int index = 0; index < 4; ++index)
    {
      if (m_pad_map[index] != 0 && !WaitForFirstStatus(index))
        return;
    }
    for (int index = 0; index < 4; ++index)
    {
      if (m_pad_map[index] != 0)
        append(index);
    }
  }
  else if (m_pad_map[pad] != 0)
  {
    if (!WaitForFirstStatus(pad))
      return;
    append(pad);
  }
  if (appended)
    SendAsync(std::move(packet), CHANNEL_INPUT);
}

// Host input authority: a machine that has fallen a second behind the golfer runs unlimited until
// it has caught up.
void NetPlayClient::CatchUp(int pad)
{
  if (m_current_golfer == m_local_id)
  {
    SetVolatileSetting(Config::Core::EmulationSpeed, 1.0f);
    return;
  }
  const Clock::time_point now = Clock::now();
  // One status above the buffer still counts as on target: with a buffer of 5, a queue of 6 resets
  // the timer and runs at normal speed, while 7 has to last a second before the limit is lifted.
  // From then on the speed stays unlimited until the queue is back at 6 or less.
  if (m_pad_buffer[pad].Size() <= m_pad_buffer_size + 1)
  {
    m_buffer_under_target_last = now;
    SetVolatileSetting(Config::Core::EmulationSpeed, 1.0f);
  }
  else if (now - m_buffer_under_target_last >= std::chrono::seconds(1))
  {
    SetVolatileSetting(Config::Core::EmulationSpeed, 0.0f);
  }
}

// Samples and sends this machine's input, then blocks until the pad's queue has a status. Returns
// false, leaving the status untouched, when the game stops during a wait.
bool NetPlayClient::GetNetPads(int pad, bool batching, GCPadStatus& status)
{
  // Holds the emulation during a change of golfer until OnGolfSwitch clears the flag. Taking the
  // received flag with an exchange sends one GolfPrepare for each time it was set, however often
  // the event wakes this loop.
  while (m_wait_on_input)
  {
    if (!m_is_running)
      return false;
    if (m_wait_on_input_received.exchange(false))
      SendAsync(MakeMessage(MessageID::GolfPrepare));
    m_wait_on_input_event.Wait();
  }

  // True when no pad before this one has an owner. With owners 1, 2, 0, 0 a batch is sampled at
  // pad 0, for all local controllers in one packet, and the read of pad 1 only takes from its
  // queue.
  const bool first_mapped =
      std::find_if(m_pad_map.begin(), m_pad_map.begin() + pad,
                   [](PlayerId owner) { return owner != 0; }) == m_pad_map.begin() + pad;
  if (first_mapped && batching)
  {
    sf::Packet packet = MakeMessage(MessageID::PadData);
    bool appended = false;
    for (int local_pad = 0; local_pad < CountLocalPads(); ++local_pad)
      appended |= PollLocalPad(local_pad, packet);
    if (appended)
      SendAsync(std::move(packet), CHANNEL_INPUT);
    if (m_host_input_authority)
      SendHostPads(ALL_PADS);
  }
  else if (!batching)
  {
    if (const int local_pad = InGamePadToLocalPad(pad); local_pad != NO_PAD)
    {
      sf::Packet packet = MakeMessage(MessageID::PadData);
      if (PollLocalPad(local_pad, packet))
        SendAsync(std::move(packet), CHANNEL_INPUT);
    }
    if (m_host_input_authority)
      SendHostPads(pad);
  }

  if (m_host_input_authority)
    CatchUp(pad);

  // Reached only after the local samples are on their way to the host. Waiting before that could
  // leave two machines each waiting for the other's input.
  while (m_pad_buffer[pad].Empty())
  {
    if (!m_is_running)
      return false;
    m_gc_pad_event.Wait();
  }
  m_pad_buffer[pad].Pop(status);
  ApplyMovieHooks(pad, status);
  return true;
}

// The span carries input both ways: its entries are this machine's samples on the way in and are
// replaced by the delayed ones from the queues. Every slot has to be 0 to 3, as it indexes the
// queues.
bool NetPlayClient::ExchangeWiimoteInput(std::span<WiimoteInput> inputs)
{
  sf::Packet packet = MakeMessage(MessageID::WiimoteData);
  bool appended = false;
  for (const WiimoteInput& input : inputs)
  {
    if (InGameWiimoteToLocalWiimote(input.slot) == NO_PAD)
      continue;
    // Keeps one more than the buffer queued, as PollLocalPad does for pads.
    while (m_wiimote_buffer[input.slot].Size() <= m_pad_buffer_size)
    {
      m_wiimote_buffer[input.slot].Push(input.entry);
      packet << u8(input.slot) << input.entry.length;
      for (u8 i = 0; i < input.entry.length; ++i)
        packet << input.entry.data[i];
      appended = true;
    }
  }
  if (appended)
    SendAsync(std::move(packet), CHANNEL_INPUT);

  std::optional<Clock::time_point> wait_start;
  for (WiimoteInput& input : inputs)
  {
    while (m_wiimote_buffer[input.slot].Empty())
    {
      if (!m_is_running)
        return false;
      // Set at the first empty queue only, so the measured time covers the waits for all slots of
      // this exchange.
      if (!wait_start)
        wait_start = Clock::now();
      m_wii_pad_event.Wait();
    }
    m_wiimote_buffer[input.slot].Pop(input.entry);
  }

  if (wait_start)
  {
    const u64 waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *wait_start).count();
    s_total_wait_ns += waited;
    ++s_wait_count;
    // A failed exchange reloads the stored maximum into longest, so the loop ends once this wait
    // is stored or a longer one is found.
    u64 longest = s_longest_wait_ns;
    while (waited > longest && !s_longest_wait_ns.compare_exchange_weak(longest, waited))
    {
    }
    const s64 now = NowNs();
    // A wait of 4 ms or more asks the host for a buffer one larger, such as 6 instead of 5, at
    // most once every two seconds and not beyond the maximum. The size itself changes only when
    // OnPadBuffer gets the host's message.
    if (s64(waited) >= BUFFER_REQUEST_WAIT_NS && m_pad_buffer_size < MAX_PAD_BUFFER &&
        now - m_last_buffer_request_ns > BUFFER_REQUEST_INTERVAL_NS)
    {
      sf::Packet request = MakeMessage(MessageID::PadBufferRequest);
      request << u32(m_pad_buffer_size + 1);
      SendAsync(std::move(request));
      m_last_buffer_request_ns = now;
    }
  }
  return true;
}

void NetPlayClient::UpdateDevices()
{
  auto& serial = Core::System::GetInstance().GetSerialInterface();
  int local_port = 0;
  for (int pad = 0; pad < 4; ++pad)
  {
    // Read by local port, not by in-game pad: a player whose only pad is in-game pad 2 gets the
    // device configured for port 0 there.
    const SerialInterface::SIDeviceType configured = GetInfoForSIDevice(local_port).Get();
    if (m_pad_map[pad] != 0 && m_gba_config[pad].enabled)
    {
      serial.RequestDevice(SerialInterface::SIDeviceType::EmulatedHandheld, pad);
    }
    else if (m_local_id != 0 && m_pad_map[pad] == m_local_id)
    {
      serial.RequestDevice(SerialInterface::IsGCControllerDevice(configured)
                               ? configured
                               : SerialInterface::SIDeviceType::Controller,
                           pad);
      ++local_port;
    }
    else if (m_pad_map[pad] == 0)
    {
      serial.RequestDevice(SerialInterface::SIDeviceType::None, pad);
    }
    else if (configured != SerialInterface::SIDeviceType::ArcadeBaseboard)
    {
      serial.RequestDevice(SerialInterface::SIDeviceType::Controller, pad);
    }
  }
}

void NetPlayClient::SendTimeBase()
{
  // The first call sends, then every sixtieth one. The counter has already moved on when the
  // packet is built, so the numbers sent are 0, 60, 120 and so on.
  if (m_timebase_frame++ % TIME_BASE_INTERVAL != 0)
    return;
  sf::Packet packet = MakeMessage(MessageID::TimeBase);
  packet << sf::Uint64(Core::System::GetInstance().GetSystemTimers().GetTimeBase())
         << (m_timebase_frame - 1);
  SendAsync(std::move(packet));
}

void NetPlayClient::ResetNetStats(bool running)
{
  s_total_wait_ns = 0;
  s_longest_wait_ns = 0;
  s_wait_count = 0;
  s_stats_buffer = m_pad_buffer_size.load();
  s_stats_running = running;
  if (running)
    m_last_buffer_request_ns = 0;
}

// Statuses left over from an earlier game would be read first and shift the new game's input by
// that many polls.
void NetPlayClient::ClearInputQueues()
{
  for (auto& queue : m_pad_buffer)
    queue.Clear();
  for (auto& queue : m_wiimote_buffer)
    queue.Clear();
}

// Wakes every blocked input read. To end them, m_is_running has to be false beforehand, since a
// woken reader with an empty queue tests it and otherwise goes back to waiting.
void NetPlayClient::SetAllInputEvents()
{
  m_gc_pad_event.Set();
  m_wii_pad_event.Set();
  m_first_pad_status_received_event.Set();
  m_wait_on_input_event.Set();
}

void NetPlayClient::OnPadData(sf::Packet& packet)
{
  ForEachPadEntry(
      packet, [this](int pad) { return IsGBAPad(pad); },
      [this](int pad, const GCPadStatus& status) {
        // Pushed before the event is set, or the reader could wake to an empty queue and wait
        // again.
        m_pad_buffer[pad].Push(status);
        m_gc_pad_event.Set();
      });
}

void NetPlayClient::OnPadHostData(sf::Packet& packet)
{
  ForEachPadEntry(
      packet, [this](int pad) { return IsGBAPad(pad); },
      [this](int pad, const GCPadStatus& status) {
        m_last_pad_status[pad] = status;
        // Only the first status wakes anyone, because WaitForFirstStatus waits for nothing more.
        // Later ones just replace the latest status.
        if (!m_first_pad_status_received[pad].exchange(true))
          m_first_pad_status_received_event.Set();
      });
}

void NetPlayClient::OnWiimoteData(sf::Packet& packet)
{
  bool pushed = false;
  while (!packet.endOfPacket())
  {
    u8 slot = 0;
    WiimoteEntry entry;
    packet >> slot >> entry.length;
    // The length is checked before the data is read, as it bounds the writes into the entry's
    // array. A bad entry ends the loop, but those queued before it stay and still wake the reader.
    if (!packet || entry.length > WIIMOTE_REPORT_MAX)
      break;
    for (u8 i = 0; i < entry.length; ++i)
      packet >> entry.data[i];
    if (!packet)
      break;
    // Tested after the data has been read, so the next entry starts at the right byte.
    if (slot >= 4)
      continue;
    m_wiimote_buffer[slot].Push(entry);
    pushed = true;
  }
  if (pushed)
    m_wii_pad_event.Set();
}

void NetPlayClient::OnPadMapping(sf::Packet& packet)
{
  // Read into a copy first, so a message cut short leaves the current mapping as it was.
  PadMapping mapping{};
  ReadPadMapping(packet, mapping);
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_game_mutex);
    m_pad_map = mapping;
  }
  UpdateDevices();
  m_ui.Update();
}

void NetPlayClient::OnWiimoteMapping(sf::Packet& packet)
{
  PadMapping mapping{};
  ReadPadMapping(packet, mapping);
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_game_mutex);
    m_wiimote_map = mapping;
  }
  m_ui.Update();
}

void NetPlayClient::OnPadBuffer(sf::Packet& packet)
{
  u32 size = 0;
  packet >> size;
  if (!packet)
    return;
  // More would only queue that many statuses at the next poll.
  size = std::min(size, MAX_PAD_BUFFER);
  m_pad_buffer_size = size;
  s_stats_buffer = size;
  m_ui.OnPadBufferChanged(size);
}

void NetPlayClient::OnHostInputAuthority(sf::Packet& packet)
{
  bool enabled = false;
  packet >> enabled;
  if (!packet)
    return;
  m_host_input_authority = enabled;
  m_ui.OnHostInputAuthorityChanged(enabled);
}

void NetPlayClient::OnGolfSwitch(sf::Packet& packet)
{
  PlayerId golfer = 0;
  packet >> golfer;
  if (!packet)
    return;
  // The exchange yields the previous golfer, which shows below whether this machine gains or gives
  // up control.
  const PlayerId old_golfer = m_current_golfer.exchange(golfer);
  std::string name;
  {
    const std::lock_guard lock(m_players_mutex);
    if (const auto player = m_players.find(golfer); player != m_players.end())
      name = player->second.name;
  }
  m_ui.OnGolferChanged(golfer == m_local_id, name);

  if (old_golfer != m_local_id && golfer == m_local_id)
  {
    SendImmediate(MakeMessage(MessageID::GolfAcquire));
    // SendHostPads would otherwise block for pads that have sent this machine nothing yet. It now
    // goes on with whatever status is held for them.
    for (auto& received : m_first_pad_status_received)
      received = true;
    // Cleared before the event is set, since GetNetPads tests the flag again when it wakes.
    m_wait_on_input = false;
    m_wait_on_input_event.Set();
  }
  else if (old_golfer == m_local_id)
  {
    SendImmediate(MakeMessage(MessageID::GolfRelease));
  }
}

// Keeps the client registered for the whole read, as ClearRunningClient needs the same mutex. A
// stop therefore has to end a blocked read before it can unregister the client. False means that
// no client is running or that the game stopped.
bool GetPadInput(int pad, GCPadStatus& status)
{
  const std::lock_guard lock(s_client_mutex);
  return s_running_client && s_running_client.load()->GetNetPads(pad, s_poll_batching, status);
}

bool ExchangeWiimoteData(std::span<WiimoteInput> inputs)
{
  const std::lock_guard lock(s_client_mutex);
  return s_running_client && s_running_client.load()->ExchangeWiimoteInput(inputs);
}

// Without a running client the pad number is returned unchanged.
int InGamePadToLocalPad(int pad)
{
  const std::lock_guard lock(s_client_mutex);
  return s_running_client ? s_running_client.load()->InGamePadToLocalPad(pad) : pad;
}

int LocalSlotForWiimote(int slot)
{
  if (slot > 3)
    return slot;
  const std::lock_guard lock(s_client_mutex);
  if (!s_running_client)
    return slot;

  // Numbers this machine's own slots first and the others after them, so each slot gets a
  // different number. If it owns slots 1 and 3, the order is 2, 0, 3, 1, and in-game slot 1 maps
  // to local slot 0.
  std::array<int, 4> order{};
  int next = 0;
  for (const bool local : {true, false})
  {
    for (int index = 0; index < 4; ++index)
    {
      if ((s_running_client.load()->InGameWiimoteToLocalWiimote(index) != NO_PAD) == local)
        order[index] = next++;
    }
  }
  const std::string map = fmt::format("{}", fmt::join(order, ", "));
  LOG_INFO(NETPLAY, "Wiimote slot map: [{}]", map);
  return order[slot];
}

void SetPollBatching(bool batching)
{
  s_poll_batching = batching;
}

void SendTimeBase()
{
  const std::lock_guard lock(s_client_mutex);
  if (s_running_client)
    s_running_client.load()->SendTimeBase();
}

// Takes no lock, so it isn't held up by a blocked input read. The values are read one after
// another and may come from slightly different moments.
NetStatsSnapshot GetStatsSnapshot()
{
  return {.total_wait_ns = s_total_wait_ns,
          .longest_wait_ns = s_longest_wait_ns,
          .wait_count = s_wait_count,
          .pad_buffer = s_stats_buffer,
          .running = s_stats_running};
}

bool IsNetPlayRunning()
{
  return s_running_client != nullptr;
}

u64 GetNetplayInitialTime()
{
  const std::lock_guard lock(s_client_mutex);
  return s_running_client ? s_running_client.load()->GetInitialRTC() : 0;
}
}  // namespace NetPlay
