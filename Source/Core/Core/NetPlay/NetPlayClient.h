// The netplay participant that runs on every machine, the host's included: its connection to the
// host, the network thread that handles every message, the player list, the input queues, and the
// start and stop of the netplay game.

#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Common/ENet.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/NetPlay/NetPlayProto.h"
#include "Core/NetPlay/NetPlayUI.h"

struct _ENetHost;
struct _ENetPeer;

namespace Common
{
class TraversalClient;
}

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace NetPlay
{
enum class ClientConnectState
{
  AwaitingTraversalServer = 0,
  AwaitingTraversalPeer = 1,
  Connecting = 2,
  Connected = 4,
  Failed = 5,
};

// A Wii Remote slot's input for one poll, as the emulated remote hands it over.
struct WiimoteInput
{
  int slot = 0;
  WiimoteEntry entry;
};

class NetPlayClient : public TraversalCallbacks
{
public:
  NetPlayClient(const std::string& address, u16 port, NetPlayUI& ui, const std::string& name,
                const NetTraversalConfig& traversal_config, u8 local_controllers);
  ~NetPlayClient() override;
  NetPlayClient(const NetPlayClient&) = delete;
  NetPlayClient& operator=(const NetPlayClient&) = delete;

  bool IsConnected() const { return m_is_connected; }
  // The host's answer to the hello, when one came.
  std::optional<ConnectionCode> GetConnectionCode() const { return m_connection_code; }

  bool StartGame(const std::string& path);
  void RequestStopGame();
  bool StopGame();

  void SetReady(bool ready);
  void RequestPadCount(u8 count);
  // The Wii saves of the next game: the host's, written into a NAND of their own, or, on the host,
  // only the titles whose saves it sent.
  void SetWiiSyncData(std::shared_ptr<IOS::HLE::FS::FileSystem> fs, std::vector<u64> titles,
                      std::string redirect_folder);
  void RequestGolfControl(PlayerId player);
  void RequestGolfControl();

  std::vector<PlayerInfo> GetPlayers() const;
  // Copies, for the on-screen chat window; the network thread may drop a player at any time.
  std::vector<PlayerInfo> GetPlayerList() const { return GetPlayers(); }
  u8 GetLocalPlayerPadCount() const;
  std::string GetCurrentGolfer() const;
  PadMapping GetPadMapping() const;
  PadMapping GetWiimoteMapping() const;
  SyncIdentifier GetSelectedGame() const;
  GameSettings GetGameSettings() const;
  bool IsLocalPlayer(PlayerId player) const;
  bool PlayerHasControllerMapped(PlayerId player) const;
  bool LocalPlayerHasControllerMapped() const;
  u32 GetPadBufferSize() const { return m_pad_buffer_size; }

  // From any thread: the network thread sends it at once.
  void SendAsync(sf::Packet&& packet, u8 channel = CHANNEL_CONTROL);

  // The input exchange, on the CPU thread.
  bool GetNetPads(int pad, bool batching, GCPadStatus& status);
  bool ExchangeWiimoteInput(std::span<WiimoteInput> inputs);
  void UpdateDevices();
  int InGamePadToLocalPad(int pad) const;
  int InGameWiimoteToLocalWiimote(int slot) const;
  int LocalPadToInGamePad(int local_pad) const;
  int LocalWiimoteToInGameWiimote(int local_slot) const;
  int CountLocalPads() const;
  void SendTimeBase();
  void ResetNetStats(bool running);
  u64 GetInitialRTC() const;

  // TraversalCallbacks
  void OnTraversalStateChanged() override;
  void OnConnectReady(const _ENetAddress& address) override;
  void OnConnectFailed(u8 reason) override;
  void OnTtlDetermined(u8) override {}

protected:
  // The host's controller of that local port. Tests put scripted input here.
  virtual GCPadStatus ReadLocalPad(int local_pad, bool is_gba);

private:
  bool ConnectDirectly(const std::string& address, u16 port);
  bool ConnectThroughTraversal(const std::string& host_code, const NetTraversalConfig& config);
  bool AwaitTraversalConnection();
  bool Handshake();
  void Disconnect();
  void ThreadFunc();
  void SendQueued();
  void SendImmediate(const sf::Packet& packet, u8 channel = CHANNEL_CONTROL);

  void OnData(sf::Packet& packet);
  void OnPlayerJoin(sf::Packet& packet);
  void OnPlayerLeave(sf::Packet& packet);
  void OnChatMessage(sf::Packet& packet);
  void OnPadData(sf::Packet& packet);
  void OnPadHostData(sf::Packet& packet);
  void OnWiimoteData(sf::Packet& packet);
  void OnPadMapping(sf::Packet& packet);
  void OnWiimoteMapping(sf::Packet& packet);
  void OnPadBuffer(sf::Packet& packet);
  void OnHostInputAuthority(sf::Packet& packet);
  void OnGolfSwitch(sf::Packet& packet);
  void OnGBAConfig(sf::Packet& packet);
  void OnPlayerPadCount(sf::Packet& packet);
  void OnStartGame(sf::Packet& packet);
  void OnChangeGame(sf::Packet& packet);
  void OnGameStopped();
  void OnGameStatus(sf::Packet& packet);
  void OnPeerStop();
  void OnDesyncDetected(sf::Packet& packet);
  void OnReadyState(sf::Packet& packet, bool ready);
  void OnPing(sf::Packet& packet);
  void OnPlayerPingData(sf::Packet& packet);
  void BeginChunkedTransfer(sf::Packet& packet);
  void AppendChunkedPayload(sf::Packet& packet);
  void FinishChunkedTransfer(sf::Packet& packet);
  void OnChunkedDataAbort(sf::Packet& packet);
  void OnSyncSaveData(sf::Packet& packet);
  bool ReceiveRawMemcard(sf::Packet& packet);
  bool ReceiveGCIFolder(sf::Packet& packet);
  bool ReceiveWiiSaves(sf::Packet& packet);
  bool ReceiveGBASave(sf::Packet& packet);
  void ReportSaveResult(bool success);
  void OnComputeGameDigest(sf::Packet& packet);
  void ComputeGameDigest(const SyncIdentifier& identifier);
  void StopGameDigest();
  void OnSyncCodes(sf::Packet& packet);
  void ReceiveGeckoLines(sf::Packet& packet);
  void ReceiveARLines(sf::Packet& packet);
  void ReportCodeResult();
  void SendCodeFailure();
  void SendGameStatus();

  bool PollLocalPad(int local_pad, sf::Packet& packet);
  void SendHostPads(int pad);
  bool WaitForFirstStatus(int pad);
  void CatchUp(int pad);
  void ClearInputQueues();
  void SetAllInputEvents();
  bool IsGBAPad(int pad) const { return m_gba_config[pad].enabled; }

  NetPlayUI& m_ui;
  Common::ENet::Library m_enet;
  // Owned for a direct connection; through traversal, the traversal client's.
  Common::ENet::HostPtr m_own_host;
  _ENetHost* m_client = nullptr;
  Common::TraversalClient* m_traversal_client = nullptr;
  std::string m_host_code;
  std::atomic<bool> m_connecting = false;
  _ENetPeer* m_server = nullptr;
  std::string m_nickname;
  u8 m_local_controllers = 1;

  std::atomic<bool> m_is_connected = false;
  std::optional<ConnectionCode> m_connection_code;
  ClientConnectState m_connection_state = ClientConnectState::Failed;

  std::thread m_thread;
  std::atomic<bool> m_do_loop = true;
  std::atomic<bool> m_is_running = false;

  mutable std::recursive_mutex m_game_mutex;
  SyncIdentifier m_selected_game;
  std::string m_game_name;
  PadMapping m_pad_map{};
  PadMapping m_wiimote_map{};
  std::array<GBASlotConfig, 4> m_gba_config{};
  GameSettings m_settings;
  u32 m_start_token = 0;
  u64 m_initial_rtc = 0;
  std::shared_ptr<IOS::HLE::FS::FileSystem> m_wii_sync_fs;
  std::vector<u64> m_wii_sync_titles;
  // The cheat-code synchronisation, on the network thread.
  u16 m_gecko_code_count = 0;
  u16 m_ar_code_count = 0;
  bool m_gecko_codes_complete = false;
  bool m_ar_codes_complete = false;
  std::string m_wii_sync_redirect_folder;
  // The save-data synchronisation, on the network thread.
  u8 m_expected_saves = 0;
  u8 m_received_saves = 0;

  struct ChunkedReceipt
  {
    u64 total = 0;
    std::vector<u8> bytes;
  };
  std::unordered_map<u32, ChunkedReceipt> m_chunked_receipts;

  std::atomic<bool> m_digest_running = false;
  std::thread m_digest_thread;

  mutable std::recursive_mutex m_players_mutex;
  std::map<PlayerId, PlayerInfo> m_players;
  PlayerId m_local_id = 0;

  std::mutex m_send_mutex;
  std::deque<std::pair<sf::Packet, u8>> m_send_queue;

  std::array<Common::LockFreeQueue<GCPadStatus>, 4> m_pad_buffer;
  std::array<Common::LockFreeQueue<WiimoteEntry>, 4> m_wiimote_buffer;
  std::array<GCPadStatus, 4> m_last_pad_status{};
  std::array<std::atomic<bool>, 4> m_first_pad_status_received{};
  std::atomic<u32> m_pad_buffer_size = MAX_PAD_BUFFER;
  std::atomic<PlayerId> m_current_golfer = 1;
  std::atomic<bool> m_wait_on_input = false;
  std::atomic<bool> m_wait_on_input_received = false;
  std::atomic<bool> m_host_input_authority = false;
  std::chrono::steady_clock::time_point m_buffer_under_target_last;
  s64 m_last_buffer_request_ns = 0;
  u32 m_timebase_frame = 0;

  Common::Event m_gc_pad_event;
  Common::Event m_wii_pad_event;
  Common::Event m_first_pad_status_received_event;
  Common::Event m_wait_on_input_event;
};

}  // namespace NetPlay
