// The host's side of the cheat-code synchronisation: the lines of its enabled Gecko and Action
// Replay codes go to every player before a start, and the start waits for every player's answer.

#include <limits>

#include "Common/Alert.h"
#include "Common/Config/ConfigStore.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/ConfigLoaders/GameConfigLoader.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "UICommon/GameFile.h"

namespace NetPlay
{
namespace
{
// The game's own settings are in force while the lists are made, so that its value of EnableCheats
// decides, which is the value that the start message carries.
class GameLayers
{
public:
  // Both layers stay in the global configuration for as long as this object lives, so code that
  // reads a setting meanwhile sees the values of this game and revision.
  explicit GameLayers(const UICommon::GameFile& game)
  {
    AddConfigLayer(CreateDefaultGameConfigLoader(game.game_id, game.revision));
    AddConfigLayer(CreateLocalGameConfigLoader(game.game_id, game.revision));
  }
  // Runs on every way out of the enclosing scope, so the game's settings can't linger in the
  // host's configuration after the lists are made.
  ~GameLayers()
  {
    RemoveConfigLayer(ConfigLayerId::DefaultGame);
    RemoveConfigLayer(ConfigLayerId::LocalGame);
  }
  // A copy would remove the layers a second time, and the first of the two to be destroyed would
  // take them from the other.
  GameLayers(const GameLayers&) = delete;
  GameLayers& operator=(const GameLayers&) = delete;
};

// Each message of this exchange is the message ID followed by one byte for the step; OnSyncCodes
// reads the step back with the same width.
sf::Packet CodeMessage(CodeSyncStep step)
{
  sf::Packet packet = MakeMessage(MessageID::SyncCodes);
  packet << u8(step);
  return packet;
}
}  // namespace

// Returns false before anything is queued, either when the game isn't found or when there are too
// many lines. On success it has only queued the messages: the answers arrive later through
// OnSyncCodes, which decides when the start goes on.
bool NetPlayServer::SendCheatCodes()
{
  LOG_INFO(NETPLAY, "Sending codes to clients.");
  u8 status = GAME_STATUS_UNKNOWN;
  const std::shared_ptr<const UICommon::GameFile> game =
      m_ui.FindGameFile(m_selected_game, &status);
  if (!game)
  {
    ALERT_WARNING("Selected game doesn't exist in game list!");
    return false;
  }

  const IniDocument system_ini =
      LoadGameInis({ConfigLayerId::DefaultGame}, game->game_id, game->revision);
  const IniDocument user_ini =
      LoadGameInis({ConfigLayerId::LocalGame}, game->game_id, game->revision);
  // The lists become the host's own active codes too.
  std::vector<Gecko::GeckoCode> gecko;
  std::vector<ActionReplay::ARCode> action_replay;
  {
    // The block ends the layers' life as soon as both lists are made. The calls must stay inside
    // it, while the returned lists outlive it.
    const GameLayers layers(*game);
    gecko = Gecko::SetActiveCodesAndReturn(Gecko::LoadCodes(system_ini, user_ini));
    action_replay =
        ActionReplay::ApplyCodesAndReturnActive(ActionReplay::LoadCodes(system_ini, user_ini));
  }
  // With cheats off, the messages below still go out, with counts of 0 and no lines, so the
  // exchange takes the same course either way.
  if (!m_settings.enable_cheats)
  {
    gecko.clear();
    action_replay.clear();
  }

  // Counts lines, not codes: two codes of 3 and 2 lines give 5. The sum is kept in size_t so that
  // it can pass the 16-bit limit and be caught by the check below.
  size_t gecko_lines = 0;
  for (const Gecko::GeckoCode& code : gecko)
  {
    LOG_INFO(NETPLAY, "Indexing {}", code.name);
    gecko_lines += code.codes.size();
  }
  size_t ar_lines = 0;
  for (const ActionReplay::ARCode& code : action_replay)
  {
    LOG_INFO(NETPLAY, "Indexing {}", code.name);
    ar_lines += code.ops.size();
  }
  // The counts travel as 16 bits, and a client reads exactly that many lines.
  if (gecko_lines > std::numeric_limits<u16>::max() || ar_lines > std::numeric_limits<u16>::max())
  {
    LOG_ERROR(NETPLAY, "Too many code lines to send: {} Gecko and {} AR", gecko_lines, ar_lines);
    return false;
  }

  // Answers to an earlier start must not count for this one, so the set is emptied before the
  // announcement that opens the new round.
  m_codes_done.clear();
  QueueSendToPlayers(CodeMessage(CodeSyncStep::Announce));

  LOG_INFO(NETPLAY, "Sending {} Gecko codelines", gecko_lines);
  sf::Packet gecko_count = CodeMessage(CodeSyncStep::GeckoCount);
  // The cast can't cut the number off, since a total above 65535 has already been refused.
  gecko_count << u16(gecko_lines);
  QueueSendToPlayers(std::move(gecko_count));
  // The lines of all codes run together in one packet, two values per line, without names or
  // boundaries between codes. For 5 lines that makes 10 values, so the count sent just before is
  // what tells a reader where to stop.
  sf::Packet gecko_packet = CodeMessage(CodeSyncStep::GeckoLines);
  for (const Gecko::GeckoCode& code : gecko)
  {
    LOG_INFO(NETPLAY, "Sending {}", code.name);
    for (const Gecko::GeckoCode::Code& line : code.codes)
    {
      LOG_INFO(NETPLAY, "{:08x} {:08x}", line.address, line.data);
      gecko_packet << line.address << line.data;
    }
  }
  QueueSendToPlayers(std::move(gecko_packet));

  LOG_INFO(NETPLAY, "Sending {} AR codelines", ar_lines);
  sf::Packet ar_count = CodeMessage(CodeSyncStep::ARCount);
  ar_count << u16(ar_lines);
  QueueSendToPlayers(std::move(ar_count));
  sf::Packet ar_packet = CodeMessage(CodeSyncStep::ARLines);
  for (const ActionReplay::ARCode& code : action_replay)
  {
    LOG_INFO(NETPLAY, "Sending {}", code.name);
    for (const ActionReplay::AREntry& line : code.ops)
    {
      LOG_INFO(NETPLAY, "{:08x} {:08x}", line.command_address, line.value);
      ar_packet << line.command_address << line.value;
    }
  }
  QueueSendToPlayers(std::move(ar_packet));
  return true;
}

// Returning 1 disconnects the sender, which happens for a message without a step or with an
// unknown one. A late or failed synchronisation returns 0 and keeps the player connected.
u32 NetPlayServer::OnSyncCodes(sf::Packet& packet, ConnectedPlayer& player)
{
  u8 step = 0xFF;
  packet >> step;
  if (!packet)
    return 1;
  LOG_INFO(NETPLAY, "Got client SyncCodes message: {:x} from client {}", step, player.pid);

  switch (CodeSyncStep(step))
  {
  case CodeSyncStep::Done:
  {
    // An answer can still arrive after another player's failure has cancelled the start; it must
    // not launch the game then.
    if (!m_start_pending)
    {
      LOG_INFO(NETPLAY, "SyncCodes: Start not pending.");
      return 0;
    }
    // Each player counts once, however often it answers.
    if (player.pid != 1)
      m_codes_done.insert(player.pid);
    // Player 1 is left out of both the set and this number. With 4 players, 3 different answers
    // are needed; with player 1 alone the number is 0, so that player's own answer is enough to go
    // on.
    const size_t needed = GetPlayerCount() - 1;
    if (m_codes_done.size() < needed)
    {
      LOG_INFO(NETPLAY, "SyncCodes: Not all players synchronized. ({} < {})", m_codes_done.size(),
               needed);
      return 0;
    }
    LOG_INFO(NETPLAY, "SyncCodes: All players synchronized. ({} >= {})", m_codes_done.size(),
             needed);
    m_ui.AppendChat("All players' codes synchronized.");
    m_codes_synced = true;
    StartGameIfSynchronized();
    return 0;
  }
  case CodeSyncStep::Failed:
    // One failure cancels the start for everybody, and clearing the flag makes the Done case
    // ignore the answers still under way.
    m_start_pending = false;
    m_ui.AppendChat(fmt::format("{0} failed to synchronize codes.", player.name));
    m_ui.OnGameStartAborted();
    return 0;
  default:
    ALERT_WARNING("Unknown SYNC_GECKO_CODES message with id:{0} received from player:{1} Kicking "
                  "player!",
                  step, player.pid);
    return 1;
  }
}

// Codes and saves may finish in either order. A call made while one of them is outstanding does
// nothing, so each side has to set its own flag first and then call this.
void NetPlayServer::StartGameIfSynchronized()
{
  if (!m_codes_synced || !m_saves_synced)
  {
    LOG_INFO(NETPLAY, "Not synchronized.");
    return;
  }
  LOG_INFO(NETPLAY, "Synchronized, starting game.");
  LaunchGame();
}
}  // namespace NetPlay
