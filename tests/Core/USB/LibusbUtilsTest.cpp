/*
 * Tests the emulator's wrapper round libusb against a fake bus, without any hardware. Where a test
 * needs the bus, it sets it up first, with plugged gadgets or with an error to return, and then
 * goes through a context or the library table as the emulator would. The fake also counts live
 * contexts and descriptors, which shows whether the wrappers give back what they took. Mailbox
 * carries a value from the context's event thread to the test.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Core/USB/LibusbUtils.h"
#include "Support/AllocationCount.h"
#include "Support/FakeLibusb.h"
#include "Support/LogCapture.h"

namespace
{
// Waits for a value that another thread sets.
template <typename T>
class Mailbox
{
public:
  // The lock is released before the waiter is woken, so it does not wake only to wait for the
  // mutex. A second value put before the first is taken replaces it.
  void Put(T value)
  {
    {
      std::lock_guard lock(m_mutex);
      m_value = std::move(value);
    }
    m_cv.notify_all();
  }
  // Waits without a time limit and empties the box, so the next call needs a new value. The
  // predicate also covers a value that was put before the wait began.
  T Take()
  {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_value.has_value(); });
    return *std::exchange(m_value, std::nullopt);
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::optional<T> m_value;
};

// One configuration with one interface, and two strings. bNumConfigurations has to agree with the
// list of configurations, and the accented letter shows whether UTF-16 is really converted to
// UTF-8.
Support::FakeLibusb::DeviceSpec Gadget(u16 vendor, u16 product)
{
  return {.descriptor = {.bLength = LIBUSB_DT_DEVICE_SIZE,
                         .bDescriptorType = LIBUSB_DT_DEVICE,
                         .idVendor = vendor,
                         .idProduct = product,
                         .bNumConfigurations = 1},
          .configs = {{.value = 1, .settings = {{.interface_number = 0}}}},
          .strings = {u"Brass\u00e9 Works", u"Portal"}};
}
}  // namespace

// Failure does not give a null pointer: the context object exists, but it is invalid and holds no
// libusb context.
TEST(Libusb, AContextThatCannotStartIsInvalidAndSaysWhy)
{
  Support::FakeLibusb bus;
  bus.SetInitResult(LIBUSB_ERROR_NO_MEM);
  Support::LogCapture log;
  const auto context = LibusbUtils::MakeContext();
  EXPECT_FALSE(context->IsValid());
  EXPECT_EQ(context->GetRaw(), nullptr);
  EXPECT_TRUE(log.Contains("Failed to init libusb: Insufficient memory (-11: LIBUSB_ERROR_NO_MEM)"))
      << testing::PrintToString(log.Texts());
}

TEST(Libusb, ErrorsReadAsDescriptionCodeAndName)
{
  EXPECT_EQ(LibusbUtils::FormatError(LIBUSB_ERROR_TIMEOUT),
            "Operation timed out (-7: LIBUSB_ERROR_TIMEOUT)");
  EXPECT_EQ(LibusbUtils::FormatError(LIBUSB_ERROR_NO_DEVICE),
            "No such device (it may have been disconnected) (-4: LIBUSB_ERROR_NO_DEVICE)");
}

// Hot-plug callbacks arrive on the context's own thread, and ending the context ends it and
// libusb, even while the thread waits for events.
TEST(Libusb, EventsAreHandledOnTheContextsThreadUntilItEnds)
{
  Support::FakeLibusb bus;
  // Outlives the context, whose thread writes to it through the callback's user pointer.
  Mailbox<std::thread::id> arrival;
  std::thread::id event_thread;
  {
    const auto context = LibusbUtils::MakeContext();
    ASSERT_TRUE(context->IsValid());
    EXPECT_EQ(bus.Contexts(), 1u);

    libusb_hotplug_callback_handle handle = 0;
    // The flags are 0, so devices already present would not be reported, and the gadgets have to
    // be plugged in after this call. The first of them matches neither number of the filter.
    ASSERT_EQ(LibusbUtils::GetLibrary().HotplugRegisterCallback(
                  context->GetRaw(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, 0x057E, 0x0337,
                  LIBUSB_HOTPLUG_MATCH_ANY,
                  [](libusb_context*, libusb_device*, libusb_hotplug_event, void* user) {
                    static_cast<Mailbox<std::thread::id>*>(user)->Put(std::this_thread::get_id());
                    // Zero keeps the callback registered; libusb removes one that returns 1.
                    return 0;
                  },
                  &arrival, &handle),
              LIBUSB_SUCCESS);
    bus.Plug(Gadget(0x1234, 0x5678));
    bus.Plug(Gadget(0x057E, 0x0337));
    // Blocks until the callback has run, so the context cannot end before the event was delivered.
    event_thread = arrival.Take();
    EXPECT_NE(event_thread, std::this_thread::get_id());
  }
  EXPECT_EQ(bus.Contexts(), 0u);
}

TEST(Libusb, TheDeviceListIsWalkedUntilTheCallbackStopsAndGivenBack)
{
  Support::FakeLibusb bus;
  libusb_device* first = bus.Plug(Gadget(0x1111, 1));
  bus.Plug(Gadget(0x2222, 2));
  bus.Plug(Gadget(0x3333, 3));
  const auto context = LibusbUtils::MakeContext();

  std::vector<u16> seen;
  EXPECT_EQ(context->GetDeviceList([&](libusb_device* device) {
    libusb_device_descriptor descriptor;
    LibusbUtils::GetLibrary().GetDeviceDescriptor(device, &descriptor);
    seen.push_back(descriptor.idVendor);
    // True after the first device and false after the second, so the third is not visited.
    // Stopping early still counts as success.
    return seen.size() < 2;
  }),
            LIBUSB_SUCCESS);
  EXPECT_EQ(seen, (std::vector<u16>{0x1111, 0x2222}));

  // The list held a reference to each device only while it was walked.
  bus.Unplug(first);
  seen.clear();
  EXPECT_EQ(context->GetDeviceList([&](libusb_device*) {
    seen.push_back(0);
    return true;
  }),
            LIBUSB_SUCCESS);
  // One of the three gadgets is gone, and this callback does not stop the walk.
  EXPECT_EQ(seen.size(), 2u);

  bus.SetDeviceListResult(LIBUSB_ERROR_IO);
  EXPECT_EQ(context->GetDeviceList([](libusb_device*) { return true; }), LIBUSB_ERROR_IO);
}

// The descriptor is counted as live inside the block and freed when its owner leaves it. The
// argument is an index from 0, whereas bConfigurationValue is the device's own number, here 1.
// With a single configuration, index 1 gives an error and an empty pointer.
TEST(Libusb, ConfigurationDescriptorsFreeThemselves)
{
  Support::FakeLibusb bus;
  libusb_device* device = bus.Plug(Gadget(0x057E, 0x0337));
  {
    auto [result, descriptor] = LibusbUtils::MakeConfigDescriptor(device, 0);
    ASSERT_EQ(result, LIBUSB_SUCCESS);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->bConfigurationValue, 1);
    EXPECT_EQ(bus.LiveConfigDescriptors(), 1u);
  }
  EXPECT_EQ(bus.LiveConfigDescriptors(), 0u);

  auto [result, descriptor] = LibusbUtils::MakeConfigDescriptor(device, 1);
  EXPECT_EQ(result, LIBUSB_ERROR_NOT_FOUND);
  EXPECT_FALSE(descriptor);
}

// String indices start at 1, because in USB index 0 holds the list of languages. The gadget has
// two strings, so index 3 gives no value. The raw handle has no owner and is closed by hand.
TEST(Libusb, StringsAreReadInTheFirstLanguage)
{
  Support::FakeLibusb bus;
  libusb_device* device = bus.Plug(Gadget(0x057E, 0x0337));
  libusb_device_handle* handle = nullptr;
  ASSERT_EQ(LibusbUtils::GetLibrary().Open(device, &handle), LIBUSB_SUCCESS);
  EXPECT_EQ(LibusbUtils::GetStringDescriptor(handle, 1), "Brass\u00e9 Works");
  EXPECT_EQ(LibusbUtils::GetStringDescriptor(handle, 2), "Portal");
  EXPECT_EQ(LibusbUtils::GetStringDescriptor(handle, 3), std::nullopt);
  LibusbUtils::GetLibrary().Close(handle);
}

// The event thread wakes without end; what it allocates between two inputs of a fuzzer would be
// taken for a leak.
TEST(Libusb, AnEventHandlerWithNothingToDoAllocatesNothing)
{
  Support::FakeLibusb bus;
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  // Runs once outside the count, so that anything set up on first use is not held against the
  // handler.
  library.HandleEvents(nullptr, 0);
  const u64 before = Support::CountAllocationsOfThisThread();
  library.HandleEvents(nullptr, 0);
  // The interrupt comes between the two counted calls, so handling events is measured both without
  // a wake-up and after one.
  library.InterruptEventHandler(nullptr);
  library.HandleEvents(nullptr, 0);
  EXPECT_EQ(Support::CountAllocationsOfThisThread(), before);
}
