/*
 * Tests the passing of host USB devices to a Wii guest, with a fake libusb in the host's place.
 * Gadget describes a device, Boot starts a machine whose settings list the devices to pass
 * through, and the IPC client then plays the guest on "/dev/usb/ven". A test first lists the
 * entries to learn a device's id, and puts that id at the head of the records it sends. What
 * reached the host is read from the fake's log of calls, its open handles and its held transfers.
 */
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "Common/Swap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/USBScanner.h"
#include "IPCClient.h"
#include "Support/AlertCapture.h"
#include "Support/FakeLibusb.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

// The top bit marks the IN direction and the low bits give endpoint number 1.
constexpr u8 INTERRUPT_IN = 0x81;
// Every Gadget answers with these same bytes, whatever vendor and product it was plugged in with.
constexpr std::array<u8, 18> DEVICE_DESCRIPTOR = {0x12, 0x01, 0x00, 0x02, 0,    0, 0, 0x40, 0x34,
                                                  0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 0,    1};

// Interface 0 has two alternate settings: number 0 with the one interrupt endpoint, number 1 with
// none. The configuration's value can be chosen, so that a test can tell it from the
// configuration's index, which is 0.
Support::FakeLibusb::DeviceSpec Gadget(u16 vendor, u16 product, u8 config_value = 1)
{
  const libusb_endpoint_descriptor endpoint{.bLength = LIBUSB_DT_ENDPOINT_SIZE,
                                            .bDescriptorType = LIBUSB_DT_ENDPOINT,
                                            .bEndpointAddress = INTERRUPT_IN,
                                            .bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT,
                                            .wMaxPacketSize = 64,
                                            .bInterval = 1,
                                            .bRefresh = 2};
  return {
      .descriptor = {.bLength = LIBUSB_DT_DEVICE_SIZE,
                     .bDescriptorType = LIBUSB_DT_DEVICE,
                     .idVendor = vendor,
                     .idProduct = product,
                     .bNumConfigurations = 1},
      .configs = {{.value = config_value,
                   .settings = {{.interface_number = 0, .endpoints = {endpoint}},
                                {.interface_number = 0, .alternate_setting = 1}}}},
      // A device answers a request for its descriptor, and holds interrupt reads until the test
      // lets them go.
      .on_transfer =
          [](libusb_transfer& transfer) {
            // Returning false leaves the transfer held, while true completes it at once.
            if (transfer.type != LIBUSB_TRANSFER_TYPE_CONTROL)
              return false;
            const libusb_control_setup* setup = libusb_control_transfer_get_setup(&transfer);
            const u16 length = setup->wLength;
            if (setup->bmRequestType == LIBUSB_ENDPOINT_IN &&
                setup->bRequest == LIBUSB_REQUEST_GET_DESCRIPTOR)
            {
              // The answer stops at the shorter of the two lengths: a request for 8 bytes gets 8,
              // one for 64 gets 18. It goes behind the setup packet, which occupies the start of
              // the same buffer.
              const size_t count = std::min<size_t>(length, DEVICE_DESCRIPTOR.size());
              std::copy_n(DEVICE_DESCRIPTOR.begin(), count,
                          transfer.buffer + LIBUSB_CONTROL_SETUP_SIZE);
              transfer.actual_length = int(count);
            }
            else
            {
              // Other control requests succeed in full, without any data being written for them.
              transfer.actual_length = length;
            }
            return true;
          },
  };
}

// A V5 command record that names the entry, with the request's own fields from offset 8.
Bytes Record(const Bytes& id, std::initializer_list<std::pair<size_t, Bytes>> fields)
{
  // Fields that are not given stay zero. Nothing checks the bounds, so an offset plus its bytes
  // must stay within 32. For example, {10, Be16(0x0100)} puts 01 at byte 10 and 00 at byte 11.
  Bytes record(32);
  std::ranges::copy(id, record.begin());
  for (const auto& [offset, bytes] : fields)
    std::ranges::copy(bytes, record.begin() + offset);
  return record;
}

Bytes Be16(u16 value)
{
  return {u8(value >> 8), u8(value)};
}

