/*
 * Runs save syncing, chunked transfers and game digests against real sessions, and compares the
 * resulting files byte for byte. Some tests join scripted clients to a real server; others put a
 * raw peer on one side, so that it can send malformed messages or withhold a confirmation. A save
 * travels as one message cut into pieces between a start and an end that share an id; the client
 * reassembles it, writes it into folders of its own and answers once for all the announced saves.
 * Tests that write saves create a scratch user folder first, so the paths they use lie inside it.
 */
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Crypto/SHA1.h"
#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/Config/RegionPaths.h"
#include "Core/ConfigLoaders/NetPlayConfigLoader.h"
#include "Core/HW/GCMemcard/CardBlocks.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/WiiSave/WiiSave.h"
#include "Core/NetPlay/NetPlayCommon.h"
#include "SessionFixtures.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace NetPlayTest;
using ExpansionInterface::EXIDeviceKind;
using ExpansionInterface::SlotId;
using NetPlay::MessageID;
using NetPlay::SaveSyncStep;
namespace FS = IOS::HLE::FS;

// The two halves of the id name the title's folders in the paths below, 00010000 and 52514345.
constexpr u64 WII_TITLE = 0x0001'0000'5251'4345;

// A xorshift generator: the same seed gives the same bytes, and different seeds tell files apart.
// The seed must not be zero, since zero would stay zero for the whole buffer. Noise hardly
// compresses, so large saves stay large in transfer.
Bytes Noise(size_t size, u32 seed)
{
  Bytes bytes(size);
  for (u8& byte : bytes)
  {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = u8(seed);
  }
  return bytes;
}

// A failed assertion ends only this helper; the test that called it runs on.
void WriteFile(const std::string& path, const Bytes& bytes)
{
  ASSERT_TRUE(File::CreateFullPath(path));
  File::IOFile file(path, "wb");
  ASSERT_TRUE(file.WriteBytes(bytes.data(), bytes.size()));
}

Bytes ReadFile(const std::string& path)
{
  std::string text;
  // A file that cannot be read gives the same empty result as an empty file.
  if (!File::ReadFileToString(path, text))
    return {};
  return {text.begin(), text.end()};
}

