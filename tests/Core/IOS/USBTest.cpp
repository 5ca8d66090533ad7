/*
 * Tests the guest's side of the emulated USB stacks, with a Skylander portal as the device. Boot
 * starts an idle program, picks the IOS version and places a figure backed by a scratch file; the
 * IPC client then sends the requests a game would send. The older stack is reached through oh0 and
 * the V4 hid device, the newer through the V5 hid and ven. Most checks end with a block written to
 * the figure, as its reply and its file show that the transfer arrived. The last two tests load
 * states that disagree with the devices now present.
 */
#include <algorithm>
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "Common/Align.h"
#include "Common/Config/Config.h"
#include "Common/IOFile.h"
#include "Common/Swap.h"
#include "Core/Config/WiiSettings.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Emulated/Skylanders/SkylanderPortal.h"
#include "Core/State.h"
#include "IPCClient.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

constexpr u32 OLD_USB_IOS = 56;
constexpr u8 FIGURE_SLOT = 0;
// Blocks are 16 bytes long, so this one starts at byte 80 of the figure's file.
constexpr u8 BLOCK = 5;
constexpr std::array<u8, 16> BLOCK_DATA = {0xB1, 0x2A, 0x55, 0x00, 0xFF, 0x10, 0x20, 0x30,
                                           0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};

Bytes Be16(u16 value)
{
  return {u8(value >> 8), u8(value)};
}

// The setup fields sent to an oh0 node are little-endian, as on the USB wire: 0x0200 becomes 00
// 02. Be16 would give 02 00.
Bytes Le16(u16 value)
{
  return {u8(value), u8(value >> 8)};
}

// The command is 3 + 16 = 19 bytes long. A control transfer's result adds the 8 setup bytes, which
// is where the 27 in the tests comes from.
Bytes WriteCommand()
{
  Bytes command(3 + BLOCK_DATA.size());
  command[0] = 'W';
  command[1] = FIGURE_SLOT;
  command[2] = BLOCK;
  std::ranges::copy(BLOCK_DATA, command.begin() + 3);
  return command;
}

// An idle Wii program with the emulated portal switched on and a figure on it, whose file the
// test reads afterwards. The IOS version picks the older or the newer USB stack.
class PortalOverUSB : public testing::Test
{
protected:
  void Boot(u32 ios_version)
  {
    machine = std::make_unique<Support::Machine>(Support::Machine::Options{
        .program = "wii_idle.dol",
        .settings = {"Main.EmulatedUSBDevices.EmulateSkylanderPortal=True"}});
    Core::System& system = machine->GetSystem();
    // The kernel is replaced before the client exists and opens anything, so no file descriptor
    // from the first kernel is in use.
    if (ios_version != DEFAULT_IOS_VERSION)
      system.SetIOS(std::make_unique<EmulationKernel>(system, ios_version));
    client = std::make_unique<Support::IPCClient>(*machine);

    figure_path = scratch.Write("figure.sky", Bytes(1024, 0x11));
    auto figure = std::make_unique<USB::SkylanderFigure>();
    // Opened for reading and writing, since the portal writes changed blocks back to this file.
    ASSERT_TRUE(figure->file.Open(figure_path, "r+b"));
    // The image is filled by hand to agree with the 0x11 bytes on disk.
    std::ranges::fill(figure->image, 0x11);
    Portal().PlaceFigure(FIGURE_SLOT, std::move(figure));
  }

  // The portal belongs to the global system rather than to the fixture, so a figure left on it
  // would still be there for the next test. This runs before the members are destroyed, while the
  // scratch folder still exists.
  ~PortalOverUSB() override { Portal().RemoveFigure(FIGURE_SLOT); }

  USB::SkylanderPortal& Portal() { return Core::System::GetInstance().GetSkylanderPortal(); }

  // Opens the file a second time, so it sees only what has really been written out, not the
  // figure's image in memory.
  Bytes FigureBlockOnDisk() const
  {
    File::IOFile file(figure_path, "rb");
    Bytes bytes(16);
    file.Seek(BLOCK * 16);
    file.ReadBytes(bytes.data(), bytes.size());
    return bytes;
  }

  Support::ScratchFolder scratch;
  std::string figure_path;
  std::unique_ptr<Support::Machine> machine;
  std::unique_ptr<Support::IPCClient> client;
};

// A V4 transfer record: the device's IOS id, then the request's own fields.
Bytes V4Record(s32 ios_id, std::initializer_list<std::pair<size_t, Bytes>> fields)
{
  // Fields left out stay zero, and the id always sits at byte 16. Callers must keep offset plus
  // size within the 32 bytes.
  Bytes record(32);
  Common::WriteBigEndian<u32>(&record[16], u32(ios_id));
  for (const auto& [offset, bytes] : fields)
    std::ranges::copy(bytes, record.begin() + offset);
  return record;
}

