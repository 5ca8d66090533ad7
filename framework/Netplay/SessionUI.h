// What the runner does with the reports of its netplay client and server: it remembers what the
// lobby and the exit code need, prints the session's events, and stops the game when told to.

#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Boot/BootParameters.h"
#include "Core/NetPlay/NetPlayUI.h"
#include "UICommon/GameFile.h"

namespace NetPlay
{
class NetPlayClient;
}

namespace lumenforge
{
// The const members need no lock, as they are fixed at construction. What follows m_mutex is
// reached under it, except for the constant and the two atomics. Overrides with empty bodies are
// reports that the runner does not act on.
class SessionUI final : public NetPlay::NetPlayUI
{
public:
  SessionUI(bool hosting, NetPlay::SyncIdentifier game, std::shared_ptr<UICommon::GameFile> file);

  // Called from the network thread; it must only ask the runtime to stop.
  void SetStopHandler(std::function<void()> stop);
  // The pointer is not owned and is stored without a lock. Set it before another thread can
  // deliver SetHostWiiSyncData, and keep the client alive for as long as it is set here.
  void SetClient(NetPlay::NetPlayClient* client) { m_client = client; }

  // Once true it stays true: nothing in this class resets it, not even the end of the game.
  bool HasGameStarted() const { return m_started; }
  std::optional<std::string> TakeError();
  // Null until BootGame has delivered the data, and null again after it has been taken.
  std::unique_ptr<BootSessionData> TakeBootData();
  bool WasStopped() const { return m_stopped; }
  // The session's events and the chat, oldest first, for the lobby window.
  std::vector<std::string> SessionLines() const;

  void BootGame(const std::string& path, std::unique_ptr<BootSessionData> boot_data) override;
  void StopGame() override;
  bool IsHosting() const override { return m_hosting; }
  void Update() override {}
  void AppendChat(const std::string& line) override;
  void OnGameChanged(const NetPlay::SyncIdentifier&, const std::string& name) override;
  void OnGBAConfigChanged(int, const NetPlay::GBASlotConfig&) override {}
  void OnGameStarted() override;
  void OnGameStopped() override;
  void OnPeerStop() override;
  void OnPlayerConnect(const std::string& name) override;
  void OnPlayerDisconnect(const std::string& name) override;
  void OnPadBufferChanged(u32 buffer) override;
  void OnHostInputAuthorityChanged(bool) override {}
  void OnDesync(u32 frame, const std::string& player) override;
  void OnConnectionLost() override;
  void OnConnectionError(const std::string& message) override;
  void OnTraversalError(u32) override {}
  void OnTraversalStateChanged(u32) override {}
  void OnGameStartAborted() override;
  void OnGolferChanged(bool, const std::string&) override {}
  void OnTtlDetermined(u8) override {}
  bool IsRecording() override { return false; }
  std::shared_ptr<const UICommon::GameFile> FindGameFile(const NetPlay::SyncIdentifier& identifier,
                                                         u8* status) override;
  std::string FindGBARomPath(const std::array<u8, 20>&, std::string_view, int) override
  {
    return {};
  }
  void ShowGameDigestDialog(const std::string&) override {}
  void SetGameDigestProgress(int, int) override {}
  void SetGameDigestResult(int, const std::string&) override {}
  void AbortGameDigest() override {}
  void OnIndexAdded(bool success, std::string error) override;
  void OnIndexRefreshFailed(std::string error) override;
  void ShowChunkedProgressDialog(const std::string& title, u64 data_size,
                                 const std::vector<int>& players) override;
  void HideChunkedProgressDialog() override;
  void SetChunkedProgress(int pid, u64 progress) override;
  void SetHostWiiSyncData(std::vector<u64> titles, std::string redirect_folder) override;

private:
  // Locks m_mutex, so it must not be called with the lock held. The same goes for SetError and
  // RequestStop.
  void Say(const std::string& line);
  void SetError(std::string text);
  void RequestStop();

  const bool m_hosting;
  const NetPlay::SyncIdentifier m_game;
  const std::shared_ptr<UICommon::GameFile> m_file;
  NetPlay::NetPlayClient* m_client = nullptr;

  // Mutable so that the const SessionLines can lock it too.
  mutable std::mutex m_mutex;
  // May be empty; RequestStop checks for that before calling it.
  std::function<void()> m_stop;
  // Holds the latest error only, while the lines in m_lines keep the earlier ones.
  std::optional<std::string> m_error;
  // Owned here between BootGame and TakeBootData.
  std::unique_ptr<BootSessionData> m_boot_data;
  // The last chat line or transfer title, whichever came later.
  std::string m_status;
  static constexpr size_t KEPT_LINES = 200;
  // A deque, because the oldest line is dropped from the front while new ones go to the back.
  std::deque<std::string> m_lines;
  // Size and progress both return to zero when the transfer dialog is hidden.
  u64 m_transfer_size = 0;
  u64 m_transfer_progress = 0;
  // Atomic, so that the getters can be polled without the mutex while a callback sets the flags.
  std::atomic<bool> m_started = false;
  std::atomic<bool> m_stopped = false;
};
}  // namespace lumenforge
