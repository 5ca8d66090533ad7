/*
 * Boots an emulated cabinet and speaks to its media board as a game would, through drive commands
 * and windows of board memory, then checks the replies, the guest's memory and the baseboard's
 * interrupt. The board takes requests by three routes, and in each the request block has to be in
 * place before the step that triggers it. The network tests put a listener on the host's loopback
 * behind the board's redirection rules, so that guest commands and host sockets meet in one
 * thread. The last tests give the board an altered state and random requests.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "../EXI/Bus.h"
#include "Cabinet.h"
#include "Common/Config/Config.h"
#include "Common/PointerWrap.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/EXI/EXIDevice.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/Triforce/MediaBoard/HostSocket.h"
#include "Core/HW/Triforce/MediaBoard/IPRedirection.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/State.h"
#include "Support/AlertCapture.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support::Triforce;
using Support::EXI::Bus;

// Command 0xAB runs the block at REQUEST_WINDOW and replies at MEDIA_REPLY. A write to
// MEDIA_REQUEST whose first byte is 1 runs MEDIA_REQUEST_WINDOW and replies at the same place. A
// read of NETWORK_EXECUTE runs NETWORK_REQUEST_WINDOW and replies at NETWORK_REPLY.
constexpr u32 REQUEST_WINDOW = 0x1F90'0020;
constexpr u32 MEDIA_REPLY = 0x8400'0000;
constexpr u32 MEDIA_REQUEST_WINDOW = 0x8400'0020;
constexpr u32 MEDIA_REQUEST = 0x8400'0040;
constexpr u32 NETWORK_REQUEST_WINDOW = 0x8900'0200;
constexpr u32 NETWORK_EXECUTE = 0x8800'0000;
constexpr u32 NETWORK_REPLY = 0x8900'0000;
constexpr u32 BOARD_RAM = 0x1FA0'0000;
constexpr u32 BASEBOARD_DEVICE = 2;

// A code in the top half of a request's first word, as the games place it.
u32 CodeWord(u16 code)
{
  // The widening comes before the shift, because a u16 would promote to int and a code with its
  // top bit set would reach the sign bit. 0x0301 gives 0x0301'0000.
  return u32(code) << 16;
}

// What the baseboard's interrupt status register reads, through the expansion bus.
u8 ReadBaseboardInterrupt(Support::Machine& machine)
{
  // This goes the way a game goes, so it also has the game's side effect: reading the register
  // drops the interrupt. Tests that want to see the line itself must ask BaseboardInterrupts
  // first.
  Bus bus(machine, 0);
  bus.Select(BASEBOARD_DEVICE);
  bus.Write(0x8200'0000);
  return u8(bus.Read() >> 8);
}

// Asks the device directly rather than over the bus, which leaves a pending interrupt as it was.
bool BaseboardInterrupts(Support::Machine& machine)
{
  return machine.GetSystem()
      .GetExpansionInterface()
      .DeviceInSlot(ExpansionInterface::SlotId::SerialPort1)
      .IsInterruptSet();
}

// A program of ours speaks to the board as a game does, on every core.
using MediaBoardGuest = Support::OnEveryCore;
INSTANTIATE_ON_EVERY_CORE(MediaBoardGuest);

TEST_P(MediaBoardGuest, AGameReadsItsBoardThroughScrambledCommands)
{
  // The boot image has to be in the folder before the guest starts, as the run receives the folder
  // by its path.
  const Support::ScratchFolder user;
  user.Write("Triforce/segaboot.gcm", std::string(0x1000, '\x5A'));
  EXPECT_TRUE(Passed(RunGuest("triforce_media_board.iso", {"--user-dir", user.Path()})));
}

// The folder is declared first, so it exists when the cabinet boots and is removed after the
// cabinet is gone.
class KartCabinet : public testing::Test
{
protected:
  Support::ScratchUserFolder m_user;
  Cabinet m_cabinet{"triforce_kart.iso"};
};

// No ticks are run between the command and the checks, so the transfer has to be complete when
// Command returns: address moved on by 0x20, length down to 0, start bit clear and the transfer
// interrupt raised.
TEST_F(KartCabinet, TheInquiryNamesTheBoardAndEndsAtOnce)
{
  Support::Machine& machine = m_cabinet.GetMachine();
  EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_CONFIGURATION) & 0b1000, 0b1000u);
  EXPECT_EQ(m_cabinet.Command(0x12, 0, 0, BUFFER, 0x20), 0x2948'4100u);
  EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_STATUS) & TRANSFER_INTERRUPT, TRANSFER_INTERRUPT);
  EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_DMA_ADDRESS), BUFFER + 0x20);
  EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_DMA_LENGTH), 0u);
  EXPECT_EQ(machine.ReadRegister<u32>(DRIVE_CONTROL) & 1, 0u);
}

TEST_F(KartCabinet, TheBootSetsUpTheArcadesPictureAndItsBoards)
{
  EXPECT_EQ(Config::Graphics::SuggestedAspectRatio.Get(), AspectMode::ForceStandard);
  EXPECT_EQ(m_cabinet.GetMachine()
                .GetSystem()
                .GetExpansionInterface()
                .DeviceInSlot(ExpansionInterface::SlotId::SerialPort1)
                .GetKind(),
            ExpansionInterface::EXIDeviceKind::TriforceBaseboard);
  EXPECT_EQ(m_cabinet.GetMachine().ReadRegister<u32>(DRIVE + 0x04) & 1, 0u) << "no cover";
}

// A plain TEST, since the fixture would hold one cabinet for the whole test and this one needs two
// in turn over the same folder.
TEST(MediaBoardMemory, TheDIMMAndTheBoardFilesOutliveARestart)
{
  const Support::ScratchUserFolder user;
  std::vector<u8> game(64), config(128), control(32);
  // The fixed seed gives the same bytes in every run.
  std::mt19937 random(7);
  for (std::vector<u8>* bytes : {&game, &config, &control})
    std::ranges::generate(*bytes, [&] { return u8(random()); });
  config[0] = 1;
  {
    // The inner scope ends the first cabinet before its file is read and before the second one
    // boots from it.
    Cabinet cabinet("triforce_kart.iso");
    // Keys multiplied by factors other than 0 must stay in step with the board's.
    cabinet.Write(0x1F00'0100, game, 3);
    cabinet.Write(0, config, 1);
    cabinet.Write(0xFFFF'0000, control, 5);
  }
  // The write to 0x1F00'0100 lands at offset 0x100 of the file. As the rest of the file must equal
  // the 64 bytes, this also fixes its length at 0x140.
  EXPECT_EQ(user.Read("Triforce/tridimm_GNLJ6E.bin").substr(0x100),
            std::string(game.begin(), game.end()));

  Cabinet cabinet("triforce_kart.iso");
  // Read through another window, 0xFF00'0000, and with another factor than the write had. Neither
  // may change the bytes.
  EXPECT_EQ(cabinet.Read(0xFF00'0100, 64, 7), game);
  EXPECT_EQ(cabinet.Read(0, 128), config);
  EXPECT_EQ(cabinet.Read(0xFFFF'0000, 32, 2), control);
}

TEST_F(KartCabinet, TheDIMMDiscIsTheGameDisc)
{
  const std::vector<u8> header = m_cabinet.Read(0, 32 + 0x20);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 6), "GNLJ6E");
}

TEST_F(KartCabinet, TheExecuteCommandRepliesWithoutAnInterrupt)
{
  // The low half of the first word is a tag of the caller's: 0x0001'0055 comes back as
  // 0x8001'0055, the code with its top bit set and the tag unchanged.
  m_cabinet.Write(REQUEST_WINDOW, Cabinet::Request({CodeWord(0x0001) | 0x55}));
  m_cabinet.Command(0xAB, 0, 0);
  const std::vector<u8> reply = m_cabinet.Read(MEDIA_REPLY, 32);
  EXPECT_EQ(Cabinet::WordOf(reply, 0), 0x8001'0055u);
  EXPECT_EQ(Cabinet::WordOf(reply, 1), 0x2000'0000u);
  EXPECT_FALSE(BaseboardInterrupts(m_cabinet.GetMachine()));

  // The board reports its memory filling, and then that it is full.
  for (u32 progress = 80; progress <= 101; ++progress)
  {
    // Each request moves the progress on by one, from 80. The request that reports 100 still has
    // status 4; the one after it has status 5 and stays at 100.
    m_cabinet.Write(REQUEST_WINDOW, Cabinet::Request({CodeWord(0x0100)}));
    m_cabinet.Command(0xAB, 0, 0);
    const std::vector<u8> status = m_cabinet.Read(MEDIA_REPLY, 32);
    EXPECT_EQ(Cabinet::WordOf(status, 1), progress <= 100 ? 4u : 5u) << progress;
    EXPECT_EQ(Cabinet::WordOf(status, 2), std::min(progress, 100u)) << progress;
  }
}

TEST_F(KartCabinet, TheMediaBoardRequestTestsTheHardwareAndInterrupts)
{
  constexpr u32 TARGET = 0x0020'0000;
  Support::Machine& machine = m_cabinet.GetMachine();
  std::vector<u32> words(8);
  words[0] = CodeWord(0x0301);
  words[1] = 0x1234;
  words[2] = TARGET;
  // The block must be written first, since the write to MEDIA_REQUEST below starts it at once.
  m_cabinet.Write(MEDIA_REQUEST_WINDOW, Cabinet::Request(words));
  m_cabinet.Write(MEDIA_REQUEST, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

  EXPECT_EQ(m_cabinet.GuestBytes(TARGET, 8),
            (std::vector<u8>{0x54, 0x53, 0x45, 0x54, 0x00, 0x4B, 0x4F, 0x20}));
  // The first reply only echoes the second word of the request. The result replaces it later, in
  // the same place.
  std::vector<u8> reply = m_cabinet.Read(MEDIA_REPLY, 32);
  EXPECT_EQ(Cabinet::WordOf(reply, 1), 0x1234u);
  // Reading here also acknowledges the first interrupt, so the one found after the wait is a new
  // one.
  EXPECT_EQ(ReadBaseboardInterrupt(machine), 0x04);

  // A ten-thousandth of a second in CPU ticks, and one tick more to be past the moment the result
  // is due.
  machine.RunTicks(SystemTimers::GAMECUBE_CPU_CLOCK / 10'000 + 1);
  reply = m_cabinet.Read(MEDIA_REPLY, 32);
  EXPECT_EQ(Cabinet::WordOf(reply, 0), 0x0302'0000u);
  EXPECT_EQ(Cabinet::WordOf(reply, 1), 2u);
  EXPECT_EQ(Cabinet::WordOf(reply, 2), 100u);
  EXPECT_TRUE(BaseboardInterrupts(machine));
  EXPECT_EQ(ReadBaseboardInterrupt(machine), 0x04);
  EXPECT_FALSE(BaseboardInterrupts(machine));
}

// A write to 0x60'0000 turns firmware mode on, and reads from offset 0 then come from the boot
// image instead of the game. The game's bytes are taken beforehand, to show that the inquiry
// brings them back.
TEST_F(KartCabinet, FirmwareModeServesTheBootImageUntilTheInquiry)
{
  const std::vector<u8> game = m_cabinet.Read(0x20, 32);
  m_cabinet.Write(0x60'0000, std::vector<u8>(32, 0));
  EXPECT_EQ(m_cabinet.Read(0x20, 32), std::vector<u8>(32, 0x5A)) << "the boot image of the test";
  // Uploads go to 0x40'0000 and above but are read from 0 and above, so 0x40'0020 appears at 0x20.
  m_cabinet.Write(0x40'0020, std::vector<u8>(32, 0x77));
  EXPECT_EQ(m_cabinet.Read(0x20, 32), std::vector<u8>(32, 0x77)) << "an upload to the firmware";

  m_cabinet.Command(0x12, 0, 0);
  EXPECT_EQ(m_cabinet.Read(0x20, 32), game);
}

// Only a first byte of 1 starts a request. With 2 the block is stored, reads back unchanged and
// raises nothing.
TEST_F(KartCabinet, ARequestByteOtherThanOneIsPlainMemory)
{
  std::vector<u8> bytes(32, 0xEE);
  bytes[0] = 2;
  m_cabinet.Write(MEDIA_REQUEST, bytes);
  EXPECT_EQ(m_cabinet.Read(MEDIA_REQUEST, 32), bytes);
  EXPECT_FALSE(BaseboardInterrupts(m_cabinet.GetMachine()));
}

TEST_F(KartCabinet, TheNetworkRequestClearsItsReadAndInterrupts)
{
  Support::Machine& machine = m_cabinet.GetMachine();
  m_cabinet.Write(NETWORK_REQUEST_WINDOW, Cabinet::Request({CodeWord(0x0001)}));
  // The buffer is filled with 0xAA so that the zeros found afterwards must have come from the
  // read.
  m_cabinet.GetMemory().Memset(BUFFER, 0xAA, 64);
  // Command 0xA8 takes its offset in words of four bytes, hence the shift: 0x8800'0000 is sent as
  // 0x2200'0000.
  m_cabinet.Command(0xA8, NETWORK_EXECUTE >> 2, 64, BUFFER, 64);
  EXPECT_EQ(m_cabinet.GuestBytes(BUFFER, 64), std::vector<u8>(64, 0));
  // The network route has its own bit, 0x10, where the media board route shows 0x04.
  EXPECT_EQ(ReadBaseboardInterrupt(machine), 0x10);

  const std::vector<u8> reply = m_cabinet.Read(NETWORK_REPLY, 32);
  EXPECT_EQ(Cabinet::WordOf(reply, 0), 0x8001'0000u);
  EXPECT_EQ(Cabinet::WordOf(reply, 1), 1u);
}

TEST_F(KartCabinet, TheAllNetWindowAlwaysGivesItsWholeAnswer)
{
  const std::vector<u8> answer = m_cabinet.Read(0x8901'0000, 256);
  // 229 characters and their terminator make 230 bytes; the other 26 of the 256 read are zeros.
  // The string is measured up to its first zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data())).size() + 1, 230u);
  EXPECT_EQ(std::vector(answer.begin() + 230, answer.end()), std::vector<u8>(26, 0));

  const Support::LogCapture log(Common::Log::LogType::AMMB);
  m_cabinet.GetMemory().Memset(BUFFER, 0x11, 16);
  // The board copies all 230 bytes whatever length is asked for. From offset 4 that would end at
  // 234, past the source, so nothing is copied and the buffer keeps its 0x11.
  m_cabinet.Command(0xA8, 0x8901'0004 >> 2, 16, BUFFER, 16);
  EXPECT_EQ(m_cabinet.GuestBytes(BUFFER, 16), std::vector<u8>(16, 0x11));
  EXPECT_TRUE(log.Contains("GC-AM: Read overflow: offset=0x00000004, length=230, source_size=230"));
}

TEST_F(KartCabinet, WindowsOntoOneBufferAliasAndRunToItsEnd)
{
  m_cabinet.Write(0x8918'0000, {1, 2, 3, 4});
  EXPECT_EQ(m_cabinet.Read(BOARD_RAM, 4), (std::vector<u8>{1, 2, 3, 4}));
  AMMediaboard& board = m_cabinet.GetMachine().GetSystem().GetMediaBoard();
  // The window limits where a lookup may start, the buffer how far it may run. From 0x3F, 705
  // bytes reach 0x300, the buffer's end, while a start at 0x40, one byte on, finds nothing.
  EXPECT_EQ(board.LookupRange(0x1F90'003F).size(), 705u);
  EXPECT_TRUE(board.LookupRange(0x1F90'0040).empty());
}

// A network exchange between the guest and the host, over the host's loopback.
class NetworkCabinet : public testing::Test
{
protected:
  NetworkCabinet()
  {
    // The listener is opened before the cabinet, as the redirection rule needs its port.
    m_listener = ::Triforce::OpenSocket(::Triforce::SocketKind::Stream);
    const u32 loopback = *::Triforce::ParseIPv4Address("127.0.0.1");
    ::Triforce::BindSocket(m_listener, {loopback, 0});
    ::Triforce::ListenSocket(m_listener, 1);
    // Binding to port 0 lets the host choose a free port, so the number has to be asked for
    // afterwards.
    m_port = ::Triforce::PortValue(::Triforce::GetLocalEndpoint(m_listener)->port);
    m_cabinet.emplace("triforce_kart.iso");
    // Read anew at every lookup.
    SetBaseSetting(Config::Core::TriforceIPRedirections,
                   fmt::format("10.20.30.0/24:80=127.0.0.1:{} Server,"
                               "192.168.5.5=127.0.0.1:65000-65535 Seat",
                               m_port));
  }
  // The body runs before the members are destroyed, so the listener closes while m_context still
  // exists.
  ~NetworkCabinet() override { ::Triforce::CloseSocket(m_listener); }

  // Runs one network command through the network request protocol.
  u32 Network(u16 code, const std::vector<u32>& parameters)
  {
    // The request is the code, a zero word and then the parameters, so {2, 1} for code 0x040B is
    // sent as 0x040B'0000, 0, 2, 1.
    std::vector<u32> words = {CodeWord(code)};
    words.insert(words.end(), 1, 0);
    words.insert(words.end(), parameters.begin(), parameters.end());
    m_cabinet->Write(NETWORK_REQUEST_WINDOW, Cabinet::Request(words));
    // This read is what runs the command. Its data is not looked at; the result is word 1 of the
    // reply window.
    m_cabinet->Command(0xA8, NETWORK_EXECUTE >> 2, 32, BUFFER, 32);
    return Cabinet::WordOf(m_cabinet->Read(NETWORK_REPLY, 32), 1);
  }

  Support::ScratchUserFolder m_user;
  // Declared above the cabinet, so it is destroyed after it and outlasts the sockets that the
  // board holds.
  SocketContext m_context;
  ::Triforce::HostSocket m_listener;
  u16 m_port = 0;
  // Optional, so that the boot can wait until the constructor has its listener.
  std::optional<Cabinet> m_cabinet;
};

TEST_F(NetworkCabinet, AGuestTalksTCPThroughTheRedirectionRules)
{
  constexpr u32 ADDRESS = BOARD_RAM;
  constexpr u32 DATA = BOARD_RAM + 0x100;
  constexpr u32 READ_SET = BOARD_RAM + 0x200;
  constexpr u32 TIME = BOARD_RAM + 0x300;

  const u32 guest = Network(0x040B, {2, 1});
  ASSERT_EQ(guest, 1u);
  // The type 3 is refused with -1, though the same call with type 1 has just worked.
  EXPECT_EQ(Network(0x040B, {2, 3}), u32(-1));

  // 10.20.30.40:80, which the rule sends to the host's listener.
  m_cabinet->Write(ADDRESS, {0, 2, 0, 80, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0});
  // The connection completes in the host's listen queue, so the guest's call returns before
  // anything accepts it and one thread can play both ends.
  ASSERT_EQ(Network(0x0404, {guest, ADDRESS, 16}), 0u);
  ::Triforce::SocketEndpoint peer;
  const ::Triforce::HostSocket host = ::Triforce::AcceptSocket(m_listener, peer);
  ASSERT_NE(host, ::Triforce::INVALID_HOST_SOCKET);

  m_cabinet->Write(DATA, {'c', 'o', 'i', 'n'});
  EXPECT_EQ(Network(0x040A, {guest, DATA, 4}), 4u);
  std::array<u8, 4> received{};
  EXPECT_EQ(::Triforce::ReceiveSocket(host, received), 4);
  EXPECT_EQ(std::string(received.begin(), received.end()), "coin");

  const std::array<u8, 5> answer = {'p', 'r', 'i', 'z', 'e'};
  EXPECT_EQ(::Triforce::SendSocket(host, answer), 5);
  std::vector<u8> set(32);
  // One bit for each slot: slot 1 gives 0x02. The count passed below is the highest slot plus one.
  set[0] = 1 << guest;
  m_cabinet->Write(READ_SET, set);
  m_cabinet->Write(TIME, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The host has already sent its answer, so one socket is ready. The set comes back unchanged
  // because its only member is the readable one.
  EXPECT_EQ(Network(0x040C, {guest + 1, READ_SET, 0, 0, TIME}), 1u);
  EXPECT_EQ(m_cabinet->Read(READ_SET, 32), set);
  EXPECT_EQ(Network(0x0409, {guest, DATA, 5}), 5u);
  EXPECT_EQ(m_cabinet->Read(DATA, 5), std::vector<u8>(answer.begin(), answer.end()));

  EXPECT_EQ(Network(0x0403, {guest}), 0u);
  // Receiving 0 bytes is how the host learns that the guest's close ended the connection in good
  // order.
  EXPECT_EQ(::Triforce::ReceiveSocket(host, received), 0);
  ::Triforce::CloseSocket(host);
}

// A receive waits in slices, yet ends at the socket's own time-out, as the host's receive would.
TEST_F(NetworkCabinet, AReceiveWithNothingToReadEndsAtTheSocketsTimeOut)
{
  constexpr u32 DATA = BOARD_RAM + 0x100;
  const u32 guest = Network(0x040B, {2, 1});
  m_cabinet->Write(BOARD_RAM, {0, 2, 0, 80, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Network(0x0404, {guest, BOARD_RAM, 16}), 0u);
  ::Triforce::SocketEndpoint peer;
  const ::Triforce::HostSocket host = ::Triforce::AcceptSocket(m_listener, peer);
  ASSERT_NE(host, ::Triforce::INVALID_HOST_SOCKET);

  ASSERT_EQ(Network(0x0410, {guest, 20000, 100, 100}), 0u);
  // The host has accepted but sent nothing, so only the time-out set just above can end this call.
  EXPECT_EQ(Network(0x0409, {guest, DATA, 4}), u32(-1));

  // The socket blocks again, and data that comes later is read.
  const std::array<u8, 4> late = {'l', 'a', 't', 'e'};
  ASSERT_EQ(::Triforce::SendSocket(host, late), 4);
  EXPECT_EQ(Network(0x0409, {guest, DATA, 4}), 4u);
  EXPECT_EQ(m_cabinet->Read(DATA, 4), std::vector<u8>(late.begin(), late.end()));
  ::Triforce::CloseSocket(host);
}

// The guest's option numbers and values are WinSock's; each reaches the host as its own.
TEST_F(NetworkCabinet, SocketOptionsTakeTheGuestsNumbersAndValues)
{
  constexpr u32 VALUE = BOARD_RAM + 0x100;
  const u32 guest = Network(0x040B, {2, 1});
  ASSERT_NE(guest, u32(-1));
  // One option as the guest passes it, and what the command must return.
  struct Case
  {
    u32 level;
    u32 option;
    std::vector<u8> value;
    u32 result;
  };
  // Values lie in guest memory with the low byte first: {0, 0x40, 0, 0} is 0x4000, a receive
  // buffer of 16384 bytes.
  const Case cases[] = {
      {0xFFFF, 0x0004, {1, 0, 0, 0}, 0},        // reuse the address
      {0xFFFF, 0x0008, {1, 0, 0, 0}, 0},        // keep alive
      {0xFFFF, 0x0080, {1, 0, 5, 0}, 0},        // linger for 5 seconds, as two halves
      {0xFFFF, 0x1002, {0, 0x40, 0, 0}, 0},     // receive buffer
      {0xFFFF, 0x1006, {100, 0, 0, 0}, 0},      // receive time-out in milliseconds
      {6, 0x0001, {1, 0, 0, 0}, 0},             // no delay
      {0, 0x0004, {64, 0, 0, 0}, 0},            // time to live
      {0xFFFF, 0x7777, {1, 0, 0, 0}, u32(-1)},  // no such option
  };
  for (const Case& c : cases)
  {
    m_cabinet->Write(VALUE, c.value);
    EXPECT_EQ(Network(0x040E, {guest, c.level, c.option, VALUE, u32(c.value.size())}), c.result)
        << std::hex << c.level << " " << c.option;
  }

  // The receive time-out set as an option ends a receive with nothing to read.
  m_cabinet->Write(BOARD_RAM, {0, 2, 0, 80, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Network(0x0404, {guest, BOARD_RAM, 16}), 0u);
  ::Triforce::SocketEndpoint peer;
  const ::Triforce::HostSocket host = ::Triforce::AcceptSocket(m_listener, peer);
  ASSERT_NE(host, ::Triforce::INVALID_HOST_SOCKET);
  // The 100 milliseconds were set before the socket was connected and must still hold now.
  EXPECT_EQ(Network(0x0409, {guest, VALUE, 4}), u32(-1));
  ::Triforce::CloseSocket(host);
}

// The seat's ports begin near the top, where a thousand more would pass the last port.
TEST_F(NetworkCabinet, AConnectionLeavesFromThePortsOfTheGamesOwnAddress)
{
  // The address goes in as text with a terminating zero. It matches the second rule, which gives
  // that address the local ports 65000 to 65535.
  m_cabinet->Write(BOARD_RAM, {'1', '9', '2', '.', '1', '6', '8', '.', '5', '.', '5', 0});
  Network(0x0415, {BOARD_RAM});
  ASSERT_EQ(m_cabinet->GetMachine().GetSystem().GetMediaBoard().GetGameModifiedIP(),
            *::Triforce::ParseIPv4Address("192.168.5.5"));

  const u32 guest = Network(0x040B, {2, 1});
  m_cabinet->Write(BOARD_RAM, {0, 2, 0, 80, 10, 20, 30, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Network(0x0404, {guest, BOARD_RAM, 16}), 0u);
  ::Triforce::SocketEndpoint peer;
  const ::Triforce::HostSocket host = ::Triforce::AcceptSocket(m_listener, peer);
  ASSERT_NE(host, ::Triforce::INVALID_HOST_SOCKET);
  // The host sees the guest's local port as the peer's. A lower bound is enough, since no port is
  // above 65535.
  EXPECT_GE(::Triforce::PortValue(peer.port), 65000);
  ::Triforce::CloseSocket(host);
}

TEST_F(NetworkCabinet, BadParametersFailRatherThanLeaveAnOldResult)
{
  const u32 guest = Network(0x040B, {2, 1});
  ASSERT_NE(guest, u32(-1));
  const Support::LogCapture log(Common::Log::LogType::AMMB_NET);
  // The reply still holds the slot from the call above, so a bind that failed without writing a
  // result would return that slot and not -1.
  EXPECT_EQ(Network(0x0402, {guest, BOARD_RAM, 12}), u32(-1));
  // 0x1234'0000 lies in none of the board's windows, so the address cannot be read and the command
  // has to fail before it connects.
  EXPECT_EQ(Network(0x0404, {guest, 0x1234'0000, 16}), u32(-1));
  EXPECT_EQ(Network(0x040E, {guest, 0xFFFF, 4, 0x1234'0000, 8}), u32(-1));
  EXPECT_TRUE(log.Contains("AMMBCommandBind: Unexpected length: 12"));
  // Raw and local sockets never reach the host.
  EXPECT_EQ(Network(0x040B, {2, 3}), u32(-1));
  EXPECT_EQ(Network(0x040B, {1, 1}), u32(-1));
}

// Runs a command through the execute command, whose parameters begin at word 10.
u32 Execute(Cabinet& cabinet, u16 code, const std::vector<u32>& parameters)
{
  // The parameters are at word 2 of the block. The block starts 0x20 bytes, or 8 words, into the
  // window at 0x1F90'0000, which makes them word 10 there.
  std::vector<u32> words = {CodeWord(code), 0};
  words.insert(words.end(), parameters.begin(), parameters.end());
  cabinet.Write(REQUEST_WINDOW, Cabinet::Request(words));
  cabinet.Command(0xAB, 0, 0);
  return Cabinet::WordOf(cabinet.Read(MEDIA_REPLY, 32), 1);
}

// Slots run from 1 to 63 and slot 0 is never handed out, so the 64th request fails. All but 3 and
// 5 are then closed, to leave a state with gaps.
TEST_F(KartCabinet, SixtyThreeSlotsAndTheOpenSlotsOfAStateComeBack)
{
  AMMediaboard& board = m_cabinet.GetMachine().GetSystem().GetMediaBoard();
  for (u32 slot = 1; slot < 64; ++slot)
    ASSERT_EQ(Execute(m_cabinet, 0x040B, {2, 1}), slot);
  EXPECT_EQ(Execute(m_cabinet, 0x040B, {2, 1}), u32(-1));
  for (u32 slot = 1; slot < 64; ++slot)
  {
    if (slot != 3 && slot != 5)
    {
      EXPECT_EQ(Execute(m_cabinet, 0x0403, {slot}), 0u);
    }
  }

  const std::vector<u8> state = State::SaveToBuffer(m_cabinet.GetMachine().GetSystem());
  ASSERT_TRUE(State::LoadFromBuffer(m_cabinet.GetMachine().GetSystem(), state));
  for (u32 slot = 1; slot < 64; ++slot)
  {
    // After the load, slots 3 and 5 must have a host socket again, and the closed ones must not
    // have gained one.
    EXPECT_EQ(board.GetHostSocket(slot) != ::Triforce::INVALID_HOST_SOCKET, slot == 3 || slot == 5)
        << slot;
  }
}

TEST_F(KartCabinet, TwoLettersOfTheGameIDChooseTheGameType)
{
  using enum AMMediaboard::GameType;
  const Support::AlertCapture alerts;
  const std::pair<const char*, AMMediaboard::GameType> cases[] = {
      {"GNLJ82", MarioKartGP2}, {"GGXJ6E", GekitouProYakyuu}, {"GGGJ6E", FZeroAX},
      {"GFXJ6E", KeyOfAvalon},  {"G00J6E", FirmwareUpdate},   {"GNLJ", GenericGame},
  };
  for (const auto& [id, type] : cases)
  {
    ConfigManager::GetInstance().SetRunningGameFromID(id);
    EXPECT_EQ(AMMediaboard::GetGameType(), type) << id;
  }
  // The four-letter ID is too short to judge and falls back to GenericGame without a message.
  EXPECT_TRUE(alerts.Texts().empty());

  ConfigManager::GetInstance().SetRunningGameFromID("GZZJ6E");
  EXPECT_EQ(AMMediaboard::GetGameType(), GenericGame);
  // The number in the message is the second and third letters of the ID: 'Z' is 0x5A, so "ZZ"
  // reads 5a5a.
  EXPECT_EQ(alerts.Texts(),
            std::vector<std::string>{"Unknown game ID:00005a5a, using default controls."});
}
}  // namespace

namespace
{
// A state from elsewhere may hold any cursor; the board must still pick slots of its table.
TEST_F(KartCabinet, ASocketCursorFromAStateIndexesTheTable)
{
  AMMediaboard& board = m_cabinet.GetMachine().GetSystem().GetMediaBoard();
  std::vector<u8> state(16 << 20);
  PointerWrap writer(state, PointerWrap::Mode::Write);
  board.DoState(writer);
  // The offsets below mean something only if the whole state was written.
  ASSERT_EQ(writer.GetMode(), PointerWrap::Mode::Write);

  constexpr size_t SCALARS = 30;
  // The sizes of what DoState writes ahead of the cursor, in order. A change to that layout must
  // be followed here.
  constexpr size_t CURSOR =
      SCALARS + 0x20'0000 + 0x300 + 64 + 0x4F'FE00 + 0x8'0000 + 0x1000 + 0x8500;
  u32 cursor;
  // The offset comes to 0x78965E, which is not a multiple of 4, so the value is copied out and not
  // read through a u32 pointer.
  std::memcpy(&cursor, &state[CURSOR], sizeof(cursor));
  // A fresh board gives out slot 1 first. Any other value here means that the offset no longer
  // points at the cursor.
  ASSERT_EQ(cursor, 1u);
  // 64007 is far outside the table of 64, and its remainder is 7, the slot that the next open must
  // return.
  cursor = 64 * 1000 + 7;
  std::memcpy(&state[CURSOR], &cursor, sizeof(cursor));

  PointerWrap reader(state, PointerWrap::Mode::Read);
  board.DoState(reader);
  ASSERT_EQ(reader.GetMode(), PointerWrap::Mode::Read);
  EXPECT_EQ(Execute(m_cabinet, 0x040B, {2, 1}), 7u);
}

// Random requests of every protocol, and random commands, must neither crash nor hang the board.
TEST_F(KartCabinet, RandomRequestsAreSurvived)
{
  const Support::AlertCapture alerts;
  const Support::LogCapture quiet;
  std::mt19937 random(34);
  const auto random_block = [&] {
    std::vector<u8> bytes(32);
    std::ranges::generate(bytes, [&] { return u8(random()); });
    // Connecting and waiting on sockets would reach beyond this host, or wait for ever.
    u16 code = u16(bytes[2] | bytes[3] << 8);
    // The mask ignores the top four bits, so 0x8404 is caught like 0x0404. Half of the other codes
    // are also moved into 0x0400 to 0x041F, as purely random ones would seldom be network
    // commands.
    if ((code & 0x0FFF) == 0x0404 || (code & 0x0FFF) == 0x040C || random() % 2)
      code = u16(0x0400 + random() % 0x20);
    // The replacement above can itself produce the two codes to be avoided, so they are checked
    // once more.
    if (code == 0x0404 || code == 0x040C)
      code = 0x0411;
    bytes[2] = u8(code);
    bytes[3] = u8(code >> 8);
    return bytes;
  };

  for (int round = 0; round < 400; ++round)
  {
    switch (random() % 4)
    {
    case 0:
      m_cabinet.Write(REQUEST_WINDOW, random_block());
      m_cabinet.Command(0xAB, 0, 0);
      break;
    case 1:
    {
      std::vector<u8> block = random_block();
      m_cabinet.Write(MEDIA_REQUEST_WINDOW, block);
      // Without a first byte of 1 the second write would only be stored.
      block[0] = 1;
      m_cabinet.Write(MEDIA_REQUEST, block);
      break;
    }
    case 2:
      m_cabinet.Write(NETWORK_REQUEST_WINDOW, random_block());
      m_cabinet.Command(0xA8, NETWORK_EXECUTE >> 2, 32, BUFFER, 32);
      break;
    default:
    {
      const u32 word0 = u32(random());
      // 0xAB is turned into 0xA8, so that an execute is sent by the first case alone, behind a new
      // block.
      const u8 code = u8(word0);
      // Random reads and writes of the board's windows, its files and what lies beyond.
      m_cabinet.Command(code == 0xAB ? 0xA8 : word0 & 0xFF, u32(random()), u32(random()), BUFFER,
                        u32(random() % 4) * 32);
    }
    }
  }
  // The board must still answer the inquiry after everything it was sent.
  EXPECT_EQ(m_cabinet.Command(0x12, 0, 0), 0x2948'4100u);
}
}  // namespace