size_t CountCalls(const std::vector<std::string>& calls, std::string_view call)
{
  return size_t(std::ranges::count(calls, std::string(call)));
}

// The host's bus is the scripted one; the guest reaches its devices through "/dev/usb/ven".
class Passthrough : public testing::Test
{
protected:
  void Boot(std::string devices)
  {
    machine = std::make_unique<Support::Machine>(Support::Machine::Options{
        .program = "wii_idle.dol", .settings = {"Main.USBPassthrough.Devices=" + devices}});
    client = std::make_unique<Support::IPCClient>(*machine);
    ven = client->Open("/dev/usb/ven");
    // A failed assertion here only returns from Boot, and the test goes on.
    ASSERT_GE(ven, 0);
  }

  // The ids of the entries that a device-change request lists.
  std::vector<Bytes> ListEntries(Bytes* records = nullptr)
  {
    Bytes change;
    // The answer is the number of entries, each 12 bytes long with its id in the first four, so
    // the 0x180 byte buffer has room for 32. An error is negative and gives an empty list.
    const s32 count = client->IOCtl(ven, 1, {}, &change, 0x180);
    std::vector<Bytes> ids;
    for (s32 i = 0; i < count; ++i)
      ids.emplace_back(change.begin() + 12 * i, change.begin() + 12 * i + 4);
    if (records)
      *records = change;
    return ids;
  }

  // Declared before the machine so that it is in place when the machine starts and outlives it.
  Support::FakeLibusb bus;
  std::unique_ptr<Support::Machine> machine;
  std::unique_ptr<Support::IPCClient> client;
  s32 ven = -1;
};
}  // namespace

