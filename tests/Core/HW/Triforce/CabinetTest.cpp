/*
 * Talks to the arcade baseboard on the serial interface and to the I/O board and card readers
 * behind it. A peripheral's frame is wrapped in a sub-command with a code (0x40 I/O board, 0x31 IC
 * card reader, 0x32 magnetic card reader) and a length, and sub-commands travel in a 0x70 command.
 * The reply to a command arrives with the next one, so the links send empty commands until an
 * answer is whole. The card tests run two cabinets in turn over one scratch folder, so that a card
 * passes between them only through its file.
 */
#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Cabinet.h"
#include "Common/FileUtil.h"
#include "Common/PointerWrap.h"
#include "Common/WindowInfo.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/Triforce/Baseboard/SIBaseboard.h"
#include "SerialPort.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support::Triforce;

const std::vector<std::string> BASEBOARD_ON_PORT_1 = {"Main.Core.SIDevice0=11"};

// A JVS frame to a node, with its length and sum; the bytes need no escaping here.
std::vector<u8> JVSFrame(u8 node, const std::vector<u8>& data)
{
  // The length counts the sum too, hence the + 1. The sum starts at the node, leaves out 0xE0 and
  // keeps its low byte: F1 01 to node FF becomes E0 FF 03 F1 01 F4, as FF + 03 + F1 + 01 is 0x1F4.
  std::vector<u8> frame = {0xE0, node, u8(data.size() + 1)};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(u8(std::accumulate(frame.begin() + 1, frame.end(), 0u)));
  return frame;
}

std::vector<u8> ToIOBoard(const std::vector<u8>& frame)
{
  std::vector<u8> sub_command = {0x40, u8(frame.size())};
  sub_command.insert(sub_command.end(), frame.begin(), frame.end());
  return sub_command;
}

// The pads play a script: the first one holds these buttons and switches.
class ScriptedPads
{
public:
  ScriptedPads(const Support::ScratchUserFolder& user, const std::string& bindings)
  {
    // The bindings must be in the file before the controllers start and load it.
    user.Write("Config/GCPadNew.ini", "[GCPad1]\nOptions/Always Connected = True\n" + bindings);
    Controllers::Initialize({});
  }
  ~ScriptedPads() { Controllers::Shutdown(); }
};

TEST(CabinetIOBoard, ResetAddressIdentifySwitchesAndCoins)
{
  const Support::ScratchUserFolder user;
  Cabinet cabinet("triforce_racer.iso", BASEBOARD_ON_PORT_1);
  const ScriptedPads pads(user, "Buttons/Start = +1\nTriforce/Coin = +1\n");
  SerialPort port(cabinet.GetMachine());

  const SerialPort::Reply identity_reply = port.Transfer({0x00});
  EXPECT_EQ(std::vector(identity_reply.bytes.begin(), identity_reply.bytes.begin() + 3),
            (std::vector<u8>{0x10, 0x11, 0x09}));

  // The first command is answered by nothing, the second by the first's reply.
  port.Command(ToIOBoard(JVSFrame(0xFF, {0xF0, 0xD9})));
  SerialPort::Reply reply = port.Exchange({0x10, 0x00});
  EXPECT_EQ(reply.bytes[0], 0x01);
  const u16 status = u16(reply.Of(0x10)[0] | reply.Of(0x10)[1] << 8);
  EXPECT_EQ(status & 0x0100, 0x0100) << "the board awaits its address";

  reply = port.Exchange(ToIOBoard(JVSFrame(0xFF, {0xF1, 0x01})));
  // The board takes address 1 and answers to node 0: length 3, status 1, report 1 and the sum 0 +
  // 3 + 1 + 1 = 5. Later frames go to node 0x01.
  EXPECT_EQ(reply.Of(0x40), (std::vector<u8>{0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}));

  reply = port.Exchange(ToIOBoard(JVSFrame(0x01, {0x10})));
  const std::vector<u8> identity = reply.Of(0x40);
  const std::string expected = "SEGA ENTERPRISES,LTD.;837-13844-01 I/O CNTL BD2 ;Ver1.00;99/07";
  ASSERT_GE(identity.size(), 5 + expected.size());
  EXPECT_EQ(std::string(identity.begin() + 5, identity.begin() + 5 + expected.size()), expected);

  // Two players of two bytes, and both coin slots. The coin was counted once though it is held.
  reply = port.Exchange(ToIOBoard(JVSFrame(0x01, {0x20, 0x02, 0x02, 0x21, 0x02})));
  const std::vector<u8> inputs = reply.Of(0x40);
  // In order: four bytes up to the status, the switch report, one byte shared by the players, two
  // bytes for each of two players, the coin report, two bytes for each of two slots, and the sum.
  ASSERT_EQ(inputs.size(), 4u + 1 + 1 + 4 + 1 + 4 + 1);
  EXPECT_EQ(inputs[3], 0x01) << "status";
  EXPECT_EQ(inputs[4], 0x01) << "switch report";
  EXPECT_EQ(inputs[6] & 0x80, 0x80) << "START of the first player";
  EXPECT_EQ(inputs[6] & 0x40, 0x00) << "no service";
  EXPECT_EQ(inputs[10], 0x01) << "coin report";
  EXPECT_EQ(inputs[11] << 8 | inputs[12], 1) << "first slot";
  EXPECT_EQ(inputs[13] << 8 | inputs[14], 0) << "second slot";
}