Bytes Be32(u32 value)
{
  Bytes bytes(4);
  Common::WriteBigEndian<u32>(bytes.data(), value);
  return bytes;
}
}  // namespace

TEST_F(PortalOverUSB, OH0ListsThePortalAndItsNodeWritesAFigureBlock)
{
  Boot(OLD_USB_IOS);
  const s32 oh0 = client->Open("/dev/usb/oh0");
  ASSERT_GE(oh0, 0);

  // The outputs are a one-byte count and room for four entries of 8 bytes. That room has to match
  // the 4 passed in, which is why the 24 byte buffer further down is refused.
  std::vector<Bytes> list = {Bytes(1), Bytes(8 * 4)};
  ASSERT_EQ(client->IOCtlV(oh0, 12, {{4}, {3}}, list), 0);
  EXPECT_EQ(list[0][0], 1);
  EXPECT_EQ(Bytes(list[1].begin(), list[1].begin() + 8),
            (Bytes{0, 0, 0, 0, 0x14, 0x30, 0x01, 0x50}));
  std::vector<Bytes> wrong_size = {Bytes(1), Bytes(8 * 3)};
  EXPECT_EQ(client->IOCtlV(oh0, 12, {{4}, {3}}, wrong_size), IPC_EINVAL);

  std::vector<Bytes> none;
  EXPECT_EQ(client->IOCtlV(oh0, 27, {Be16(0x1430), Be16(0x0150)}, none), 0)
      << "a hook for a device that is present is answered at once";

  // The path spells the vendor and product in hexadecimal without leading zeros, so 0x0150 becomes
  // "150".
  const s32 node = client->Open("/dev/usb/oh0/1430/150");
  ASSERT_GE(node, 0);
  EXPECT_EQ(client->Open("/dev/usb/oh0/1430/150"), IPC_EEXIST) << "the only portal is open";
  EXPECT_EQ(client->Open("/dev/usb/oh0/1430"), IPC_ENOENT);

  std::vector<Bytes> data = {WriteCommand()};
  EXPECT_EQ(client->IOCtlV(node, 0, {{0x21}, {0x09}, Le16(0x0200), Le16(0), Le16(19), {0}}, data),
            27);
  // The write's own reply is waiting in the portal, and has to be read before the query's reply
  // can be told apart from it.
  std::vector<Bytes> reply = {Bytes(32)};
  EXPECT_EQ(client->IOCtlV(node, 2, {{0x81}, Be16(32)}, reply), 32);
  EXPECT_EQ(Bytes(reply[0].begin(), reply[0].begin() + 3), (Bytes{'W', 0x10, BLOCK}));

  // Reads the block back through the portal. The command is 3 bytes long, so the transfer returns
  // 8 + 3 = 11, and the block's data follow the three header bytes of the reply.
  data = {{'Q', FIGURE_SLOT, BLOCK}};
  EXPECT_EQ(client->IOCtlV(node, 0, {{0x21}, {0x09}, Le16(0x0200), Le16(0), Le16(3), {0}}, data),
            11);
  EXPECT_EQ(client->IOCtlV(node, 2, {{0x81}, Be16(32)}, reply), 32);
  EXPECT_EQ(Bytes(reply[0].begin(), reply[0].begin() + 3), (Bytes{'Q', 0x10, BLOCK}));
  EXPECT_EQ(Bytes(reply[0].begin() + 3, reply[0].begin() + 19),
            Bytes(BLOCK_DATA.begin(), BLOCK_DATA.end()));
  EXPECT_EQ(FigureBlockOnDisk(), Bytes(BLOCK_DATA.begin(), BLOCK_DATA.end()));

  // A transfer whose length disagrees with its buffer submits nothing.
  data = {Bytes(3)};
  EXPECT_EQ(client->IOCtlV(node, 0, {{0x21}, {0x09}, Le16(0x0200), Le16(0), Le16(19), {0}}, data),
            IPC_EINVAL);
  EXPECT_EQ(client->Close(node), 0);
  EXPECT_GE(client->Open("/dev/usb/oh0/1430/150"), 0) << "closing gave the portal back";
}

