// The host side of a netplay game: the ENet host that every client talks to, the admission of
// players and their controller slots, the relay of their input, the game selection and the start.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Common/ENet.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Common/Timer.h"
#include "Core/NetPlay/NetPlayProto.h"
#include "Core/NetPlay/NetPlayUI.h"
#include "Core/NetPlay/QoSFlow.h"

struct _ENetHost;
struct _ENetPeer;

namespace Common
{
class TraversalClient;
}

namespace NetPlay
{
struct SaveSyncSet;
class NetPlayLobbyClient;

class NetPlayServer : public TraversalCallbacks
{
public:
  NetPlayServer(u16 port, bool forward_port, NetPlayUI& ui,
                const NetTraversalConfig& traversal_config);
  ~NetPlayServer() override;
  NetPlayServer(const NetPlayServer&) = delete;
  NetPlayServer& operator=(const NetPlayServer&) = delete;

  bool ChangeGame(const SyncIdentifier& identifier, const std::string& name);
  bool CanStartGame();
  bool RequestStartGame();
  void AdjustPadBufferSize(u32 size);
  void SetHostInputAuthority(bool enable);
  void SetAutoPadBuffer(bool enable);
  // Whether the selected title reads Wii Remotes; a GameCube title takes its pads from the slots.
  void SetSelectedTitleIsWii(bool is_wii);

  u16 GetPort() const;
  std::set<std::string> ListInterfaces() const;
  std::string FormatHostAddress(const std::string& interface_name) const;
  std::vector<std::pair<std::string, std::string>> ListInterfaceAddresses() const;

  void QueueSendToPlayer(sf::Packet&& packet, PlayerId player, u8 channel = CHANNEL_CONTROL);
  void QueueSendToPlayers(sf::Packet&& packet, PlayerId except = 0, u8 channel = CHANNEL_CONTROL);
  // From any thread: the chunked-data thread sends the message in pieces to everybody but the
  // excluded player, one transfer after another.
  void QueueChunkedToPlayers(sf::Packet&& message, PlayerId except, const std::string& title);
  void AbortChunkedTransfers();

  PadMapping GetPadMapping() const;
  PadMapping GetWiimoteMapping() const;
  size_t GetPlayerCount() const;
  bool IsRunning() const { return m_is_running; }
  bool IsStartPending() const { return m_start_pending; }

  // TraversalCallbacks
  void OnTraversalStateChanged() override;
  void OnConnectReady(const _ENetAddress&) override {}
  void OnConnectFailed(u8) override {}
  void OnTtlDetermined(u8 ttl) override { m_ui.OnTtlDetermined(ttl); }

  bool is_connected = false;

private:
  struct ConnectedPlayer
  {
    PlayerId pid = 0;
    std::string name;
    std::string revision;
    u8 game_status = GAME_STATUS_UNKNOWN;
    bool has_ipl_dump = false;
    bool has_hardware_fma = false;
    _ENetPeer* socket = nullptr;
    u32 ping = 0;
    u32 current_game = 0;
    u8 pad_count = 0;
    bool ready = false;
    std::optional<QoSFlow> qos_session;
  };

  struct ChunkedTransfer
  {
    sf::Packet message;
    PlayerId except = 0;
    std::string title;
    // Counts the transfers queued, so that an abort drops only those queued before it.
    u64 serial = 0;
  };

  struct OutgoingMessage
  {
    sf::Packet packet;
    PlayerId target = 0;
    bool to_everyone_but_target = false;
    u8 channel = CHANNEL_CONTROL;
  };

  void ThreadFunc();
  void SendOutgoing();
  void SendPing();
  void HandleReceive(_ENetPeer* peer, const u8* data, size_t size);
  void HandleDisconnect(_ENetPeer* peer);
  ConnectionCode AdmitPeer(_ENetPeer* peer, sf::Packet& hello);
  void RemovePlayer(PlayerId id);
  PlayerId NextFreeId() const;

  // Non-zero disconnects the sender.
  u32 OnData(sf::Packet& packet, ConnectedPlayer& player);
  u32 OnPadData(sf::Packet& packet, ConnectedPlayer& player);
  u32 OnPadHostData(sf::Packet& packet, ConnectedPlayer& player);
  u32 OnPadBufferRequest(sf::Packet& packet);
  void OnPadCountRequest(sf::Packet& packet, ConnectedPlayer& player);
  void OnGolfRequest(sf::Packet& packet, ConnectedPlayer& player);
  void OnGolfMessage(MessageID id, ConnectedPlayer& player);
  void OnTimeBase(sf::Packet& packet, ConnectedPlayer& player);
  void OnPong(sf::Packet& packet, ConnectedPlayer& player);
  bool IsValidWiimoteData(std::span<const u8> data, PlayerId sender) const;

