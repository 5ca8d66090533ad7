/*
 * Feeds protocol bytes to the emulated devices on a cabinet's serial lines (I/O boards, card
 * readers, steering wheels and a touchscreen) and checks what they send back. Exchanges go through
 * one helper that hands over bytes, runs one update and drains the reply, so a call without bytes
 * lets time pass. Small builders add each protocol's length and check byte, a sum for the I/O
 * boards and an exclusive or for the card readers. The fixture sets the running game's ID, which
 * the IC card and deck file names contain, and gives each test a scratch folder for those files.
 */
#include <numeric>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Triforce/Baseboard/IOPorts.h"
#include "Core/HW/Triforce/Baseboard/IOPortsHandlers.h"
#include "Core/HW/Triforce/Baseboard/JVSIO.h"
#include "Core/HW/Triforce/Peripherals/DeckReader.h"
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"
#include "Core/HW/Triforce/Peripherals/MagneticCardReader.h"
#include "Core/HW/Triforce/Peripherals/SteeringWheels.h"
#include "Core/HW/Triforce/Peripherals/Touchscreen.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
using Bytes = std::vector<u8>;

// Sends bytes to a peripheral, runs it, and takes all that it answers.
Bytes Answer(SerialPeripheral& peripheral, const Bytes& bytes = {})
{
  // The size is asked for after the update, because the update is what fills the send queue.
  // Taking everything leaves the queue empty, so the next answer stands alone.
  peripheral.ReceiveData(bytes);
  peripheral.Update();
  Bytes answer(peripheral.GetSendSize());
  peripheral.TakeSendData(answer);
  return answer;
}

// The default ID also gives the default constructor that the test framework needs. Fixtures for
// other games pass their own, and the ID is set before a derived fixture's members are built.
class Peripherals : public testing::Test
{
protected:
  explicit Peripherals(const char* game_id = "GEJJ6E")
  {
    ConfigManager::GetInstance().SetRunningGameFromID(game_id);
  }

  GuestRun::Environment m_settings;
  Support::ScratchUserFolder m_user;
};

// Records what the handlers of the I/O ports hear.
class OutputLog final : public IOPortsHandler
{
public:
  // Holds a reference, because the handler is given away to the IOPorts and the test must still be
  // able to read the log.
  explicit OutputLog(std::vector<std::pair<u8, u8>>& log) : m_log(log) {}
  void HandleGenericOutputs(std::span<const u8, 4> set, std::span<const u8, 4> cleared) override
  {
    // Of the four output bytes only the first is recorded, which is the one the tests change.
    m_log.emplace_back(set[0], cleared[0]);
  }

private:
  std::vector<std::pair<u8, u8>>& m_log;
};

// Builds a request for an I/O board. The length counts the data and the sum, and the sum covers
// everything after the 0xE0 mark, modulo 256: node 1 with {0x13} gives E0 01 02 13 16. Nothing is
// escaped, so a frame with 0xD0 or 0xE0 behind the mark has to be spelled out by hand.
Bytes Frame(u8 node, const Bytes& data)
{
  Bytes frame = {0xE0, node, u8(data.size() + 1)};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(u8(std::accumulate(frame.begin() + 1, frame.end(), 0u)));
  return frame;
}

// A reply of the board to the host: status, then reports and data, with its length and sum.
Bytes Reply(u8 status, const Bytes& body)
{
  // The length counts status, body and sum, hence the 2: status 1 with {0x01, 0x10} gives E0 00 04
  // 01 01 10 16. The mark goes in last because the sum leaves it out.
  Bytes reply = {0x00, u8(body.size() + 2), status};
  reply.insert(reply.end(), body.begin(), body.end());
  reply.push_back(u8(std::accumulate(reply.begin(), reply.end(), 0u)));
  reply.insert(reply.begin(), 0xE0);
  return reply;
}

using IOBoard = Peripherals;