TEST_F(PortalOverUSB, HIDv4ListsThePortalAndCarriesItsTransfers)
{
  Boot(OLD_USB_IOS);
  const s32 hid = client->Open("/dev/usb/hid");
  ASSERT_GE(hid, 0);
  EXPECT_EQ(client->IOCtl(hid, 6, {}), 0x40001);

  Bytes list;
  ASSERT_EQ(client->IOCtl(hid, 0, {}, &list, 0x600), 0) << "the first request is answered at once";
  // 8 bytes of header, then the device (20), its configuration (12), the interface (12) and
  // the two endpoints (16), with the 16-bit fields big-endian.
  EXPECT_EQ(Common::ReadBigEndian<u32>(&list[0]), 68u);
  EXPECT_EQ(Common::ReadBigEndian<u32>(&list[4]), 0u) << "the first IOS id";
  EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 20),
            (Bytes{0x12, 0x01, 0x02, 0x00, 0, 0, 0, 0x40, 0x14, 0x30, 0x01, 0x50}));
  // The endpoints start at 8 + 20 + 12 + 12 = 52.
  EXPECT_EQ(Bytes(list.begin() + 52, list.begin() + 60),
            (Bytes{0x07, 0x05, 0x81, 0x03, 0x00, 0x40, 0x01, 0x00}));
  // The end marker follows directly, as an entry of 68 bytes needs no padding to a multiple of
  // four.
  EXPECT_EQ(Common::ReadBigEndian<u32>(&list[68]), 0xFFFF'FFFFu);

  // A V4 record carries the address of its data instead of a vector, so the command must be in
  // guest memory before the record is built. Length and address go to bytes 26 and 28.
  const u32 command = client->Place(WriteCommand(), 19);
  const Bytes control =
      V4Record(0, {{20, {0x21, 0x09}}, {22, Be16(0x0200)}, {26, Be16(19)}, {28, Be32(command)}});
  EXPECT_EQ(client->IOCtl(hid, 2, control), 27);
  // For an interrupt transfer the endpoint, length and address are 32-bit fields at bytes 20, 24
  // and 28.
  const u32 reply = client->Place({}, 32);
  EXPECT_EQ(
      client->IOCtl(hid, 3, V4Record(0, {{20, Be32(0x81)}, {24, Be32(32)}, {28, Be32(reply)}})),
      32);
  EXPECT_EQ(client->Read(reply, 3), (Bytes{'W', 0x10, BLOCK}));
  EXPECT_EQ(FigureBlockOnDisk(), Bytes(BLOCK_DATA.begin(), BLOCK_DATA.end()));

  // Data of a non-zero length at address 0, or outside RAM, are refused before submission.
  EXPECT_EQ(client->IOCtl(hid, 2, V4Record(0, {{20, {0x21, 0x09}}, {26, Be16(19)}})), IPC_EINVAL);
  EXPECT_EQ(client->IOCtl(hid, 3,
                          V4Record(0, {{20, Be32(0x81)}, {24, Be32(32)}, {28, Be32(0x1F00'0000)}})),
            IPC_EINVAL);
  // No listed device has id 7, so the lookup fails before the empty fields matter.
  EXPECT_EQ(client->IOCtl(hid, 2, V4Record(7, {})), IPC_ENOENT);
  EXPECT_EQ(client->IOCtl(hid, 2, Bytes(16)), IPC_EINVAL);

  // Taking the portal away answers the waiting request with an empty list.
  const Support::IPCClient::Pending change = client->SendIOCtl(hid, 0, {}, 0x600);
  EXPECT_FALSE(client->IsAnsweredWithin(change, 0.01));
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, false);
  const std::optional<s32> answer = client->WaitFor(change, 2.0);
  // Switched back on before the assertion, which would leave the test early and the setting off.
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, true);
  ASSERT_EQ(answer, 0);
  EXPECT_EQ(Common::ReadBigEndian<u32>(client->ReadBuffer(change, 0).data()), 0xFFFF'FFFFu);
}

TEST_F(PortalOverUSB, HIDv5AndVENNameThePortalByItsInterface)
{
  Boot(DEFAULT_IOS_VERSION);
  EXPECT_EQ(client->Open("/dev/usb/oh0"), IPC_EACCES) << "the newer stack has no oh0";
  const s32 hid = client->Open("/dev/usb/hid");
  ASSERT_GE(hid, 0);
  Bytes version;
  ASSERT_EQ(client->IOCtl(hid, 0, {}, &version, 32), 0);
  EXPECT_EQ(Common::ReadBigEndian<u32>(version.data()), 0x50001u);

  Bytes change;
  ASSERT_EQ(client->IOCtl(hid, 1, {}, &change, 0x180), 1);
  EXPECT_EQ(Bytes(change.begin(), change.begin() + 12),
            (Bytes{0x00, 31, 0x00, 33, 0x14, 0x30, 0x01, 0x50, 0x00, 33, 0x00, 0x00}));
  // The first four bytes name the entry in later requests. The reply has room for 32 entries of 12
  // bytes, so an index in byte 1 runs from 0 to 31 and this one is the last.
  const Bytes id(change.begin(), change.begin() + 4);

  Bytes record(32);
  std::ranges::copy(id, record.begin());
  Bytes info;
  ASSERT_EQ(client->IOCtl(hid, 3, record, &info, 0x60), 0);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), id);
  EXPECT_EQ(Bytes(info.begin() + 36, info.begin() + 38), (Bytes{0x12, 0x01}));
  EXPECT_EQ(Bytes(info.begin() + 80, info.begin() + 88),
            (Bytes{0x07, 0x05, 0x81, 0x03, 0x00, 0x40, 0x01, 0x00}));
  // Endpoint records are 8 bytes apart, so the second starts at 88, with its address in its third
  // byte.
  EXPECT_EQ(info[88 + 2], 0x02) << "the OUT endpoint";

  // The record has no length set: the size of the data vector, 19 bytes, gives it.
  Bytes control = record;
  control[8] = 0x21;
  control[9] = 0x09;
  std::vector<Bytes> data = {WriteCommand()};
  EXPECT_EQ(client->IOCtlV(hid, 18, {control}, data), 27);
  std::vector<Bytes> reply = {Bytes(32)};
  EXPECT_EQ(client->IOCtlV(hid, 19, {record}, reply), 32)
      << "direction 0 reads from the IN endpoint";
  EXPECT_EQ(Bytes(reply[0].begin(), reply[0].begin() + 3), (Bytes{'W', 0x10, BLOCK}));
  EXPECT_EQ(FigureBlockOnDisk(), Bytes(BLOCK_DATA.begin(), BLOCK_DATA.end()));

  EXPECT_EQ(client->IOCtlV(hid, 18, {Bytes(control.begin(), control.begin() + 16)}, data),
            IPC_EINVAL)
      << "a command record shorter than 32 bytes";
  // Both buffers are passed as outputs and none as input, so there is no command record to read.
  std::vector<Bytes> record_not_in = {record, Bytes(32)};
  EXPECT_EQ(client->IOCtlV(hid, 19, {}, record_not_in), IPC_EINVAL)
      << "a command record that is no in vector";
  // Only the last byte of the id differs, so an id with the right index but another number must
  // not reach the device.
  Bytes stale = record;
  stale[3] = 34;
  EXPECT_EQ(client->IOCtlV(hid, 18, {stale}, data), IPC_EINVAL);
  // Index 32 is one past the last entry.
  Bytes beyond = record;
  beyond[1] = 32;
  EXPECT_EQ(client->IOCtl(hid, 3, beyond, &info, 0x60), IPC_EINVAL);

  const s32 ven = client->Open("/dev/usb/ven");
  ASSERT_GE(ven, 0);
  ASSERT_EQ(client->IOCtl(ven, 1, {}, &change, 0x180), 1);
  EXPECT_EQ(change[0], 0xE7) << "VEN ids do not carry the interface";
  EXPECT_EQ(Bytes(change.begin() + 1, change.begin() + 4), (Bytes{31, 0x00, 33}));
  // The list was just delivered, so this request waits, and it must still be waiting when the next
  // one is sent.
  const Support::IPCClient::Pending waiting = client->SendIOCtl(ven, 1, {}, 0x180);
  EXPECT_FALSE(client->IsAnsweredWithin(waiting, 0.01)) << "nothing changed since";
  EXPECT_EQ(client->IOCtl(ven, 1, {}, &change, 0x180), IPC_EINVAL)
      << "one waiting request at a time";
}

// A state keeps the entries, not the devices: one loaded after its device went answers -6.
TEST_F(PortalOverUSB, AnEntryWhoseDeviceWentBeforeALoadAnswersNotFound)
{
  Boot(DEFAULT_IOS_VERSION);
  const s32 hid = client->Open("/dev/usb/hid");
  ASSERT_GE(hid, 0);
  Bytes change;
  ASSERT_EQ(client->IOCtl(hid, 1, {}, &change, 0x180), 1);
  Bytes record(32);
  // This id was handed out before the save, so it names the same entry again once the state is
  // loaded.
  std::copy_n(change.begin(), 4, record.begin());
  Bytes info;
  ASSERT_EQ(client->IOCtl(hid, 3, record, &info, 0x60), 0);
  const std::vector<u8> state = State::SaveToBuffer(machine->GetSystem());

  const Support::IPCClient::Pending removed = client->SendIOCtl(hid, 1, {}, 0x180);
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, false);
  // Waiting for the answer makes sure that the removal has been handled before the state is
  // loaded.
  EXPECT_EQ(client->WaitFor(removed, 2.0), 0);
  EXPECT_TRUE(State::LoadFromBuffer(machine->GetSystem(), state));

  // The loaded state knows the entry again, so the id is valid, but no device stands behind it.
  // That is why the error is IPC_ENOENT and not the IPC_EINVAL of an unknown id.
  EXPECT_EQ(client->IOCtl(hid, 3, record, &info, 0x60), IPC_ENOENT);
  Bytes control = record;
  control[8] = 0x21;
  control[9] = 0x09;
  std::vector<Bytes> data = {WriteCommand()};
  EXPECT_EQ(client->IOCtlV(hid, 18, {control}, data), IPC_ENOENT);
  // Later tests expect the portal to be present again.
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, true);
}