// The magnetic card reader on port B, through its own protocol inside the baseboard's.
class CardReaderLink
{
public:
  explicit CardReaderLink(SerialPort& port) : m_port(port) {}

  // Sends a packet, then polls until the command ends, and gives the status reply's data.
  std::vector<u8> Run(u8 command, const std::vector<u8>& parameters, int polls = 6)
  {
    // The length counts the bytes that follow it, and the checksum is the XOR of the length and
    // everything up to the closing 0x03. Command 0x80 without parameters becomes 02 06 80 00 00 00
    // 03 85. The leading 0x02 is outside the checksum, so it is put in front last.
    std::vector<u8> packet = {command, 0, 0, 0};
    packet.insert(packet.end(), parameters.begin(), parameters.end());
    packet.push_back(0x03);
    const u8 length = u8(packet.size() + 1);
    packet.push_back(std::accumulate(packet.begin(), packet.end(), length, std::bit_xor<u8>()));
    packet.insert(packet.begin(), {0x02, length});
    Send(packet);
    // The acknowledgement is taken off first, or the next poll would read it as the start of a
    // status reply.
    EXPECT_EQ(Take(1), std::vector<u8>{0x06});
    std::vector<u8> status;
    // Only the last status counts; the earlier polls give the command time to end.
    for (int poll = 0; poll < polls; ++poll)
      status = Poll();
    return status;
  }

  // The status reply to one poll: command, status, the two errors and the data.
  std::vector<u8> Poll()
  {
    Send({0x05});
    const std::vector<u8> head = Take(2);
    // The second byte of the head tells how many bytes follow. The last two of them close the
    // frame and are cut off.
    std::vector<u8> rest = Take(head[1]);
    return {rest.begin(), rest.end() - 2};
  }

private:
  // In pieces that a request holds. Every reply is collected, as each brings the answers to the
  // request before it.
  void Send(const std::vector<u8>& bytes)
  {
    // The write of a card shows the split: 141 bytes of parameters make a packet of 149, sent as
    // 100 and 49.
    constexpr size_t PIECE = 100;
    for (size_t at = 0; at < bytes.size(); at += PIECE)
    {
      const size_t size = std::min(PIECE, bytes.size() - at);
      std::vector<u8> sub_command = {0x32, u8(size)};
      sub_command.insert(sub_command.end(), bytes.begin() + at, bytes.begin() + at + size);
      Collect(m_port.Command(sub_command));
    }
  }

  void Collect(const SerialPort::Reply& reply)
  {
    const std::vector<u8> bytes = reply.Of(0x32);
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
  }