  void SendToPlayers(const sf::Packet& packet, PlayerId except = 0, u8 channel = CHANNEL_CONTROL);
  void SendTo(const ConnectedPlayer& player, const sf::Packet& packet,
              u8 channel = CHANNEL_CONTROL);
  void SendPlayerReadiness(const ConnectedPlayer& player);
  void SendPadMapping();
  void SendGBAConfig();
  void SendWiimoteMapping();
  bool OwnsAnySlot(PlayerId id) const;
  void GrantSlots(ConnectedPlayer& player, u8 wanted);
  // A GameCube title reads the same slots as pads that a Wii title reads as Wii Remotes.
  void MirrorPadMapping();

  void RunChunkedTransfers();
  void SendChunkedTransfer(const ChunkedTransfer& transfer);
  bool IsChunkedAborted(const ChunkedTransfer& transfer) const;
  void PaceChunkedPiece(std::chrono::steady_clock::time_point deadline,
                        const ChunkedTransfer& transfer);
  void OnChunkedDataComplete(sf::Packet& packet, ConnectedPlayer& player);
  // The player confirms no transfer any more.
  void ForgetChunkedReceiver(PlayerId player);

  std::optional<SaveSyncSet> GatherSaveData();
  bool SendSaveData(const SaveSyncSet& set);
  bool PackCardSlots(const SaveSyncSet& set);
  bool PackWiiSaves(const SaveSyncSet& set);
  u32 OnSyncSaveData(sf::Packet& packet, ConnectedPlayer& player);

  // Publishes the session in the lobby index when the settings ask for it.
  void SetupIndex();
  void UpdateIndex();

  bool CollectGameSettings(GameSettings& settings);
  bool SendCheatCodes();
  u32 OnSyncCodes(sf::Packet& packet, ConnectedPlayer& player);
  // Launches once every synchronisation that the start needs is complete.
  void StartGameIfSynchronized();
  bool LaunchGame();
  void UpdateAutoPadBuffer();
  static s64 SteadyNowNs();

  NetPlayUI& m_ui;
  Common::ENet::Library m_enet;
  // Owned for a direct session; a traversal session borrows the traversal client's.
  Common::ENet::HostPtr m_own_host;
  _ENetHost* m_server = nullptr;
  Common::TraversalClient* m_traversal_client = nullptr;
  std::string m_compatibility_text;

  std::thread m_thread;
  std::atomic<bool> m_do_loop = false;
  std::atomic<bool> m_is_running = false;
  std::atomic<bool> m_start_pending = false;

  Common::Timer m_ping_timer;
  u32 m_ping_key = 0;
  bool m_update_pings = false;
  u32 m_current_game = 0;
  std::atomic<u32> m_target_buffer_size = 0;

  bool m_auto_buffer = false;
  u32 m_auto_buffer_base = 2;
  u32 m_auto_buffer_raised = 0;
  s64 m_auto_buffer_last_check = 0;
  s64 m_auto_buffer_last_change = 0;
  s64 m_auto_buffer_raise_deadline = 0;

  PadMapping m_pad_map{};
  std::array<GBASlotConfig, 4> m_gba_config{};
  PadMapping m_wiimote_map{};
  bool m_selected_title_is_wii = false;
  bool m_host_input_authority = false;
  PlayerId m_current_golfer = 1;
  PlayerId m_pending_golfer = 0;
  // The golfer who hands over to the pending one.
  PlayerId m_outgoing_golfer = 0;

  GameSettings m_settings;
  SyncIdentifier m_selected_game;
  std::string m_selected_game_name;

  std::map<PlayerId, ConnectedPlayer> m_players;
  // The players who have their codes, and their saves, for the start that is pending.
  std::set<PlayerId> m_codes_done;
  std::set<PlayerId> m_saves_done;
  bool m_codes_synced = true;
  bool m_saves_synced = true;
  // The oldest frame goes first when too many wait for their last report.
  static constexpr size_t MAX_PENDING_TIMEBASE_FRAMES = 16;
  std::map<u32, std::vector<std::pair<PlayerId, u64>>> m_timebase_by_frame;
  bool m_desync_detected = false;
  u32 m_consecutive_mismatches = 0;

  mutable std::recursive_mutex m_game_mutex;
  mutable std::recursive_mutex m_players_mutex;
  std::recursive_mutex m_outgoing_mutex;
  Common::LockFreeQueue<OutgoingMessage> m_outgoing;

  std::thread m_chunked_thread;
  // Guards the pushes and the receivers that have yet to confirm each transfer.
  mutable std::mutex m_chunked_mutex;
  Common::LockFreeQueue<ChunkedTransfer> m_chunked_queue;
  u64 m_chunked_serial = 0;
  std::atomic<u64> m_chunked_abort_before = 0;
  u32 m_next_chunked_id = 0;
  std::unordered_map<u32, std::set<PlayerId>> m_chunked_unconfirmed;
  Common::Event m_chunked_event;
  Common::Event m_chunked_complete_event;

  std::unique_ptr<NetPlayLobbyClient> m_index;
  s64 m_index_last_update = 0;
};
}  // namespace NetPlay
