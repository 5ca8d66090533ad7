/*
 * Runs the Steam Deck device against a fake HID library, which lists interfaces, hands out queued
 * reports and records what is sent. The scoped library has to be in place before Start initializes
 * the controller interface, which looks for the device then. Tests set the fake's fields first,
 * start, and then poll the device by UpdateInput. The counters of open handles and lists show
 * whether whatever was taken was also given back.
 */
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hidapi.h>

#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/HidUtils.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
using Report = std::array<u8, 64>;

// The Steam Deck's HID interfaces as hidapi would list them, with the reports that wait on the
// controls' interface and the feature reports sent to it.
class FakeHid final : public HidUtils::Library
{
public:
  struct Interface
  {
    std::string path;
    int number;
  };

  hid_device_info* Enumerate(u16 vendor_id, u16 product_id) override
  {
    if (vendor_id != 0x28DE || product_id != 0x1205 || interfaces.empty())
      return nullptr;
    // The list gets its full size before it is linked, so the pointers between entries stay good.
    // The paths are borrowed from the interfaces, which must not change while a list is out.
    m_list.assign(interfaces.size(), hid_device_info{});
    for (std::size_t i = 0; i < interfaces.size(); ++i)
    {
      m_list[i].path = interfaces[i].path.data();
      m_list[i].interface_number = interfaces[i].number;
      m_list[i].next = i + 1 < interfaces.size() ? &m_list[i + 1] : nullptr;
    }
    // Only a list that was really handed out is counted; the null results above are not, which
    // matches FreeEnumeration.
    ++lists_out;
    return m_list.data();
  }
  // As with hidapi, an empty list may be freed too.
  void FreeEnumeration(hid_device_info* list) override
  {
    if (!list)
      return;
    EXPECT_EQ(list, m_list.data());
    --lists_out;
  }
  hid_device_* OpenPath(const char* path) override
  {
    // The path is noted before the failure is decided, so a failed attempt leaves its trace too.
    opened_path = path;
    if (open_fails)
      return nullptr;
    ++open_handles;
    return Handle();
  }
  void Close(hid_device_* device) override
  {
    EXPECT_EQ(device, Handle());
    --open_handles;
  }
  int SetNonblocking(hid_device_* device, bool nonblocking) override
  {
    EXPECT_EQ(device, Handle());
    EXPECT_TRUE(nonblocking);
    return nonblocking_fails ? -1 : 0;
  }
  int Read(hid_device_* device, u8* data, std::size_t size) override
  {
    EXPECT_EQ(device, Handle());
    EXPECT_EQ(size, 64u);
    // As with a nonblocking hidapi device, zero means that no report is waiting.
    if (queued.empty())
      return 0;
    std::memcpy(data, queued.front().data(), size);
    queued.pop_front();
    return int(size);
  }
  int SendFeatureReport(hid_device_* device, const u8* data, std::size_t size) override
  {
    EXPECT_EQ(device, Handle());
    feature_reports.emplace_back(data, data + size);
    return int(size);
  }

  // Two interfaces bear the number 2, so a test can tell that the first of them is chosen.
  std::vector<Interface> interfaces = {{"deck-0", 0}, {"deck-1", 1}, {"deck-2", 2}, {"x-2", 2}};
  bool open_fails = false;
  bool nonblocking_fails = false;
  std::deque<Report> queued;
  std::vector<std::vector<u8>> feature_reports;
  std::string opened_path;
  int open_handles = 0;
  int lists_out = 0;

private:
  // The address serves only as a recognizable handle; nothing is ever read through it as a device.
  hid_device_* Handle() { return reinterpret_cast<hid_device_*>(&m_handle_token); }

  std::vector<hid_device_info> m_list;
  int m_handle_token = 0;
};

// Sets the header bytes that the device accepts and leaves all else zero, which is a report with
// nothing pressed.
Report ValidReport()
{
  Report report{};
  report[0] = 0x01;
  report[2] = 0x09;
  report[3] = 0x40;
  return report;
}

// Copies bytes in the host's order and without regard to alignment. The value must fit: offset
// plus size may not exceed 64.
template <typename T>
void Put(Report& report, std::size_t offset, T value)
{
  std::memcpy(&report[offset], &value, sizeof(value));
}

class SteamDeck : public testing::Test
{
protected:
  // The shutdown runs before the members are destroyed, so the device can still close its handle
  // in the fake. After it the scope goes before the library that it refers to.
  ~SteamDeck() override { g_controller_interface.Shutdown(); }

  std::shared_ptr<ciface::Core::Device> Start()
  {
    g_controller_interface.Initialize({});
    return g_controller_interface.LookUpDevice(
        ciface::Core::DeviceSelector::Parse("SteamDeck/0/Steam Deck"));
  }

  static double State(const ciface::Core::Device& device, std::string_view input)
  {
    const ciface::Core::Device::Input* found = device.LookUpInput(input);
    EXPECT_NE(found, nullptr) << input;
    // A missing input fails the test here and gives -100, a value that no check expects, instead
    // of a null access.
    return found ? found->GetState() : -100;
  }

  Support::ScratchUserFolder user_folder;
  GuestRun::Environment settings;
  FakeHid hid;
  HidUtils::ScopedLibrary scope{hid};
};

TEST_F(SteamDeck, TheControlsInterfaceBecomesOneDevice)
{
  std::shared_ptr<ciface::Core::Device> device = Start();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(hid.opened_path, "deck-2");
  EXPECT_EQ(hid.lists_out, 0);
  EXPECT_EQ(device->GetInputs().size(), 62u);
  EXPECT_FALSE(device->LookUpInput("Gyro Yaw Right")->CanBeDetected());
  EXPECT_TRUE(device->LookUpInput("Right Stick Capacitance")->CanBeDetected());

  g_controller_interface.Shutdown();
  // The test's own pointer keeps the device alive after the shutdown, so the handle is closed only
  // once this is released too.
  device.reset();
  EXPECT_EQ(hid.open_handles, 0);
}