  std::vector<u8> Take(size_t count)
  {
    // Empty commands fetch what is still on its way, at most 20 of them, so that a silent reader
    // fails the test instead of hanging it. Bytes beyond `count` stay for the next call.
    for (int requests = 0; m_received.size() < count && requests < 20; ++requests)
      Collect(m_port.Command({}));
    EXPECT_GE(m_received.size(), count);
    count = std::min(count, m_received.size());
    std::vector<u8> taken(m_received.begin(), m_received.begin() + count);
    m_received.erase(m_received.begin(), m_received.begin() + count);
    return taken;
  }

  SerialPort& m_port;
  std::vector<u8> m_received;
};

TEST(CabinetCards, AMagneticCardIsWrittenEjectedAndReadAfterARestart)
{
  const Support::ScratchUserFolder user;
  std::vector<u8> tracks(3 + 2 * 69);
  tracks[0] = '0';
  tracks[2] = '5';
  for (size_t i = 3; i < tracks.size(); ++i)
    tracks[i] = u8(i * 7);
  {
    // This cabinet is gone at the end of the block, before the file is read and the second one
    // starts.
    Cabinet cabinet("triforce_racer.iso", BASEBOARD_ON_PORT_1);
    SerialPort port(cabinet.GetMachine());
    CardReaderLink reader(port);
    EXPECT_EQ(reader.Run(0xB0, {'1'})[3], '0') << "a new card from the dispenser";
    std::vector<u8> written = reader.Run(0x53, tracks);
    EXPECT_EQ(written[2], '0');
    EXPECT_EQ(reader.Run(0x80, {})[2], '0');
  }
  const std::string file = user.Read("Triforce/tricard_GGGJ6E.bin");
  // The file holds three tracks of 69 bytes. The write covered the last two, so the first is still
  // zeros.
  EXPECT_EQ(file, std::string(69, '\0') + std::string(tracks.begin() + 3, tracks.end()));

  Cabinet cabinet("triforce_racer.iso", BASEBOARD_ON_PORT_1);
  SerialPort port(cabinet.GetMachine());
  CardReaderLink reader(port);
  // The card file is taken in by itself, and then captured by the read that waits for it.
  EXPECT_EQ(reader.Run(0x33, {'2', '0', '0'}, 14)[3], '0');
  const std::vector<u8> read = reader.Run(0x33, {'0', '0', '5'});
  ASSERT_EQ(read.size(), 4u + 2 * 69);
  EXPECT_EQ(std::vector(read.begin() + 4, read.end()),
            std::vector(tracks.begin() + 3, tracks.end()));
}

// An IC card reader on port A, through its frames inside the baseboard's command.
class ICCardLink
{
public:
  explicit ICCardLink(SerialPort& port) : m_port(port) {}

