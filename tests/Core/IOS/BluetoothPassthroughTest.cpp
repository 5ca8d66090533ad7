#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTReal.h"
#include "Core/IOS/USB/Bluetooth/LibUSBBluetoothAdapter.h"
#include "Core/IOS/USB/Bluetooth/RealtekFirmwareLoader.h"
#include "Core/State.h"
#include "IPCClient.h"
#include "Support/AlertCapture.h"
#include "Support/FakeLibusb.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;
using namespace std::chrono_literals;

u16 OpcodeOf(const Bytes& command)
{
  return u16(command[0] | command[1] << 8);
}

// A USB Bluetooth controller that follows a script: it records every command and ACL packet it
// is sent, and answers a command with what `respond` gives (none: no answer at all). Its events
// go out on the interrupt endpoint as the host asks for them.
class ScriptedAdapter
{
public:
  using Respond = std::function<std::optional<Bytes>(const Bytes& command)>;

  ScriptedAdapter(Support::FakeLibusb& bus, u16 vendor, u16 product, Respond respond_)
      : respond(std::move(respond_)), m_bus(bus)
  {
    device = bus.Plug({.descriptor = {.bLength = LIBUSB_DT_DEVICE_SIZE,
                                      .bDescriptorType = LIBUSB_DT_DEVICE,
                                      .bDeviceClass = 0xE0,
                                      .bDeviceSubClass = 0x01,
                                      .bDeviceProtocol = 0x01,
                                      .idVendor = vendor,
                                      .idProduct = product,
                                      .bNumConfigurations = 1},
                       .configs = {{.value = 1, .settings = {{.interface_number = 0}}}},
                       .on_transfer = [this](libusb_transfer& t) { return Handle(t); }});
  }

  // A Command Complete for the command, with these return parameters and one credit.
  static Bytes CommandComplete(u16 opcode, Bytes parameters = {0x00}, u8 credits = 1)
  {
    Bytes event = {0x0E, u8(3 + parameters.size()), credits, u8(opcode), u8(opcode >> 8)};
    event.insert(event.end(), parameters.begin(), parameters.end());
    return event;
  }

  void SendEvent(Bytes event)
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    Flush();
  }

  std::vector<Bytes> Commands()
  {
    std::lock_guard lock(m_mutex);
    return m_commands;
  }

  // The host submits from its own worker, so the test waits for the bus to see it.
  bool WaitForCommands(size_t count)
  {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, 5s, [&] { return m_commands.size() >= count; });
  }

  libusb_device* device;
  Respond respond;

private:
  bool Handle(libusb_transfer& transfer)
  {
    std::lock_guard lock(m_mutex);
    if (transfer.type == LIBUSB_TRANSFER_TYPE_CONTROL)
    {
      const Bytes command(transfer.buffer + LIBUSB_CONTROL_SETUP_SIZE,
                          transfer.buffer + transfer.length);
      m_commands.push_back(command);
      m_arrived.notify_all();
      if (std::optional<Bytes> answer = respond(command))
        m_events.push_back(std::move(*answer));
      transfer.actual_length = transfer.length - LIBUSB_CONTROL_SETUP_SIZE;
      Flush();
      return true;
    }
    if (transfer.endpoint == LibUSBBluetoothAdapter::HCI_EVENT_ENDPOINT)
    {
      // Held until an event fills it; the bus completes it at once when one is waiting.
      Flush();
      return false;
    }
    if (transfer.endpoint == LibUSBBluetoothAdapter::ACL_OUT_ENDPOINT)
    {
      transfer.actual_length = transfer.length;
      return true;
    }
    return false;
  }

  // With the mutex held. The event transfer is looked up on the bus each time: the adapter cancels
  // and frees it when it goes, and the next adapter submits another.
  void Flush()
  {
    if (!m_events.empty() &&
        m_bus.CompleteHeld(device, LibUSBBluetoothAdapter::HCI_EVENT_ENDPOINT, m_events.front()))
    {
      m_events.pop_front();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<Bytes> m_commands;
  std::deque<Bytes> m_events;
  Support::FakeLibusb& m_bus;
};

// Answers every command at once, with one credit.
std::optional<Bytes> AnswerAll(const Bytes& command)
{
  return ScriptedAdapter::CommandComplete(OpcodeOf(command));
}

// Pops events until the condition holds or five seconds have gone by.
template <typename Condition>
bool PumpUntil(LibUSBBluetoothAdapter& adapter, Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    adapter.PopHciEvent();
    std::this_thread::yield();
  }
  return true;
}
}  // namespace