// A state keeps the ids, not the devices: a device that came after the save is listed with an id
// of its own, and its transfers reach it.
TEST_F(PortalOverUSB, ADeviceThatALoadedStateDidNotKnowGetsAFreeId)
{
  Boot(OLD_USB_IOS);
  const s32 hid = client->Open("/dev/usb/hid");
  ASSERT_GE(hid, 0);
  Bytes list;
  ASSERT_EQ(client->IOCtl(hid, 0, {}, &list, 0x600), 0);
  const Support::IPCClient::Pending removed = client->SendIOCtl(hid, 0, {}, 0x600);
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, false);
  const std::optional<s32> removal = client->WaitFor(removed, 2.0);
  // Saved while no device is present. The portal then returns, so the state loaded below does not
  // know a device that is there.
  const std::vector<u8> state = State::SaveToBuffer(machine->GetSystem());
  const Support::IPCClient::Pending inserted = client->SendIOCtl(hid, 0, {}, 0x600);
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateSkylanderPortal, true);
  // The earlier answers are checked only now, so that a failure cannot leave the portal switched
  // off.
  ASSERT_EQ(removal, 0);
  ASSERT_EQ(client->WaitFor(inserted, 2.0), 0);
  ASSERT_TRUE(State::LoadFromBuffer(machine->GetSystem(), state));

  // Another device's arrival lists both; the new one takes id 0, the portal the next free one.
  const Support::IPCClient::Pending both = client->SendIOCtl(hid, 0, {}, 0x600);
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateInfinityBase, true);
  const std::optional<s32> answer = client->WaitFor(both, 2.0);
  // Undone before the assertions, so that an early return cannot leave a second device to other
  // tests.
  SetVolatileSetting(Config::EmulatedUSBDevices::EmulateInfinityBase, false);
  ASSERT_EQ(answer, 0);
  list = client->ReadBuffer(both, 0);
  // Vendor and IOS id of each listed device.
  std::vector<std::pair<u16, u32>> devices;
  // Walks the list to its end marker. An entry has its size at byte 0, its id at 4 and its vendor
  // at 16, which is 8 bytes into the device descriptor behind the header. The next entry starts at
  // a multiple of four: a size of 68 moves on by 68, one of 70 would move on by 72.
  for (size_t offset = 0; Common::ReadBigEndian<u32>(&list[offset]) != 0xFFFF'FFFF;)
  {
    const u32 size = Common::ReadBigEndian<u32>(&list[offset]);
    // A size of zero would keep the loop on the same entry forever.
    ASSERT_GT(size, 8u);
    devices.emplace_back(Common::ReadBigEndian<u16>(&list[offset + 16]),
                         Common::ReadBigEndian<u32>(&list[offset + 4]));
    offset += Common::AlignUp(size, 4);
    // Keeps the next size read inside the buffer if the end marker is missing.
    ASSERT_LT(offset + 4, list.size());
  }
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_NE(devices[0].second, devices[1].second) << "two devices, two ids";
  const auto portal = std::ranges::find(devices, u16(0x1430), &std::pair<u16, u32>::first);
  ASSERT_NE(portal, devices.end());

  const u32 command = client->Place(WriteCommand(), 19);
  // Uses the id just listed for the portal, so the full 27 bytes show that this id leads to a
  // device that takes the command.
  const Bytes control =
      V4Record(s32(portal->second),
               {{20, {0x21, 0x09}}, {22, Be16(0x0200)}, {26, Be16(19)}, {28, Be32(command)}});
  EXPECT_EQ(client->IOCtl(hid, 2, control), 27);
}
