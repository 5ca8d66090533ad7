// Requests that a guest sends the USB interfaces: "/dev/usb/oh0" and a node of it, and
// "/dev/usb/hid" and "/dev/usb/ven" of both USB stacks, with the emulated portal and a
// passed-through device of a scripted bus behind them. An input is a list of records: the
// interface, ioctl or ioctlv, the request code, the buffers as offsets and sizes in a window of
// guest memory (or at address 0, or beyond RAM), then the bytes that the window holds.

#include <algorithm>
#include <array>
#include <memory>

#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/OH0/OH0.h"
#include "Fuzz/Support/FuzzInput.h"
#include "Support/FakeLibusb.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace IOS::HLE;

constexpr u32 BLOCK = 0x0100'0000;
constexpr u32 TABLE = BLOCK + 0x40;
constexpr u32 WINDOW = BLOCK + 0x1000;
constexpr u32 WINDOW_SIZE = 0x1000;
constexpr u32 BEYOND_RAM = 0x1F00'0000;
constexpr size_t MAX_VECTORS = 6;
constexpr size_t HEADER_SIZE = 4 + 2 + 3 * MAX_VECTORS;
constexpr size_t PAYLOAD_SIZE = 64;
constexpr size_t RECORD_SIZE = HEADER_SIZE + PAYLOAD_SIZE;

constexpr std::array<const char*, 5> PATHS = {"/dev/usb/oh0", "/dev/usb/oh0/1430/150",
                                              "/dev/usb/oh0/1234/5678", "/dev/usb/hid",
                                              "/dev/usb/ven"};

Support::FakeLibusb::DeviceSpec Gadget()
{
  const libusb_endpoint_descriptor endpoint{.bLength = LIBUSB_DT_ENDPOINT_SIZE,
                                            .bDescriptorType = LIBUSB_DT_ENDPOINT,
                                            .bEndpointAddress = 0x81,
                                            .bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT,
                                            .wMaxPacketSize = 64};
  return {.descriptor = {.bLength = LIBUSB_DT_DEVICE_SIZE,
                         .bDescriptorType = LIBUSB_DT_DEVICE,
                         .bDeviceClass = 3,
                         .idVendor = 0x1234,
                         .idProduct = 0x5678,
                         .bNumConfigurations = 1},
          .configs = {{.value = 1,
                       .settings = {{.interface_number = 0,
                                     .interface_class = 3,
                                     .endpoints = {endpoint}}}}},
          // Every transfer completes at once with all it asked for, half of them stalled.
          .on_transfer = [](libusb_transfer& transfer) {
            static bool stall = false;
            stall = !stall;
            transfer.status = stall ? LIBUSB_TRANSFER_STALL : LIBUSB_TRANSFER_COMPLETED;
            transfer.actual_length = transfer.type == LIBUSB_TRANSFER_TYPE_CONTROL
                                         ? transfer.length - LIBUSB_CONTROL_SETUP_SIZE
                                         : transfer.length;
            return true;
          }};
}

struct Console
{
  Console()
  {
    Fuzz::IgnoreAlerts();
    bus.Plug(Gadget());
  }

  Support::FakeLibusb bus;
  const Support::ScratchUserFolder user_folder;
  Support::Machine machine{{.program = "wii_idle.dol",
                            .settings = {"Main.EmulatedUSBDevices.EmulateSkylanderPortal=True",
                                         "Main.USBPassthrough.Devices=1234:5678"}}};
};

u32 VectorAddress(u8 place, u32 size)
{
  switch (place >> 6)
  {
  case 0:
    return 0;
  case 1:
    return BEYOND_RAM;
  default:
    // Some run past the window's end, and so past what the guest meant to give.
    return WINDOW + std::min<u32>((place & 0x3F) * 0x40, WINDOW_SIZE - std::min(size, 0x40u));
  }
}

