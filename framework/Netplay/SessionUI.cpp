/*
 * Turns the callbacks of the netplay client and server into state that other code polls. Events
 * become lines through Say; those that end the session also go through RequestStop, which raises
 * m_stopped and runs the stop handler. Errors and boot data wait here until they are taken.
 * m_mutex guards this shared state, apart from two atomic flags. Say locks the mutex itself, so a
 * method must release it before calling Say.
 */
#include "framework/Netplay/SessionUI.h"

#include <fmt/core.h>

#include "Core/NetPlay/NetPlayClient.h"

namespace lumenforge
{
SessionUI::SessionUI(bool hosting, NetPlay::SyncIdentifier game,
                     std::shared_ptr<UICommon::GameFile> file)
    : m_hosting(hosting), m_game(std::move(game)), m_file(std::move(file))
{
}

void SessionUI::SetStopHandler(std::function<void()> stop)
{
  const std::lock_guard lock(m_mutex);
  // A stop requested before this point is not replayed to the new handler; WasStopped still tells
  // of it.
  m_stop = std::move(stop);
}

std::optional<std::string> SessionUI::TakeError()
{
  const std::lock_guard lock(m_mutex);
  // Taking the error clears it, so one error is reported once. A later error replaces one that was
  // not taken.
  return std::exchange(m_error, std::nullopt);
}

std::unique_ptr<BootSessionData> SessionUI::TakeBootData()
{
  const std::lock_guard lock(m_mutex);
  // The move leaves null behind, so a second call returns null until the next BootGame.
  return std::move(m_boot_data);
}

void SessionUI::Say(const std::string& line)
{
  fmt::print("[netplay] {}\n", line);
  const std::lock_guard lock(m_mutex);
  m_lines.push_back(line);
  if (m_lines.size() > KEPT_LINES)
    m_lines.pop_front();
}

std::vector<std::string> SessionUI::SessionLines() const
{
  const std::lock_guard lock(m_mutex);
  return {m_lines.begin(), m_lines.end()};
}

void SessionUI::SetError(std::string text)
{
  // Say needs the text intact and takes the lock itself, so it precedes both the lock and the
  // move.
  Say(text);
  const std::lock_guard lock(m_mutex);
  m_error = std::move(text);
}

void SessionUI::RequestStop()
{
  // Set before the handler runs, so code that the handler wakes already finds WasStopped true.
  m_stopped = true;
  const std::lock_guard lock(m_mutex);
  // The handler runs with m_mutex held. If it called a method here that locks, it would deadlock.
  if (m_stop)
    m_stop();
}

void SessionUI::BootGame(const std::string&, std::unique_ptr<BootSessionData> boot_data)
{
  const std::lock_guard lock(m_mutex);
  m_boot_data = std::move(boot_data);
}

void SessionUI::StopGame()
{
  RequestStop();
}

void SessionUI::AppendChat(const std::string& line)
{
  {
    const std::lock_guard lock(m_mutex);
    m_status = line;
  }
  Say(line);
}

void SessionUI::OnGameChanged(const NetPlay::SyncIdentifier&, const std::string& name)
{
  Say("the host chose " + name);
}

void SessionUI::OnGameStarted()
{
  Say("the host has started the game");
  m_started = true;
}

void SessionUI::OnGameStopped()
{
  Say("the game has stopped");
  RequestStop();
}

void SessionUI::OnPeerStop()
{
  Say("another player stopped the game");
  RequestStop();
}

void SessionUI::OnPlayerConnect(const std::string& name)
{
  Say(name + " joined");
}

void SessionUI::OnPlayerDisconnect(const std::string& name)
{
  Say(name + " left");
}

void SessionUI::OnPadBufferChanged(u32 buffer)
{
  Say(fmt::format("the pad buffer is {}", buffer));
}

void SessionUI::OnDesync(u32 frame, const std::string& player)
{
  Say(fmt::format("possible desync detected: {} might have desynced at frame {}", player, frame));
}

void SessionUI::OnConnectionLost()
{
  // The error is stored before the stop, so the reason is there when the session ends.
  SetError("Lost connection to NetPlay server...");
  RequestStop();
}

void SessionUI::OnConnectionError(const std::string& message)
{
  SetError(message);
}

void SessionUI::OnGameStartAborted()
{
  SetError("Game start was aborted");
}

std::shared_ptr<const UICommon::GameFile>
SessionUI::FindGameFile(const NetPlay::SyncIdentifier& identifier, u8* status)
{
  // Only a full match hands out the file. With the same game_id but another difference, the status
  // is 2 and the result null.
  if (identifier == m_game)
  {
    *status = NetPlay::GAME_STATUS_SAME_GAME;
    return m_file;
  }
  // The same game in another version, or none that this runner has.
  *status = identifier.game_id == m_game.game_id ? 2 : 1;
  return nullptr;
}

void SessionUI::OnIndexAdded(bool success, std::string error)
{
  Say(success ? "the session is listed in the lobby index" : error);
}

void SessionUI::OnIndexRefreshFailed(std::string error)
{
  Say(error);
}

void SessionUI::ShowChunkedProgressDialog(const std::string& title, u64 data_size,
                                          const std::vector<int>&)
{
  const std::lock_guard lock(m_mutex);
  m_status = title;
  m_transfer_size = data_size;
  m_transfer_progress = 0;
}

void SessionUI::HideChunkedProgressDialog()
{
  const std::lock_guard lock(m_mutex);
  m_transfer_size = 0;
  m_transfer_progress = 0;
}

void SessionUI::SetChunkedProgress(int, u64 progress)
{
  const std::lock_guard lock(m_mutex);
  m_transfer_progress = progress;
}

void SessionUI::SetHostWiiSyncData(std::vector<u64> titles, std::string redirect_folder)
{
  if (m_client)
    m_client->SetWiiSyncData(nullptr, std::move(titles), std::move(redirect_folder));
}
}  // namespace lumenforge