TEST_F(IOBoard, FramesAreAddressedEscapedAndSummed)
{
  IOPorts ports;
  JVSIO_837_13551 board(ports);
  // The broadcast reset, F0 D9, gets no answer and takes the board's address away.
  EXPECT_EQ(Answer(board, {0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB}), Bytes{});
  EXPECT_EQ(ports.GetStatusSwitches() & IOPorts::STATUS_UNADDRESSED, IOPorts::STATUS_UNADDRESSED);
  EXPECT_EQ(Answer(board, {0xE0, 0xFF, 0x03, 0xF1, 0x01, 0xF4}),
            (Bytes{0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}));
  EXPECT_EQ(ports.GetStatusSwitches() & IOPorts::STATUS_UNADDRESSED, 0);

  // One report byte and then two bytes for each channel: eight channels at 0 and the last two at
  // 0x8000.
  const Bytes ten_channels =
      Reply(1, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00});
  const struct
  {
    const char* name;
    Bytes request;
    Bytes answer;
  } cases[] = {
      {"a wrong sum", {0xE0, 0x01, 0x02, 0x11, 0x00}, {0xE0, 0x00, 0x02, 0x03, 0x05}},
      {"another node", Frame(0x02, {0x11}), {}},
      {"a broadcast of nothing", Frame(0xFF, {}), {}},
      {"the revisions", Frame(0x01, {0x11, 0x12, 0x13}),
       Reply(1, {0x01, 0x11, 0x01, 0x20, 0x01, 0x10})},
      {"an unknown command after two good ones", Frame(0x01, {0x11, 0x13, 0x99}),
       Reply(2, {0x01, 0x11, 0x01, 0x10, 0x00})},
      {"two players of three bytes", Frame(0x01, {0x20, 0x02, 0x03}),
       Reply(1, {0x01, 0x00, 0, 0, 0, 0, 0, 0})},
      {"ten analog channels", Frame(0x01, {0x22, 0x0A}), ten_channels},
      {"the same again", Frame(0x01, {0x2F}), ten_channels},
  };
  // One board takes all the requests in turn, so the order matters: the last case asks for the
  // reply of the one before it.
  for (const auto& c : cases)
    EXPECT_EQ(Answer(board, c.request), c.answer) << c.name;

  const Bytes whole = Frame(0x01, {0x13});
  // The first three bytes stop before the command, and the board has to hold them until the rest
  // arrives.
  EXPECT_EQ(Answer(board, Bytes(whole.begin(), whole.begin() + 3)), Bytes{});
  EXPECT_EQ(Answer(board, Bytes(whole.begin() + 3, whole.end())), Reply(1, {0x01, 0x10}));
}

TEST_F(IOBoard, CoinsAreCountedOnTheirEdgeAndKeptInRange)
{
  IOPorts ports;
  JVSIO_837_13551 board(ports);
  Answer(board, {0xE0, 0xFF, 0x03, 0xF1, 0x01, 0xF4});
  // Each flag is sampled by one update. The run 1, 1, 0, 1 goes from 0 to 1 twice, so two coins
  // are counted, not three.
  for (const u8 flag : {1, 1, 0, 1})
  {
    ports.GetCoinInserted(0) = flag;
    Answer(board);
  }
  // Skips the mark, node, length, status and report bytes and drops the sum, which leaves two
  // bytes for each of the two slots.
  const auto coins = [&] {
    const Bytes answer = Answer(board, Frame(0x01, {0x21, 0x02}));
    return Bytes(answer.begin() + 5, answer.end() - 1);
  };
  EXPECT_EQ(coins(), (Bytes{0x00, 0x02, 0x00, 0x00}));
  // Taking 5 from a count of 2 stops at 0 and does not wrap.
  Answer(board, Frame(0x01, {0x30, 0x00, 0x00, 0x05}));
  EXPECT_EQ(coins(), (Bytes{0x00, 0x00, 0x00, 0x00}));
  // Adding 0x7FFF stops at 0x3FFF, the highest count a slot can show.
  Answer(board, Frame(0x01, {0x35, 0x01, 0x7F, 0xFF}));
  EXPECT_EQ(coins(), (Bytes{0x00, 0x00, 0x3F, 0xFF}));

  // A request whose sum is 0xD0 arrives escaped, and a count of 0xE0 leaves escaped.
  EXPECT_EQ(Answer(board, {0xE0, 0x01, 0x05, 0x35, 0x00, 0x00, 0x95, 0xD0, 0xCF}),
            Reply(1, {0x01}));
  // The escaped request above added 0x95 and this one adds 0x4B, which makes 0xE0. A reserved byte
  // is sent as 0xD0 and then its value less one, so the count leaves as D0 DF.
  Answer(board, Frame(0x01, {0x35, 0x00, 0x00, 0x4B}));
  const Bytes escaped = Answer(board, Frame(0x01, {0x21, 0x01}));
  EXPECT_EQ(Bytes(escaped.begin() + 4, escaped.begin() + 8), (Bytes{0x01, 0x00, 0xD0, 0xDF}));
}

