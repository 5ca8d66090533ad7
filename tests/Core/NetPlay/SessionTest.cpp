/*
 * Plays whole netplay sessions over loopback and checks what the host and its clients do with
 * good, late and forged messages. Most tests start a Session, join real clients or raw peers to
 * it, wait until the state has reached them, and then start a game or send bytes by hand; the last
 * one turns this round and puts a real client before a scripted host. Messages arrive on other
 * threads, so a test waits for a condition or an event before it checks. To prove that something
 * did not happen, several send a chat message as a marker behind the messages in question.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <tuple>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Common/Version.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "SessionFixtures.h"
#include "Support/AlertCapture.h"

namespace
{
using namespace NetPlayTest;
using NetPlay::ConnectionCode;
using NetPlay::MessageID;

// The name labels a failure; the other fields but the last make up the hello.
struct HelloCase
{
  const char* name;
  std::string version;
  std::string nickname;
  std::string compatibility;
  u8 controllers;
  ConnectionCode expected;
};

// A refusal is this single byte, while an accepted hello is answered with 0 and the player's
// number.
Bytes Reply(ConnectionCode code)
{
  return {u8(code)};
}
}  // namespace

TEST(NetPlaySession, HostAnswersEachHelloWithItsCode)
{
  Session session;
  ASSERT_TRUE(session.server->is_connected);
  const std::string version = GetVersionDescription() + "|lumenforge-netplay-6";
  const std::string compatibility(COMPATIBILITY);
  // Each case departs from an acceptable hello in one field, so the code that comes back can be
  // due to that field alone.
  const HelloCase cases[] = {
      {"another protocol", "2606.0 (no further info)|lumenforge-netplay-5", "Ann", compatibility, 1,
       ConnectionCode::VersionMismatch},
      {"another module", version, "Ann", "GQZE4K|test runtime|00fe", 1,
       ConnectionCode::CompatibilityMismatch},
      {"no controllers", version, "Ann", compatibility, 0, ConnectionCode::NoControllerSlot},
      {"five controllers", version, "Ann", compatibility, 5, ConnectionCode::NoControllerSlot},
      {"a name of 31 letters", version, std::string(31, 'n'), compatibility, 1,
       ConnectionCode::NameTooLong},
  };
  for (const HelloCase& hello : cases)
  {
    // The host drops a peer after refusing it, so every case needs a fresh connection.
    RawPeer peer(session.Port());
    ASSERT_TRUE(peer.IsConnected()) << hello.name;
    peer.Send(Hello(hello.version, hello.nickname, hello.compatibility, hello.controllers));
    EXPECT_EQ(peer.Receive(), Reply(hello.expected)) << hello.name;
    EXPECT_TRUE(peer.WaitForDisconnect()) << hello.name;
  }

  // Thirty letters are allowed, counted as code points rather than bytes.
  std::string name;
  // The letter takes two bytes in UTF-8, so this name is 60 bytes long. A limit counted in bytes
  // would refuse it, as it did the 31 plain letters above.
  for (int i = 0; i < 30; ++i)
    name += "\xC3\xA9";
  RawPeer peer(session.Port());
  peer.Send(Hello(version, name, compatibility, 2));
  // The refused peers used up no number: the first player accepted is number 1. Its two
  // controllers fill the first two slots of both mappings, and 0 marks a free slot.
  EXPECT_EQ(peer.Receive(), (Bytes{0, 1}));
  EXPECT_EQ(session.server->GetWiimoteMapping(), (NetPlay::PadMapping{1, 1, 0, 0}));
  EXPECT_EQ(session.server->GetPadMapping(), (NetPlay::PadMapping{1, 1, 0, 0}));
}

TEST(NetPlaySession, ForgedMessagesDisconnectOnlyTheirSender)
{
  Session session;
  RecordingUI ui;
  // Joins first and so holds player number 1 and pad 0, which the forgeries for another player's
  // pad and slot aim at.
  ScriptedClient host_client(session.Port(), ui, "Host", {});
  ASSERT_TRUE(host_client.IsConnected());

  const std::string version = GetVersionDescription() + "|lumenforge-netplay-6";
  struct Forgery
  {
    const char* name;
    Bytes message;
  };
  // The first byte of each message is its identifier and the rest is malformed or not the sender's
  // to send. The chat message, for example, announces 40 bytes of text and brings 2.
  const Forgery forgeries[] = {
      {"an identifier that no client sends", {0x12}},
      {"a chat message whose text runs past the end", {0x30, 0, 0, 0, 40, 'h', 'i'}},
      {"pad data for a pad of another player", {0x60, 0, 0, 0}},
      {"pad data for pad 7", {0x60, 7, 0, 0}},
      {"a buffer request of 21", {0x65, 0, 0, 0, 21}},
      {"a buffer request cut short", {0x65, 0, 0}},
      {"host pad data from a player who is not the golfer", {0x63, 0, 0, 0}},
      {"Wii Remote data with a lone trailing byte", {0x70, 2}},
      {"Wii Remote data for a slot of another player", {0x70, 0, 1, 0}},
      {"a game status without its byte", {0xA4}},
      {"client features cut short", {0xA5, 1}},
      {"a time base cut short", {0xB0, 0, 0, 0, 0}},
      {"a pong without its token", {0xE1, 0}},
      {"a code answer of an unknown kind", {0xF2, 9}},
  };
  for (const Forgery& forgery : forgeries)
  {
    Support::AlertCapture alerts;
    RawPeer peer(session.Port());
    peer.Send(Hello(version, "Eve", std::string(COMPATIBILITY), 1));
    const std::optional<Bytes> reply = peer.Receive();
    // The peer must have been accepted before it forges anything, or the disconnect below could be
    // the answer to its hello.
    ASSERT_TRUE(reply && reply->size() == 2 && reply->front() == 0) << forgery.name;
    EXPECT_NE(reply->back(), 1) << "only a peer on this machine is the host's own client";
    peer.Send(forgery.message);
    EXPECT_TRUE(peer.WaitForDisconnect()) << forgery.name;
  }

  // The client hears of the leaves over the network, so its list is waited for. By then the host
  // has handled every leave, and its own count can be read directly.
  EXPECT_TRUE(ui.WaitFor([&] { return host_client.GetPlayers().size() == 1; }));
  EXPECT_TRUE(host_client.IsConnected());
  EXPECT_EQ(session.server->GetPlayerCount(), 1u);
}

TEST(NetPlaySession, TwoPlayersReadTheSameInputEveryPoll)
{
  Session session;
  session.server->ChangeGame(TestGame(), "Test game");
  session.server->AdjustPadBufferSize(2);

  RecordingUI ui_a;
  RecordingUI ui_b;
  // No button occurs twice in the two scripts, so each value seen below names both the player and
  // the poll that it came from.
  const std::vector<u16> script_a = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020};
  const std::vector<u16> script_b = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0040};
  ScriptedClient a(session.Port(), ui_a, "Ann", script_a);
  // Bob is far away: everything he sends and receives is late, and some of it is lost.
  const LossyProxy proxy(session.Port(), std::chrono::milliseconds(20));
  // Bob is given the relay's port instead of the host's. The relay is declared before him and so
  // outlives him, which lets his goodbye through.
  ScriptedClient b(proxy.Port(), ui_b, "Bob", script_b);
  ASSERT_TRUE(a.IsConnected());
  ASSERT_TRUE(b.IsConnected());
  // Ann holds pad 0 and Bob pad 1. Each client is waited for through its own interface, because
  // the same change reaches the two at different times.
  ASSERT_TRUE(ui_b.WaitFor([&] { return b.GetPadMapping() == NetPlay::PadMapping{1, 2, 0, 0}; }));
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetPadMapping() == NetPlay::PadMapping{1, 2, 0, 0}; }));
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetPadBufferSize() == 2; }));
  ASSERT_TRUE(ui_b.WaitFor([&] { return b.GetPadBufferSize() == 2; }));

  a.SetReady(true);
  b.SetReady(true);
  ASSERT_TRUE(ui_a.WaitFor([&] {
    const std::vector<NetPlay::PlayerInfo> players = a.GetPlayers();
    return players.size() == 2 &&
           std::ranges::all_of(players, [](const auto& player) { return player.ready; });
  }));
  ASSERT_TRUE(session.server->RequestStartGame());
  EXPECT_FALSE(session.server->RequestStartGame()) << "a running game is not started again";
  ASSERT_TRUE(ui_a.WaitFor([&] { return ui_a.Saw("GameStarted"); }));
  ASSERT_TRUE(ui_b.WaitFor([&] { return ui_b.Saw("GameStarted"); }));
  ASSERT_TRUE(a.StartGame("game"));
  ASSERT_TRUE(b.StartGame("game"));
  ASSERT_TRUE(ui_a.BootedSettings());
  EXPECT_EQ(ui_a.BootedSettings()->save_data_region, "USA");
  EXPECT_TRUE(ui_a.BootedSettings()->is_hosting);

  // One process runs one game; both clients' reads are driven directly.
  ASSERT_TRUE(NetPlay::IsNetPlayRunning());
  std::vector<std::array<u16, 2>> seen_a;
  std::vector<std::array<u16, 2>> seen_b;
  // Ten polls cover the six entries, the delay and two polls in which the last entry is held.
  for (size_t poll = 0; poll < script_a.size() + 4; ++poll)
  {
    std::array<u16, 2> buttons_a{};
    std::array<u16, 2> buttons_b{};
    for (int pad = 0; pad < 2; ++pad)
    {
      GCPadStatus status;
      // The two clients take turns on each pad because one thread drives both. Ann's read of pad 1
      // needs the input that Bob sends when he reads pad 0; if she read both pads first, she would
      // wait for a poll that cannot come.
      ASSERT_TRUE(a.GetNetPads(pad, true, status));
      buttons_a[pad] = status.buttons;
      ASSERT_TRUE(b.GetNetPads(pad, true, status));
      buttons_b[pad] = status.buttons;
    }
    seen_a.push_back(buttons_a);
    seen_b.push_back(buttons_b);
  }
  EXPECT_EQ(seen_a, seen_b);
  // A buffer of 2 delays every player's input by three polls, the first status standing in.
  EXPECT_EQ(seen_a[0], (std::array<u16, 2>{0x0001, 0x0100}));
  // The first poll fills polls 0 to 2 with entry 0, and from then on poll n supplies poll n + 2.
  // So poll 3 shows entry 1, poll 7 shows entry 5, and polls 8 and 9 repeat it.
  EXPECT_EQ(seen_a[2], (std::array<u16, 2>{0x0001, 0x0100}));
  EXPECT_EQ(seen_a[3], (std::array<u16, 2>{0x0002, 0x0200}));
  EXPECT_EQ(seen_a[7], (std::array<u16, 2>{0x0020, 0x0040}));
  // Shows that the equal reads above were reached although datagrams were lost.
  EXPECT_GT(proxy.Dropped(), 0u);

  a.RequestStopGame();
  EXPECT_TRUE(ui_a.WaitFor([&] { return ui_a.Saw("StopGame"); }));
  EXPECT_TRUE(ui_b.WaitFor([&] { return ui_b.Saw("GameStopped"); }));
  EXPECT_TRUE(ui_a.WaitFor([&] { return !NetPlay::IsNetPlayRunning(); }));
}

namespace
{
// Jump has two lines and is enabled, Off is left out of the enabled list, and Money has one line
// and is enabled. A correct synchronisation therefore carries one code of each kind.
constexpr std::string_view GAME_INI = "[Gecko]\n$Jump\n04001234 00000001\n04001238 00000002\n"
                                      "$Off\n04002000 00000003\n"
                                      "[Gecko_Enabled]\n$Jump\n"
                                      "[ActionReplay]\n$Money\n00001234 00000063\n"
                                      "[ActionReplay_Enabled]\n$Money\n";

}  // namespace

TEST(NetPlaySession, PlayersRunTheHostsEnabledCodes)
{
  Session session;
  // The Session has to exist before this line, since its constructor adds the volatile layer that
  // the setting goes into.
  SetVolatileSetting(Config::Core::EnableCheats, true);
  // The file is named after the identifier that TestGame returns and must be in place before the
  // start is requested.
  const std::string ini = File::GetUserPath(UserPathIndex::GameSettingsDir) + "GQZE4K.ini";
  ASSERT_TRUE(File::CreateFullPath(ini) && File::WriteStringToFile(ini, std::string(GAME_INI)));
  session.server->ChangeGame(TestGame(), "Test game");
  RecordingUI ui_a;
  RecordingUI ui_b;
  ScriptedClient a(session.Port(), ui_a, "Ann", {});
  ScriptedClient b(session.Port(), ui_b, "Bob", {});
  ASSERT_TRUE(ui_b.WaitFor([&] { return b.GetSelectedGame() == TestGame(); }));
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetSelectedGame() == TestGame(); }));
  a.SetReady(true);
  b.SetReady(true);
  ASSERT_TRUE(ui_a.WaitFor([&] { return EveryoneReady(a, 2); }));

  ASSERT_TRUE(session.server->RequestStartGame());
  ASSERT_TRUE(ui_b.WaitFor([&] { return ui_b.Saw("GameStarted"); }));
  // The codes are exchanged before the game starts, so once Bob has seen GameStarted these lines
  // are already recorded and need no wait of their own.
  EXPECT_TRUE(ui_b.Saw("Chat Synchronizing Gecko codes..."));
  EXPECT_TRUE(ui_b.Saw("Chat Codes received!"));
  EXPECT_FALSE(ui_a.Saw("Chat Codes received!")) << "the host's own client keeps its codes";

  // The three lines of the one enabled Gecko code and the one enabled Action Replay code.
  Gecko::ActivateSyncedCodes();
  ActionReplay::ActivateSyncedCodes();
  // Counts of 1 show that Off was not taken along.
  EXPECT_EQ(Gecko::CountActiveCodes(), 1u);
  EXPECT_EQ(ActionReplay::CountActiveCodes(), 1u);
}

TEST(NetPlaySession, EveryPlayerMustAnswerForItsCodesOnce)
{
  Session session;
  session.server->ChangeGame(TestGame(), "Test game");
  RecordingUI ui;
  // The host's own client is the first of the three players. The two raw peers are the ones whose
  // answers hold up the start.
  ScriptedClient host_client(session.Port(), ui, "Host", {});
  ASSERT_TRUE(ui.WaitFor([&] { return host_client.GetSelectedGame() == TestGame(); }));
  host_client.SetReady(true);
  const std::unique_ptr<RawPeer> eager = ReadyPeer(session.Port(), "Eager");
  std::unique_ptr<RawPeer> late = ReadyPeer(session.Port(), "Late");
  ASSERT_TRUE(ui.WaitFor([&] { return EveryoneReady(host_client, 3); }));

  ASSERT_TRUE(session.server->RequestStartGame());
  EXPECT_FALSE(session.server->RequestStartGame()) << "a pending start is not asked for again";
  ASSERT_TRUE(eager->ReceiveMessage(MessageID::SyncCodes));
  // One player answers twice while the other stays silent. A host that merely counted answers
  // would reach two here and start without Late.
  eager->Send(CodeStep(NetPlay::CodeSyncStep::Done));
  eager->Send(CodeStep(NetPlay::CodeSyncStep::Done));
  // The chat follows both answers on the same reliable, ordered channel. When Late receives it,
  // the host must have handled them, so the checks below need no pause.
  Bytes marker = {u8(MessageID::ChatMessage)};
  AppendString(marker, "both answers are in");
  eager->Send(marker);
  ASSERT_TRUE(late->ReceiveMessage(MessageID::ChatMessage));
  EXPECT_FALSE(session.server->IsRunning());
  EXPECT_TRUE(session.server->IsStartPending());

  // A player who leaves during the synchronisation aborts the start, and the next one succeeds.
  late.reset();
  ASSERT_TRUE(session.host_ui.WaitFor([&] { return session.host_ui.Saw("StartAborted"); }));
  EXPECT_FALSE(session.server->IsStartPending());
  ASSERT_TRUE(ui.WaitFor([&] { return host_client.GetPlayers().size() == 2; }));
  ASSERT_TRUE(session.server->RequestStartGame());
  // Eager is now the one remote player left, so a single answer completes the synchronisation. His
  // answers to the aborted start do not count for this one.
  eager->Send(CodeStep(NetPlay::CodeSyncStep::Done));
  EXPECT_TRUE(eager->ReceiveMessage(MessageID::StartGame));
  // A player empties its input queues when it accepts the start, so nothing may overtake it there.
  EXPECT_EQ(eager->LastChannel(), NetPlay::CHANNEL_INPUT);
  EXPECT_TRUE(session.server->IsRunning());
}

TEST(NetPlaySession, OneDesyncIsReportedAfterTwoFramesDisagree)
{
  Session session;
  RawPeer first(session.Port());
  first.Send(Hello(GetVersionDescription() + "|lumenforge-netplay-6", "First",
                   std::string(COMPATIBILITY), 1));
  // The numbers are checked because the report expected below names its player by number.
  ASSERT_EQ(first.Receive(), (Bytes{0, 1}));
  RawPeer second(session.Port());
  second.Send(Hello(GetVersionDescription() + "|lumenforge-netplay-6", "Second",
                    std::string(COMPATIBILITY), 1));
  ASSERT_EQ(second.Receive(), (Bytes{0, 2}));

  // The identifier is followed by eight bytes of value and four of frame, top byte first.
  const auto time_base = [](u8 value, u8 frame) {
    return Bytes{u8(MessageID::TimeBase), 0, 0, 0, 0, 0, 0, 0, value, 0, 0, 0, frame};
  };
  // A single disagreeing frame between agreeing ones is no desync.
  for (const auto& [frame, a, b] :
       {std::tuple{0, 5, 5}, {60, 6, 7}, {120, 8, 8}, {180, 9, 10}, {240, 11, 12}, {300, 13, 14}})
  {
    // Frame 60 disagrees with 6 against 7, but 120 agrees and ends that run. Frames 180 and 240
    // then disagree one after the other, so the report names 240.
    first.Send(time_base(u8(a), u8(frame)));
    second.Send(time_base(u8(b), u8(frame)));
  }
  // The first player to report a value that nobody shares is named, once.
  EXPECT_EQ(second.ReceiveMessage(MessageID::DesyncDetected),
            (Bytes{u8(MessageID::DesyncDetected), 0, 0, 0, 1, 0, 0, 0, 240}));
  Bytes marker = {u8(MessageID::ChatMessage)};
  AppendString(marker, "after the last time base");
  first.Send(marker);
  ASSERT_TRUE(second.ReceiveMessage(MessageID::ChatMessage));
  // A chat with a text of length 0 ends the loop below, which the host's pings would otherwise
  // keep fed.
  first.Send({u8(MessageID::ChatMessage), 0, 0, 0, 0});
  std::optional<Bytes> next;
  while ((next = second.Receive()) && next->front() != u8(MessageID::ChatMessage))
    EXPECT_NE(next->front(), u8(MessageID::DesyncDetected));
}

TEST(NetPlaySession, APlayerReportsEachFrameOnlyOnce)
{
  Session session;
  const std::string version = GetVersionDescription() + "|lumenforge-netplay-6";
  RawPeer first(session.Port());
  first.Send(Hello(version, "First", std::string(COMPATIBILITY), 1));
  ASSERT_EQ(first.Receive(), (Bytes{0, 1}));
  RawPeer second(session.Port());
  second.Send(Hello(version, "Second", std::string(COMPATIBILITY), 1));
  ASSERT_EQ(second.Receive(), (Bytes{0, 2}));

  // Unlike the helper in the test above, this one writes all four bytes of the frame, as the
  // frames here go past a million.
  const auto time_base = [](u8 value, u32 frame) {
    Bytes message{u8(MessageID::TimeBase), 0, 0, 0, 0, 0, 0, 0, value};
    AppendU32(message, frame);
    return message;
  };
  // Two differing reports of one player are no disagreement between players, twice over.
  for (const u32 frame : {60u, 120u})
  {
    // If the host compared reports without regard to their sender, 1 against 2 at both frames
    // would already make a desync.
    first.Send(time_base(1, frame));
    first.Send(time_base(2, frame));
  }
  // Frames that the other player never reaches push out the oldest that wait, here frame 180, so
  // that the second player's report of it is compared with nothing.
  first.Send(time_base(3, 180));
  for (u32 frame = 1'000'000; frame < 1'000'100; ++frame)
    first.Send(time_base(3, frame));
  Bytes marker = {u8(MessageID::ChatMessage)};
  AppendString(marker, "after the first player's reports");
  first.Send(marker);
  // The host pings every player now and then, so a message that never comes is waited for only so
  // long.
  const auto next_desync_or_chat = [&second] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<Bytes> message;
    while (std::chrono::steady_clock::now() < deadline && (message = second.Receive()))
    {
      if (message->front() == u8(MessageID::DesyncDetected) ||
          message->front() == u8(MessageID::ChatMessage))
      {
        return message;
      }
    }
    // The type is spelled out because all returns of a lambda without a declared type must agree;
    // std::nullopt would not match.
    return std::optional<Bytes>();
  };
  const std::optional<Bytes> after_first = next_desync_or_chat();
  ASSERT_TRUE(after_first);
  // Messages come in order, so a chat that arrives first proves that no desync was reported for
  // the frames before it.
  ASSERT_EQ(after_first->front(), u8(MessageID::ChatMessage))
      << "only one player reported frames 60 and 120";

  // The value differs from the 3 that the first player gave for this frame. Were that report still
  // held, 180 would count as a disagreement and the desync would be reported at 240 already.
  second.Send(time_base(4, 180));
  for (const u32 frame : {240u, 300u})
  {
    first.Send(time_base(5, frame));
    second.Send(time_base(6, frame));
  }
  // The last four bytes are the frame, 1 * 256 + 44 = 300: with 180 compared with nothing, 240 is
  // the first disagreement and 300 the second.
  EXPECT_EQ(next_desync_or_chat(), (Bytes{u8(MessageID::DesyncDetected), 0, 0, 0, 1, 0, 0, 1, 44}));
}

TEST(NetPlaySession, StoppingReleasesAReadThatWaitsForInput)
{
  Session session;
  session.server->ChangeGame(TestGame(), "Test game");
  RecordingUI ui_a;
  RecordingUI ui_b;
  ScriptedClient a(session.Port(), ui_a, "Ann", {1});
  ScriptedClient b(session.Port(), ui_b, "Bob", {2});
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetPadMapping() == NetPlay::PadMapping{1, 2, 0, 0}; }));
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetSelectedGame() == TestGame(); }));
  ASSERT_TRUE(ui_b.WaitFor([&] { return b.GetSelectedGame() == TestGame(); }));
  a.SetReady(true);
  b.SetReady(true);
  ASSERT_TRUE(ui_a.WaitFor([&] { return EveryoneReady(a, 2); }));
  ASSERT_TRUE(session.server->RequestStartGame());
  ASSERT_TRUE(ui_a.WaitFor([&] { return ui_a.Saw("GameStarted"); }));
  ASSERT_TRUE(a.StartGame("game"));

  // Bob never polls, so Ann's read of his pad waits until the game stops.
  std::optional<bool> read;
  // The read blocks, so it gets a thread of its own. The result is optional to tell a read that
  // returned false from one that never returned.
  std::thread reader([&] {
    GCPadStatus status;
    read = NetPlay::GetPadInput(1, status);
  });
  // Nothing makes this wait until the reader is blocked, so the read has to give false whether the
  // stop comes before it or during it.
  a.StopGame();
  // The join makes the result readable here, and it would hang if stopping did not release the
  // read.
  reader.join();
  EXPECT_EQ(read, false);
  EXPECT_FALSE(NetPlay::IsNetPlayRunning());
}

namespace
{
// Uses the real writer, so the message is well formed and differs from a proper one in the region
// alone. The bytes are a view into the packet and are copied before it goes out of scope.
Bytes StartWithRegion(std::string region)
{
  NetPlay::StartMessage start{.token = 7};
  start.settings.save_data_region = std::move(region);
  sf::Packet packet = NetPlay::MakeMessage(MessageID::StartGame);
  NetPlay::WriteStartMessage(packet, start);
  const std::span<const u8> bytes = NetPlay::BytesOf(packet);
  return {bytes.begin(), bytes.end()};
}
}  // namespace

TEST(NetPlaySession, ClientTakesNothingUnsafeFromItsHost)
{
  NetPlay::SetCompatibilityText(std::string(COMPATIBILITY));
  RawHost host;
  RecordingUI ui;
  std::unique_ptr<ScriptedClient> client;
  // The constructor waits for the host's answer, and this host runs only while the test calls it.
  // Built on the test's own thread, the client would wait for an answer that nobody could send.
  std::thread connecting([&] {
    client = std::make_unique<ScriptedClient>(host.Port(), ui, "Ann", std::vector<u16>{});
  });
  const std::optional<Bytes> hello = host.Receive();
  ASSERT_TRUE(hello);
  Bytes expected;
  AppendString(expected, GetVersionDescription() + "|lumenforge-netplay-6");
  // Only the start of the hello is compared, up to the end of the version; the build text after it
  // is not checked.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), hello->begin()));
  EXPECT_EQ(hello->back(), 1) << "one controller";
  // Accepts the client as player 2. Its constructor can then return, so the join has to come after
  // this.
  host.Send({0, 2});
  connecting.join();
  ASSERT_TRUE(client->IsConnected());

  // A buffer beyond 20 would queue that many statuses at the first poll.
  host.Send({u8(MessageID::PadBuffer), 0, 0, 0x10, 0});
  EXPECT_TRUE(ui.WaitFor([&] { return ui.Saw("PadBuffer 20"); }));
  // Number 2 is the client itself. The effect is checked further down, once later messages have
  // shown that this one was handled.
  host.Send({u8(MessageID::PlayerLeave), 2});

  // Two lines announced, one sent: nothing is installed and the host hears of the failure.
  using NetPlay::CodeSyncStep;
  host.Send({u8(MessageID::SyncCodes), u8(CodeSyncStep::Announce)});
  host.Send({u8(MessageID::SyncCodes), u8(CodeSyncStep::GeckoCount), 0, 2});
  // The eight bytes after the step are two words, which make one line of a Gecko code.
  host.Send({u8(MessageID::SyncCodes), u8(CodeSyncStep::GeckoLines), 0, 0, 0, 1, 0, 0, 0, 2});
  EXPECT_EQ(host.ReceiveMessage(MessageID::SyncCodes),
            (Bytes{u8(MessageID::SyncCodes), u8(CodeSyncStep::Failed)}));

  // The region's name becomes part of the memory cards' paths.
  host.Send(StartWithRegion("../../Saves"));
  EXPECT_TRUE(
      ui.WaitFor([&] { return ui.Saw("Error The host sent incompatible game settings."); }));
  EXPECT_FALSE(ui.Saw("GameStarted"));
  // The same message with an ordinary region is accepted, so the refusal was due to the region and
  // did not end the session.
  host.Send(StartWithRegion("EUR"));
  EXPECT_TRUE(ui.WaitFor([&] { return ui.Saw("GameStarted"); }));

  ASSERT_EQ(client->GetPlayers().size(), 1u) << "a leave for the local player is ignored";
  EXPECT_TRUE(client->IsLocalPlayer(client->GetPlayers().front().pid));

  // The client's destructor waits for its goodbye to be answered, so it runs on another thread
  // while this one services the host. The flag is set after the destructor has returned, which
  // keeps the host answering until then.
  std::atomic<bool> left = false;
  std::thread leaving([&] {
    client.reset();
    left = true;
  });
  host.ServiceUntil(left);
  leaving.join();
}