TEST_F(SteamDeck, WithoutUsableControlsThereIsNoDevice)
{
  // The first two cases never open anything, the third fails to open, and the last opens a handle
  // that has to be closed again when it cannot be made nonblocking.
  const struct
  {
    const char* name;
    std::vector<FakeHid::Interface> interfaces;
    bool open_fails;
    bool nonblocking_fails;
    const char* message;
  } cases[] = {
      {"no controls interface",
       {{"deck-0", 0}, {"deck-1", 1}},
       false,
       false,
       "No Steam Deck interface found"},
      {"not a Steam Deck", {}, false, false, "No Steam Deck interface found"},
      {"cannot be opened", {{"deck-2", 2}}, true, false, "Steam Deck controls could not be opened"},
      {"stays blocking",
       {{"deck-2", 2}},
       false,
       true,
       "Steam Deck controls could not be set nonblocking"},
  };
  for (const auto& test : cases)
  {
    // A new capture for each case, so that a message from the case before cannot satisfy this one.
    const Support::LogCapture log;
    hid.interfaces = test.interfaces;
    hid.open_fails = test.open_fails;
    hid.nonblocking_fails = test.nonblocking_fails;
    EXPECT_EQ(Start(), nullptr) << test.name;
    EXPECT_TRUE(log.Contains(test.message)) << test.name;
    EXPECT_EQ(hid.open_handles, 0) << test.name;
    EXPECT_EQ(hid.lists_out, 0) << test.name;
    // Each case starts the interface anew and therefore has to end it as well.
    g_controller_interface.Shutdown();
  }
}

TEST_F(SteamDeck, TheNewestValidReportGivesTheInputs)
{
  const std::shared_ptr<ciface::Core::Device> device = Start();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(State(*device, "A"), 0.0);

  // Four older reports with A held wait in front of the newest. A single update has to empty the
  // queue and keep only the last, so A must read as released.
  for (int i = 0; i < 4; ++i)
  {
    Report old = ValidReport();
    Put<u32>(old, 8, 0x80);
    hid.queued.push_back(old);
  }
  Report report = ValidReport();
  Put<u32>(report, 8, 0x400'0000);
  Put<u32>(report, 12, 0x200);
  // Dividing by 32767 makes the lowest value slightly more than 1 in the X- direction, and the
  // opposite direction reads as its negative. The triggers use the same divisor without a clamp,
  // so 65535 gives just over 2.
  Put<s16>(report, 48, -32768);
  Put<u16>(report, 44, 65535);
  Put<u16>(report, 46, 32767);
  // 16384 stands for one standard gravity, 9.80665 metres per second squared. The negative gyro
  // value below comes out as a positive turn to the right.
  Put<s16>(report, 28, 16384);
  Put<s16>(report, 34, -16384);
  hid.queued.push_back(report);
  device->UpdateInput();
  EXPECT_TRUE(hid.queued.empty());

  const struct
  {
    const char* input;
    double state;
  } expected[] = {
      {"R3", 1.0},
      {"A", 0.0},
      {"L4", 1.0},
      {"R4", 0.0},
      {"Left Stick X-", 32768.0 / 32767},
      {"Left Stick X+", -32768.0 / 32767},
      {"L2", 65535.0 / 32767},
      {"R2", 1.0},
      {"Accel Down", 9.80665},
      {"Accel Up", -9.80665},
      {"Gyro Yaw Right", 16384 / 938.7340515423407},
  };
  for (const auto& [input, state] : expected)
    EXPECT_NEAR(State(*device, input), state, 1e-12) << input;

  // A report with another header leaves the last one standing.
  const Support::LogCapture log;
  Report bad = ValidReport();
  // One wrong header byte is enough to have the report refused. It holds A and not R3, so taking
  // it by mistake would change both checks below.
  bad[2] = 0x0A;
  Put<u32>(bad, 8, 0x80);
  hid.queued.push_back(bad);
  device->UpdateInput();
  EXPECT_TRUE(log.Contains("Steam Deck bad report"));
  EXPECT_EQ(State(*device, "A"), 0.0);
  EXPECT_EQ(State(*device, "R3"), 1.0);
}

TEST_F(SteamDeck, TheSettingsAreRepeatedEvery250Polls)
{
  const std::shared_ptr<ciface::Core::Device> device = Start();
  ASSERT_NE(device, nullptr);
  // hidapi puts the report ID first, so 65 bytes are that ID and 64 of content. What follows the
  // six bytes below has to be zero.
  std::vector<u8> settings(65, 0);
  const u8 start[] = {0x00, 0x87, 0x03, 0x30, 0x18, 0x00};
  std::copy(std::begin(start), std::end(start), settings.begin());

  for (int poll = 1; poll <= 500; ++poll)
  {
    device->UpdateInput();
    // Nothing is sent at the start or in the first 249 polls. The first report comes with poll 250
    // and the second with poll 500.
    const std::size_t sent = poll < 250 ? 0 : poll < 500 ? 1 : 2;
    // Checking the count after every poll also catches a report that is sent early, and makes sure
    // that both entries read below exist.
    ASSERT_EQ(hid.feature_reports.size(), sent) << "after poll " << poll;
  }
  EXPECT_EQ(hid.feature_reports[0], settings);
  EXPECT_EQ(hid.feature_reports[1], settings);
}
}  // namespace