void Run(Console& console, EmulationKernel& ios, std::array<s32, PATHS.size()>& fds,
         std::span<const u8> record)
{
  Memory::MemoryManager& memory = console.machine.GetSystem().GetMemory();
  memory.CopyToEmu(WINDOW + record[0] * 0x10, record.data() + HEADER_SIZE, PAYLOAD_SIZE);
  const size_t target = record[1] % PATHS.size();
  const std::shared_ptr<Device> device = ios.GetDeviceByName(PATHS[target]);
  if (!device)
    return;

  const bool vectored = record[2] & 1;
  const u32 code = record[3] & 0x3F;
  const size_t in_count = record[4] % (MAX_VECTORS + 1);
  const size_t io_count = std::min(size_t(record[5] % (MAX_VECTORS + 1)), MAX_VECTORS - in_count);
  std::array<std::pair<u32, u32>, MAX_VECTORS> vectors{};
  for (size_t i = 0; i < MAX_VECTORS; ++i)
  {
    const u8* field = record.data() + 6 + 3 * i;
    const u32 size = u32(field[1] | field[2] << 8) & 0x7FF;
    vectors[i] = {VectorAddress(field[0], size), size};
  }

  memory.Memset(BLOCK, 0, 0x40);
  memory.WriteU32(fds[target] < 0 ? 0 : u32(fds[target]), BLOCK + 8);
  memory.WriteU32(code, BLOCK + 12);
  if (vectored)
  {
    memory.WriteU32(IPC_CMD_IOCTLV, BLOCK);
    memory.WriteU32(u32(in_count), BLOCK + 16);
    memory.WriteU32(u32(io_count), BLOCK + 20);
    memory.WriteU32(TABLE, BLOCK + 24);
    for (size_t i = 0; i < in_count + io_count; ++i)
    {
      memory.WriteU32(vectors[i].first, TABLE + u32(8 * i));
      memory.WriteU32(vectors[i].second, TABLE + u32(8 * i + 4));
    }
    device->IOCtlV(IOCtlVRequest(console.machine.GetSystem(), BLOCK));
  }
  else
  {
    memory.WriteU32(IPC_CMD_IOCTL, BLOCK);
    memory.WriteU32(vectors[0].first, BLOCK + 16);
    memory.WriteU32(vectors[0].second, BLOCK + 20);
    memory.WriteU32(vectors[1].first, BLOCK + 24);
    memory.WriteU32(vectors[1].second, BLOCK + 28);
    device->IOCtl(IOCtlRequest(console.machine.GetSystem(), BLOCK));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static Console console;
  if (size == 0)
    return 0;
  // A kernel of its own for each input: the older stack or the newer one.
  Core::System& system = console.machine.GetSystem();
  system.SetIOS(std::make_unique<EmulationKernel>(system, data[0] & 1 ? 56 : 58));
  EmulationKernel& ios = *system.GetIOS();

  std::array<s32, PATHS.size()> fds;
  for (size_t i = 0; i < PATHS.size(); ++i)
  {
    std::shared_ptr<Device> device = ios.GetDeviceByName(PATHS[i]);
    fds[i] = -1;
    if (!device && i != 0)
    {
      // A node of the older stack, as the kernel makes it when the guest opens its path.
      system.GetMemory().Memset(BLOCK, 0, 0x40);
      device = std::make_shared<OH0Device>(ios, PATHS[i]);
      ios.AddDevice(device);
    }
    if (device)
      fds[i] = device->Open(OpenRequest(system, BLOCK)).value_or(IPCReply(-1)).return_value;
  }

  for (std::span<const u8> rest(data + 1, size - 1); rest.size() >= RECORD_SIZE;
       rest = rest.subspan(RECORD_SIZE))
  {
    Run(console, ios, fds, rest.first(RECORD_SIZE));
    console.machine.RunTicks(20'000);
  }
  console.machine.RunTicks(200'000);
  return 0;
}