TEST(BluetoothAdapter, CommandsWaitForTheControllersCredits)
{
  Support::FakeLibusb bus;
  ScriptedAdapter script(bus, 0x0A12, 0x0001, [](const Bytes&) { return std::nullopt; });
  LibUSBBluetoothAdapter adapter;
  ASSERT_TRUE(adapter.IsOpen());

  const Bytes reset = {0x03, 0x0C, 0x00};
  const Bytes read_address = {0x09, 0x10, 0x00};
  adapter.IssueCommand(reset);
  adapter.IssueCommand(read_address);
  ASSERT_TRUE(script.WaitForCommands(1));
  EXPECT_EQ(adapter.CommandsInFlight(), 1u);
  EXPECT_EQ(adapter.CommandsWaiting(), 1u) << "one credit, so the second waits";
  EXPECT_EQ(script.Commands().size(), 1u);

  // A Command Status gives the credit back as well.
  script.SendEvent({0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C});
  ASSERT_TRUE(PumpUntil(adapter, [&] { return adapter.CommandsWaiting() == 0; }));
  ASSERT_TRUE(script.WaitForCommands(2));
  EXPECT_EQ(script.Commands()[1], read_address);

  // A no-operation Command Complete only restores credits, without a warning.
  Support::LogCapture log;
  script.SendEvent(ScriptedAdapter::CommandComplete(0x0000, {}, 3));
  ASSERT_TRUE(PumpUntil(adapter, [&] { return adapter.GetCredits() == 3; }));
  EXPECT_FALSE(log.Contains("Unexpected opcode"));
  script.SendEvent(ScriptedAdapter::CommandComplete(0x1009, {0x00}, 3));
}

TEST(BluetoothAdapter, AnUnansweredCommandTimesOutAndTheCreditReturns)
{
  Support::FakeLibusb bus;
  ScriptedAdapter script(bus, 0x0A12, 0x0001, [](const Bytes&) { return std::nullopt; });
  LibUSBBluetoothAdapter adapter;
  Support::LogCapture log;
  adapter.IssueCommand(Bytes{0x03, 0x0C, 0x00});
  ASSERT_TRUE(script.WaitForCommands(1));
  EXPECT_EQ(adapter.GetCredits(), 0);
  ASSERT_TRUE(PumpUntil(adapter, [&] { return adapter.CommandsInFlight() == 0; }));
  EXPECT_EQ(adapter.GetCredits(), 1);
  EXPECT_TRUE(log.Contains("HCI command 0x0c03 timed out."));
}

TEST(BluetoothAdapter, WithoutADeviceTransfersFailWithoutReachingLibusb)
{
  Support::FakeLibusb bus;
  Support::AlertCapture alerts;
  LibUSBBluetoothAdapter adapter;
  ASSERT_FALSE(adapter.IsOpen());
  EXPECT_TRUE(alerts.Contains("Could not find any usable Bluetooth USB adapter"));

  Support::LogCapture log;
  adapter.IssueCommand(Bytes{0x03, 0x0C, 0x00});
  adapter.QueueBulkTransfer(LibUSBBluetoothAdapter::ACL_OUT_ENDPOINT, Bytes{0x40, 0x20, 0, 0},
                            std::chrono::steady_clock::now());
  EXPECT_TRUE(log.Contains("HCI command 0x0c03 failed: no Bluetooth adapter is open"));
  EXPECT_TRUE(log.Contains("ACL transfer of 4 bytes failed"));
  EXPECT_EQ(bus.LiveTransfers(), 0u);
  EXPECT_EQ(adapter.CommandsInFlight() + adapter.CommandsWaiting(), 0u);
  std::array<u8, 1> result{};
  EXPECT_FALSE(adapter.IssueCommandAndWait(Bytes{0x01, 0x10, 0x00}, result));
}