  // The status and the payload of the reply.
  std::pair<u16, std::vector<u8>> Run(u8 command, const std::vector<u8>& payload)
  {
    std::vector<u8> frame = {0x00, command, u8(payload.size() >> 8), u8(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum is the XOR of everything before it: command 0x14 without a payload becomes 00
    // 14 00 00 14.
    frame.push_back(std::accumulate(frame.begin(), frame.end(), u8(0), std::bit_xor<u8>()));
    std::vector<u8> sub_command = {0x31, u8(frame.size())};
    sub_command.insert(sub_command.end(), frame.begin(), frame.end());

    std::vector<u8> received = m_port.Exchange(sub_command).Of(0x31);
    // A reply may come in pieces. Its length field, known once four bytes are there, counts the
    // status and the payload; the header and the checksum add 5. An 8-byte payload thus has length
    // 10 and a frame of 15 bytes.
    for (int requests = 0;
         requests < 10 &&
         (received.size() < 4 || received.size() < size_t(received[2] << 8 | received[3]) + 5);
         ++requests)
    {
      const std::vector<u8> more = m_port.Exchange({}).Of(0x31);
      received.insert(received.end(), more.begin(), more.end());
    }
    // Four bytes of header, two of status and one of checksum are the least a reply can have.
    EXPECT_GE(received.size(), 7u);
    EXPECT_EQ(received[1], command);
    return {u16(received[4] << 8 | received[5]),
            std::vector(received.begin() + 6, received.end() - 1)};
  }

private:
  SerialPort& m_port;
};

TEST(CabinetCards, AnICCardIsWrittenEjectedAndReadAfterARestart)
{
  const Support::ScratchUserFolder user;
  const std::vector<u8> page = {1, 2, 3, 4, 5, 6, 7, 8};
  // The order matters: 0x21 returns the id that 0x22 has to be given, and the reply to 0x22 starts
  // with 0x23 0x00, the two bytes that later reads and writes must begin with.
  const auto open_card = [](ICCardLink& reader) {
    EXPECT_EQ(reader.Run(0x14, {}).first, 0);
    EXPECT_EQ(reader.Run(0x10, {}).first, 0x0030);
    const auto [status, id] = reader.Run(0x21, std::vector<u8>(16));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(id, (std::vector<u8>{0x00, 0x00, 0x54, 0x4D, 0x50, 0x00, 0x00, 0x00}));
    const auto [selected, session] = reader.Run(0x22, id);
    EXPECT_EQ(session, (std::vector<u8>{0x23, 0x00, 0, 0, 0, 0, 0, 0}));
  };
  {
    Cabinet cabinet("triforce_striker.iso", BASEBOARD_ON_PORT_1);
    SerialPort port(cabinet.GetMachine());
    ICCardLink reader(port);
    open_card(reader);
    std::vector<u8> write = {0x23, 0x00, 0x00, 0x00, 0x00, 0x05};
    write.insert(write.end(), page.begin(), page.end());
    write.resize(16);
    EXPECT_EQ(reader.Run(0x25, write).first, 0);
    // Byte 5 is the low byte of the page number, so this aims the same write at page 4.
    write[5] = 4;
    EXPECT_EQ(reader.Run(0x25, write).first, 0x0080) << "the header's page";
    EXPECT_EQ(reader.Run(0x16, {}).first, 0);
    EXPECT_EQ(reader.Run(0x20, std::vector<u8>(8)).first, 0x0080) << "no card after the eject";
  }
  const std::string file = user.Read("Triforce/tricard_GHJJ6E_slot1.bin");
  ASSERT_EQ(file.size(), 48u);
  // Pages have eight bytes, so page 4 starts at 32 and page 5 at 40. Page 4 still has its own
  // contents, since the write to it was refused. The explicit length keeps the zeros in the
  // string.
  EXPECT_EQ(file.substr(32, 8), std::string("\x95\x71\x44\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(file.substr(40, 8), std::string(page.begin(), page.end()));

  Cabinet cabinet("triforce_striker.iso", BASEBOARD_ON_PORT_1);
  SerialPort port(cabinet.GetMachine());
  ICCardLink reader(port);
  open_card(reader);
  // A read has the page number in bytes 2 and 3, where a write has it in bytes 4 and 5.
  const auto [status, read] = reader.Run(0x24, {0x23, 0x00, 0x00, 0x05, 0, 0, 0, 0});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read, page);
}

// A baseboard of its own beside the machine's, for what the serial interface does not show.
class LoneBaseboard : public testing::Test
{
protected:
  // Runs a command and gives the reply to the one before it.
  SerialInterface::TransferBuffer Run(const std::vector<u8>& sub_commands)
  {
    SerialInterface::TransferBuffer buffer{0x70, u8(sub_commands.size())};
    std::ranges::copy(sub_commands, buffer.begin() + 2);
    // The buffer is used both ways: the request in it is replaced by the reply to the previous
    // command.
    m_device.RunBuffer(buffer, int(sub_commands.size() + 2));
    return buffer;
  }

  Support::ScratchUserFolder m_user;
  Cabinet m_cabinet{"triforce_kart.iso"};
  // Declared last, so that it is destroyed before the machine whose system it was given.
  SerialInterface::CSIDevice_AMBaseboard m_device{
      m_cabinet.GetMachine().GetSystem(), SerialInterface::SIDeviceType::ArcadeBaseboard, 1};
};

TEST_F(LoneBaseboard, AnAnswerTooLargeForAnyReplyIsDroppedRatherThanBlockingTheRest)
{
  const Support::LogCapture log(Common::Log::LogType::SI_AMBB);
  Run(ToIOBoard(JVSFrame(0xFF, {0xF1, 0x01})));
  // Three identities of at least 62 characters each come to more than 186 bytes, too many for the
  // interface's buffer of 128.
  Run(ToIOBoard(JVSFrame(0x01, {0x10, 0x10, 0x10})));
  EXPECT_EQ(log.Count("cannot be sent"), 1u);
  Run(ToIOBoard(JVSFrame(0x01, {0x13})));
  // An empty command brings the reply to the one before, which shows that the dropped answer left
  // nothing in the way.
  const SerialInterface::TransferBuffer last = Run({});
  const SerialPort::Reply reply{{last.begin(), last.end()}};
  EXPECT_EQ(reply.Of(0x40), (std::vector<u8>{0xE0, 0x00, 0x04, 0x01, 0x01, 0x10, 0x16}));
}

TEST_F(LoneBaseboard, AStateWithABufferIndexOtherThanZeroOrOneIsRefused)
{
  Run({0x10, 0x00});
  std::vector<u8> state(4096);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  m_device.DoState(writer);
  for (const u8 index : {u8(1), u8(2)})
  {
    // The index lies at byte 256 of the state, so this offset has to follow when DoState changes
    // what it stores in front.
    state[256] = index;
    PointerWrap reader(state, PointerWrap::Mode::Read);
    m_device.DoState(reader);
    // The refusal shows in the mode: the device switches the reader from Read to Verify. 1 is the
    // highest index it takes, 2 the first it refuses.
    EXPECT_EQ(reader.GetMode(), index < 2 ? PointerWrap::Mode::Read : PointerWrap::Mode::Verify);
  }
}

// Random requests to every cabinet's baseboard, through the serial interface's registers.
TEST(CabinetBaseboards, RandomRequestsAreSurvived)
{
  const Support::AlertCapture alerts;
  const Support::LogCapture quiet;
  std::mt19937 random(106);
  for (const char* disc :
       {"triforce_kart.iso", "triforce_racer.iso", "triforce_striker.iso", "triforce_avalon.iso"})
  {
    const Support::ScratchUserFolder user;
    Cabinet cabinet(disc, BASEBOARD_ON_PORT_1);
    SerialPort port(cabinet.GetMachine());
    for (int round = 0; round < 500; ++round)
    {
      // Between 2 and 127 bytes, so the code and length bytes are there even in the shortest
      // request.
      std::vector<u8> request(2 + random() % 126);
      std::ranges::generate(request, [&] { return u8(random()); });
      request[0] = random() % 8 == 0 ? 0x00 : 0x70;
      if (random() % 2)
      {
        // Sub-commands that reach the peripherals, with lengths that mostly fit.
        constexpr u8 CODES[] = {0x31, 0x32, 0x40, 0x10, 0x1F, 0x22, 0x60};
        // Each step moves on by the length just written, so the sub-commands lie end to end. The
        // last length may still reach past the end of the request.
        for (size_t at = 2; at + 2 < request.size(); at += 2 + request[at + 1])
        {
          request[at] = CODES[random() % std::size(CODES)];
          request[at + 1] = u8(random() % 24);
        }
        // The other half of the requests keeps a random length here, which need not match the real
        // one.
        request[1] = u8(request.size() - 2);
      }
      port.Transfer(request);
    }
    // Surviving means that the board still identifies itself after 500 requests.
    EXPECT_EQ(port.Transfer({0x00}).bytes[0], 0x10) << disc;
  }
}
}  // namespace
