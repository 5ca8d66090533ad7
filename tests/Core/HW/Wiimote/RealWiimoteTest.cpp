/*
 * Tests the code for real remotes without hardware, mostly by putting an emulated remote behind a
 * LoopbackRemote. Output reports go out through WriteRaw; answers and data reports gather in
 * m_answers, leave through ReadRaw and reach a test by Deliver or a host input device. Other
 * threads do the reading and writing, so the tests poll up to a deadline instead of expecting a
 * result at once. A LoopbackRemote uses the fixture's emulated remote by pointer and has to be
 * destroyed before it, so tests that hand one to the pool empty the pool with
 * WiimoteReal::Shutdown.
 */
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/ScopeGuard.h"
#include "Core/Config/WiiSettings.h"
#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Core/HW/WiimoteEmu/EEPROM.h"
#include "Core/HW/WiimoteReal/HostScanners.h"
#include "Core/HW/WiimoteReal/IOhidapi.h"
#include "Core/HW/WiimoteReal/WiimoteController.h"
#include "Core/HW/WiimoteReal/WiimoteReal.h"
#include "RemoteFixture.h"

using namespace std::chrono_literals;
using Report = std::vector<u8>;

namespace
{
// A real remote whose device is an emulated one: what the writer thread writes reaches the
// emulated remote, and what that answers, or reports at each read, comes back to the reader.
class LoopbackRemote final : public WiimoteReal::Wiimote
{
public:
  explicit LoopbackRemote(WiimoteEmu::Wiimote* device, std::string id = "loopback")
      : m_device(device), m_id(std::move(id))
  {
    if (m_device)
    {
      // The callback runs inside ReadRaw and WriteRaw, which already hold m_mutex, so it must not
      // lock that mutex again. The HID type goes in front as the first byte of the queued report.
      m_device->SetInterruptCallback([this](u8 hid_type, const u8* data, u32 size) {
        Report report{hid_type};
        report.insert(report.end(), data, data + size);
        m_answers.push_back(std::move(report));
      });
    }
  }
  ~LoopbackRemote() override
  {
    // The threads have to stop while this class's overrides and members still exist; in the base
    // destructor it would be too late. The callback captures this, so it is taken off the device
    // as well.
    Teardown();
    if (m_device)
      m_device->SetInterruptCallback({});
  }

  std::string GetDeviceId() const override { return m_id; }
  bool IsOpen() const override { return m_open; }