TEST_F(IOBoard, OutputsNotifyOnChangeAndAReplyTooLongGoesAsItsHead)
{
  IOPorts ports;
  std::vector<std::pair<u8, u8>> log;
  ports.AddHandler(std::make_unique<OutputLog>(log));
  JVSIO_837_13551 board(ports);
  Answer(board, {0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_TRUE(log.empty());
  Answer(board, {0xE0, 0xFF, 0x03, 0xF1, 0x01, 0xF4});
  Answer(board, Frame(0x01, {0x32, 0x01, 0x40}));
  // The same output again must add nothing to the log. The reset that follows clears the bit, and
  // that does count as a change.
  Answer(board, Frame(0x01, {0x32, 0x01, 0x40}));
  Answer(board, {0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_EQ(log, (std::vector<std::pair<u8, u8>>{{0x40, 0x00}, {0x00, 0x40}}));

  Answer(board, {0xE0, 0xFF, 0x03, 0xF1, 0x01, 0xF4});
  // Parentheses, so these are five bytes of 0x10 and not the two bytes 5 and 0x10. Five identity
  // reports are more than one reply can carry.
  Bytes identities(5, 0x10);
  EXPECT_EQ(Answer(board, Frame(0x01, identities)), (Bytes{0xE0, 0x00, 0x00, 0x00}));
}

// The linked racing cabinets' answer changes on the tenth request that shows the same output.
TEST_F(IOBoard, TheLinkReplyAnswersTheOutputsOnTheTenthRequest)
{
  IOPorts ports;
  ports.AddHandler(IOPortsHandlers::FZeroAXLinkReply());
  // A lambda, so that the inputs are read anew after every update.
  const auto second_player = [&] { return ports.GetSwitchInputs(1)[1]; };
  const std::array<u8, 3> linking = {0x00, 0x01, 0xC0};
  ports.SetGenericOutputs(linking);
  // The outputs are set once and each update counts as a request: nine of them show 0x00 and the
  // tenth 0xB0.
  for (int request = 1; request <= 10; ++request)
  {
    ports.UpdateInputs();
    EXPECT_EQ(ports.GetSwitchInputs(0)[0], 0x01);
    EXPECT_EQ(second_player(), request < 10 ? 0x00 : 0xB0) << request;
  }
  const std::array<u8, 3> idle = {0x00, 0x03, 0xC0};
  // Another output is answered on its first request, without a count of ten.
  ports.SetGenericOutputs(idle);
  ports.UpdateInputs();
  EXPECT_EQ(ports.GetSwitchInputs(0)[1], 0xF0);
  EXPECT_EQ(second_player(), 0x00);
}

using ICCards = Peripherals;

// An IC card frame and its reply: status and payload.
std::pair<u16, Bytes> ICCommand(ICCardReader& reader, u8 command, const Bytes& payload)
{
  // The length takes two bytes, high byte first, and the last byte is the exclusive or of all
  // before it.
  Bytes frame = {0x00, command, u8(payload.size() >> 8), u8(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(std::accumulate(frame.begin(), frame.end(), u8(0), std::bit_xor<u8>()));
  const Bytes reply = Answer(reader, frame);
  // A reply without payload has 7 bytes: four of header, two of status and the check byte.
  // Anything shorter is handed back whole with status 0xFFFF, which no test expects.
  if (reply.size() < 7)
    return {0xFFFF, reply};
  return {u16(reply[4] << 8 | reply[5]), Bytes(reply.begin() + 6, reply.end() - 1)};
}

Bytes Session(u8 page, const Bytes& rest = {})
{
  // 0x23 is the session that command 0x22 returns when a card is selected, so a test must have
  // selected one first. The page goes in byte 3, and the payload is padded to at least 8 bytes.
  Bytes payload = {0x23, 0x00, 0x00, page};
  payload.insert(payload.end(), rest.begin(), rest.end());
  payload.resize(std::max<size_t>(payload.size(), 8));
  return payload;
}

Bytes WritePage(u8 page)
{
  // In a write the page is byte 5, and the eight bytes of the page follow it. 14 bytes are then
  // padded to 16.
  Bytes payload = {0x23, 0x00, 0x00, 0x00, 0x00, page, 1, 2, 3, 4, 5, 6, 7, 8};
  payload.resize(16);
  return payload;
}

TEST_F(ICCards, PagesAreReadWrittenAndCountedDown)
{
  ICCardReader reader(0);
  EXPECT_EQ(ICCommand(reader, 0x10, {}).first, 0x0020);
  EXPECT_EQ(ICCommand(reader, 0x14, {}).first, 0);
  EXPECT_EQ(ICCommand(reader, 0x10, {}).first, 0x0030);
  // Without a card the request fails with 0x0080. The same request succeeds once the card is in.
  EXPECT_EQ(ICCommand(reader, 0x21, Bytes(16)).first, 0x0080) << "no card";
  reader.InsertCard();
  EXPECT_EQ(ICCommand(reader, 0x21, Bytes(16)),
            (std::pair<u16, Bytes>{0, {0, 0, 0x54, 0x4D, 0x50, 0, 0, 0}}));
  EXPECT_EQ(ICCommand(reader, 0x22, {0, 0, 0x54, 0x4D, 0x50, 0, 0, 0}).second,
            (Bytes{0x23, 0, 0, 0, 0, 0, 0, 0}));

  const struct
  {
    u8 command;
    Bytes payload;
    u16 status;
    size_t reply_size;
  } cases[] = {
      {0x25, WritePage(4), 0x0080, 0},
      {0x25, WritePage(3), 0, 0},
      {0x25, WritePage(5), 0, 0},
      {0x25, WritePage(255), 0, 0},
      {0x34, Session(250, {0x00, 0x06}), 0, 48},
      {0x34, Session(250, {0x00, 0x07}), 0x0080, 0},
      {0x35, Session(255, {0x00, 0x02, 1, 2}), 0x0080, 0},
      {0x24, Bytes{0x24, 0x00, 0x00, 0x05, 0, 0, 0}, 0x0080, 0},
      {0x24, Bytes{0x23, 0x00, 0x00, 0x05, 0, 0, 0, 0, 9}, 0, 8},
      {0x35, Bytes{0x23, 0x00, 0x00}, 0x0080, 0},
  };
  for (const auto& c : cases)
  {
    const auto [status, payload] = ICCommand(reader, c.command, c.payload);
    EXPECT_EQ(status, c.status) << int(c.command) << " " << int(c.payload[3]);
    EXPECT_EQ(payload.size(), c.reply_size) << int(c.command);
  }

  EXPECT_EQ(
      ICCommand(reader, 0x35, Session(6, {0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0})).first,
      0);
  // Page 6 was just set to a count of 3. Taking away 5 leaves 0, where a plain subtraction would
  // wrap.
  EXPECT_EQ(ICCommand(reader, 0x26, Session(6, {0x00, 0x05})),
            (std::pair<u16, Bytes>{0, {0, 0, 0, 0, 0, 0, 0, 0}}));

  const std::string file = m_user.Read("Triforce/tricard_GEJJ6E_slot1.bin");
  // 256 pages of 8 bytes. Page 3 therefore starts at offset 24 and page 6 at 48.
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(file.substr(24, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(file.substr(48, 2), std::string(2, '\0'));

  reader.EjectCard();
  // An update without bytes is one step of the cooldown. The slot stays shut through all of them
  // and opens after the last.
  for (int update = 0; update < ICCardReader::EJECT_COOLDOWN; ++update)
  {
    EXPECT_FALSE(reader.CanInsertCard()) << update;
    Answer(reader);
  }
  EXPECT_TRUE(reader.CanInsertCard());
}

class BaseballCards : public Peripherals
{
protected:
  BaseballCards() : Peripherals("GGXJ6E") {}
};

TEST_F(BaseballCards, ANewCardHasTheGamesHeader)
{
  // The reader's index counts from 0 and the file name from 1, so reader 1 has the file of slot2.
  ICCardReader reader(1);
  reader.InsertCard();
  // The string's length is given because it contains zero bytes, where a plain literal would end.
  // The whole file is compared, so a new card is 48 bytes long here.
  EXPECT_EQ(m_user.Read("Triforce/tricard_GGXJ6E_slot2.bin"),
            std::string(32, '\0') + std::string("\x95\x71\x76\x50\0\0\0\0\xFF\xFF", 10) +
                std::string(6, '\0'));
}

// A card file that is there but cannot be read is the player's; it is neither replaced nor
// written, and the game hears that its writes failed.
TEST_F(ICCards, AnUnreadableCardIsLeftAlone)
{
  // The slash at the end makes the last part a folder too, and a folder under the card's name is
  // there but cannot be read as a file.
  File::CreateFullPath(m_user.Path("Triforce/tricard_GEJJ6E_slot1.bin/"));
  // The capture has to start before the card goes in, since that is when the read fails.
  const Support::LogCapture log(Common::Log::LogType::SI_CARD);
  ICCardReader reader(0);
  reader.InsertCard();
  EXPECT_TRUE(log.Contains("Failed to read from file"));
  ICCommand(reader, 0x14, {});
  ICCommand(reader, 0x22, {0, 0, 0x54, 0x4D, 0x50, 0, 0, 0});
  // Page 5 accepts writes on a readable card, so this failure comes from the file and not from the
  // page.
  EXPECT_EQ(ICCommand(reader, 0x25, WritePage(5)).first, 0x0080);
  EXPECT_EQ(ICCommand(reader, 0x26, Session(6, {0x00, 0x01})).first, 0x0080);
  EXPECT_TRUE(File::IsDirectory(m_user.Path("Triforce/tricard_GEJJ6E_slot1.bin")));
}

class DeckCards : public Peripherals
{
protected:
  DeckCards() : Peripherals("GFXJ6E") {}
  void WriteDeck(const std::string& json)
  {
    m_user.Write("Triforce/tricard_GFXJ6E_deck.json", json);
  }
  DeckReader m_reader;
};

// The reader is never rebuilt, and still each new file shows in the next answer. Without a file,
// or with one that is not a proper deck, the answer is an empty deck.
TEST_F(DeckCards, TheDeckFileIsReadForEachRequest)
{
  EXPECT_EQ(Answer(m_reader, {'t'}), (Bytes{0xAA, 0x74, 0x00, 0x00}));
  EXPECT_EQ(Answer(m_reader, {'r'}), (Bytes{0xAA, 0x72, 0xAA, 0x72, 0x00, 0x00}));

  const struct
  {
    const char* json;
    Bytes answer;
  } cases[] = {
      {R"({"cards": [{"index": 258, "table": 1, "quantity": 2}]})",
       {0xAA, 0x72, 0xAA, 0x72, 0x06, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00}},
      {R"({"cards": []})", {0xAA, 0x72, 0xAA, 0x72, 0x00, 0x00}},
      {R"({"cards": [{"index": "7"}, 3, {"index": 7}]})",
       {0xAA, 0x72, 0xAA, 0x72, 0x03, 0x00, 0x00, 0x07, 0x00}},
      {R"([1, 2])", {0xAA, 0x72, 0xAA, 0x72, 0x00, 0x00}},
      {R"({"cards": [)", {0xAA, 0x72, 0xAA, 0x72, 0x00, 0x00}},
  };
  for (const auto& c : cases)
  {
    WriteDeck(c.json);
    EXPECT_EQ(Answer(m_reader, {'r'}), c.answer) << c.json;
  }

  // More entries than the length byte can count are cut, not wrapped.
  const Support::LogCapture log(Common::Log::LogType::SI_CARD);
  WriteDeck(R"({"cards": [{"index": 1, "quantity": 90}]})");
  const Bytes answer = Answer(m_reader, {'r'});
  // The length byte holds at most 255, which is 85 cards of three bytes. With four bytes in front,
  // the length itself and the closing 0, that makes 261.
  ASSERT_EQ(answer.size(), 4u + 1 + 85 * 3 + 1);
  EXPECT_EQ(answer[4], 255);
  EXPECT_EQ(log.Count("sending the first 85"), 1u);
}

TEST_F(DeckCards, AFirmwareUpdateEndsWhenItsDataStops)
{
  EXPECT_EQ(Answer(m_reader, {'f'}), (Bytes{0xAA, 0x66, 0x00}));
  for (int update = 0; update < 100; ++update)
    EXPECT_EQ(Answer(m_reader), Bytes{});
  // While the update runs, 't' is data and not the command it would be otherwise.
  EXPECT_EQ(Answer(m_reader, {'t', 'o', 'p'}), Bytes{}) << "data starts the count again";
  // The 240th update without data ends the transfer. Had the 100 before the data still counted, it
  // would have ended after 140.
  for (int update = 0; update < 239; ++update)
    EXPECT_EQ(Answer(m_reader), Bytes{}) << update;
  EXPECT_EQ(Answer(m_reader), (Bytes{0xAA, 0x66, 0x00}));
  // Only the three data bytes reach the file, not the 'f' that began the transfer.
  EXPECT_EQ(m_user.Read("Triforce/card_deck_reader_firmware.bin"), "top");

  // An IC card frame is passed on and answered in the same update.
  EXPECT_EQ(Answer(m_reader, {0x00, 0x10, 0x00, 0x00, 0x10}),
            (Bytes{0x10, 0x10, 0x00, 0x02, 0x00, 0x20, 0x22}));
}

using MagneticCards = Peripherals;

// Builds a packet for the magnetic card reader. The length is taken before the check byte is
// added, and its + 1 stands for the length byte or the check byte. Command 0x10 without parameters
// gives 02 06 10 00 00 00 03 15, where the check starts from the length and leaves out the 0x02 in
// front.
Bytes Packet(u8 command, const Bytes& parameters)
{
  Bytes packet = {command, 0, 0, 0};
  packet.insert(packet.end(), parameters.begin(), parameters.end());
  packet.push_back(0x03);
  const u8 length = u8(packet.size() + 1);
  packet.push_back(std::accumulate(packet.begin(), packet.end(), length, std::bit_xor<u8>()));
  packet.insert(packet.begin(), {0x02, length});
  return packet;
}

TEST_F(MagneticCards, PacketsArePolledAndBadOnesRefused)
{
  const CardFileSettings settings{"tricard_GEJJ6E.bin", m_user.Path("Triforce/")};
  MagneticCardReader reader(settings);
  EXPECT_EQ(Answer(reader, {0x05}), (Bytes{0x02, 0x06, 0x00, 0x30, 0x30, 0x30, 0x03, 0x35}));
  // Each packet has one thing wrong. The first is a byte short and the second ends in 0x04 instead
  // of 0x03, both with a matching check byte; the third has a check byte of 0x00 where 0x15
  // belongs.
  for (const Bytes& bad :
       {Bytes{0x02, 0x05, 0x10, 0, 0, 0x03, 0x16}, Bytes{0x02, 0x06, 0x10, 0, 0, 0, 0x04, 0x12},
        Bytes{0x02, 0x06, 0x10, 0, 0, 0, 0x03, 0x00}})
  {
    EXPECT_EQ(Answer(reader, bad), Bytes{0x15});
  }

  // A new card is written whole, its absent track a gap of zeros.
  Answer(reader, Packet(0xB0, {'1'}));
  // The command needs several polls to run its course, and the write below needs the card that it
  // brings.
  for (int poll = 0; poll < 3; ++poll)
    Answer(reader, {0x05});
  // The '5' announces two tracks of 69 bytes. They end up as the second and third of the file,
  // behind the gap.
  Bytes tracks = {'0', '0', '5'};
  for (size_t i = 0; i < 2 * 69; ++i)
    tracks.push_back(u8(i));
  EXPECT_EQ(Answer(reader, Packet(0x53, tracks)), Bytes{0x06});
  const Bytes status = Answer(reader, {0x05, 0x05});
  // Two polls can leave more than one status in the answer. The last one is its final 8 bytes, and
  // the P error is byte 4 of it.
  EXPECT_EQ(status[status.size() - 8 + 4], '0') << "P error";
  EXPECT_EQ(m_user.Read("Triforce/tricard_GEJJ6E.bin"),
            std::string(69, '\0') + std::string(tracks.begin() + 3, tracks.end()));
}

TEST_F(MagneticCards, AWriteThatFailsKeepsTheOldCardAndSaysSo)
{
  const CardFileSettings settings{"card.bin", m_user.Path("Triforce/")};
  // The first card has to be readable, or none would be in the reader when the write comes.
  m_user.Write("Triforce/card.bin", std::string(69, 'x'));
  File::CreateFullPath(m_user.Path("Triforce/card.bin.tmp/"));
  File::CreateFullPath(m_user.Path("Triforce/card.bin~/"));
  MagneticCardReader reader(settings);
  Answer(reader, Packet(0xB0, {'1'}));
  for (int poll = 0; poll < 3; ++poll)
    Answer(reader, {0x05});
  // The card file is made unwritable by a folder in the way of its temporary file.
  const std::string path = m_user.Path("Triforce/card.bin");
  // The swap waits until the card is inside, so that only the write meets the folder.
  File::Delete(path);
  File::CreateFullPath(path + "/");
  Bytes tracks = {'0', '0', '0'};
  // Fills up one track of 69 bytes with 0x42 behind the three parameters.
  tracks.resize(3 + 69, 0x42);
  Answer(reader, Packet(0x53, tracks));
  const Bytes status = Answer(reader, {0x05, 0x05});
  EXPECT_EQ(status[status.size() - 8 + 4], '8');
  EXPECT_TRUE(File::IsDirectory(path));
}

TEST_F(MagneticCards, AClosedShutterKeepsTheCardOut)
{
  // The card is there from the start, so only the shutter can keep it out during the first polls.
  m_user.Write("Triforce/tricard_GEJJ6E.bin", std::string(69, 'c'));
  const CardFileSettings settings{"tricard_GEJJ6E.bin", m_user.Path("Triforce/")};
  C1231BR reader(settings);
  Answer(reader, Packet(0xD0, {'0'}));
  // More polls than the 12 that are enough further down once the shutter is open.
  for (int poll = 0; poll < 20; ++poll)
    Answer(reader, {0x05});
  Bytes status = Answer(reader, {0x05});
  EXPECT_EQ(status[3] & 0x1F, 0x00) << "no card";
  EXPECT_EQ(status[3] & 0xC0, 0x40) << "shutter closed";

  Answer(reader, Packet(0xD0, {'1'}));
  for (int poll = 0; poll < 12; ++poll)
    Answer(reader, {0x05});
  status = Answer(reader, {0x05});
  // 0xA1 in all: the low five bits are 1, the card's position, and the top two bits have gone from
  // 0x40 to 0x80.
  EXPECT_EQ(status[3], 0x20 | 0x01 | 0x80) << "a card in the slot";
}

TEST_F(Peripherals, WheelsAndTheTouchscreenAnswerTheirPolls)
{
  FZeroAX::SteeringWheel racer;
  EXPECT_EQ(Answer(racer, {0x84, 0x00, 0x00, 0x04}), Bytes(4, 0));
  EXPECT_EQ(racer.GetPosition(), 0x80);
  // The leading 0x55 starts no command and is skipped. The next four bytes are a whole one, and
  // the last three wait for the 0x7F that arrives in the next call.
  EXPECT_EQ(Answer(racer, {0x55, 0x84, 0x01, 0x00, 0x05, 0xFF, 0x00, 0x00}), Bytes(4, 0));
  EXPECT_EQ(racer.GetPosition(), 0x00);
  EXPECT_EQ(Answer(racer, {0x7F}), Bytes(4, 0)) << "the first three bytes waited";
  EXPECT_EQ(racer.GetMode(), FZeroAX::SteeringWheel::MODE_POSITION_FEEDBACK);

  MarioKartGP::SteeringWheel kart;
  const Bytes poll = {0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0};
  std::string answers;
  for (int i = 0; i < 4; ++i)
  {
    const Bytes answer = Answer(kart, poll);
    answers += std::string(answer.begin(), answer.end()) + " ";
  }
  // The answers depend on how many polls came before. The reset starts them over, so E00 appears
  // again.
  kart.Reset();
  const Bytes after_reset = Answer(kart, poll);
  EXPECT_EQ(answers + std::string(after_reset.begin(), after_reset.end()), "E00 C06 C01 C06 E00");

  Touchscreen screen;
  EXPECT_EQ(Answer(screen, {1, 2}),
            (Bytes{0x55, 0x54, 0xFF, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x62}));
}

TEST_F(Peripherals, AStateBringsBothQueuesBack)
{
  IOPorts ports;
  JVSIO_FCA1 board(ports);
  Answer(board, {0xE0, 0xFF, 0x03, 0xF1, 0x01, 0xF4});
  // The frame is handed over in two parts and without an update, so that its four bytes still wait
  // in the queue when the state is saved. Its sum, 0x14, is missing.
  board.ReceiveData(Bytes{0xE0, 0x01});
  board.ReceiveData(Bytes{0x02, 0x11});
  std::vector<u8> state(256);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  board.DoState(writer);

  // A second board that has seen none of the bytes. It can answer the lone 0x14 below only if the
  // waiting part of the frame came with the state.
  JVSIO_FCA1 copy(ports);
  PointerWrap reader(state, PointerWrap::Mode::Read);
  copy.DoState(reader);
  EXPECT_EQ(Answer(copy, {0x14}), (Bytes{0xE0, 0x00, 0x04, 0x01, 0x01, 0x11, 0x17}));
}

// A card position beyond the five would index the reader's tables.
TEST_F(MagneticCards, AStateWithAnUnknownCardPositionIsRefused)
{
  const CardFileSettings settings{"card.bin", m_user.Path("Triforce/")};
  MagneticCardReader reader(settings);
  std::vector<u8> state(1024);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  reader.DoState(writer);
  // After the two empty queues, each a count of 0.
  constexpr size_t POSITION = 8;
  // 4 is the last position allowed and loads normally. 5 must turn the loader to Verify, which is
  // how the reader refuses the state.
  for (const u8 position : {u8(4), u8(5)})
  {
    state[POSITION] = position;
    PointerWrap loader(state, PointerWrap::Mode::Read);
    reader.DoState(loader);
    EXPECT_EQ(loader.GetMode(),
              position <= 4 ? PointerWrap::Mode::Read : PointerWrap::Mode::Verify);
  }
}

// Random bytes must neither crash a peripheral nor make it lose count of what it holds.
TEST_F(Peripherals, RandomBytesAreSurvived)
{
  const Support::AlertCapture alerts;
  const Support::LogCapture quiet;
  const CardFileSettings settings{"tricard_GEJJ6E.bin", m_user.Path("Triforce/")};
  // Declared before the list, because the I/O boards are built on it and should be gone before it
  // is.
  IOPorts ports;
  std::vector<std::unique_ptr<SerialPeripheral>> peripherals;
  peripherals.push_back(std::make_unique<JVSIO_837_13551>(ports));
  peripherals.push_back(std::make_unique<JVSIO_837_13844>(ports));
  peripherals.push_back(std::make_unique<JVSIO_FCA1>(ports));
  peripherals.push_back(std::make_unique<MagneticCardReader>(settings));
  peripherals.push_back(std::make_unique<C1231BR>(settings));
  peripherals.push_back(std::make_unique<ICCardReader>(0));
  peripherals.push_back(std::make_unique<DeckReader>());
  peripherals.push_back(std::make_unique<FZeroAX::SteeringWheel>());
  peripherals.push_back(std::make_unique<MarioKartGP::SteeringWheel>());
  peripherals.push_back(std::make_unique<Touchscreen>());
  // The cast is not checked, so the index must follow the order above: entry 5 is the IC card
  // reader. With its card in, the random bytes can also reach the commands that need one.
  static_cast<ICCardReader&>(*peripherals[5]).InsertCard();

  std::mt19937 random(112);
  for (auto& peripheral : peripherals)
  {
    for (int round = 0; round < 3000; ++round)
    {
      // From 0 to 39 bytes. An empty batch is an update without data.
      Bytes bytes(random() % 40);
      for (u8& byte : bytes)
      {
        // Frame marks often enough to reach past the first checks.
        const u32 pick = random() % 8;
        // Four of the eight picks give a mark and the other four a random byte, so about half of
        // the stream is marks.
        byte = pick == 0   ? 0xE0
               : pick == 1 ? 0x02
               : pick == 2 ? 0x05
               : pick == 3 ? 0x00
                           : u8(random());
      }
      // Nothing is compared here. The test passes if each round comes to its end, with the answer
      // taken at the size the peripheral reports.
      Answer(*peripheral, bytes);
    }
  }
}
}  // namespace