// A save of one block for the game of the given code.
Bytes GCISave(std::string_view game_code, std::string_view name)
{
  Memcard::DirectoryEntry entry;
  // Takes the first four characters of the code, so the view must hold at least four.
  entry.game_code = Common::ReadBigEndian<u32>(game_code.data());
  entry.file_name.fill(0);
  std::ranges::copy(name, entry.file_name.begin());
  entry.first_block = 5;
  entry.block_count = 1;
  Bytes bytes(sizeof(entry));
  std::memcpy(bytes.data(), &entry, sizeof(entry));
  // The seed is the length of the name, which makes the two saves of the card test differ: 8 for
  // "progress" and 5 for "other".
  const Bytes block = Noise(Memcard::BLOCK_SIZE, u32(name.size()));
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

Bytes ToBytes(const sf::Packet& packet)
{
  const std::span<const u8> bytes = NetPlay::BytesOf(packet);
  return {bytes.begin(), bytes.end()};
}

sf::Packet SaveMessage(SaveSyncStep step)
{
  sf::Packet packet = NetPlay::MakeMessage(MessageID::SyncSaveData);
  packet << u8(step);
  return packet;
}

// The message as the host's chunked transfer carries it: start, pieces, end.
void SendChunked(RawHost& host, u32 id, const Bytes& message)
{
  Bytes start = {u8(MessageID::ChunkedDataStart)};
  AppendU32(start, id);
  AppendString(start, "test transfer");
  AppendU32(start, 0);
  AppendU32(start, u32(message.size()));
  host.Send(start, NetPlay::CHANNEL_CHUNKED_DATA);
  // The last piece may be shorter: a message of 40,000 bytes goes out as 16,384, 16,384 and 7,232.
  for (size_t offset = 0; offset < message.size(); offset += 16384)
  {
    Bytes piece = {u8(MessageID::ChunkedDataPayload)};
    AppendU32(piece, id);
    piece.insert(piece.end(), message.begin() + offset,
                 message.begin() + std::min(offset + 16384, message.size()));
    host.Send(piece, NetPlay::CHANNEL_CHUNKED_DATA);
  }
  Bytes end = {u8(MessageID::ChunkedDataEnd)};
  AppendU32(end, id);
  host.Send(end, NetPlay::CHANNEL_CHUNKED_DATA);
}

// The client's next save answer, passing over its transfer reports.
std::optional<SaveSyncStep> NextSaveAnswer(RawHost& host)
{
  const std::optional<Bytes> answer = host.ReceiveMessage(MessageID::SyncSaveData);
  // An answer is exactly the message id and one step; no answer, or one of another length, gives
  // nullopt, which equals no step in the comparisons.
  if (!answer || answer->size() != 2)
    return std::nullopt;
  return SaveSyncStep((*answer)[1]);
}

// A client of its own host, admitted and past the handshake.
struct ClientOfRawHost
{
  ClientOfRawHost()
  {
    NetPlay::SetCompatibilityText(std::string(COMPATIBILITY));
    // The client connects on a second thread so that this one can act as its host meanwhile,
    // taking its first message and sending the reply that admits it.
    std::thread connecting([&] {
      client = std::make_unique<ScriptedClient>(host.Port(), ui, "Ann", std::vector<u16>{});
    });
    host.Receive();
    host.Send({0, 2});
    connecting.join();
  }
  ~ClientOfRawHost()
  {
    // Leaving needs the host to be serviced as well, so the client is destroyed on another thread
    // while this one serves until the flag is set. The flag outlives the thread because of the
    // join.
    std::atomic<bool> left = false;
    std::thread leaving([&] {
      client.reset();
      left = true;
    });
    host.ServiceUntil(left);
    leaving.join();
  }

  RawHost host;
  // The client holds on to this interface, so it is declared first and destroyed after the client.
  RecordingUI ui;
  std::unique_ptr<ScriptedClient> client;
};

// Both players have the game and are ready.
void MakeReady(NetPlay::NetPlayClient& a, RecordingUI& ui_a, NetPlay::NetPlayClient& b,
               RecordingUI& ui_b)
{
  // Each client must have learned of the game before it reports itself ready; the last wait then
  // looks at both players through the first client.
  ASSERT_TRUE(ui_a.WaitFor([&] { return a.GetSelectedGame() == TestGame(); }));
  ASSERT_TRUE(ui_b.WaitFor([&] { return b.GetSelectedGame() == TestGame(); }));
  a.SetReady(true);
  b.SetReady(true);
  ASSERT_TRUE(ui_a.WaitFor([&] { return EveryoneReady(a, 2); }));
}
}  // namespace

