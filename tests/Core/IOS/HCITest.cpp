/*
 * Plays the guest's side of the Bluetooth controller from the host: the fixture writes ioctlv
 * blocks into guest memory, hands them to the emulated device and reads the answers back. An event
 * or inbound-frame request gets no immediate reply; it stays posted until the machine has run long
 * enough for the controller to fill its buffer, so the helpers send first, run ticks and then read
 * the reply word. Tests also push frames straight into a WiimoteDevice, save and load the device's
 * state, decode USB messages from the same blocks, and let a movie press the button that wakes a
 * remote.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"
#include "Core/Movie.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
// Request blocks and buffers that the host builds in guest memory, far above the idle program.
constexpr u32 BLOCKS = 0x0080'0000;
// Blocks lie 0x100 apart: the vector table starts at 0x40 and seven vectors of 8 bytes end at
// 0x78, so a command with its six scalars stays clear of the next block.
constexpr u32 EVENT_BLOCK = BLOCKS, COMMAND_BLOCK = BLOCKS + 0x100, ACL_BLOCK = BLOCKS + 0x200;
constexpr u32 ACL_IN_BLOCK = BLOCKS + 0x300;
constexpr u32 EVENT_BUFFER = BLOCKS + 0x1000, COMMAND_BUFFER = BLOCKS + 0x2000;
constexpr u32 ACL_BUFFER = BLOCKS + 0x3000, ACL_IN_BUFFER = BLOCKS + 0x4000;
constexpr u32 SCALARS = BLOCKS + 0x5000;
// Written over the reply word before a request goes out; finding it there afterwards means that no
// answer has come.
constexpr u32 NO_REPLY = 0xDEAD'BEEF;

// The host plays the guest's Bluetooth stack against the controller of an idle Wii program.
class HCI : public testing::Test
{
protected:
  HCI() : machine({.program = "wii_idle.dol"}), system(machine.GetSystem())
  {
    bluetooth = GetBluetoothEmuDevice();
    machine.RunTicks(1000);
  }

  Memory::MemoryManager& Memory() { return system.GetMemory(); }

  // An ioctlv block with its vectors; each scalar gets a word of its own.
  void BuildIOCtlV(u32 block, u32 code, std::vector<std::pair<u32, u32>> in, u32 data, u32 size)
  {
    const u32 table = block + 0x40;
    Memory().Memset(block, 0, 0x40);
    Memory().WriteU32(IPC_CMD_IOCTLV, block);
    Memory().WriteU32(NO_REPLY, block + 4);
    Memory().WriteU32(code, block + 12);
    // The input count is taken before the data vector is appended below, because that vector is
    // counted separately as the one output vector, even when it carries a command's bytes to the
    // controller.
    Memory().WriteU32(u32(in.size()), block + 16);
    Memory().WriteU32(1, block + 20);
    Memory().WriteU32(table, block + 24);
    in.emplace_back(data, size);
    for (size_t i = 0; i < in.size(); ++i)
    {
      Memory().WriteU32(in[i].first, table + u32(i) * 8);
      Memory().WriteU32(in[i].second, table + u32(i) * 8 + 4);
    }
  }

  // Each in a line of its own, as the guest's library keeps them.
  u32 Scalar(u32 value, u32 size)
  {
    // Slots are reused after 128 scalars, which fill 0x1000 bytes. A command takes six, so a value
    // is overwritten only many requests later.
    const u32 address = SCALARS + (next_scalar++ % 0x80) * 0x20;
    if (size == 1)
      Memory().WriteU8(u8(value), address);
    else if (size == 2)
      Memory().WriteU16(u16(value), address);
    else
      Memory().WriteU32(value, address);
    return address;
  }

  std::optional<IPCReply> Send(u32 block)
  {
    // Calls the device directly. An empty result means that the answer will come later through the
    // block; a value is an answer at once.
    return bluetooth->IOCtlV(IOCtlVRequest(system, block));
  }

  void PostEventBuffer()
  {
    BuildIOCtlV(EVENT_BLOCK, 2, {{Scalar(0x81, 1), 1}, {Scalar(1024, 2), 2}}, EVENT_BUFFER, 1024);
    EXPECT_FALSE(Send(EVENT_BLOCK));
  }

  // The next event, as the guest would read it.
  std::vector<u8> NextEvent()
  {
    Memory().WriteU32(NO_REPLY, EVENT_BLOCK + 4);
    PostEventBuffer();
    machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 1000);
    // An untouched reply word, or one above 1024 such as a negative error read as unsigned, yields
    // an empty vector.
    const u32 size = Memory().ReadU32(EVENT_BLOCK + 4);
    if (size == NO_REPLY || size > 1024)
      return {};
    std::vector<u8> event(size);
    Memory().CopyFromEmu(event.data(), EVENT_BUFFER, size);
    return event;
  }

  // Answered with its own length, whatever it does.
  void Command(u16 opcode, std::vector<u8> parameters)
  {
    std::vector<u8> bytes = {u8(opcode), u8(opcode >> 8), u8(parameters.size())};
    bytes.insert(bytes.end(), parameters.begin(), parameters.end());
    Memory().CopyToEmu(COMMAND_BUFFER, bytes.data(), bytes.size());
    const u16 length = u16(bytes.size());
    // The setup's length field is little-endian inside big-endian guest memory, hence the swap: 5
    // is written as 0x0500. The size of the data vector itself stays in the guest's order.
    BuildIOCtlV(COMMAND_BLOCK, 0,
                {{Scalar(0x20, 1), 1},
                 {Scalar(0, 1), 1},
                 {Scalar(0, 2), 2},
                 {Scalar(0, 2), 2},
                 {Scalar(u16(length << 8 | length >> 8), 2), 2},
                 {Scalar(0, 1), 1}},
                COMMAND_BUFFER, length);
    EXPECT_FALSE(Send(COMMAND_BLOCK));
    machine.RunTicks(1000);
    EXPECT_EQ(Memory().ReadU32(COMMAND_BLOCK + 4), length) << std::hex << opcode;
  }

  // The next frame that the remote sends, without its ACL header.
  std::vector<u8> NextFrame()
  {
    BuildIOCtlV(ACL_IN_BLOCK, 1, {{Scalar(0x82, 1), 1}, {Scalar(512, 2), 2}}, ACL_IN_BUFFER, 512);
    EXPECT_FALSE(Send(ACL_IN_BLOCK));
    machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 1000);
    const u32 size = Memory().ReadU32(ACL_IN_BLOCK + 4);
    if (size == NO_REPLY || size < 4 || size > 512)
      return {};
    std::vector<u8> frame(size - 4);
    Memory().CopyFromEmu(frame.data(), ACL_IN_BUFFER + 4, frame.size());
    return frame;
  }

  Support::Machine machine;
  Core::System& system;
  std::shared_ptr<BluetoothEmuDevice> bluetooth;
  u32 next_scalar = 0;
};

std::vector<u8> Bytes(std::initializer_list<u8> bytes)
{
  return bytes;
}

// States keep their fields in the host's byte order.
template <typename T>
T HostWord(const std::vector<u8>& bytes, size_t offset)
{
  T value;
  // Checks the word's last byte with at(), which throws if the word would run past the end, then
  // steps back to its first: a u32 at offset 10 checks byte 13. The copy works at any alignment.
  std::memcpy(&value, &bytes.at(offset + sizeof(T) - 1) - (sizeof(T) - 1), sizeof(T));
  return value;
}

template <typename T>
void SetHostWord(std::vector<u8>& bytes, size_t offset, T value)
{
  std::memcpy(&bytes.at(offset + sizeof(T) - 1) - (sizeof(T) - 1), &value, sizeof(T));
}
}  // namespace

TEST_F(HCI, CommandsAreAnsweredWithTheirEventsInOrder)
{
  ASSERT_TRUE(bluetooth);
  Command(HCI_CMD_RESET, {});
  EXPECT_EQ(NextEvent(), Bytes({0x0E, 4, 1, 0x03, 0x0C, 0}));
  Command(HCI_CMD_READ_BUFFER_SIZE, {});
  // Status 0, then 339 bytes per ACL packet (0x53, 0x01), 64 per SCO packet, 10 ACL packets and no
  // SCO packets.
  EXPECT_EQ(NextEvent(), Bytes({0x0E, 11, 1, 0x05, 0x10, 0, 0x53, 0x01, 64, 10, 0, 0, 0}));

  // Unknown opcodes get a Command Complete without a status.
  Command(0x0C99, {1, 2});
  EXPECT_EQ(NextEvent(), Bytes({0x0E, 3, 1, 0x99, 0x0C}));
  Support::LogCapture log;
  Command(0xFC10, {7});
  EXPECT_EQ(NextEvent(), Bytes({0x0E, 3, 1, 0x10, 0xFC}));
  EXPECT_TRUE(log.Contains("Command: vendor specific: 0xfc10 (ocf: 0x10)"));

  // The last parameter is 0 to ask for one address and 1 for the whole store. The first form finds
  // no key; the second returns five, each of 6 address and 16 key bytes behind a 3-byte head.
  Command(HCI_CMD_READ_STORED_LINK_KEY, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(NextEvent(), Bytes({0x15, 1, 0}));
  EXPECT_EQ(NextEvent(), Bytes({0x0E, 8, 1, 0x0D, 0x0C, 0, 0xFF, 0, 0, 0}));
  Command(HCI_CMD_READ_STORED_LINK_KEY, {0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(NextEvent().size(), 3u + 22 * 5);
  NextEvent();

  // Deleting the key of an address that no remote has sends no event at all.
  Command(HCI_CMD_DELETE_STORED_LINK_KEY, {1, 2, 3, 4, 5, 6, 0});
  EXPECT_TRUE(NextEvent().empty());
}

TEST_F(HCI, ShortCommandsAreDroppedButStillAnswered)
{
  Support::LogCapture log;
  // The command needs a 6-byte address and a role byte; two bytes are given. Command() itself
  // checks that the ioctlv is still answered with its length.
  Command(HCI_CMD_ACCEPT_CON, {0x11, 0x02});
  EXPECT_TRUE(log.Contains("is too short"));
  EXPECT_TRUE(NextEvent().empty());
}

TEST_F(HCI, RequestsStayWithinTheirVectorsAndPostedBuffers)
{
  // A command without its data vector, or with a setup field at address 0.
  BuildIOCtlV(COMMAND_BLOCK, 0,
              {{Scalar(0x20, 1), 1},
               {Scalar(0, 1), 1},
               {Scalar(0, 2), 2},
               {Scalar(0, 2), 2},
               {Scalar(0x0300, 2), 2}},
              COMMAND_BUFFER, 3);
  Memory().WriteU32(5, COMMAND_BLOCK + 16);
  std::optional<IPCReply> reply = Send(COMMAND_BLOCK);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->return_value, IPC_EINVAL) << "five setup vectors";
  BuildIOCtlV(COMMAND_BLOCK, 0,
              {{Scalar(0x20, 1), 1},
               {Scalar(0, 1), 1},
               {0, 2},
               {Scalar(0, 2), 2},
               {Scalar(0x0300, 2), 2},
               {Scalar(0, 1), 1}},
              COMMAND_BUFFER, 3);
  reply = Send(COMMAND_BLOCK);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->return_value, IPC_EINVAL) << "a setup vector at address 0";

  // An ACL frame whose header claims more than the guest sent.
  const std::vector<u8> frame = {0x00, 0x20, 20, 0, 16, 0, 1, 0};
  Memory().CopyToEmu(ACL_BUFFER, frame.data(), frame.size());
  BuildIOCtlV(ACL_BLOCK, 1, {{Scalar(0x02, 1), 1}, {Scalar(8, 2), 2}}, ACL_BUFFER, 8);
  {
    Support::LogCapture log;
    reply = Send(ACL_BLOCK);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->return_value, IPC_SUCCESS);
    EXPECT_TRUE(log.Contains("runs past its 8 bytes of data"));
  }
  EXPECT_TRUE(NextFrame().empty()) << "the remote never saw it";

  // An event longer than the posted buffer is cut to it, and so is the reply value.
  Memory().Memset(EVENT_BUFFER, 0xEE, 16);
  BuildIOCtlV(EVENT_BLOCK, 2, {{Scalar(0x81, 1), 1}, {Scalar(4, 2), 2}}, EVENT_BUFFER, 4);
  Memory().WriteU32(NO_REPLY, EVENT_BLOCK + 4);
  EXPECT_FALSE(Send(EVENT_BLOCK));
  Command(HCI_CMD_READ_BUFFER_SIZE, {});
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 1000);
  EXPECT_EQ(Memory().ReadU32(EVENT_BLOCK + 4), 4u);
  std::vector<u8> event(16);
  Memory().CopyFromEmu(event.data(), EVENT_BUFFER, event.size());
  EXPECT_EQ(event, Bytes({0x0E, 11, 1, 0x05, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                          0xEE, 0xEE, 0xEE}));
}

// A state whose queued event or ACL packet claims more than its record holds is refused.
TEST_F(HCI, AStateWithAnOversizedQueuedPacketIsRefused)
{
  // With no buffers posted, the reset's event and the remote's answer wait in their queues.
  Command(HCI_CMD_RESET, {});
  WiimoteDevice& remote = *bluetooth->GetWiimoteByIndex(0);
  // An L2CAP connection request on the signalling channel: 8 bytes for channel 1, code 2,
  // identifier 7, 4 bytes of data, PSM 0x11 (HID control) and the sender's channel 0x80.
  const std::vector<u8> connect = {8, 0, 1, 0, 2, 7, 4, 0, 0x11, 0, 0x80, 0};
  remote.HandleAclFromHost(connect.data(), u32(connect.size()));

  // One megabyte is only room to write in; Position() gives the part used, and the rest is cut off
  // so that the search and the later loads see the state alone.
  std::vector<u8> state(1 << 20);
  PointerWrap save(state, PointerWrap::Mode::Write);
  bluetooth->DoState(save);
  ASSERT_TRUE(save.IsWriting());
  state.resize(save.Position());
  // A pattern that is not found gives the state's size, which the bound check on packet_size then
  // catches.
  const auto find = [&state](std::initializer_list<u8> bytes) {
    return std::ranges::search(state, std::vector<u8>(bytes)).begin() - state.begin();
  };
  // The size follows the 1024 bytes of an event and the 340 of a packet.
  const ptrdiff_t event_size = find({0x0E, 4, 1, 0x03, 0x0C, 0}) + 1024;
  const ptrdiff_t packet_size = find({12, 0, 1, 0, 3, 7, 8, 0, 0x40, 0, 0x80, 0}) + 340;
  ASSERT_LT(packet_size, ptrdiff_t(state.size()));
  // The offsets are proved before they are patched: the reset's event is 2 + 4 bytes and the
  // remote's answer is 4 + 12.
  ASSERT_EQ(HostWord<u32>(state, event_size), 6u);
  ASSERT_EQ(HostWord<u16>(state, packet_size), 16u);

  // Takes its own copy, so that a load cannot alter the state that later cases are patched from. A
  // refused state shows as the wrapper leaving read mode.
  const auto loads = [this](std::vector<u8> bytes) {
    PointerWrap load(bytes, PointerWrap::Mode::Read);
    bluetooth->DoState(load);
    return load.IsReading();
  };
  EXPECT_TRUE(loads(state));
  std::vector<u8> large_event = state;
  SetHostWord<u32>(large_event, event_size, 1025);
  EXPECT_FALSE(loads(large_event));
  std::vector<u8> large_packet = state;
  SetHostWord<u16>(large_packet, packet_size, 341);
  EXPECT_FALSE(loads(large_packet));
  SetHostWord<u16>(large_packet, packet_size, 340);
  EXPECT_TRUE(loads(large_packet)) << "340 bytes is the largest packet";
}

// The completion of a string request rewrites the bytes before the first zero, and never more
// than the 255 that it asked for.
TEST_F(HCI, AStringRequestRewritesOnlyWhatItAskedFor)
{
  EmulationKernel& ios = *system.GetIOS();
  constexpr u32 RECORD = COMMAND_BUFFER, TEXT = ACL_BUFFER;
  std::array<u8, 32> record{};
  record[20] = 2;
  Common::WriteBigEndian<u32>(&record[28], TEXT);
  Memory().CopyToEmu(RECORD, record.data(), record.size());
  Memory().Memset(COMMAND_BLOCK, 0, 0x40);
  Memory().WriteU32(IPC_CMD_IOCTL, COMMAND_BLOCK);
  Memory().WriteU32(5, COMMAND_BLOCK + 12);
  Memory().WriteU32(RECORD, COMMAND_BLOCK + 16);
  Memory().WriteU32(32, COMMAND_BLOCK + 20);
  const USB::V4StringDescriptorMessage message(ios, IOCtlRequest(system, COMMAND_BLOCK));
  EXPECT_EQ(message.value, 0x0302);
  EXPECT_EQ(message.index, 0x0409);
  EXPECT_EQ(message.length, 255);

  const std::vector<u8> descriptor = {0x0A, 0x03, 0x41, 0x00, 0x42, 0x00};
  Memory().CopyToEmu(TEXT, descriptor.data(), descriptor.size());
  // 0x0A and 0x03 become '?', 0x41 is kept although it also stands before the zero, and 0x42 lies
  // behind the zero and stays unchanged.
  message.CompleteTransfer(6);
  std::vector<u8> text(6);
  Memory().CopyFromEmu(text.data(), TEXT, text.size());
  EXPECT_EQ(text, Bytes({0x3F, 0x3F, 0x41, 0x00, 0x42, 0x00}));

  Memory().Memset(TEXT, 0x01, 300);
  message.CompleteTransfer(255);
  text.resize(300);
  Memory().CopyFromEmu(text.data(), TEXT, text.size());
  EXPECT_EQ(std::count(text.begin(), text.begin() + 255, '?'), 255);
  EXPECT_EQ(std::count(text.begin() + 255, text.end(), 0x01), 300 - 255);
}

TEST_F(HCI, ScanningGatesTheRemotesRequests)
{
  Command(HCI_CMD_WRITE_SCAN_ENABLE, {0});
  NextEvent();
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 100);
  // The inquiry names the general access code low byte first, with length 5 and no limit on
  // responses. Command Status (0x0F) comes first, then Inquiry Complete with status 0 and 0
  // responses.
  Command(HCI_CMD_INQUIRY, {0x33, 0x8B, 0x9E, 5, 0});
  EXPECT_EQ(NextEvent()[0], 0x0F);
  EXPECT_EQ(NextEvent(), Bytes({0x01, 2, 0, 0})) << "no remote has a source";
}

TEST_F(HCI, L2CAPFramesTooShortForTheirFieldsAreDropped)
{
  WiimoteDevice& remote = *bluetooth->GetWiimoteByIndex(0);
  struct Case
  {
    const char* name;
    std::vector<u8> frame;
    const char* log;
  };
  // A whole frame starts with its payload length and channel, both low byte first. The second case
  // claims 5 bytes where 4 follow; the third has a command of 4 bytes with only 2 left; the
  // configuration option claims 9 bytes and has none.
  const Case cases[] = {
      {"no L2CAP header", {1, 0, 1}, "Faulty packet"},
      {"length one off", {5, 0, 1, 0, 2, 1, 0, 0}, "Faulty packet"},
      {"command past its frame", {6, 0, 1, 0, 2, 1, 4, 0, 0x11, 0}, "runs past its frame"},
      {"connection request of two bytes", {6, 0, 1, 0, 2, 1, 2, 0, 0x11, 0}, "is too short"},
      {"configuration option past its end",
       {10, 0, 1, 0, 4, 1, 6, 0, 0x40, 0, 0, 0, 1, 9},
       "runs past its request"},
      {"empty payload on an unknown channel", {0, 0, 0x40, 0}, "unknown channel"},
  };
  for (const Case& c : cases)
  {
    Support::LogCapture log;
    remote.HandleAclFromHost(c.frame.data(), u32(c.frame.size()));
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
    EXPECT_TRUE(NextFrame().empty()) << c.name << ": nothing is answered";
  }

  // SDP requests on an open channel, too short for the fields that they name.
  const std::vector<u8> connect = {8, 0, 1, 0, 2, 7, 4, 0, 0x01, 0, 0x81, 0};
  remote.HandleAclFromHost(connect.data(), u32(connect.size()));
  // The answer repeats identifier 7, names 0x40 as the remote's channel and 0x81 as the host's,
  // and gives result 0. The frames below are therefore sent to 0x40.
  ASSERT_EQ(NextFrame(), Bytes({12, 0, 1, 0, 3, 7, 8, 0, 0x40, 0, 0x81, 0, 0, 0, 0, 0}));
  // The sizes in the log are those of the payload behind the 4-byte L2CAP header. The last request
  // stops right after 0x0A, the SDP prefix of a 32-bit value, whose four bytes are absent.
  const Case sdp_cases[] = {
      {"service search", {2, 0, 0x40, 0, 0x02, 0}, "service search request of 2 bytes"},
      {"service attribute", {3, 0, 0x40, 0, 0x04, 0, 1}, "attribute request of 3 bytes"},
      {"attribute range without its continuation",
       {14, 0, 0x40, 0, 0x04, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A},
       "attribute request of 14 bytes"},
  };
  for (const Case& c : sdp_cases)
  {
    Support::LogCapture log;
    remote.HandleAclFromHost(c.frame.data(), u32(c.frame.size()));
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
    EXPECT_TRUE(NextFrame().empty()) << c.name << ": nothing is answered";
  }
}

TEST_F(HCI, ASecondChannelForOnePSMIsRefused)
{
  WiimoteDevice& remote = *bluetooth->GetWiimoteByIndex(0);
  const std::vector<u8> request = {8, 0, 1, 0, 2, 7, 4, 0, 0x11, 0, 0x80, 0};
  remote.HandleAclFromHost(request.data(), u32(request.size()));
  EXPECT_EQ(NextFrame(), Bytes({12, 0, 1, 0, 3, 7, 8, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0}));
  remote.HandleAclFromHost(request.data(), u32(request.size()));
  // The refusal has channel 0 and result 4, no resources; the first channel stays open at 0x40 and
  // is the one configured next.
  EXPECT_EQ(NextFrame(), Bytes({12, 0, 1, 0, 3, 7, 8, 0, 0, 0, 0x80, 0, 4, 0, 0, 0}));

  // A configuration request with no MTU option gets 672, and its options echoed.
  const std::vector<u8> configure = {12, 0, 1, 0, 4, 9, 8, 0, 0x40, 0, 0, 0, 2, 2, 0xFF, 0xFF};
  remote.HandleAclFromHost(configure.data(), u32(configure.size()));
  EXPECT_EQ(NextFrame(), Bytes({14, 0, 1, 0, 5, 9, 10, 0, 0x80, 0, 0, 0, 0, 0, 2, 2, 0xFF, 0xFF}));
}

TEST_F(HCI, USBRequestsReadTheirFieldsInTheirGenerationsByteOrder)
{
  EmulationKernel& ios = *system.GetIOS();
  // V0: setup fields little-endian, lengths big-endian.
  BuildIOCtlV(COMMAND_BLOCK, 0,
              {{Scalar(0x21, 1), 1},
               {Scalar(9, 1), 1},
               {Scalar(0x0201, 2), 2},
               {Scalar(0x0403, 2), 2},
               {Scalar(0x0800, 2), 2},
               {Scalar(0, 1), 1}},
              COMMAND_BUFFER, 8);
  // A guest word 0x0201 is stored as 02 01 and reads little-endian as 0x0102; 0x0800 likewise
  // gives 8.
  const USB::V0CtrlMessage control(ios, IOCtlVRequest(system, COMMAND_BLOCK));
  EXPECT_EQ(control.request_type, 0x21);
  EXPECT_EQ(control.request, 9);
  EXPECT_EQ(control.value, 0x0102);
  EXPECT_EQ(control.index, 0x0304);
  EXPECT_EQ(control.length, 8);
  EXPECT_EQ(control.data_address, COMMAND_BUFFER);

  BuildIOCtlV(ACL_BLOCK, 10, {{Scalar(0x82, 1), 1}, {Scalar(0x0001'2345, 4), 4}}, ACL_BUFFER, 4);
  // The same vector holds 00 01 23 45: read as a 32-bit length it is 0x12345, and as the default
  // 16-bit length just its first two bytes, 0x0001.
  EXPECT_EQ(USB::V0BulkMessage(ios, IOCtlVRequest(system, ACL_BLOCK), true).length, 0x12345u);
  EXPECT_EQ(USB::V0BulkMessage(ios, IOCtlVRequest(system, ACL_BLOCK)).length, 0x0001u);

  // A transfer with data at address 0, or outside RAM, is refused before it is submitted.
  const USB::V0BulkMessage bulk(ios, IOCtlVRequest(system, ACL_BLOCK));
  EXPECT_TRUE(bulk.HasValidData(4));
  // Address 0 is acceptable only for an empty transfer. The last case starts 16 bytes before the
  // end of MEM2 at 0x9400'0000 and asks for 32.
  EXPECT_FALSE(USB::BulkMessage(ios, bulk.guest_request, 0).HasValidData(4));
  EXPECT_TRUE(USB::BulkMessage(ios, bulk.guest_request, 0).HasValidData(0));
  EXPECT_FALSE(USB::BulkMessage(ios, bulk.guest_request, 0x93FF'FFF0).HasValidData(0x20));
}

TEST_F(HCI, IsochronousResultsAreSpreadOverThePackets)
{
  EmulationKernel& ios = *system.GetIOS();
  BuildIOCtlV(ACL_BLOCK, 9, {{Scalar(0x81, 1), 1}}, ACL_BUFFER, 128);
  USB::IsoMessage message(ios, Request(system, ACL_BLOCK), ACL_BUFFER);
  message.sizes_address = ACL_IN_BUFFER;
  message.sizes = {64, 64};
  message.length = 128;
  // 100 bytes fill the first packet with 64 and leave 36 for the second. 200 exceed the 128 of
  // both, and the 72 that fit nowhere are returned.
  EXPECT_EQ(message.SpreadOverPackets(100), 0);
  EXPECT_EQ(Memory().ReadU16(ACL_IN_BUFFER), 64);
  EXPECT_EQ(Memory().ReadU16(ACL_IN_BUFFER + 2), 36);
  EXPECT_EQ(message.SpreadOverPackets(200), 72);
  EXPECT_TRUE(message.HasValidPackets());
  message.sizes = {64, 65};
  EXPECT_FALSE(message.HasValidPackets()) << "more than the length";
}

namespace
{
// A remote whose user presses nothing; only a movie can wake it.
class UntouchedRemote final : public WiimoteCommon::WiimoteSource
{
public:
  void StartEmulation() override {}
  void StopEmulation() override {}
  u8 GetDeviceIndex() const override { return 0; }
  void SetDeviceIndex(u8) override {}
  void PrepareInput(WiimoteEmu::DesiredState*, WiimoteCommon::SensorBarState) override {}
  void Update(const WiimoteEmu::DesiredState&) override {}
  void SendOutputReport(const u8*, u32) override {}
  u16 GetPressedButtons() override { return 0; }
};
}  // namespace

TEST_F(HCI, AMovieRecordsAndPlaysThePressThatWakesARemote)
{
  UntouchedRemote source;
  WiimoteDevice& remote = *bluetooth->GetWiimoteByIndex(0);
  remote.SetSource(&source);
  // Used as a scope guard: the source is a local, so the remote must let go of it on every way
  // out, failed assertions included.
  const std::unique_ptr<WiimoteDevice, void (*)(WiimoteDevice*)> unbind(
      &remote, [](WiimoteDevice* link) { link->SetSource(nullptr); });
  Command(HCI_CMD_WRITE_SCAN_ENABLE, {0x02});
  NextEvent();
  ASSERT_EQ(NextEvent()[0], HCI_EVENT_CON_REQ);
  ASSERT_EQ(remote.GetLinkState(), WiimoteDevice::LinkState::Inactive);

  // Past the hold-off of 200 input steps, the last byte of the link's state, every step asks the
  // idle remote for a press.
  std::vector<u8> state(4096);
  PointerWrap save(state, PointerWrap::Mode::Write);
  remote.DoState(save);
  state.resize(save.Position());
  ASSERT_EQ(state.back(), WiimoteDevice::RECONNECT_HOLD_OFF);
  state.back() = 0;
  PointerWrap load(state, PointerWrap::Mode::Read);
  remote.DoState(load);
  ASSERT_TRUE(load.IsReading());

  Movie::MovieManager& movie = system.GetMovie();
  // The recording covers slot 0 of four. A fiftieth of a second holds about four input steps at
  // 200 a second, enough for wake-up checks to be recorded though no button is down.
  ASSERT_TRUE(movie.BeginRecordingInput({}, {true, false, false, false}));
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 50);
  movie.EndMovie();
  Movie::Recording recording = movie.GetRecording();
  ASSERT_FALSE(recording.wiimote_input.empty()) << "the wake-up checks are recorded";
  EXPECT_EQ(recording.wiimote_input.front().slot, 0);
  EXPECT_EQ(remote.GetLinkState(), WiimoteDevice::LinkState::Inactive);

  WiimoteEmu::DesiredState pressed;
  pressed.buttons = WiimoteEmu::BUTTON_A;
  // The recorded checks are replaced by a single one for slot 0 with A held. The bound source
  // presses nothing, so the request can come only from the movie.
  recording.wiimote_input = {{0, WiimoteEmu::PackDesiredState(pressed)}};
  ASSERT_TRUE(movie.BeginPlayingInput(recording));
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 50);
  movie.EndMovie();
  // Ten parameter bytes follow the event code and length: a 6-byte address, a 3-byte device class
  // and link type 1 for ACL.
  EXPECT_EQ(NextEvent(), Bytes({HCI_EVENT_CON_REQ, 10, 0x11, 0x02, 0x19, 0x79, 0x00, 0x00, 0x00,
                                0x04, 0x48, 0x01}))
      << "the played press asks for a connection";
}