  // Every report written, header included.
  std::vector<Report> Written()
  {
    const std::lock_guard lock(m_mutex);
    return m_written;
  }
  // The whole history is searched again on each round, so a report written before the call counts
  // too. Written returns a copy, which keeps the lock free while the predicate runs.
  bool WaitForWrite(const std::function<bool(const Report&)>& wanted)
  {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline)
    {
      for (const Report& report : Written())
      {
        if (wanted(report))
          return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  // From here on opening fails and reads and writes return 0, which stands for a lost device; a
  // read with nothing to give returns -1 instead.
  void Unplug() { m_unplugged = true; }

  bool silent = false;

protected:
  bool OpenDevice() override
  {
    m_open = !m_unplugged;
    return m_open;
  }
  void CloseDevice() override { m_open = false; }
  int ReadRaw(u8* buffer) override
  {
    if (m_unplugged)
      return 0;
    const std::lock_guard lock(m_mutex);
    // The emulated remote advances by one update just when no answer waits, so its time runs with
    // the reads and replies go out ahead of new data reports.
    if (m_answers.empty() && m_device && !silent)
    {
      WiimoteEmu::DesiredState state;
      m_device->PrepareInput(&state, WiimoteCommon::SensorBarState::Enabled);
      m_device->Update(state);
    }
    if (m_answers.empty())
      return -1;
    const Report report = std::move(m_answers.front());
    m_answers.pop_front();
    std::copy(report.begin(), report.end(), buffer);
    return int(report.size());
  }
  int WriteRaw(const u8* data, std::size_t size) override
  {
    if (m_unplugged)
      return 0;
    // The lock also keeps the reader and writer threads from using the emulated remote at the same
    // time.
    const std::lock_guard lock(m_mutex);
    m_written.emplace_back(data, data + size);
    if (m_device)
      m_device->SendOutputReport(data + 1, u32(size - 1));
    return int(size);
  }
  // ReadRaw returns without waiting for a report, so there is no sleeping reader to wake.
  void WakeReader() override {}

private:
  WiimoteEmu::Wiimote* m_device;
  std::string m_id;
  std::atomic<bool> m_open = false;
  std::atomic<bool> m_unplugged = false;
  std::mutex m_mutex;
  std::deque<Report> m_answers;
  std::vector<Report> m_written;
};

class RealWiimote : public RemoteFixture
{
protected:
  RealWiimote()
  {
    Choose(WiimoteEmu::ExtensionNumber::None);
    Settle();
    TakeReports();
    remote.SetInterruptCallback({});
  }

  // What the source delivers to the Bluetooth link on one update.
  std::vector<Report> Deliver(WiimoteReal::Wiimote& real)
  {
    std::vector<Report> delivered;
    // The callback refers to the local vector, so it is removed again before the function returns.
    real.SetInterruptCallback([&](u8 hid_type, const u8* data, u32 size) {
      Report report{hid_type};
      report.insert(report.end(), data, data + size);
      delivered.push_back(std::move(report));
    });
    real.Update({});
    real.SetInterruptCallback({});
    return delivered;
  }

  // Updates until a delivered report satisfies `wanted`.
  bool DeliverUntil(WiimoteReal::Wiimote& real, const std::function<bool(const Report&)>& wanted)
  {
    // Reports that do not match are used up on the way, and a later call will not see them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline)
    {
      for (const Report& report : Deliver(real))
      {
        if (wanted(report))
          return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
};

bool Is(const Report& report, std::initializer_list<u8> bytes)
{
  return report == Report(bytes);
}
}  // namespace

TEST_F(RealWiimote, GuestReportsReachTheDeviceAndItsReportsTheGuest)
{
  LoopbackRemote real(&remote);
  ASSERT_TRUE(real.Attach(0));
  real.StartEmulation();
  real.SendOutputReport(std::data({u8(0x12), u8(0x00), u8(0x31)}), 3);
  // A 0x31 report is the header, the id, two button bytes and three acceleration bytes, seven in
  // all; byte 4 is the resting x count, 512 >> 2 = 0x80.
  EXPECT_TRUE(DeliverUntil(real, [](const Report& report) {
    return report.size() == 7 && report[0] == 0xA1 && report[1] == 0x31 && report[4] == 0x80;
  }));
  // With repeating on, the newest data report comes again while nothing new arrived.
  const std::vector<Report> again = Deliver(real);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back()[1], 0x31);
  EXPECT_EQ(real.GetPressedButtons(), 0);

  // A status report is delivered once, in its turn.
  real.SendOutputReport(std::data({u8(0x15), u8(0x00)}), 2);
  EXPECT_TRUE(DeliverUntil(real, [](const Report& report) { return report[1] == 0x20; }));
}

TEST_F(RealWiimote, SomeReportsAreRewrittenForTheDevice)
{
  LoopbackRemote real(nullptr);
  ASSERT_TRUE(real.Attach(0));
  // A guest that turns all lights off gets all four lit instead: the light bits are the upper
  // four, so 0x00 becomes 0xF0.
  real.SendOutputReport(std::data({u8(0x11), u8(0x00)}), 2);
  EXPECT_TRUE(real.WaitForWrite([](const Report& r) { return Is(r, {0x52, 0x11, 0xF0}); }));

  // With the speaker setting off, sound becomes a rumble report.
  Report speaker(22, 0);
  speaker[0] = 0x18;
  // Bit 0 of 0x05 is the rumble flag, and it is what survives as the 0x01 of the rumble report.
  speaker[1] = 0x05;
  real.SendOutputReport(speaker.data(), u32(speaker.size()));
  EXPECT_TRUE(real.WaitForWrite([](const Report& r) { return Is(r, {0x52, 0x10, 0x01}); }));

  // The same rumble twice is sent once.
  real.SendOutputReport(std::data({u8(0x10), u8(0x00)}), 2);
  real.SendOutputReport(std::data({u8(0x10), u8(0x00)}), 2);
  // The 0x13 report is a marker: the writer takes reports in order, so once it is out, both rumble
  // reports have been dealt with.
  real.SendOutputReport(std::data({u8(0x13), u8(0x04)}), 2);
  EXPECT_TRUE(real.WaitForWrite([](const Report& r) { return Is(r, {0x52, 0x13, 0x04}); }));
  const std::vector<Report> written = real.Written();
  EXPECT_EQ(std::count(written.begin(), written.end(), Report{0x52, 0x10, 0x00}), 1);
}

TEST_F(RealWiimote, TheWriterKeepsTheDeviceAwake)
{
  LoopbackRemote real(nullptr);
  ASSERT_TRUE(real.Attach(0));
  // The test sends nothing itself, so this rumble report with rumble off has to come from the
  // remote's own side.
  EXPECT_TRUE(real.WaitForWrite([](const Report& r) { return Is(r, {0x52, 0x10, 0x00}); }));
}

TEST_F(RealWiimote, AnUnpluggedDeviceStopsItsThreads)
{
  LoopbackRemote real(&remote);
  ASSERT_TRUE(real.Attach(0));
  real.StartEmulation();
  real.Unplug();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The loss shows at a read or write on another thread, hence the wait.
  while (real.IsOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(real.IsOpen());

  LoopbackRemote gone(nullptr, "gone");
  gone.Unplug();
  EXPECT_FALSE(gone.Attach(0));
}

TEST_F(RealWiimote, TheBalanceBoardProbeAsksTheExtension)
{
  // A remote without an extension fails the probe at the status report.
  LoopbackRemote without(&remote);
  EXPECT_FALSE(without.IsBalanceBoard());

  // A device that never answers is given up after a while rather than waited for.
  LoopbackRemote silent(nullptr, "silent");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.IsBalanceBoard());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(RealWiimote, ASlotSetToRealTakesAPooledRemote)
{
  SetVolatileSetting(GetInfoForWiimoteSource(1), WiimoteSource::Real);
  auto real = std::make_unique<LoopbackRemote>(&remote);
  // The plain pointer is kept for the comparisons, as ownership moves to the pool, on to the slot
  // and back to the pool.
  LoopbackRemote* device = real.get();
  WiimoteReal::AddToPool(std::move(real));
  EXPECT_EQ(WiimoteReal::CountPooledRemotes(), 1u);
  g_controller_interface.PopulateUnderLock(WiimoteReal::ProcessPool);
  EXPECT_EQ(WiimoteReal::CountPooledRemotes(), 0u);
  ASSERT_EQ(WiimoteReal::GetSlotSource(1), device);
  EXPECT_EQ(::Wiimote::GetSlotSource(1), device);
  // Slot 2's light.
  EXPECT_TRUE(device->WaitForWrite([](const Report& r) { return Is(r, {0x52, 0x11, 0x20}); }));

  SetVolatileSetting(GetInfoForWiimoteSource(1), WiimoteSource::None);
  EXPECT_EQ(::Wiimote::GetSlotSource(1), nullptr);
  EXPECT_EQ(WiimoteReal::CountPooledRemotes(), 1u);
  WiimoteReal::Shutdown();
  EXPECT_EQ(WiimoteReal::CountPooledRemotes(), 0u);
}

// A full refresh drops every host device, and with it the real remote's, which goes back to the
// pool; the scanner then hands the remote to host input again.
TEST_F(RealWiimote, AFullRefreshOffersTheHostRemotesAgain)
{
  SetVolatileSetting(Config::Core::ConnectWiimotesForControllerInterface, true);
  // The guard empties the pool on an early return by an ASSERT too.
  const Common::ScopeGuard empty_pool(WiimoteReal::Shutdown);
  WiimoteReal::AddToPool(std::make_unique<LoopbackRemote>(&remote));
  g_controller_interface.PopulateUnderLock(WiimoteReal::ProcessPool);
  const ciface::Core::DeviceSelector selector{"Bluetooth", 0, "Wii Remote"};
  // A weak pointer does not keep the old device alive, so its expiry shows that the refresh really
  // dropped it.
  const std::weak_ptr<ciface::Core::Device> before = g_controller_interface.LookUpDevice(selector);
  ASSERT_FALSE(before.expired());

  g_controller_interface.RepopulateDevices(ControllerInterface::RefreshReason::Full);
  const auto offered_again = [&] {
    const std::shared_ptr<ciface::Core::Device> now = g_controller_interface.LookUpDevice(selector);
    return before.expired() && now;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && !offered_again())
    std::this_thread::yield();
  EXPECT_TRUE(offered_again());
}

TEST(RealWiimoteNames, DevicesAreKnownByNameOrId)
{
  EXPECT_TRUE(WiimoteReal::IsValidDeviceName("Nintendo RVL-CNT-01-TR"));
  EXPECT_TRUE(WiimoteReal::IsBalanceBoardName("Nintendo RVL-WBC-01"));
  EXPECT_FALSE(WiimoteReal::IsValidDeviceName("Nintendo RVL-CN"));
  EXPECT_TRUE(WiimoteReal::IsValidDeviceId(0x057E, 0x0330));
  EXPECT_FALSE(WiimoteReal::IsValidDeviceId(0x057E, 0x0337));
}

// The emulated remote, through a back end of its own, as a host input device: it must find the
// calibration, the Nunchuk behind the MotionPlus and the MotionPlus itself on its own.
TEST_F(RealWiimote, AHostDeviceSetsTheRemoteUpAndReadsItsInputs)
{
  Choose(WiimoteEmu::ExtensionNumber::Nunchuk, true);
  Settle();
  TakeReports();
  remote.SetInterruptCallback({});
  // One function serves both: the remote's Buttons group has A and the Nunchuk's has C. An empty
  // result leaves the control to its own input.
  const auto press = [](std::string_view group, std::string_view control,
                        double) -> std::optional<double> {
    if ((group == "Buttons" && control == "A") || (group == "Buttons" && control == "C"))
      return 1.0;
    return std::nullopt;
  };
  remote.SetInputOverrideFunction(press);
  auto& attachments = static_cast<ControllerEmu::Attachments&>(
      *remote.GetWiimoteGroup(WiimoteEmu::WiimoteGroup::Attachments));
  attachments.GetAttachmentList()[1]->SetInputOverrideFunction(press);

  auto loopback = std::make_unique<LoopbackRemote>(&remote);
  ASSERT_TRUE(loopback->Attach(WiimoteReal::HOST_INPUT_SLOT));
  loopback->StartEmulation();
  // The device gives the remote back to the pool, which has to go before the emulated remote.
  const Common::ScopeGuard empty_pool(WiimoteReal::Shutdown);
  // Declared after the guard, so it is destroyed before the pool is emptied, and the remote that
  // it gives back is caught by that.
  ciface::WiimoteController::Device device(std::move(loopback));
  const auto input = [&](std::string_view name) { return device.LookUpInput(name)->GetState(); };

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Set-up goes by requests and answers over many UpdateInput calls. Waiting for the calibrations
  // and live Nunchuk inputs as well makes sure that the values checked below have arrived.
  while (std::chrono::steady_clock::now() < deadline &&
         !(input("Attached Extension") == 1 && input("Attached MotionPlus") == 1 &&
           device.GetMotionPlusState().calibration && device.GetNunchukState().calibration &&
           input("Nunchuk C") == 1 && input("Nunchuk Accel Up") > 0))
  {
    device.UpdateInput();
    std::this_thread::yield();
  }
  ASSERT_EQ(input("Attached Extension"), 1);
  ASSERT_EQ(input("Attached MotionPlus"), 1);
  EXPECT_TRUE(device.HasAccelCalibration());
  EXPECT_EQ(device.GetReportingMode(), 0x37);
  EXPECT_EQ(input("A"), 1);
  EXPECT_EQ(input("B"), 0);
  EXPECT_EQ(input("Nunchuk C"), 1);
  EXPECT_EQ(input("Nunchuk Z"), 0);
  // At rest: one g up, no rotation, and the Nunchuk's stick in its middle.
  EXPECT_NEAR(input("Accel Up"), 9.80665, 0.01);
  EXPECT_NEAR(input("Accel Left"), 0, 0.01);
  EXPECT_NEAR(input("Nunchuk Accel Up"), 9.80665, 0.1);
  EXPECT_NEAR(input("Gyro Pitch Down"), 0, 0.01);
  EXPECT_NEAR(input("Nunchuk X+"), 0, 0.01);
  // The battery's 95 percent comes back within the byte's steps.
  EXPECT_NEAR(input("Battery"), 95, 1);
}

TEST(HostWiimoteState, CalibrationsThatWouldDivideByZeroReadZero)
{
  using Device = ciface::WiimoteController::Device;
  // A Classic Controller whose trigger zero is its maximum, 255.
  std::array<u8, 16> block = {0xE1, 0x1F, 0x80, 0xE1, 0x1F, 0x80, 0xE1, 0x1F,
                              0x80, 0xE1, 0x1F, 0x80, 0xFF, 0xFF, 0x00, 0x00};
  Device::ClassicState classic;
  classic.SetCalibrationData(block, false);
  // Both triggers are pressed to the full 31: bits 5 and 6 of 0x70 and the top three bits of 0xFF
  // make up the left one, the low five bits of 0xFF the right one. They read 0 because the range,
  // 255 - 255, is empty.
  const u8 pressed[] = {0x20, 0x20, 0x70, 0xFF, 0xFF, 0xFF};
  classic.ProcessData(pressed);
  EXPECT_EQ(classic.left_trigger, 0.0f);
  EXPECT_EQ(classic.right_trigger, 0.0f);
  ASSERT_TRUE(classic.calibration);

  // A bad checksum keeps the fallbacks, under which the sticks read their full range.
  Device::ClassicState fallback;
  // The second argument says that the checksum is bad; the same block was accepted with false
  // above.
  fallback.SetCalibrationData(block, true);
  const u8 full[] = {0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  fallback.ProcessData(full);
  EXPECT_FLOAT_EQ(fallback.left_stick.x, 1);
  EXPECT_FLOAT_EQ(fallback.left_stick.y, -128.0f / 128);
}

TEST(HostWiimoteState, ObjectsAtOnePlaceKeepTheDistance)
{
  using Device = ciface::WiimoteController::Device;
  Device::IRState ir;
  std::array<u8, 21> payload{};
  WiimoteCommon::LayoutFields fields(*WiimoteCommon::FindDataReportLayout(0x33), payload.data());
  const auto put = [&](int object, u16 x, u16 y) {
    // An object takes three bytes: the low bytes of x and y, then the upper two bits of y and of x
    // above a size of 4. For (712, 384), which is 0x2C8 and 0x180, they are 0xC8, 0x80 and 0x64.
    u8* at = fields.IRField() + 3 * object;
    at[0] = u8(x);
    at[1] = u8(y);
    at[2] = u8((x >> 8 & 3) << 4 | (y >> 8 & 3) << 6 | 4);
  };
  // The two dots are 400 apart, and (1023, 1023) marks an object that is not there. The 0.2 metre
  // bar then gives 0.2 / 0.390625 * 0.5 / tan(21 degrees), about 0.667.
  put(0, 312, 384);
  put(1, 712, 384);
  put(2, 1023, 1023);
  put(3, 1023, 1023);
  ir.ProcessData(fields);
  const float distance = ir.distance;
  EXPECT_NEAR(distance, (0.2 / (200.0 * 2 / 1024)) * 0.5 / std::tan(0.36651915), 1e-4);
  EXPECT_FALSE(ir.hidden);

  // With no space between the dots the formula would divide by zero, so the former distance is
  // kept exactly.
  put(1, 312, 384);
  ir.ProcessData(fields);
  EXPECT_EQ(ir.distance, distance);
  EXPECT_TRUE(std::isfinite(ir.distance));

  for (int object = 0; object < 4; ++object)
    put(object, 1023, 1023);
  ir.ProcessData(fields);
  EXPECT_TRUE(ir.hidden);
  EXPECT_EQ(ir.center.x, 0);
}

TEST_F(RealWiimote, AnAccelerometerWithoutRangeReadsZero)
{
  // The remote's own memory says zero-g and one-g are the same count.
  const std::array<u8, 9> flat = {0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00};
  Report write(22, 0);
  // A memory write to address 0x0016 with a length of ten: nine calibration bytes from byte 6 on
  // and their checksum at 15. The right checksum gets the flat block accepted, so that its empty
  // range is what is tested.
  write[0] = 0x16;
  write[4] = 0x16;
  write[5] = 10;
  std::copy(flat.begin(), flat.end(), write.begin() + 6);
  write[15] = WiimoteEmu::CalibrationChecksum(flat.data(), flat.size());
  Send(write);
  TakeReports();

  auto loopback = std::make_unique<LoopbackRemote>(&remote);
  ASSERT_TRUE(loopback->Attach(WiimoteReal::HOST_INPUT_SLOT));
  loopback->StartEmulation();
  const Common::ScopeGuard empty_pool(WiimoteReal::Shutdown);
  ciface::WiimoteController::Device device(std::move(loopback));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!(device.HasAccelCalibration() && device.GetReportingMode() == 0x37) &&
         std::chrono::steady_clock::now() < deadline)
  {
    device.UpdateInput();
    std::this_thread::yield();
  }
  ASSERT_TRUE(device.HasAccelCalibration());
  // One more update makes sure that the input has been computed with the calibration at hand.
  device.UpdateInput();
  EXPECT_EQ(device.LookUpInput("Accel Up")->GetState(), 0);
}

// A machine without a Bluetooth radio or a remote, as every test machine is, is searched cleanly.
TEST(RealWiimoteScanners, AHostWithoutRemotesOffersNone)
{
  std::vector<std::unique_ptr<WiimoteReal::WiimoteScannerBackend>> backends;
  WiimoteReal::AddHostScanners(&backends);
  // The hidapi scanner joins those of the host, and both searches, for new and for attached
  // remotes, have to come back with empty lists.
  backends.push_back(std::make_unique<WiimoteReal::WiimoteScannerHidapi>());
  for (const auto& backend : backends)
  {
    const WiimoteReal::FindResult searched = backend->FindNew();
    EXPECT_TRUE(searched.wiimotes.empty() && searched.balance_boards.empty());
    const WiimoteReal::FindResult attached = backend->FindAttached();
    EXPECT_TRUE(attached.wiimotes.empty() && attached.balance_boards.empty());
  }
}