TEST_F(Passthrough, AListedHostDeviceIsClaimedOnFirstUseAndCarriesTheGuestsTransfers)
{
  libusb_device* device = bus.Plug(Gadget(0x1234, 0x5678));
  bus.Plug(Gadget(0x1111, 0x2222));
  Boot("1234:5678");

  Bytes records;
  const std::vector<Bytes> ids = ListEntries(&records);
  ASSERT_EQ(ids.size(), 1u) << "only the listed device is passed through";
  EXPECT_EQ(Bytes(records.begin() + 4, records.begin() + 8), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(records[11], 2) << "two alternate settings";
  EXPECT_EQ(bus.OpenHandles(), 0u) << "nothing is opened before the guest uses it";

  // An endpoint record is the host's first eight bytes, its refresh byte the last of them.
  Bytes info;
  ASSERT_EQ(client->IOCtl(ven, 3, Record(ids[0], {}), &info, 0xC0), 0);
  EXPECT_EQ(Bytes(info.begin() + 64, info.begin() + 72),
            (Bytes{0x07, 0x05, INTERRUPT_IN, 0x03, 0x00, 0x40, 0x01, 0x02}));

  // A control IN transfer's value counts the 8 setup bytes.
  std::vector<Bytes> data = {Bytes(18)};
  EXPECT_EQ(
      client->IOCtlV(ven, 18, {Record(ids[0], {{8, {0x80, 0x06}}, {10, Be16(0x0100)}})}, data), 26);
  EXPECT_EQ(data[0], Bytes(DEVICE_DESCRIPTOR.begin(), DEVICE_DESCRIPTOR.end()));
  EXPECT_EQ(bus.OpenHandles(), 1u);
  // The claim came with the first use, and the control transfer found the interface already
  // claimed.
  EXPECT_EQ(CountCalls(bus.Calls(), "claim 0"), 1u);

  // SET_INTERFACE never reaches the bus as a transfer.
  bus.ClearCalls();
  data = {Bytes()};
  // Request 0x0B with value 1 is turned into libusb's own call for interface 0, alternate setting
  // 1.
  EXPECT_EQ(client->IOCtlV(ven, 18, {Record(ids[0], {{8, {0x01, 0x0B}}, {10, Be16(1)}})}, data), 0);
  EXPECT_EQ(bus.Calls(), (std::vector<std::string>{"alt_setting 0 1"}));

  // A read that the device holds is answered -5 once the guest cancels it.
  const Support::IPCClient::Pending read =
      client->SendIOCtlV(ven, 19, {Record(ids[0], {{14, {INTERRUPT_IN}}})}, {Bytes(8)});
  // Also gives the transfer time to reach the device, so that the cancel below finds it held.
  EXPECT_FALSE(client->IsAnsweredWithin(read, 0.01));
  ASSERT_EQ(bus.HeldTransfers().size(), 1u);
  EXPECT_EQ(client->IOCtl(ven, 17, Record(ids[0], {{8, {INTERRUPT_IN}}})), 0);
  EXPECT_EQ(client->WaitFor(read, 1.0), -5);

  // Unplugged, it leaves the guest's list; the waiting request hears of it.
  const Support::IPCClient::Pending change = client->SendIOCtl(ven, 1, {}, 0x180);
  bus.Unplug(device);
  EXPECT_EQ(client->WaitFor(change, 5.0), 0);
}

TEST_F(Passthrough, ConfigurationsAreClaimedByTheirValuesAndAFailedClaimIsReported)
{
  // Value 2 differs from index 0, so a claim that mixed up the two would fail.
  libusb_device* device = bus.Plug(Gadget(0x1234, 0x5678, 2));
  Boot("1234:5678");
  const std::vector<Bytes> ids = ListEntries();
  ASSERT_EQ(ids.size(), 1u);

  // Sends SET_CONFIGURATION (0x00, 0x09) with an empty data buffer and returns what the guest is
  // answered.
  const auto set_configuration = [&](u16 value) {
    std::vector<Bytes> none = {Bytes()};
    return client->IOCtlV(ven, 18, {Record(ids[0], {{8, {0x00, 0x09}}, {10, Be16(value)}})}, none);
  };
  EXPECT_EQ(set_configuration(2), 0) << "the device's only configuration has value 2";
  EXPECT_EQ(CountCalls(bus.Calls(), "claim 0"), 2u) << "at attach, and after the change";
  EXPECT_EQ(set_configuration(0), 0) << "unconfigured: nothing to claim";

  bus.SetClaimResult(device, LIBUSB_ERROR_ACCESS);
  // The host's error code reaches the guest unchanged.
  EXPECT_EQ(set_configuration(2), LIBUSB_ERROR_ACCESS);

  // Endpoints of an interface or alternate setting that the configuration lacks are reported.
  const USBScanner::DeviceMap devices = machine->GetSystem().GetIOS()->GetUSBScanner().GetDevices();
  ASSERT_EQ(devices.size(), 1u);
  const USB::Device& passed_through = *devices.begin()->second;
  Support::AlertCapture alerts;
  // The arguments are configuration, interface and alternate setting. The gadget has only
  // interface 0 with settings 0 and 1, so interface 1 here and setting 2 below are each the first
  // value out of range.
  EXPECT_TRUE(passed_through.GetEndpoints(0, 1, 0).empty());
  EXPECT_TRUE(alerts.Contains("interface_number < m_config_descriptors[config]->bNumInterfaces"));
  EXPECT_TRUE(passed_through.GetEndpoints(0, 0, 2).empty());
  EXPECT_TRUE(alerts.Contains("alt_setting < interface.num_altsetting"));
}

TEST_F(Passthrough, PlayStationInstrumentsShowAsTheirWiiCounterparts)
{
  bus.Plug(Gadget(0x12BA, 0x2330));
  // The settings name the device by its real ids, not by those that the guest is shown.
  Boot("12ba:2330");
  Bytes records;
  const std::vector<Bytes> ids = ListEntries(&records);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Bytes(records.begin() + 4, records.begin() + 8), (Bytes{0x1B, 0xAD, 0x33, 0x30}));

  // Its 8-byte report is followed by the mode report, which the guest never hears of.
  bus.ClearCalls();
  std::vector<Bytes> data = {Bytes(8)};
  // The answer counts only the guest's own transfer: 8 setup bytes and 8 of data.
  EXPECT_EQ(
      client->IOCtlV(ven, 18, {Record(ids[0], {{8, {0x21, 0x09}}, {10, Be16(0x0200)}})}, data), 16);
  EXPECT_EQ(CountCalls(bus.Calls(), "submit 00"), 2u);
}
