/*
 * Checks how the controller interface hands out device ids, orders its list, announces changes,
 * drops failed devices and shuts down. The tests work on the global g_controller_interface with
 * fake devices and read inputs back through bound references. The fixture's own device already
 * holds id 0 when a test starts, so the expected ids count from there.
 */
#include "InputFixture.h"
#include "Support/AlertCapture.h"

using ciface::Core::DeviceSelector;
using Devices = InputFixture;

TEST(DeviceSelectors, SurviveTheirTextForm)
{
  // An id of -1 is written as nothing between the slashes, and a name keeps its own slashes.
  const std::pair<DeviceSelector, const char*> cases[] = {
      {{}, ""}, {{"S", 2, "N"}, "S/2/N"}, {{"S", -1, "A/B"}, "S//A/B"}};
  for (const auto& [selector, text] : cases)
  {
    EXPECT_EQ(selector.ToText(), text);
    EXPECT_EQ(DeviceSelector::Parse(text), selector) << text;
  }
}

TEST_F(Devices, GetFreeIdsAndAreListedByPriority)
{
  const auto add = [](s32 priority, std::optional<s32> preferred_id) {
    const auto device = std::make_shared<FakeDevice>();
    device->priority = priority;
    device->preferred_id = preferred_id;
    g_controller_interface.AddDevice(device);
  };
  add(-2, 3);
  add(0, 3);
  g_controller_interface.RemoveDevice([this](const auto& d) { return &d == m_device.get(); });
  add(0, {});
  add(5, {});

  std::vector<s32> ids;
  for (const auto& device : g_controller_interface.GetDevices())
  {
    if (device->GetSource() == "Test")
      ids.push_back(device->GetId());
  }
  // Id 3 was taken, so the second device got 1; removing the fixture's freed 0 for the third, and
  // the last got 2. Equal priorities keep the order of adding.
  EXPECT_EQ(ids, (std::vector{2, 1, 0, 3}));
}

TEST_F(Devices, ABatchIsAnnouncedOnceUnlessForced)
{
  // The SDL back end announces its first population on a thread of its own.
  int events = 0;
  const auto hook =
      g_controller_interface.AddDevicesChangedHook([&, thread = std::this_thread::get_id()] {
        if (std::this_thread::get_id() == thread)
          ++events;
      });
  const auto second = [](const auto& device) { return device.GetId() == 1; };

  // No device has id 1 yet, and a removal that finds nothing announces nothing.
  g_controller_interface.RemoveDevice(second);
  g_controller_interface.PopulateUnderLock([&] {
    g_controller_interface.AddDevice(std::make_shared<FakeDevice>());
    EXPECT_EQ(events, 0);
    g_controller_interface.RemoveDevice(second, true);
    EXPECT_EQ(events, 1);
  });
  EXPECT_EQ(events, 2);
}

TEST_F(Devices, OneThatFailsIsRemovedButReadUntilTheNextBinding)
{
  const auto reference = Bind("A");
  State("A") = 1;
  // With the fixture's pointer gone, the 1 read after the removal must come through what the
  // binding itself holds.
  std::exchange(m_device, nullptr)->status = ciface::Core::RefreshStatus::Error;
  g_controller_interface.UpdateInput();

  EXPECT_FALSE(g_controller_interface.IsDeviceConnected(m_selector));
  EXPECT_EQ(reference->State(), 1);
  reference->UpdateReference(GetEnvironment());
  EXPECT_EQ(reference->State(), 0);
}

TEST_F(Devices, ShutdownStopsTheOutputsAndRefusesWhatComesAfter)
{
  State("Motor") = 1;
  Controllers::Shutdown();
  EXPECT_EQ(State("Motor"), 0);
  EXPECT_FALSE(g_controller_interface.AddDevice(m_device));
  EXPECT_FALSE(Pad::GetStatus(0).isConnected);

  const Support::AlertCapture alerts;
  g_controller_interface.UpdateInput();
  EXPECT_TRUE(alerts.Contains("m_is_init"));
}