// The adapter cancels its event transfer when it goes; an event that comes after that waits for
// the next adapter's transfer.
TEST(BluetoothAdapter, AnEventAfterTheAdapterWentReachesTheNextOne)
{
  Support::FakeLibusb bus;
  ScriptedAdapter script(bus, 0x0A12, 0x0001, [](const Bytes&) { return std::nullopt; });
  std::optional<LibUSBBluetoothAdapter> first(std::in_place);
  ASSERT_TRUE(first->IsOpen());
  first.reset();
  const Bytes event = ScriptedAdapter::CommandComplete(0x1009, {0x00, 1, 2, 3, 4, 5, 6});
  script.SendEvent(event);

  LibUSBBluetoothAdapter next;
  ASSERT_TRUE(next.IsOpen());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  Bytes received;
  while (received.empty() && std::chrono::steady_clock::now() < deadline)
  {
    received = next.PopHciEvent();
    std::this_thread::yield();
  }
  EXPECT_EQ(received, event);
}

// The extension section is read backwards from its signature: the last instruction comes first.
TEST(BluetoothAdapter, ADamagedExtensionSectionNamesNoProject)
{
  const std::array<u8, 9> version = {0x00, 0x0A, 0x0B, 0x00, 0x0A, 0x5D, 0x00, 0x61, 0x87};
  struct Case
  {
    const char* name;
    Bytes instruction;
    const char* log;
  };
  const Case cases[] = {
      {"longer than the file before it", {0xFE, 0x01}, "Unexpected project_id: 0"},
      {"of length 0", {0x00, 0x01}, "Found instruction with length 0"},
      {"the end of the section", {0x01, 0xFF}, "Unexpected project_id: 0"},
      {"a project of another chip", {0x01, 0x01, 0x00}, "Unexpected project_id: 1"},
  };
  for (const Case& c : cases)
  {
    Bytes firmware = {'R', 'e', 'a', 'l', 't', 'e', 'c', 'h', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    firmware.insert(firmware.end(), c.instruction.begin(), c.instruction.end());
    firmware.insert(firmware.end(), {0x51, 0x04, 0xFD, 0x77});
    Support::LogCapture log;
    EXPECT_TRUE(BuildPatch(firmware, {}, version, 0).empty()) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
}

// A firmware file of our own in the EPATCH layout: two patches, of which the chip's ROM version
// picks the second, and an extension section naming project 14 (an 8761).
TEST(BluetoothAdapter, ARealtekAdapterGetsItsPatchReassembledFromFragments)
{
  const Support::ScratchUserFolder user_folder;
  Bytes patch_one(40, 0x11);
  Bytes patch_two(600);
  for (size_t i = 0; i < patch_two.size(); ++i)
    patch_two[i] = u8(i * 7);
  Bytes firmware = {'R', 'e', 'a', 'l', 't', 'e', 'c', 'h', 0x44, 0x33, 0x22, 0x11, 2, 0};
  const auto put16 = [&](u16 v) { firmware.insert(firmware.end(), {u8(v), u8(v >> 8)}); };
  const auto put32 = [&](u32 v) {
    firmware.insert(firmware.end(), {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)});
  };
  put16(1);
  put16(2);
  put16(u16(patch_one.size()));
  put16(u16(patch_two.size()));
  const u32 first_offset = u32(firmware.size() + 8);
  put32(first_offset);
  put32(first_offset + u32(patch_one.size()));
  firmware.insert(firmware.end(), patch_one.begin(), patch_one.end());
  firmware.insert(firmware.end(), patch_two.begin(), patch_two.end());
  firmware.insert(firmware.end(), {0xAA, 0xBB, 0x02, 0x05, 14, 0x01, 0x00, 0x51, 0x04, 0xFD, 0x77});
  const Bytes config = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
  const std::string folder = File::GetUserPath(UserPathIndex::FirmwareDir) + "rtl_bt/";
  ASSERT_TRUE(File::CreateFullPath(folder));
  ASSERT_TRUE(File::WriteStringToFile(folder + "rtl8761bu_fw.bin",
                                      std::string(firmware.begin(), firmware.end())));
  ASSERT_TRUE(File::WriteStringToFile(folder + "rtl8761bu_config.bin",
                                      std::string(config.begin(), config.end())));

  Support::FakeLibusb bus;
  ScriptedAdapter script(bus, 0x0BDA, 0xB00C, [](const Bytes& command) -> std::optional<Bytes> {
    switch (OpcodeOf(command))
    {
    case 0x1001:  // HCI 0x0A, revision 0x000B, LMP subversion 0x8761: an 8761bu
      return ScriptedAdapter::CommandComplete(
          0x1001, {0x00, 0x0A, 0x0B, 0x00, 0x0A, 0x5D, 0x00, 0x61, 0x87});
    case 0xFC6D:
      return ScriptedAdapter::CommandComplete(0xFC6D, {0x00, 0x01});
    case 0xFC20:
      return ScriptedAdapter::CommandComplete(0xFC20, {0x00, command[3]});
    default:
      return ScriptedAdapter::CommandComplete(OpcodeOf(command));
    }
  });
  LibUSBBluetoothAdapter adapter;
  ASSERT_TRUE(adapter.IsOpen());

  Bytes sent;
  std::vector<u8> indexes;
  for (const Bytes& command : script.Commands())
  {
    if (OpcodeOf(command) != 0xFC20)
      continue;
    EXPECT_EQ(command[2], command.size() - 3);
    indexes.push_back(command[3]);
    sent.insert(sent.end(), command.begin() + 4, command.end());
  }
  Bytes expected(patch_two.begin(), patch_two.end() - 4);
  expected.insert(expected.end(), {0x44, 0x33, 0x22, 0x11});
  expected.insert(expected.end(), config.begin(), config.end());
  EXPECT_EQ(indexes, (std::vector<u8>{0x00, 0x01, 0x82}));
  EXPECT_EQ(sent, expected);
}

TEST(BluetoothAdapter, FragmentIndexesGoOnAtOneAfter0x7F)
{
  Support::FakeLibusb bus;
  ScriptedAdapter script(bus, 0x0A12, 0x0001, [](const Bytes& command) {
    return ScriptedAdapter::CommandComplete(OpcodeOf(command), {0x00, command[3]});
  });
  LibUSBBluetoothAdapter adapter;
  ASSERT_TRUE(SendPatchToAdapter(adapter, Bytes(252 * 129 + 10, 0x5A)));
  const std::vector<Bytes> commands = script.Commands();
  ASSERT_EQ(commands.size(), 130u);
  EXPECT_EQ(commands[127][3], 0x7F);
  EXPECT_EQ(commands[128][3], 0x01) << "the 129th fragment";
  EXPECT_EQ(commands[129][3], 0x82) << "the last one";
  EXPECT_EQ(commands[129].size(), 4u + 10u);
}

namespace
{
// The pass-through module in a Wii run, driven through the IPC registers.
class PassthroughModule : public testing::Test
{
protected:
  void Boot(std::string link_keys, u16 vendor = 0x0A12, u16 product = 0x0001)
  {
    script.emplace(bus, vendor, product, AnswerAll);
    machine.emplace(
        Support::Machine::Options{.program = "wii_idle.dol",
                                  .settings = {"Main.BluetoothPassthrough.Enabled=True",
                                               "Main.BluetoothPassthrough.LinkKeys=" + link_keys}});
    client.emplace(*machine);
    fd = client->Open("/dev/usb/oh1/57e/305");
  }

  s32 SendCommand(const Bytes& command)
  {
    std::vector<Bytes> io = {command};
    return client->IOCtlV(fd, 0, {{0x20}, {0x00}, {0, 0}, {0, 0}, {u8(command.size()), 0}, {0}},
                          io);
  }

  // The next event the module gives the guest.
  Bytes ReadEvent()
  {
    const Support::IPCClient::Pending read =
        client->SendIOCtlV(fd, 2, {{0x81}, {0x00, 0x40}}, {Bytes(64)});
    const std::optional<s32> size = client->WaitFor(read, 2.0);
    if (!size || *size < 0)
      return {};
    Bytes event = client->ReadBuffer(read, 2);
    event.resize(size_t(*size));
    return event;
  }

  Support::FakeLibusb bus;
  std::optional<ScriptedAdapter> script;
  std::optional<Support::Machine> machine;
  std::optional<Support::IPCClient> client;
  s32 fd = -1;
};
}  // namespace

TEST_F(PassthroughModule, AResetAdapterGetsTheStoredLinkKeysBack)
{
  Boot("00:11:22:33:44:55=00112233445566778899aabbccddeeff,bad=00,66:77:88:99:aa:bb=abcd");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SendCommand({0x03, 0x0C, 0x00}), 3);
  // Each answer lets the next command of the module's own go out.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadEvent()[0], 0x0E);
  ASSERT_TRUE(script->WaitForCommands(3));
  const std::vector<Bytes> commands = script->Commands();
  EXPECT_EQ(commands[0], (Bytes{0x03, 0x0C, 0x00}));
  EXPECT_EQ(commands[1], (Bytes{0x12, 0x0C, 0x07, 0, 0, 0, 0, 0, 0, 0x01}));
  Bytes store = {0x11, 0x0C, 45, 2, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  for (int i = 0; i < 16; ++i)
    store.push_back(u8(i * 0x11));
  store.insert(store.end(), {0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0xAB, 0xCD});
  store.resize(store.size() + 14);
  EXPECT_EQ(commands[2], store) << "addresses in HCI order; a short key is padded with zeros";
}

TEST_F(PassthroughModule, TheModulesOwnTrafficIsMadeUpForAnOrdinaryAdapter)
{
  Boot("");
  ASSERT_GE(fd, 0);
  // The vendor command never reaches the adapter, and is acknowledged all the same.
  EXPECT_EQ(SendCommand({0x4C, 0xFC, 0x00}), 3);
  EXPECT_EQ(ReadEvent(), (Bytes{0x0E, 0x03, 0x01, 0x4C, 0xFC}));
  EXPECT_TRUE(script->Commands().empty());

  // The buffer sizes look like the module's: 339, 64, and at most 10 ACL packets.
  script->SendEvent(
      ScriptedAdapter::CommandComplete(0x1005, {0x00, 0x00, 0x04, 0x40, 0x08, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ReadEvent(),
            (Bytes{0x0E, 0x0B, 0x01, 0x05, 0x10, 0x00, 0x53, 0x01, 0x40, 0x08, 0x00, 0x00, 0x00}));
  script->SendEvent(
      ScriptedAdapter::CommandComplete(0x1005, {0x00, 0x00, 0x04, 0x40, 0x0F, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ReadEvent()[9], 10);

  // A new link key is kept, and written to the settings when the module goes.
  Bytes notification = {0x18, 0x17, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  for (int i = 0; i < 16; ++i)
    notification.push_back(u8(0xF0 + i));
  notification.push_back(0x00);
  script->SendEvent(notification);
  EXPECT_EQ(ReadEvent()[0], 0x18);
  machine->GetSystem().SetIOS(nullptr);
  EXPECT_EQ(GetSettingFromLayer(ConfigLayerId::Base, Config::BluetoothPassthrough::LinkKeys),
            "06:05:04:03:02:01=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  SetBaseSetting(Config::BluetoothPassthrough::LinkKeys, "");
}

TEST_F(PassthroughModule, APressOfTheSyncButtonComesBeforeEverythingElse)
{
  Boot("");
  ASSERT_GE(fd, 0);
  auto* module = static_cast<BluetoothRealDevice*>(
      machine->GetSystem().GetIOS()->GetDeviceByName(BLUETOOTH_DEVICE_NAME).get());
  EXPECT_EQ(SendCommand({0x4C, 0xFC, 0x00}), 3);
  module->UpdateSyncButtonState(true);
  module->UpdateSyncButtonState(false);
  EXPECT_EQ(ReadEvent(), (Bytes{0xFF, 0x01, 0x08}));
  EXPECT_EQ(ReadEvent(), (Bytes{0x0E, 0x03, 0x01, 0x4C, 0xFC}));
}

TEST_F(PassthroughModule, AnEventIsCutToTheBufferThatTheGuestPosted)
{
  Boot("");
  ASSERT_GE(fd, 0);
  script->SendEvent(
      ScriptedAdapter::CommandComplete(0x1009, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  const Support::IPCClient::Pending read =
      client->SendIOCtlV(fd, 2, {{0x81}, {0x00, 0x04}}, {Bytes(4)});
  EXPECT_EQ(client->WaitFor(read, 2.0), 4);
  EXPECT_EQ(client->ReadBuffer(read, 2), (Bytes{0x0E, 0x0A, 0x01, 0x09}));
  EXPECT_TRUE(client->GuardIsIntact(read, 2)) << "nothing past the posted buffer";
}

TEST_F(PassthroughModule, ShortRequestsAndAnswersAreTakenOnlyAsFarAsTheyGo)
{
  Boot("");
  ASSERT_GE(fd, 0);
  std::vector<Bytes> no_data;
  EXPECT_EQ(client->IOCtlV(fd, 0, {{0x20}, {0x00}, {0, 0}, {0, 0}, {0, 0}, {0}}, no_data),
            IPC_EINVAL)
      << "a command without its data vector";
  EXPECT_EQ(client->IOCtlV(fd, 1, {{0x02}}, no_data), IPC_EINVAL) << "ACL data without a length";

  // A made-up answer is cut to the buffer posted for it, and so is its reply value.
  auto* module = static_cast<BluetoothRealDevice*>(
      machine->GetSystem().GetIOS()->GetDeviceByName(BLUETOOTH_DEVICE_NAME).get());
  module->TriggerSyncButtonPressedEvent();
  const Support::IPCClient::Pending sync =
      client->SendIOCtlV(fd, 2, {{0x81}, {0x00, 0x02}}, {Bytes(2)});
  EXPECT_EQ(client->WaitFor(sync, 2.0), 2);
  EXPECT_EQ(client->ReadBuffer(sync, 2), (Bytes{0xFF, 0x01}));
  EXPECT_TRUE(client->GuardIsIntact(sync, 2));
  EXPECT_EQ(SendCommand({0x4F, 0xFC, 0x00}), 3);
  const Support::IPCClient::Pending acknowledged =
      client->SendIOCtlV(fd, 2, {{0x81}, {0x00, 0x04}}, {Bytes(4)});
  EXPECT_EQ(client->WaitFor(acknowledged, 2.0), 4);
  EXPECT_TRUE(client->GuardIsIntact(acknowledged, 2));

  // A successful buffer-size answer without its packet counts is not made up into a whole one.
  const Bytes short_sizes = {0x0E, 0x06, 0x01, 0x05, 0x10, 0x00, 0x53, 0x01};
  script->SendEvent(short_sizes);
  EXPECT_EQ(ReadEvent(), short_sizes);
}

// A state keeps the guest's requests, not the adapter: loaded after the module closed, it gives
// the guest nothing and sends nothing.
TEST_F(PassthroughModule, AStateLoadedWithoutTheAdapterNeitherAnswersNorSends)
{
  Boot("");
  ASSERT_GE(fd, 0);
  const Support::IPCClient::Pending event =
      client->SendIOCtlV(fd, 2, {{0x81}, {0x00, 0x40}}, {Bytes(64)});
  const Support::IPCClient::Pending acl =
      client->SendIOCtlV(fd, 1, {{0x82}, {0x00, 0x40}}, {Bytes(64)});
  EXPECT_FALSE(client->IsAnsweredWithin(event, 0.01));
  const std::vector<u8> state = State::SaveToBuffer(machine->GetSystem());
  ASSERT_EQ(client->Close(fd), 0);
  ASSERT_TRUE(script->WaitForCommands(1)) << "the reset that closing sends";
  const size_t sent = script->Commands().size();
  ASSERT_TRUE(State::LoadFromBuffer(machine->GetSystem(), state));

  EXPECT_FALSE(client->IsAnsweredWithin(event, 0.05));
  EXPECT_FALSE(client->IsAnsweredWithin(acl, 0.01));
  EXPECT_EQ(SendCommand({0x03, 0x0C, 0x00}), 3);
  std::vector<Bytes> data = {{0x01, 0x20, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00}};
  EXPECT_EQ(client->IOCtlV(fd, 1, {{0x02}, {0x00, 0x08}}, data), 0);
  EXPECT_EQ(script->Commands().size(), sent) << "nothing reached the adapter";
}
