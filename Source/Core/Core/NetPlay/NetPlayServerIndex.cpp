// The host's entry in the public lobby index: registered when the settings ask for it, with the
// players, the game and whether it runs reported once a second.

#include <algorithm>

#include <enet/enet.h>

#include "Common/TraversalClient.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayLobbyClient.h"
#include "Core/NetPlay/NetPlayServer.h"

namespace NetPlay
{
namespace
{
// Builds one session record from the settings and the server's state, adds it through m_index,
// then keeps its changing fields fresh. With a traversal client the entry needs that client's host
// id, so OnTraversalStateChanged calls SetupIndex whenever a state change finds one; without a
// client the external address serves as the id. UpdateIndex can be called often, because it lets
// one call per interval through. Both paths read the game's name under m_game_mutex.
constexpr s64 INDEX_UPDATE_INTERVAL_NS = 1'000'000'000;
}  // namespace

void NetPlayServer::SetupIndex()
{
  const std::string name = Config::NetPlay::IndexName.Get();
  const std::string region = Config::NetPlay::IndexRegion.Get();
  if (!Config::NetPlay::UseIndex.Get() || name.empty() || region.empty())
    return;

  NetPlaySession session;
  session.name = name;
  session.region = region;
  const std::string password = Config::NetPlay::IndexPassword.Get();
  session.has_password = !password.empty();
  session.method = m_traversal_client ? "traversal" : "direct";
  {
    // The lock covers just this read, so it is not held during the address lookup and the Add
    // below.
    const std::lock_guard lock(m_game_mutex);
    session.game = m_selected_game_name.empty() ? "UNKNOWN" : m_selected_game_name;
  }
  session.player_count = s32(GetPlayerCount());
  session.in_game = m_is_running;
  session.port = GetPort();

  if (m_traversal_client)
  {
    // A host id can be present while the client is not connected. No entry is made then; a later
    // state change brings another call.
    if (m_traversal_client->GetState() != Common::TraversalClient::State::Connected)
      return;
    const Common::TraversalHostId& id = m_traversal_client->GetHostId();
    // The copy stops at the first zero, or takes the whole array if it holds none.
    session.server_id.assign(id.data(), std::ranges::find(id, '\0'));
  }
  else
  {
    const std::optional<std::string> address = NetPlayLobbyClient::LookUpExternalAddress();
    if (!address)
      return;
    session.server_id = *address;
  }
  session.EncryptID(password);

  const bool added = m_index->Add(session);
  m_ui.OnIndexAdded(added, added ? "" : m_index->GetLastError());
  m_index->SetErrorCallback([this] { m_ui.OnIndexRefreshFailed(m_index->GetLastError()); });
}

void NetPlayServer::OnTraversalStateChanged()
{
  const Common::TraversalClient::State state = m_traversal_client->GetState();
  if (m_traversal_client->GetHostId()[0] != '\0')
    SetupIndex();
  if (state == Common::TraversalClient::State::Failed)
    m_ui.OnTraversalError(u32(m_traversal_client->GetFailureReason()));
  m_ui.OnTraversalStateChanged(u32(state));
}

void NetPlayServer::UpdateIndex()
{
  const s64 now = SteadyNowNs();
  if (!m_index || now - m_index_last_update < INDEX_UPDATE_INTERVAL_NS)
    return;
  m_index_last_update = now;
  m_index->SetPlayerCount(s32(GetPlayerCount()));
  m_index->SetInGame(m_is_running);
  const std::lock_guard lock(m_game_mutex);
  m_index->SetGame(m_selected_game_name.empty() ? "UNKNOWN" : m_selected_game_name);
}
}  // namespace NetPlay
