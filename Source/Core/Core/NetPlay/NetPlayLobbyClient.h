// The client of the public lobby index: a hosted session is registered there, kept alive by a
// refresh every five seconds that reports its players, its game and whether it runs, and removed
// when the host ends. The index hands back a token for the session, which stays in memory only.

#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Common/CommonTypes.h"
#include "Common/Threading/Event.h"

namespace NetPlay
{
struct NetPlaySession
{
  // Scrambles the server id with the password, as the index's users read it; false for no
  // password. It is not a protection.
  bool EncryptID(std::string_view password);

  std::string name;
  std::string region;
  std::string method;
  std::string server_id;
  std::string game;
  std::string version;
  s32 player_count = 0;
  s32 port = 0;
  bool has_password = false;
  bool in_game = false;
};

class NetPlayLobbyClient
{
public:
  NetPlayLobbyClient() = default;
  ~NetPlayLobbyClient();
  NetPlayLobbyClient(const NetPlayLobbyClient&) = delete;
  NetPlayLobbyClient& operator=(const NetPlayLobbyClient&) = delete;

  bool Add(const NetPlaySession& session);
  void Remove();

  void SetGame(std::string game);
  void SetPlayerCount(s32 count);
  void SetInGame(bool in_game);
  std::string GetLastError() const;
  // Called on the updater thread when the index refuses a refresh.
  void SetErrorCallback(std::function<void()> callback);

  // This machine's IPv4 address as the index sees it.
  static std::optional<std::string> LookUpExternalAddress();

private:
  void UpdateThread();
  void StopUpdater();
  void FailRefresh(std::string error);

  mutable std::mutex m_mutex;
  std::string m_token;
  std::string m_game;
  s32 m_player_count = 0;
  bool m_in_game = false;
  std::string m_last_error;
  std::function<void()> m_error_callback;

  std::thread m_updater;
  Common::Event m_exit_event;
};
}  // namespace NetPlay
