// Every message that an admitted player sends. A peer is a stranger: a message that breaks the
// rules, or ends before its last field, disconnects its sender.

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/NetPlay/NetPlayServer.h"

namespace NetPlay
{
namespace
{
// Takes one packet apart by its leading id byte, checks it, then updates the sender's record,
// relays the content or drops it. OnData settles the short cases itself and hands the others to
// methods that return a verdict or leave it to the packet's state. Pad input goes through
// OnPadData and, under host input authority, comes back from the golfer through OnPadHostData. The
// current, pending and outgoing golfer ids decide who may speak for everybody, and OnGolfRequest
// and OnGolfMessage move them.
constexpr u32 KEEP = 0;
constexpr u32 DISCONNECT = 1;
}  // namespace

u32 NetPlayServer::OnData(sf::Packet& packet, ConnectedPlayer& player)
{
  u8 id_byte = 0;
  packet >> id_byte;
  const MessageID id{id_byte};
  LOG_INFO(NETPLAY, "Got client message: {:x} from client {}", id_byte, player.pid);

  switch (id)
  {
  case MessageID::ChatMessage:
  {
    std::string text;
    packet >> text;
    if (!packet)
      return DISCONNECT;
    sf::Packet chat = MakeMessage(MessageID::ChatMessage);
    // The pid comes from the connection's record and not from the packet, so a player cannot speak
    // under another's name.
    chat << player.pid << text;
    SendToPlayers(chat, player.pid);
    return KEEP;
  }
  case MessageID::PadData:
    return OnPadData(packet, player);
  case MessageID::PadHostData:
    return OnPadHostData(packet, player);
  case MessageID::PadBufferRequest:
    return OnPadBufferRequest(packet);
  case MessageID::WiimoteData:
  {
    if (player.current_game != m_current_game)
      return KEEP;
    // The packet is relayed as it came, so all of it has to pass the check first.
    const std::span<const u8> bytes = BytesOf(packet);
    if (!IsValidWiimoteData(bytes, player.pid))
      return DISCONNECT;
    SendToPlayers(packet, player.pid, CHANNEL_INPUT);
    return KEEP;
  }
  case MessageID::PadCountRequest:
    OnPadCountRequest(packet, player);
    // An sf::Packet stays false once a read has failed, so a truncated request is caught here
    // although the handler returns nothing. A request refused for another reason leaves the packet
    // true and its sender connected.
    return packet ? KEEP : DISCONNECT;
  case MessageID::GolfRequest:
    OnGolfRequest(packet, player);
    return packet ? KEEP : DISCONNECT;
  case MessageID::GolfAcquire:
  case MessageID::GolfRelease:
  case MessageID::GolfPrepare:
    OnGolfMessage(id, player);
    return KEEP;
  case MessageID::StartGame:
  {
    u32 token = 0;
    packet >> token;
    if (!packet)
      return DISCONNECT;
    // OnPadData and the Wiimote case drop this player's input until the token equals
    // m_current_game, which keeps input of an earlier game out of the new one.
    player.current_game = token;
    return KEEP;
  }
  case MessageID::StopGame:
  {
    if (!m_is_running)
      return KEEP;
    // Once this is cleared, further StopGame messages return above instead of being broadcast
    // again.
    m_is_running = false;
    const std::lock_guard lock(m_players_mutex);
    SendToPlayers(MakeMessage(MessageID::StopGame));
    for (auto& [other_id, other] : m_players)
    {
      other.ready = false;
      SendPlayerReadiness(other);
    }
    return KEEP;
  }
  case MessageID::GameStatus:
  {
    u8 status = 0;
    packet >> status;
    if (!packet)
      return DISCONNECT;
    const std::lock_guard lock(m_players_mutex);
    player.game_status = status;
    // Readiness depends on having the same game, so losing that status withdraws it.
    if (status != GAME_STATUS_SAME_GAME)
      player.ready = false;
    sf::Packet relay = MakeMessage(MessageID::GameStatus);
    relay << player.pid << status;
    SendToPlayers(relay);
    if (status != GAME_STATUS_SAME_GAME)
      SendPlayerReadiness(player);
    return KEEP;
  }
  case MessageID::ClientFeatures:
  {
    bool has_ipl_dump = false;
    bool has_fma = false;
    packet >> has_ipl_dump >> has_fma;
    if (!packet)
      return DISCONNECT;
    const std::lock_guard lock(m_players_mutex);
    player.has_ipl_dump = has_ipl_dump;
    player.has_hardware_fma = has_fma;
    return KEEP;
  }
  case MessageID::PeerStop:
    SendToPlayers(MakeMessage(MessageID::PeerStop), player.pid);
    return KEEP;
  case MessageID::TimeBase:
    OnTimeBase(packet, player);
    return packet ? KEEP : DISCONNECT;
  case MessageID::GameDigestProgress:
  {
    u32 progress = 0;
    packet >> progress;
    if (!packet)
      return DISCONNECT;
    sf::Packet relay = MakeMessage(MessageID::GameDigestProgress);
    relay << player.pid << progress;
    SendToPlayers(relay);
    return KEEP;
  }
  case MessageID::GameDigestResult:
  case MessageID::GameDigestError:
  {
    std::string text;
    packet >> text;
    if (!packet)
      return DISCONNECT;
    sf::Packet relay = MakeMessage(id);
    relay << player.pid << text;
    SendToPlayers(relay);
    return KEEP;
  }
  case MessageID::Ready:
  case MessageID::NotReady:
  {
    // Readiness is frozen while a start is pending or a game runs.
    if (m_is_running || m_start_pending)
      return KEEP;
    const std::lock_guard lock(m_players_mutex);
    // A Ready from a player without a slot, or without the same game, is stored as not ready; the
    // sender stays connected.
    player.ready = id == MessageID::Ready && player.pad_count != 0 &&
                   player.game_status == GAME_STATUS_SAME_GAME;
    SendPlayerReadiness(player);
    return KEEP;
  }
  case MessageID::Pong:
    OnPong(packet, player);
    return packet ? KEEP : DISCONNECT;
  case MessageID::SyncCodes:
    return OnSyncCodes(packet, player);
  case MessageID::SyncSaveData:
    return OnSyncSaveData(packet, player);
  case MessageID::ChunkedDataProgress:
  {
    u32 transfer = 0;
    sf::Uint64 progress = 0;
    packet >> transfer >> progress;
    if (!packet)
      return DISCONNECT;
    m_ui.SetChunkedProgress(player.pid, progress);
    return KEEP;
  }
  case MessageID::ChunkedDataComplete:
    OnChunkedDataComplete(packet, player);
    return packet ? KEEP : DISCONNECT;
  default:
    ALERT_WARNING("Unknown message with id:{0} received from player:{1} Kicking player!", id_byte,
                  player.pid);
    return DISCONNECT;
  }
}

// Each entry must name a pad that the sender owns, and the relay is rebuilt from the parsed
// values. Without host input authority it goes to the other players as PadData. With it, it goes
// to the golfer alone as PadHostData, and is dropped while nobody holds that role.
u32 NetPlayServer::OnPadData(sf::Packet& packet, ConnectedPlayer& player)
{
  if (player.current_game != m_current_game)
    return KEEP;

  sf::Packet relay =
      MakeMessage(m_host_input_authority ? MessageID::PadHostData : MessageID::PadData);
  while (!packet.endOfPacket())
  {
    u8 pad = 4;
    packet >> pad;
    if (!packet || pad >= 4 || m_pad_map[pad] != player.pid)
      return DISCONNECT;
    GCPadStatus status;
    // The same GBA flag goes to the read and to the write below, so both treat the entry alike.
    ReadPadStatus(packet, status, m_gba_config[pad].enabled);
    if (!packet)
      return DISCONNECT;
    WritePadEntry(relay, pad, status, m_gba_config[pad].enabled);
  }

  if (!m_host_input_authority)
  {
    SendToPlayers(relay, player.pid, CHANNEL_INPUT);
  }
  else if (const auto golfer = m_players.find(m_current_golfer);
           m_current_golfer != 0 && golfer != m_players.end())
  {
    SendTo(golfer->second, relay, CHANNEL_INPUT);
  }
  return KEEP;
}

// The golfer speaks for all pads, so ownership is not checked here as it is in OnPadData. With a
// golfer in office, anybody else who sends this is disconnected; during a handover a stray message
// is merely dropped.
u32 NetPlayServer::OnPadHostData(sf::Packet& packet, ConnectedPlayer& player)
{
  if (m_current_golfer != 0 && player.pid != m_current_golfer)
    return DISCONNECT;
  // Between two golfers only the one leaving and the one arriving may speak for everybody.
  if (m_current_golfer == 0 && player.pid != m_pending_golfer && player.pid != m_outgoing_golfer)
    return KEEP;

  sf::Packet relay = MakeMessage(MessageID::PadData);
  while (!packet.endOfPacket())
  {
    u8 pad = 4;
    packet >> pad;
    if (!packet || pad >= 4)
      return DISCONNECT;
    GCPadStatus status;
    ReadPadStatus(packet, status, m_gba_config[pad].enabled);
    if (!packet)
      return DISCONNECT;
    WritePadEntry(relay, pad, status, m_gba_config[pad].enabled);
  }
  SendToPlayers(relay, player.pid, CHANNEL_INPUT);
  return KEEP;
}

// Walks entries of slot, length and that many bytes, starting after the message id, and accepts
// them only if they end exactly at the last byte. Slot 1, length 3 and three bytes make a packet
// of 6: the offset goes from 1 to 6 and matches. One stray byte more leaves 6 against 7, which
// fails.
bool NetPlayServer::IsValidWiimoteData(std::span<const u8> data, PlayerId sender) const
{
  size_t offset = 1;
  while (data.size() - offset >= 2)
  {
    const u8 slot = data[offset];
    const u8 length = data[offset + 1];
    // The loop condition has ensured two bytes at the offset, so the subtraction of 2 cannot wrap
    // around.
    if (slot >= 4 || m_wiimote_map[slot] != sender || length > WIIMOTE_REPORT_MAX ||
        data.size() - offset - 2 < length)
    {
      return false;
    }
    offset += 2 + length;
  }
  return offset == data.size();
}

void NetPlayServer::OnPadCountRequest(sf::Packet& packet, ConnectedPlayer& player)
{
  u8 wanted = 0;
  packet >> wanted;
  if (!packet || m_is_running || m_start_pending)
    return;
  {
    const std::lock_guard lock(m_players_mutex);
    // The player gives up its slots before GrantSlots runs, so they are free again for the new
    // grant.
    std::ranges::replace(m_wiimote_map, player.pid, PlayerId{0});
    GrantSlots(player, wanted);
    player.ready = false;
  }
  SendWiimoteMapping();
  const PadMapping old_pads = m_pad_map;
  MirrorPadMapping();
  if (m_pad_map != old_pads)
    SendPadMapping();
  SendPlayerReadiness(player);
}

// Opens a handover. A slot owner may ask for itself or for another slot owner, and a request is
// ignored while one is pending. The current golfer stays in office until the chosen player answers
// GolfPrepare.
void NetPlayServer::OnGolfRequest(sf::Packet& packet, ConnectedPlayer& player)
{
  PlayerId requested = 0;
  packet >> requested;
  if (!packet || !m_players.contains(requested) || !OwnsAnySlot(player.pid) ||
      !m_host_input_authority || !m_settings.golf_mode || m_pending_golfer != 0 ||
      requested == m_current_golfer || !OwnsAnySlot(requested))
  {
    return;
  }
  m_pending_golfer = requested;
  m_outgoing_golfer = m_current_golfer;
  SendTo(m_players.at(requested), MakeMessage(MessageID::GolfPrepare));
}

// Moves a handover on, here from golfer 1 to player 3. Player 3 answers GolfPrepare: the current
// golfer becomes 0 and everybody gets GolfSwitch 0. Player 1 sends GolfRelease: everybody gets
// GolfSwitch 3. Player 3 sends GolfAcquire: it becomes the current golfer and the other two ids
// are cleared. Messages from the wrong player, or outside a handover, are ignored.
void NetPlayServer::OnGolfMessage(MessageID id, ConnectedPlayer& player)
{
  if (m_pending_golfer == 0)
    return;
  switch (id)
  {
  case MessageID::GolfPrepare:
    if (player.pid != m_pending_golfer)
      return;
    m_current_golfer = 0;
    {
      sf::Packet golf_switch = MakeMessage(MessageID::GolfSwitch);
      golf_switch << PlayerId{0};
      SendToPlayers(golf_switch);
    }
    break;
  case MessageID::GolfRelease:
  {
    if (player.pid != m_outgoing_golfer)
      return;
    sf::Packet golf_switch = MakeMessage(MessageID::GolfSwitch);
    golf_switch << m_pending_golfer;
    SendToPlayers(golf_switch);
    break;
  }
  case MessageID::GolfAcquire:
    if (player.pid != m_pending_golfer)
      return;
    m_current_golfer = m_pending_golfer;
    m_pending_golfer = 0;
    m_outgoing_golfer = 0;
    break;
  default:
    break;
  }
}

void NetPlayServer::OnTimeBase(sf::Packet& packet, ConnectedPlayer& player)
{
  sf::Uint64 time_base = 0;
  u32 frame = 0;
  packet >> time_base >> frame;
  // After a desync has been announced, reports are ignored until LaunchGame clears the flag.
  if (!packet || m_desync_detected)
    return;

  // Players in step report within a few frames of each other, so only the latest frames wait for
  // their lists to fill, and a player who reports frames nobody else reaches cannot grow the table.
  if (!m_timebase_by_frame.contains(frame) &&
      m_timebase_by_frame.size() == MAX_PENDING_TIMEBASE_FRAMES)
  {
    m_timebase_by_frame.erase(m_timebase_by_frame.begin());
  }
  // A player speaks once for a frame, or it could fill a frame's list alone.
  std::vector<std::pair<PlayerId, u64>>& reports = m_timebase_by_frame[frame];
  if (std::ranges::any_of(reports, [&](const auto& report) { return report.first == player.pid; }))
    return;
  reports.emplace_back(player.pid, time_base);
  // A frame is judged only when it has as many reports as there are players.
  if (reports.size() < m_players.size())
    return;

  const bool all_equal = std::ranges::all_of(
      reports, [&](const auto& report) { return report.second == reports.front().second; });
  if (all_equal)
  {
    // One differing frame is tolerated. An agreeing one resets the count, so it takes two
    // completed frames in a row to announce a desync.
    m_consecutive_mismatches = 0;
  }
  else if (++m_consecutive_mismatches >= 2)
  {
    // The first report whose value nobody shares is blamed: with 500, 500 and 501 from players 1,
    // 2 and 3, that is player 3. With two players both values stand alone, so the earlier reporter
    // is named. The id stays 0 if each value is shared, as in 500, 500, 501, 501.
    PlayerId blamed = 0;
    for (const auto& [id, value] : reports)
    {
      const bool shared = std::ranges::any_of(
          reports, [&](const auto& other) { return other.first != id && other.second == value; });
      if (!shared)
      {
        blamed = id;
        break;
      }
    }
    sf::Packet desync = MakeMessage(MessageID::DesyncDetected);
    desync << u32(blamed) << frame;
    SendToPlayers(desync);
    m_desync_detected = true;
  }
  m_timebase_by_frame.erase(frame);
}

void NetPlayServer::OnPong(sf::Packet& packet, ConnectedPlayer& player)
{
  // The time is taken before any parsing, so that work does not count towards the ping.
  const u32 elapsed = u32(m_ping_timer.ElapsedMs());
  u32 token = 0;
  packet >> token;
  if (!packet)
    return;
  // An answer to another ping leaves the old value, which is then broadcast again.
  if (token == m_ping_key)
    player.ping = elapsed;
  sf::Packet ping = MakeMessage(MessageID::PlayerPingData);
  ping << player.pid << player.ping;
  SendToPlayers(ping);
}

// Lets a player ask for a larger buffer for a while, at most two frames above the measured base.
// With base 4 and target 5, a request for 12 is granted 6; asking for 12 again changes nothing,
// since 6 is no longer above the target. The cap starts from the base and not from the raised
// size, so repeated requests cannot climb.
u32 NetPlayServer::OnPadBufferRequest(sf::Packet& packet)
{
  u32 size = 0;
  packet >> size;
  if (!packet || size < 1 || size > MAX_PAD_BUFFER)
    return DISCONNECT;
  if (!m_auto_buffer || size <= m_target_buffer_size)
    return KEEP;
  const u32 cap = std::min(m_auto_buffer_base + 2, MAX_PAD_BUFFER);
  const u32 granted = std::min(size, cap);
  if (granted > m_target_buffer_size)
  {
    m_auto_buffer_raised = granted;
    // UpdateAutoPadBuffer will not go below the granted size for these four seconds.
    m_auto_buffer_raise_deadline = SteadyNowNs() + 4'000'000'000;
    AdjustPadBufferSize(granted);
  }
  return KEEP;
}
}  // namespace NetPlay