TEST(NetPlaySaves, TheHostsCardsArriveByteForByte)
{
  Support::ScratchUserFolder user;
  Session session;
  SetVolatileSetting(Config::NetPlay::SyncSaves, true);
  SetVolatileSetting(Config::Core::SlotA, EXIDeviceKind::MemoryCard);
  SetVolatileSetting(Config::Core::SlotB, EXIDeviceKind::GCIFolder);
  // 16 MiB of noise, so the card needs many blocks and many transfer pieces.
  const Bytes card = Noise(16 << 20, 1);
  WriteFile(GetMemcardPath(SlotId::A, DiscIO::Region::NTSC_U), card);
  const std::string gci_folder = GetGCIFolderPath(SlotId::B, DiscIO::Region::NTSC_U);
  const Bytes save = GCISave("GQZE", "progress");
  WriteFile(gci_folder + "/01-GQZE-progress.gci", save);
  // A save of another game in the same folder, which must not be sent along.
  WriteFile(gci_folder + "/01-GXXE-other.gci", GCISave("GXXE", "other"));

  session.server->ChangeGame(TestGame(), "Test game");
  RecordingUI host_ui;
  RecordingUI bob_ui;
  ScriptedClient host(session.Port(), host_ui, "Host", {});
  ScriptedClient bob(session.Port(), bob_ui, "Bob", {});
  MakeReady(host, host_ui, bob, bob_ui);

  ASSERT_TRUE(session.server->RequestStartGame());
  ASSERT_TRUE(bob_ui.WaitFor([&] { return bob_ui.Saw("GameStarted"); }));
  EXPECT_TRUE(bob_ui.Saw("Chat Save data received!"));
  EXPECT_TRUE(session.host_ui.Saw("Chat All players' saves synchronized."));
  EXPECT_FALSE(host_ui.Saw("Chat Synchronizing save data...")) << "the host plays on its own";

  const std::string gc = File::GetUserPath(UserPathIndex::GCUserDir);
  // Server and clients share one user folder here, so the copies are told from the originals by
  // their NetPlayTemp names.
  EXPECT_EQ(ReadFile(gc + "NetPlayTempA.USA.raw"), card);
  EXPECT_EQ(ReadFile(gc + "NetPlayTemp/Card B/01-GQZE-progress.gci"), save);
  EXPECT_FALSE(File::Exists(gc + "NetPlayTemp/Card B/01-GXXE-other.gci"));

  // The settings of the game point the client's cards at the copies.
  ASSERT_TRUE(bob.StartGame("game"));
  ASSERT_TRUE(bob_ui.BootedSettings());
  EXPECT_TRUE(bob_ui.BootedSettings()->sync_saves);
  AddConfigLayer(CreateNetPlayConfigLoader(*bob_ui.BootedSettings()));
  EXPECT_EQ(GetMemcardPath(SlotId::A, DiscIO::Region::NTSC_U), gc + "NetPlayTempA.USA.raw");
  EXPECT_EQ(Config::Core::GCIFolderBPathOverride.Get(), gc + "NetPlayTemp/Card B");
  // The layer would otherwise go on redirecting the cards for whatever runs next.
  RemoveConfigLayer(ConfigLayerId::NetPlay);
  bob.RequestStopGame();
}

