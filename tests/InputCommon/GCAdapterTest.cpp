// The controller adapter for USB against a scripted adapter on a stand-in for libusb.

#include "InputCommon/GCAdapter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Core/Config/DeviceSettings.h"
#include "Support/FakeLibusb.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
using namespace std::chrono_literals;

// Bit 0x80 marks the direction: set for transfers to the host, clear for those to the device.
constexpr u8 IN_ENDPOINT = 0x81;
constexpr u8 OUT_ENDPOINT = 0x02;

// Polls every millisecond for state that other threads change and gives up after 10 seconds. It
// then returns false, so that the caller's assertion fails instead of the test hanging.
template <typename Condition>
bool WaitFor(Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The adapter: it answers each read with the next queued report, or after 100 ms with nothing (or
// with the report it is told to repeat), and keeps what is written to it.
class ScriptedAdapter
{
public:
  // Plays the adapter's side of one transfer and returns whether it completed. Writes are recorded
  // at once. Reads wait on m_changed, which releases m_mutex, so a test can queue a report or set
  // the failure meanwhile; a failure goes first, then a queued report, then the repeated one.
  bool OnTransfer(libusb_transfer& transfer)
  {
    std::unique_lock lock(m_mutex);
    if (transfer.endpoint == OUT_ENDPOINT)
    {
      m_written.emplace_back(transfer.buffer, transfer.buffer + transfer.length);
      transfer.actual_length = transfer.length;
      m_changed.notify_all();
      return true;
    }
    ++m_read_requests;
    m_changed.notify_all();
    // m_repeated is not part of the condition, so a repeated report comes after the full 100 ms
    // and does not set the reader spinning.
    m_changed.wait_for(lock, 100ms, [&] { return !m_reports.empty() || m_failing; });
    if (m_failing)
    {
      transfer.status = LIBUSB_TRANSFER_ERROR;
      return true;
    }
    if (m_reports.empty() && m_repeated.empty())
      return false;
    // Repeated reports are left out of m_reads, or Send would take one for its own.
    if (m_reports.empty())
    {
      std::copy(m_repeated.begin(), m_repeated.end(), transfer.buffer);
      transfer.actual_length = int(m_repeated.size());
      return true;
    }
    const std::vector<u8> report = std::move(m_reports.front());
    m_reports.pop_front();
    std::copy(report.begin(), report.end(), transfer.buffer);
    transfer.actual_length = int(report.size());
    ++m_reads;
    // Remembers which request took this report; a higher m_read_requests means that the reader has
    // come back for more.
    m_requests_at_delivery = m_read_requests;
    m_changed.notify_all();
    return true;
  }

  // Returns once the adapter has read it and asks for the next one, so that it has taken it in.
  void Send(std::vector<u8> report)
  {
    std::unique_lock lock(m_mutex);
    // Counts the reports still queued ahead of this one. With 2 delivered and 1 waiting the target
    // is 4, and the wait ends once the fourth is delivered and another read has begun. After 10
    // seconds it returns anyway and leaves the failure to the caller's checks.
    const int target = m_reads + int(m_reports.size()) + 1;
    m_reports.push_back(std::move(report));
    m_changed.notify_all();
    m_changed.wait_for(
        lock, 10s, [&] { return m_reads >= target && m_read_requests > m_requests_at_delivery; });
  }

  // As a real adapter reports all the time, so that a slow test never sees half a second of
  // silence, which resets the adapter and its rumble.
  void Repeat(std::vector<u8> report)
  {
    const std::lock_guard lock(m_mutex);
    m_repeated = std::move(report);
  }

  // Wakes a waiting read, which then fails at once; queued reports stay for later.
  void SetFailing(bool failing)
  {
    const std::lock_guard lock(m_mutex);
    m_failing = failing;
    m_changed.notify_all();
  }

  std::vector<std::vector<u8>> Written()
  {
    const std::lock_guard lock(m_mutex);
    return m_written;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::vector<u8>> m_reports;
  std::vector<std::vector<u8>> m_written;
  std::vector<u8> m_repeated;
  int m_reads = 0;
  int m_read_requests = 0;
  int m_requests_at_delivery = 0;
  bool m_failing = false;
};

// Port p's nine bytes: its status byte, the two button bytes, the sticks and the triggers.
std::vector<u8> Report(std::array<std::array<u8, 9>, 4> ports)
{
  // One type byte and 4 * 9 port bytes make a report of 37.
  std::vector<u8> report = {0x21};
  for (const auto& port : ports)
    report.insert(report.end(), port.begin(), port.end());
  return report;
}

constexpr std::array<u8, 9> EMPTY = {0x00, 0, 0, 0x80, 0x80, 0x80, 0x80, 0, 0};

class Adapter : public testing::Test
{
protected:
  Adapter()
  {
    // The adapter is chosen for port 0 and plugged in before Init, so that it is there for the
    // first search.
    SetSetting(ConfigLayerId::Volatile, GetInfoForSIDevice(0),
               SerialInterface::SIDeviceType::AdapterController);
    libusb_endpoint_descriptor in{};
    in.bEndpointAddress = IN_ENDPOINT;
    libusb_endpoint_descriptor out{};
    out.bEndpointAddress = OUT_ENDPOINT;
    device =
        bus.Plug({.descriptor = {.idVendor = 0x057E, .idProduct = 0x0337},
                  .configs = {{.settings = {{.endpoints = {in, out}}}}},
                  .on_transfer = [this](libusb_transfer& t) { return adapter.OnTransfer(t); }});
    GCAdapter::Init();
  }

  // Shutdown has to come before the members go, because the transfer callback reaches into
  // adapter, which is destroyed after this body. It also runs after a test that has shut down
  // already, so a second Shutdown must do no harm.
  ~Adapter() override
  {
    GCAdapter::Shutdown();
    SetSetting(ConfigLayerId::Volatile, GetInfoForSIDevice(0),
               SerialInterface::SIDeviceType::Controller);
  }

  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  Support::FakeLibusb bus;
  ScriptedAdapter adapter;
  libusb_device* device = nullptr;
};

TEST_F(Adapter, StartsTheAdapterAndMapsEachPortsReport)
{
  ASSERT_TRUE(WaitFor([] { return GCAdapter::IsDetected(nullptr); }));
  ASSERT_TRUE(WaitFor([&] { return !adapter.Written().empty(); }));
  EXPECT_EQ(adapter.Written().front(), std::vector<u8>{0x13});

  // In the first button byte 0x81 is up (0x80) and A (0x01), in the second 0x02 is Z. The stick
  // and trigger bytes all differ, so that a mix-up would show.
  adapter.Send(
      Report({{{0x14, 0x81, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, EMPTY, EMPTY, EMPTY}}));
  const GCPadStatus origin = GCAdapter::Input(0);
  EXPECT_EQ(origin.buttons, PAD_GET_ORIGIN | PAD_BUTTON_UP | PAD_BUTTON_Z | PAD_BUTTON_A);
  EXPECT_EQ(origin.stickX, 0x10);
  EXPECT_EQ(origin.substickY, 0x40);
  EXPECT_EQ(origin.triggerRight, 0x60);
  // Reading again without a new report still gives the origin flag: it goes with the report, not
  // with the first read.
  EXPECT_EQ(GCAdapter::Input(0).buttons,
            PAD_GET_ORIGIN | PAD_BUTTON_UP | PAD_BUTTON_Z | PAD_BUTTON_A);
  EXPECT_TRUE(GCAdapter::DeviceConnected(0));
  EXPECT_FALSE(GCAdapter::DeviceConnected(1));
  EXPECT_EQ(GCAdapter::Input(1).buttons, 0x8000);

  // The origin comes once; a port's device announced anew takes another.
  adapter.Send(Report({{{0x14, 0x01, 0, 0x80, 0x80, 0x80, 0x80, 0, 0}, EMPTY, EMPTY, EMPTY}}));
  EXPECT_EQ(GCAdapter::Input(0).buttons, PAD_BUTTON_A);
  GCAdapter::ResetDeviceType(0);
  adapter.Send(Report({{{0x14, 0x01, 0, 0x80, 0x80, 0x80, 0x80, 0, 0}, EMPTY, EMPTY, EMPTY}}));
  EXPECT_EQ(GCAdapter::Input(0).buttons, PAD_GET_ORIGIN | PAD_BUTTON_A);

  // Short and foreign reports change nothing.
  const Support::LogCapture log;
  // The right type but one byte short; the report after it has the right length and the wrong
  // type. The log gives sizes in decimal and types in hex.
  adapter.Send(std::vector<u8>(36, 0x21));
  std::vector<u8> foreign = Report({{EMPTY, EMPTY, EMPTY, EMPTY}});
  foreign[0] = 0x22;
  adapter.Send(foreign);
  EXPECT_TRUE(log.Contains("error reading payload (size: 36, type: 21)"));
  EXPECT_TRUE(log.Contains("error reading payload (size: 37, type: 22)"));
  EXPECT_EQ(GCAdapter::Input(0).buttons, PAD_GET_ORIGIN | PAD_BUTTON_A);
}

TEST_F(Adapter, RumbleIsSentOnceForEachChangeAndNeverToAWirelessController)
{
  // The status byte tells the controllers apart: 0x14 for the wired one, 0x24 for the wireless
  // one.
  const std::vector<u8> wired_and_wireless = Report({{{0x14, 0, 0, 0x80, 0x80, 0x80, 0x80, 0, 0},
                                                      {0x24, 0, 0, 0x80, 0x80, 0x80, 0x80, 0, 0},
                                                      EMPTY,
                                                      EMPTY}});
  adapter.Send(wired_and_wireless);
  adapter.Repeat(wired_and_wireless);
  // Once found, the adapter's rumble is reset, which may come after its first report.
  const std::vector<u8> no_rumble{0x11, 0, 0, 0, 0};
  // A reset that came after Output would otherwise be the last write and break the check of back()
  // below.
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(adapter.Written(), no_rumble) > 0; }));
  // The size leaves out the one-byte start command, and the comparison leaves out the resets.
  const auto rumble_reports = [&] {
    std::size_t count = 0;
    for (const std::vector<u8>& written : adapter.Written())
      count += written.size() == 5 && written != no_rumble;
    return count;
  };
  GCAdapter::Output(0, 1);
  ASSERT_TRUE(WaitFor([&] { return rumble_reports() == 1; }));
  EXPECT_EQ(adapter.Written().back(), (std::vector<u8>{0x11, 0x01, 0x00, 0x00, 0x00}));
  // Neither call may cause a write: port 0 has this value already and port 1 is wireless. Sending
  // another report gives an unwanted write some time to arrive before the count.
  GCAdapter::Output(0, 1);
  GCAdapter::Output(1, 1);
  adapter.Send(wired_and_wireless);
  EXPECT_EQ(rumble_reports(), 1u);
}

TEST_F(Adapter, HalfASecondOfFailedReadsResetsTheAdapterWhichIsFoundAgain)
{
  ASSERT_TRUE(WaitFor([] { return GCAdapter::IsDetected(nullptr); }));
  const Support::LogCapture log;
  adapter.SetFailing(true);
  ASSERT_TRUE(WaitFor([&] { return log.Contains("GC Adapter detached"); }));
  EXPECT_TRUE(log.Contains("Read: continuously failing transfers, resetting."));
  // The device stayed on the bus, so it can be found again, and its first report then carries the
  // origin once more.
  adapter.SetFailing(false);
  ASSERT_TRUE(WaitFor([] { return GCAdapter::IsDetected(nullptr); }));
  adapter.Send(Report({{{0x14, 0x02, 0, 0x80, 0x80, 0x80, 0x80, 0, 0}, EMPTY, EMPTY, EMPTY}}));
  EXPECT_EQ(GCAdapter::Input(0).buttons, PAD_GET_ORIGIN | PAD_BUTTON_B);
}

// The shutdown comes while a read waits; the threads are joined before the context goes.
TEST_F(Adapter, AShutdownDuringAReadClosesEverything)
{
  ASSERT_TRUE(WaitFor([] { return GCAdapter::IsDetected(nullptr); }));
  GCAdapter::Shutdown();
  // bus belongs to the fixture and is still alive, so handles or contexts left open would be
  // counted here.
  EXPECT_EQ(bus.OpenHandles(), 0u);
  EXPECT_EQ(bus.Contexts(), 0u);
  EXPECT_FALSE(GCAdapter::IsDetected(nullptr));
}

TEST(AdapterMissing, GivesTheNeutralStatusWithTheControllerConnected)
{
  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  Support::FakeLibusb bus;
  GCAdapter::Init();
  EXPECT_EQ(GCAdapter::Input(0), GCPadStatus{});
  EXPECT_TRUE(GCAdapter::Input(0).isConnected);
  // A missing adapter is not an error: the old text must be cleared, whereas the failed claim in
  // the next test fills it in.
  std::string error = "unchanged";
  EXPECT_FALSE(GCAdapter::IsDetected(&error));
  EXPECT_TRUE(error.empty());
  GCAdapter::Shutdown();
}

TEST(AdapterRefused, AFailedClaimIsAnErrorWithLibusbsText)
{
  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  SetSetting(ConfigLayerId::Volatile, GetInfoForSIDevice(0),
             SerialInterface::SIDeviceType::AdapterController);
  Support::FakeLibusb bus;
  bus.Plug(
      {.descriptor = {.idVendor = 0x057E, .idProduct = 0x0337}, .claim_result = LIBUSB_ERROR_BUSY});
  GCAdapter::Init();
  std::string error;
  // The text may still be empty while the adapter is being looked for, so the test waits until the
  // claim has failed.
  ASSERT_TRUE(WaitFor([&] { return !GCAdapter::IsDetected(&error) && !error.empty(); }));
  EXPECT_EQ(error, libusb_strerror(LIBUSB_ERROR_BUSY));
  GCAdapter::Shutdown();
  SetSetting(ConfigLayerId::Volatile, GetInfoForSIDevice(0),
             SerialInterface::SIDeviceType::Controller);
}
}  // namespace
