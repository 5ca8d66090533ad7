// The packets that a Wii's Bluetooth stack sends its controller, to the emulated controller of an
// idle Wii program: HCI commands, and ACL frames that carry L2CAP signalling, SDP and HID to the
// remotes. An input is a list of records: a byte whose low bit chooses an ACL frame over a command,
// a byte of length, then the packet. The host posts the guest's buffers for events and incoming ACL
// frames before each packet, and takes what comes back after it.

#include <algorithm>
#include <memory>
#include <vector>

#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Messages.h"
#include "Fuzz/Support/WiiMachine.h"

using namespace IOS::HLE;

namespace
{
// Request blocks, each with its table of vectors behind it, their scalars and their buffers, far
// above the program.
constexpr u32 EVENT_BLOCK = 0x0080'0000;
constexpr u32 ACL_IN_BLOCK = EVENT_BLOCK + 0x100;
constexpr u32 PACKET_BLOCK = EVENT_BLOCK + 0x200;
constexpr u32 EVENT_BUFFER = EVENT_BLOCK + 0x1000;
constexpr u32 ACL_IN_BUFFER = EVENT_BLOCK + 0x2000;
constexpr u32 PACKET_BUFFER = EVENT_BLOCK + 0x3000;
constexpr u32 SCALARS = EVENT_BLOCK + 0x4000;
constexpr u32 BUFFER_SIZE = 0x400;
constexpr u32 VECTOR_TABLE = 0x40;
constexpr u32 SCALAR_SPACING = 0x20;

// Written where the reply's value goes, so that an answered block shows.
constexpr u32 NOT_ANSWERED = 0xDEAD'BEEF;
// A command's events and a remote's answers each take a delivery; more would be the same again.
constexpr int DELIVERIES_PER_PACKET = 4;
constexpr u64 TICKS_PER_DELIVERY = 2000;

// A vector's bytes as they stand in guest memory: a control message's 16-bit fields are
// little-endian, the other messages' big-endian.
using Scalars = std::vector<std::vector<u8>>;

class Controller
{
public:
  void Reset()
  {
    wii.ReplaceBluetoothController(bluetooth);
    for (const u32 block : {EVENT_BLOCK, ACL_IN_BLOCK})
      wii.Memory().WriteU32(0, block + 4);
  }

  void Send(bool is_acl, std::span<const u8> packet)
  {
    PostBuffers();
    wii.Memory().CopyToEmu(PACKET_BUFFER, packet.data(), packet.size());
    const u8 length = u8(packet.size());
    if (is_acl)
    {
      BuildIOCtlV(PACKET_BLOCK, USB::IOCTLV_USBV0_BLKMSG,
                  {{BluetoothBaseDevice::ACL_DATA_OUT}, {0, length}}, PACKET_BUFFER, length);
    }
    else
    {
      BuildIOCtlV(PACKET_BLOCK, USB::IOCTLV_USBV0_CTRLMSG,
                  {{0x20}, {0}, {0, 0}, {0, 0}, {length, 0}, {0}}, PACKET_BUFFER, length);
    }
    bluetooth->IOCtlV(IOCtlVRequest(wii.GetMachine().GetSystem(), PACKET_BLOCK));
    for (int delivery = 0; delivery < DELIVERIES_PER_PACKET; ++delivery)
    {
      wii.GetMachine().RunTicks(TICKS_PER_DELIVERY);
      wii.TakeReplies();
      PostBuffers();
      wii.Kernel().UpdateDevices();
    }
  }

private:
  void BuildIOCtlV(u32 block, u32 code, const Scalars& in, u32 buffer, u32 size)
  {
    Memory::MemoryManager& memory = wii.Memory();
    const u32 table = block + VECTOR_TABLE;
    memory.Memset(block, 0, VECTOR_TABLE);
    memory.WriteU32(IPC_CMD_IOCTLV, block);
    memory.WriteU32(NOT_ANSWERED, block + 4);
    memory.WriteU32(code, block + 12);
    memory.WriteU32(u32(in.size()), block + 16);
    memory.WriteU32(1, block + 20);
    memory.WriteU32(table, block + 24);
    for (u32 i = 0; i < in.size(); ++i)
    {
      const u32 address = SCALARS + (block - EVENT_BLOCK) + i * SCALAR_SPACING;
      memory.CopyToEmu(address, in[i].data(), in[i].size());
      memory.WriteU32(address, table + i * 8);
      memory.WriteU32(u32(in[i].size()), table + i * 8 + 4);
    }
    memory.WriteU32(buffer, table + u32(in.size()) * 8);
    memory.WriteU32(size, table + u32(in.size()) * 8 + 4);
  }

  // Again wherever the controller has answered the last one.
  void PostBuffers()
  {
    const std::vector<u8> length = {u8(BUFFER_SIZE >> 8), u8(BUFFER_SIZE)};
    if (wii.Memory().ReadU32(EVENT_BLOCK + 4) != NOT_ANSWERED)
    {
      BuildIOCtlV(EVENT_BLOCK, USB::IOCTLV_USBV0_INTRMSG,
                  {{BluetoothBaseDevice::HCI_EVENT}, length}, EVENT_BUFFER, BUFFER_SIZE);
      bluetooth->IOCtlV(IOCtlVRequest(wii.GetMachine().GetSystem(), EVENT_BLOCK));
    }
    if (wii.Memory().ReadU32(ACL_IN_BLOCK + 4) != NOT_ANSWERED)
    {
      BuildIOCtlV(ACL_IN_BLOCK, USB::IOCTLV_USBV0_BLKMSG,
                  {{BluetoothBaseDevice::ACL_DATA_IN}, length}, ACL_IN_BUFFER, BUFFER_SIZE);
      bluetooth->IOCtlV(IOCtlVRequest(wii.GetMachine().GetSystem(), ACL_IN_BLOCK));
    }
  }

  Fuzz::WiiMachine wii;
  std::shared_ptr<BluetoothEmuDevice> bluetooth;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static Controller controller;
  // A controller of its own for each input, so that a finding is found again from its input alone.
  controller.Reset();
  for (std::span<const u8> rest(data, size); rest.size() >= 2;)
  {
    const bool is_acl = rest[0] & 1;
    const size_t length = std::min<size_t>(rest[1], rest.size() - 2);
    controller.Send(is_acl, rest.subspan(2, length));
    rest = rest.subspan(2 + length);
  }
  return 0;
}