TEST(NetPlaySaves, AWiiGameTakesTheHostsSaveAndMiis)
{
  Support::ScratchUserFolder user;
  Session session;
  SetVolatileSetting(Config::NetPlay::SyncSaves, true);
  // With both card slots empty, only the Wii data is left to sync.
  SetVolatileSetting(Config::Core::SlotA, EXIDeviceKind::None);
  SetVolatileSetting(Config::Core::SlotB, EXIDeviceKind::None);
  FS::HostFileSystem nand(File::GetUserPath(UserPathIndex::WiiRootDir));
  const std::string data = "/title/00010000/52514345/data/";
  // Creates the data folder and the stage folder inside it, so both files below have a place.
  ASSERT_EQ(nand.CreateMissingDirectories(0, 0, data + "stage/", 0, {}), FS::ResultCode::Success);
  const Bytes banner = Noise(0x60A0, 2);
  // 70,000 bytes do not fit into one 64 KiB block, so this file also covers contents of several
  // blocks.
  const Bytes progress = Noise(70'000, 3);
  const Bytes miis = Noise(0x1000, 4);
  ASSERT_EQ(FS::WriteWholeFile(nand, 0, 0, data + "banner.bin", banner), FS::ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(nand, 0, 0, data + "stage/progress.dat", progress),
            FS::ResultCode::Success);
  ASSERT_EQ(nand.CreateMissingDirectories(0, 0, "/shared2/menu/FaceLib/", 0, {}),
            FS::ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(nand, 0, 0, "/shared2/menu/FaceLib/RFL_DB.dat", miis),
            FS::ResultCode::Success);

  session.server->ChangeGame(TestGame(), "Test game");
  session.server->SetSelectedTitleIsWii(true);
  RecordingUI host_ui(true);
  RecordingUI bob_ui;
  // All three interfaces must offer the game as a Wii disc with this title id, the server's as
  // well as the clients'.
  for (RecordingUI* ui : {&host_ui, &bob_ui, &session.host_ui})
    ui->SetGame("game.rvz", UICommon::GamePlatform::WiiDisc, WII_TITLE);
  ScriptedClient host(session.Port(), host_ui, "Host", {});
  ScriptedClient bob(session.Port(), bob_ui, "Bob", {});
  MakeReady(host, host_ui, bob, bob_ui);

  ASSERT_TRUE(session.server->RequestStartGame());
  ASSERT_TRUE(bob_ui.WaitFor([&] { return bob_ui.Saw("GameStarted"); }));
  ASSERT_TRUE(bob.StartGame("game"));
  EXPECT_EQ(bob_ui.BootedWiiTitles(), std::vector<u64>{WII_TITLE});
  const std::string sync_root = bob_ui.BootedWiiRoot();
  EXPECT_EQ(sync_root, File::GetUserPath(UserPathIndex::RootDir) + NetPlay::WII_SYNC_FOLDER);

  // Opens the booted root as a file system of its own, so the reads below cannot fall back on the
  // host's originals.
  FS::HostFileSystem copy(sync_root);
  EXPECT_EQ(FS::ReadWholeFile(copy, 0, 0, data + "banner.bin"), banner);
  EXPECT_EQ(FS::ReadWholeFile(copy, 0, 0, data + "stage/progress.dat"), progress);
  EXPECT_EQ(FS::ReadWholeFile(copy, 0, 0, "/shared2/menu/FaceLib/RFL_DB.dat"), miis);
  bob.RequestStopGame();
}

TEST(NetPlaySaves, AClientThatLeavesDuringTheTransferAbortsTheStart)
{
  Support::ScratchUserFolder user;
  Session session;
  SetVolatileSetting(Config::NetPlay::SyncSaves, true);
  SetVolatileSetting(Config::NetPlay::SyncCodes, false);
  SetVolatileSetting(Config::Core::SlotA, EXIDeviceKind::MemoryCard);
  // 1 MiB of noise makes about 64 pieces, so the first piece is far from the end of the transfer.
  WriteFile(GetMemcardPath(SlotId::A, DiscIO::Region::NTSC_U), Noise(1 << 20, 5));
  session.server->ChangeGame(TestGame(), "Test game");
  RecordingUI host_ui;
  ScriptedClient host(session.Port(), host_ui, "Host", {});
  ASSERT_TRUE(host_ui.WaitFor([&] { return host.GetSelectedGame() == TestGame(); }));
  host.SetReady(true);
  std::unique_ptr<RawPeer> leaving = ReadyPeer(session.Port(), "Leaving");
  ASSERT_TRUE(host_ui.WaitFor([&] { return EveryoneReady(host, 2); }));

  ASSERT_TRUE(session.server->RequestStartGame());
  // Waits until the transfer is really under way; the peer then goes without ever confirming it.
  ASSERT_TRUE(leaving->ReceiveMessage(MessageID::ChunkedDataPayload));
  leaving.reset();
  ASSERT_TRUE(session.host_ui.WaitFor([&] { return session.host_ui.Saw("StartAborted"); }));
  EXPECT_FALSE(session.server->IsStartPending());

  RecordingUI bob_ui;
  ScriptedClient bob(session.Port(), bob_ui, "Bob", {});
  ASSERT_TRUE(bob_ui.WaitFor([&] { return bob.GetSelectedGame() == TestGame(); }));
  bob.SetReady(true);
  // The host's client is not made ready again, so its readiness has to survive the aborted start.
  ASSERT_TRUE(host_ui.WaitFor([&] { return EveryoneReady(host, 2); }));
  ASSERT_TRUE(session.server->RequestStartGame());
  EXPECT_TRUE(bob_ui.WaitFor([&] { return bob_ui.Saw("GameStarted"); }));
  EXPECT_EQ(ReadFile(File::GetUserPath(UserPathIndex::GCUserDir) + "NetPlayTempA.USA.raw").size(),
            size_t(1 << 20));
}

TEST(NetPlaySaves, TheHostWaitsForEveryReceiverThatStays)
{
  Session session;
  const std::unique_ptr<RawPeer> own = ReadyPeer(session.Port(), "Own");
  const std::unique_ptr<RawPeer> first = ReadyPeer(session.Port(), "First");
  std::unique_ptr<RawPeer> second = ReadyPeer(session.Port(), "Second");
  // Nothing is queued until the server counts all three peers.
  ASSERT_TRUE(session.host_ui.WaitFor([&] { return session.server->GetPlayerCount() == 3; }));

  sf::Packet carried = NetPlay::MakeMessage(MessageID::ChatMessage);
  // One byte less than 40,000, because the message id in front makes up the total.
  const Bytes text = Noise(40'000 - 1, 6);
  carried.append(text.data(), text.size());
  // The last argument is the title shown with the progress, not a peer's name; both transfers go
  // to the same receivers.
  session.server->QueueChunkedToPlayers(sf::Packet(carried), 1, "First");
  session.server->QueueChunkedToPlayers(sf::Packet(carried), 1, "Second");

  ASSERT_TRUE(first->ReceiveMessage(MessageID::ChunkedDataStart));
  Bytes reassembled;
  std::vector<size_t> pieces;
  while (std::optional<Bytes> message = first->Receive())
  {
    if (message->front() == u8(MessageID::ChunkedDataEnd))
      break;
    if (message->front() != u8(MessageID::ChunkedDataPayload))
      continue;
    // A piece starts with five bytes that are not contents, the message id and the four-byte
    // transfer id.
    pieces.push_back(message->size() - 5);
    reassembled.insert(reassembled.end(), message->begin() + 5, message->end());
  }
  EXPECT_EQ(pieces, (std::vector<size_t>{16384, 16384, 7232}));
  EXPECT_EQ(reassembled, ToBytes(carried));
  // The host shows its progress once the start has gone out, so a peer may read the start first.
  EXPECT_TRUE(
      session.host_ui.WaitFor([&] { return session.host_ui.Saw("Transfer First of 40000"); }));

  // The second transfer begins once the one receiver has confirmed and the other has left.
  Bytes complete = {u8(MessageID::ChunkedDataComplete)};
  // Names transfer 0, the first id the server gives out.
  AppendU32(complete, 0);
  first->Send(complete, NetPlay::CHANNEL_CHUNKED_DATA);
  second.reset();
  const std::optional<Bytes> next = first->ReceiveMessage(MessageID::ChunkedDataStart);
  ASSERT_TRUE(next);
  // Byte 4 is the lowest byte of the big-endian transfer id that follows the message id.
  EXPECT_EQ((*next)[4], 1) << "the ids go on counting";
  EXPECT_TRUE(
      session.host_ui.WaitFor([&] { return session.host_ui.Saw("Transfer Second of 40000"); }));
}

TEST(NetPlaySaves, ClientWritesWhatItReassembles)
{
  Support::ScratchUserFolder user;
  ClientOfRawHost session;
  RawHost& host = session.host;

  sf::Packet announce = SaveMessage(SaveSyncStep::Announce);
  // The number of saves to expect; the client holds its answer back until both have been dealt
  // with.
  announce << u8(2);
  host.Send(ToBytes(announce), NetPlay::CHANNEL_CHUNKED_DATA);

  const Bytes card = Noise(100'000, 7);
  sf::Packet raw = SaveMessage(SaveSyncStep::RawMemcard);
  // The three values return in the name of the written file: false as B, the region as EUR, and 2
  // as .251.
  raw << false << std::string("EUR") << u32(2);
  NetPlay::PackBuffer(card, raw);
  SendChunked(host, 0, ToBytes(raw));

  // A piece of a transfer that never began is only logged; it gets no progress report.
  Bytes stray = {u8(MessageID::ChunkedDataPayload)};
  AppendU32(stray, 99);
  stray.push_back(1);
  host.Send(stray, NetPlay::CHANNEL_CHUNKED_DATA);

  sf::Packet gba = SaveMessage(SaveSyncStep::GBASave);
  // A zero size alone is a complete packed stream with no contents, and this save still counts
  // towards the two announced.
  gba << u8(2) << sf::Uint64(0);
  SendChunked(host, 1, ToBytes(gba));

  std::vector<u8> answers;
  // Reads everything up to the save answer, so that a progress report for the stray piece would be
  // noticed on the way.
  while (std::optional<Bytes> message = host.Receive())
  {
    if (message->front() == u8(MessageID::ChunkedDataProgress))
    {
      EXPECT_NE((*message)[4], 99) << "no report for the stray piece";
    }
    if (message->front() == u8(MessageID::SyncSaveData))
    {
      answers.push_back((*message)[1]);
      break;
    }
  }
  EXPECT_EQ(answers, std::vector<u8>{u8(SaveSyncStep::Done)}) << "one answer for both saves";
  EXPECT_EQ(ReadFile(File::GetUserPath(UserPathIndex::GCUserDir) + "NetPlayTempB.EUR.251.raw"),
            card);
  EXPECT_TRUE(session.ui.Saw("Chat Save data received!"));
}

TEST(NetPlaySaves, ClientRefusesWhatWouldWriteOutsideItsFolders)
{
  Support::ScratchUserFolder user;
  ClientOfRawHost session;
  RawHost& host = session.host;
  // One capture spans all the cases, since the alert is looked for only after the loop.
  Support::AlertCapture alerts;

  // Builds a folder of one save with three bytes of contents, so only the name differs between the
  // GCI cases.
  const auto gci_with_name = [](std::string name) {
    sf::Packet packet = SaveMessage(SaveSyncStep::GCIFolder);
    packet << true << u8(1) << name;
    NetPlay::PackBuffer({1, 2, 3}, packet);
    return ToBytes(packet);
  };
  // Builds a complete save of one title with a single file, so that the path is what decides. Its
  // header claims 70,000 bytes for the banner, while the record carries only BANNER_SIZE.
  const auto wii_save_at = [](std::string path) {
    sf::Packet packet = SaveMessage(SaveSyncStep::WiiSaves);
    packet << false << u32(1) << sf::Uint64(WII_TITLE) << true;
    packet << sf::Uint64(WII_TITLE) << u32(70'000) << u8(0) << u8(0);
    for (int i = 0; i < 16; ++i)
      packet << u8(0);
    packet << u16(0);
    for (u32 i = 0; i < WiiSave::BANNER_SIZE; ++i)
      packet << u8(0xBB);
    for (u32 word : {0x70u, WiiSave::BK_HEADER_MAGIC, WiiSave::NG_ID, 1u, 0u, 0u, 0u, 0u})
      packet << word;
    for (int i = 0; i < 64; ++i)
      packet << u8(0);
    packet << sf::Uint64(WII_TITLE);
    for (int i = 0; i < 6; ++i)
      packet << u8(0);
    packet << u8(0x3F) << u8(0) << u8(1) << path;
    NetPlay::PackBuffer({9}, packet);
    packet << false;
    return ToBytes(packet);
  };
  sf::Packet bad_region = SaveMessage(SaveSyncStep::RawMemcard);
  bad_region << true << std::string("JPN") << u32(0xFFFF'FFFF) << sf::Uint64(0);
  sf::Packet cut_short = SaveMessage(SaveSyncStep::RawMemcard);
  cut_short << true << std::string("USA");

  struct Hostile
  {
    const char* name;
    Bytes message;
  };
  const Hostile cases[] = {
      {"a card region that is no folder of ours", ToBytes(bad_region)},
      {"a card message cut short", ToBytes(cut_short)},
      {"a GCI name of two dots", gci_with_name("..")},
      {"a GCI name with a slash", gci_with_name("../../escaped.gci")},
      {"an empty GCI name", gci_with_name("")},
      {"a GCI name with a NUL", gci_with_name(std::string("a\0b", 3))},
      {"a Wii save path that climbs out", wii_save_at("../../../escaped")},
      {"a Wii save path with a backslash", wii_save_at("..\\escaped")},
  };
  u32 id = 0;
  for (const Hostile& hostile : cases)
  {
    // Every case announces one save afresh and uses a new transfer id, so a refusal leaves nothing
    // behind that the next case depends on.
    sf::Packet announce = SaveMessage(SaveSyncStep::Announce);
    announce << u8(1);
    host.Send(ToBytes(announce), NetPlay::CHANNEL_CHUNKED_DATA);
    SendChunked(host, id++, hostile.message);
    EXPECT_EQ(NextSaveAnswer(host), SaveSyncStep::Failed) << hostile.name;
  }
  EXPECT_TRUE(alerts.Contains("Failed to write GCI save file."));

  // A good save afterwards is written: the banner no larger than its record.
  sf::Packet announce = SaveMessage(SaveSyncStep::Announce);
  announce << u8(1);
  host.Send(ToBytes(announce), NetPlay::CHANNEL_CHUNKED_DATA);
  // The same message with a harmless path succeeds, which shows that the refused Wii cases failed
  // because of their paths.
  SendChunked(host, id++, wii_save_at("stage"));
  EXPECT_EQ(NextSaveAnswer(host), SaveSyncStep::Done);
  FS::HostFileSystem copy(File::GetUserPath(UserPathIndex::RootDir) + NetPlay::WII_SYNC_FOLDER);
  const auto banner = FS::ReadWholeFile(copy, 0, 0, "/title/00010000/52514345/data/banner.bin");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->size(), WiiSave::BANNER_SIZE);

  std::vector<std::string> escaped;
  // The lambda calls itself for subfolders, so it needs a std::function with a name to capture.
  const std::function<void(const File::DirectoryTreeEntry&)> look = [&](const auto& folder) {
    for (const File::DirectoryTreeEntry& entry : folder.children)
    {
      if (entry.virtual_name.find("escaped") != std::string::npos)
        escaped.push_back(entry.physical_name);
      look(entry);
    }
  };
  look(File::ScanDirectoryTree(user.Path(), true));
  EXPECT_EQ(escaped, std::vector<std::string>{});
  // Two steps up from a card folder such as "NetPlayTemp/Card B" lead to this place.
  EXPECT_FALSE(File::Exists(File::GetUserPath(UserPathIndex::GCUserDir) + "escaped.gci"));
  EXPECT_FALSE(File::Exists(File::GetUserPath(UserPathIndex::RootDir) + "escaped"));
}

TEST(NetPlaySaves, ATransferThatCarriesATransferMessageIsNotHandled)
{
  ClientOfRawHost session;
  RawHost& host = session.host;
  Bytes own_end = {u8(MessageID::ChunkedDataEnd)};
  AppendU32(own_end, 4);
  // The contents are an end message for the very transfer that carries them; handled like an
  // ordinary message, it would end that transfer from within.
  SendChunked(host, 4, own_end);
  Bytes complete = {u8(MessageID::ChunkedDataComplete)};
  AppendU32(complete, 4);
  // The transfer itself is still confirmed; only its contents are passed over.
  EXPECT_EQ(host.ReceiveMessage(MessageID::ChunkedDataComplete), complete);

  // The client goes on: the next transfer is handled as usual.
  sf::Packet announce = SaveMessage(SaveSyncStep::Announce);
  // With no saves announced, the client can answer Done at once.
  announce << u8(0);
  SendChunked(host, 5, ToBytes(announce));
  EXPECT_EQ(NextSaveAnswer(host), SaveSyncStep::Done);
}

TEST(NetPlayDigest, ClientReportsTheDigestOfItsCopy)
{
  Support::ScratchFolder folder;
  ClientOfRawHost session;
  RawHost& host = session.host;
  const Bytes image = Noise(20 << 20, 8);
  const std::string path = folder.Write("game.iso", std::span<const u8>(image));

  sf::Packet request = NetPlay::MakeMessage(MessageID::ComputeGameDigest);
  NetPlay::WriteSyncIdentifier(request, TestGame());
  host.Send(ToBytes(request));
  // One byte of message id, a four-byte length and the 14 characters of "file not found".
  EXPECT_EQ(host.ReceiveMessage(MessageID::GameDigestError).value_or(Bytes{}).size(), 1u + 4 + 14)
      << "file not found";
  // The failed request still counts as the current one, so it must be aborted before the next is
  // accepted.
  host.Send({u8(MessageID::GameDigestAbort)});

  session.ui.SetGame(path, UICommon::GamePlatform::GameCubeDisc);
  host.Send(ToBytes(request));
  std::vector<u32> progress;
  std::optional<Bytes> result;
  while (std::optional<Bytes> message = host.Receive())
  {
    if (message->front() == u8(MessageID::GameDigestProgress))
    {
      progress.push_back(u32((*message)[1]) << 24 | (*message)[2] << 16 | (*message)[3] << 8 |
                         (*message)[4]);
    }
    if (message->front() == u8(MessageID::GameDigestResult))
    {
      result = message;
      break;
    }
  }
  // Reports come after every 8 MiB and at the end: 8 of 20 MiB is 40 percent, 16 is 80, and the
  // rest makes 100.
  EXPECT_EQ(progress, (std::vector<u32>{40, 80, 100}));
  const SHA1::Hash digest = SHA1::Digest(image.data(), image.size());
  Bytes expected = {u8(MessageID::GameDigestResult)};
  AppendString(expected, fmt::format("{:02x}", fmt::join(digest, "")));
  EXPECT_EQ(result, expected);

  // Until an abort, a further request is ignored; the relayed reports reach the user interface.
  host.Send(ToBytes(request));
  // A relayed result has the player's number between the message id and the text, unlike the
  // result a client sends.
  Bytes relayed = {u8(MessageID::GameDigestResult), 3};
  AppendString(relayed, "file not found");
  host.Send(relayed);
  EXPECT_TRUE(session.ui.WaitFor([&] { return session.ui.Saw("DigestResult 3 file not found"); }));
  // The two are the request without a file and the one that was computed. The relayed result was
  // sent after the third request, so that request has had its turn by now.
  EXPECT_EQ(std::ranges::count(session.ui.Events(), "Digest GQZE4K"), 2);
}

TEST(NetPlaySaves, AnAbortDropsOnlyTheTransfersQueuedBeforeIt)
{
  Session session;
  const std::unique_ptr<RawPeer> own = ReadyPeer(session.Port(), "Own");
  const std::unique_ptr<RawPeer> receiver = ReadyPeer(session.Port(), "Receiver");
  ASSERT_TRUE(session.host_ui.WaitFor([&] { return session.server->GetPlayerCount() == 2; }));

  const sf::Packet carried = NetPlay::MakeMessage(MessageID::ChatMessage);
  session.server->QueueChunkedToPlayers(sf::Packet(carried), 1, "Aborted");
  // The whole transfer has arrived but is never confirmed, so the server is still waiting for it
  // when the abort comes.
  ASSERT_TRUE(receiver->ReceiveMessage(MessageID::ChunkedDataEnd));
  // A start that failed and the next one, at once: the next one's transfer still goes.
  session.server->AbortChunkedTransfers();
  session.server->QueueChunkedToPlayers(sf::Packet(carried), 1, "Next");
  const std::optional<Bytes> next = receiver->ReceiveMessage(MessageID::ChunkedDataStart);
  ASSERT_TRUE(next);
  // The aborted transfer had id 0 and its id is not used again.
  EXPECT_EQ((*next)[4], 1);
}
