// What the netplay tests share: a user interface that records what it is told, a client whose
// controllers play a script, and a raw ENet peer that speaks bytes written by hand.

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "Core/Boot/BootParameters.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "Support/WebServer.h"
#include "UICommon/GameFile.h"

struct _ENetHost;
struct _ENetPeer;

namespace NetPlayTest
{
using Bytes = std::vector<u8>;

// A u32 in network order, and a string as the wire carries it.
void AppendU32(Bytes& bytes, u32 value);
void AppendString(Bytes& bytes, std::string_view text);

NetPlay::SyncIdentifier TestGame();

inline constexpr std::string_view COMPATIBILITY = "GQZE4K|test runtime|00ff";

class RecordingUI final : public NetPlay::NetPlayUI
{
public:
  explicit RecordingUI(bool hosting = false) : m_hosting(hosting) {}

  // Waits for the condition until ten seconds pass in which no chunked transfer moved on: a
  // transfer's time follows its size and the machine's load, a stalled one's does not.
  bool WaitFor(const std::function<bool()>& condition);
  std::vector<std::string> Events() const;
  bool Saw(std::string_view event) const;

  void BootGame(const std::string& path, std::unique_ptr<BootSessionData> boot_data) override;
  void StopGame() override { Record("StopGame"); }
  bool IsHosting() const override { return m_hosting; }
  void Update() override { Record("Update"); }
  void AppendChat(const std::string& line) override { Record("Chat " + line); }
  void OnGameChanged(const NetPlay::SyncIdentifier&, const std::string& name) override
  {
    Record("GameChanged " + name);
  }
  void OnGBAConfigChanged(int, const NetPlay::GBASlotConfig&) override {}
  void OnGameStarted() override { Record("GameStarted"); }
  void OnGameStopped() override { Record("GameStopped"); }
  void OnPeerStop() override { Record("PeerStop"); }
  void OnPlayerConnect(const std::string& name) override { Record("Connect " + name); }
  void OnPlayerDisconnect(const std::string& name) override { Record("Disconnect " + name); }
  void OnPadBufferChanged(u32 buffer) override { Record("PadBuffer " + std::to_string(buffer)); }
  void OnHostInputAuthorityChanged(bool) override {}
  void OnDesync(u32 frame, const std::string& player) override
  {
    Record("Desync " + std::to_string(frame) + " " + player);
  }
  void OnConnectionLost() override { Record("ConnectionLost"); }
  void OnConnectionError(const std::string& message) override { Record("Error " + message); }
  void OnTraversalError(u32 error) override { Record(fmt::format("TraversalError {:x}", error)); }
  void OnTraversalStateChanged(u32 state) override
  {
    Record(fmt::format("TraversalState {}", state));
  }
  void OnGameStartAborted() override { Record("StartAborted"); }
  void OnGolferChanged(bool, const std::string&) override {}
  void OnTtlDetermined(u8 ttl) override { Record(fmt::format("Ttl {}", ttl)); }
  bool IsRecording() override { return false; }
  std::shared_ptr<const UICommon::GameFile> FindGameFile(const NetPlay::SyncIdentifier& identifier,
                                                         u8* status) override;
  std::string FindGBARomPath(const std::array<u8, 20>&, std::string_view, int) override
  {
    return {};
  }
  void ShowGameDigestDialog(const std::string& title) override { Record("Digest " + title); }
  void SetGameDigestProgress(int pid, int progress) override
  {
    Record(fmt::format("DigestProgress {} {}", pid, progress));
  }
  void SetGameDigestResult(int pid, const std::string& result) override
  {
    Record(fmt::format("DigestResult {} {}", pid, result));
  }
  void AbortGameDigest() override {}
  void OnIndexAdded(bool success, std::string error) override
  {
    Record(fmt::format("IndexAdded {} {}", int(success), error));
  }
  void OnIndexRefreshFailed(std::string error) override { Record("IndexRefreshFailed " + error); }
  void ShowChunkedProgressDialog(const std::string& title, u64 size,
                                 const std::vector<int>&) override
  {
    Record(fmt::format("Transfer {} of {}", title, size));
  }
  void HideChunkedProgressDialog() override {}
  void SetChunkedProgress(int, u64) override;
  void SetHostWiiSyncData(std::vector<u64>, std::string) override {}

  std::shared_ptr<const NetPlay::GameSettings> BootedSettings() const;
  std::vector<u64> BootedWiiTitles() const;
  std::string BootedWiiRoot() const;
  // The file that the game list names for the test's game.
  void SetGame(std::string path, UICommon::GamePlatform platform, u64 title_id = 0);

private:
  void Record(std::string event);

  const bool m_hosting;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
  std::chrono::steady_clock::time_point m_last_progress;
  std::shared_ptr<const NetPlay::GameSettings> m_booted;
  std::unique_ptr<BootSessionData> m_boot_data;
  std::string m_game_path;
  UICommon::GamePlatform m_platform = UICommon::GamePlatform::GameCubeDisc;
  u64 m_title_id = 0;
};

// Its first local pad presses the buttons of the script, one entry a poll, then holds the last.
class ScriptedClient final : public NetPlay::NetPlayClient
{
public:
  ScriptedClient(u16 port, NetPlay::NetPlayUI& ui, const std::string& name, std::vector<u16> script,
                 u8 controllers = 1);

protected:
  GCPadStatus ReadLocalPad(int local_pad, bool is_gba) override;

private:
  std::vector<u16> m_script;
  size_t m_next = 0;
};

// An ENet peer of the test's own, which sends and reads raw messages.
class RawPeer
{
public:
  explicit RawPeer(u16 port);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool IsConnected() const { return m_peer != nullptr; }
  void Send(const Bytes& message, u8 channel = 0);
  // The next message, or nothing when the host disconnected or said nothing in ten seconds.
  std::optional<Bytes> Receive();
  // Reads until a message that starts with the identifier arrives, for ten seconds at most.
  std::optional<Bytes> ReceiveMessage(NetPlay::MessageID id);
  // The channel that the last message came on.
  u8 LastChannel() const { return m_last_channel; }
  // True once the host has dropped the connection.
  bool WaitForDisconnect();

private:
  _ENetHost* m_host = nullptr;
  _ENetPeer* m_peer = nullptr;
  std::deque<Bytes> m_pending;
  u8 m_last_channel = 0;
};

// A host of the test's own, which speaks to one client in bytes of the test's choosing.
class RawHost
{
public:
  RawHost();
  ~RawHost();
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  u16 Port() const;
  // The next message, or nothing after ten seconds of silence.
  std::optional<Bytes> Receive();
  // For ten seconds at most.
  std::optional<Bytes> ReceiveMessage(NetPlay::MessageID id);
  // Answers the client's goodbye, which it would otherwise wait for.
  void ServiceUntil(const std::atomic<bool>& done);
  void Send(const Bytes& message, u8 channel = 0);

private:
  Common::ENet::Library m_library;
  _ENetHost* m_host;
  _ENetPeer* m_peer = nullptr;
};

// An index of the test's own on loopback: it answers each request with the body that the test
// chooses for its path, and keeps the request lines, marked when the index's header is missing.
// While it lives, it is the index of the settings.
class IndexStub
{
public:
  using Answer = std::function<std::string(const std::string& path)>;

  explicit IndexStub(Answer answer);

  void Stop() { m_server.Stop(); }
  std::vector<std::string> Requests() const;
  bool WaitForRequests(size_t count) const { return m_server.WaitForRequests(count); }

private:
  Support::WebServer m_server;
};

// Relays one client's datagrams to a host and back, holding each for a while and dropping every
// tenth, as a distant network would.
class LossyProxy
{
public:
  LossyProxy(u16 host_port, std::chrono::milliseconds delay);
  ~LossyProxy();
  LossyProxy(const LossyProxy&) = delete;
  LossyProxy& operator=(const LossyProxy&) = delete;

  u16 Port() const { return m_port; }
  size_t Dropped() const { return m_dropped; }

private:
  void Run();

  struct Held;
  const std::chrono::milliseconds m_delay;
  intptr_t m_client_side;
  intptr_t m_host_side;
  u16 m_port = 0;
  u16 m_host_port;
  std::atomic<bool> m_running = true;
  std::atomic<size_t> m_dropped = 0;
  std::thread m_thread;
};

Bytes Hello(std::string_view version, std::string_view name, std::string_view compatibility,
            u8 controllers);

// A host on a port of the system's choice, with the saves' synchronisation off unless a test
// turns it on.
struct Session
{
  Session();

  u16 Port() const { return server->GetPort(); }

  RecordingUI host_ui{true};
  std::unique_ptr<NetPlay::NetPlayServer> server;
};

// A raw peer that has the game and is ready.
std::unique_ptr<RawPeer> ReadyPeer(u16 port, std::string_view name);
Bytes CodeStep(NetPlay::CodeSyncStep step);
bool EveryoneReady(const NetPlay::NetPlayClient& client, size_t players);
}  // namespace NetPlayTest
