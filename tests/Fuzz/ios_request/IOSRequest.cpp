// Request blocks that a Wii program hands the IOS kernel through the IPC registers, and the devices
// that they open and drive. An input is a list of records: a length (16 bits, little-endian), then
// that many bytes, which the host puts where a guest keeps its request block, the block first and
// its paths, vectors and buffers behind it. Each record is sent as a guest sends one; what the
// input opened is closed at its end. A record whose length has its top bit set is no request: its
// bytes (as many as the other bits say) are the script that the host's sockets follow from then on.

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/IP/Top.h"
#include "Core/IOS/Network/SSL.h"
#include "Core/IOS/STM/STM.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/WFS/WFSI.h"
#include "Core/IOS/WFS/WFSSRV.h"
#include "Fuzz/Support/WiiMachine.h"
#include "Fuzz/ios_request/ScriptedSockets.h"

using namespace IOS::HLE;
using Fuzz::WiiMachine;

namespace
{
constexpr u32 REQUEST = 0x0080'0000;
constexpr u32 RECORD_SPACE = 0x1000;
constexpr u32 CLOSE_REQUEST = REQUEST + RECORD_SPACE;
constexpr u16 SCRIPT_RECORD = 0x8000;

// A reply takes IOS's usual time; one that has not come after a few such waits is left pending,
// as a guest leaves an event hook or a transfer.
constexpr u64 TICKS_PER_WAIT = IPCReply::DEFAULT_DELAY_TICKS;
constexpr int WAITS_FOR_A_REPLY = 4;

class Guest
{
public:
  // The devices that a run starts with, as they were made.
  void Reset()
  {
    wii.Kernel().AddDevice(
        std::make_shared<STMEventHookDevice>(wii.Kernel(), "/dev/stm/eventhook"));
    std::shared_ptr<BluetoothEmuDevice> bluetooth;
    wii.ReplaceBluetoothController(bluetooth);
    // The WFS storage starts empty too, with no file open and no title chosen.
    File::DeleteDirRecursively(File::GetUserPath(UserPathIndex::WFSRootDir));
    wii.Kernel().AddDevice(std::make_shared<WFSSRVDevice>(wii.Kernel(), "/dev/usb/wfssrv"));
    wii.Kernel().AddDevice(std::make_shared<WFSIDevice>(wii.Kernel(), "/dev/wfsi"));
    // Real sockets would reach whatever address an input names.
    m_sockets.Follow({});
    wii.Kernel().AddDevice(
        std::make_shared<NetIPTopDevice>(wii.Kernel(), "/dev/net/ip/top", m_sockets));
    wii.Kernel().AddDevice(std::make_shared<NetSSLDevice>(wii.Kernel(), "/dev/net/ssl"));
    // A launch would leave Wii mode for good: in its place stands a device that refuses all.
    wii.Kernel().AddDevice(std::make_shared<Device>(wii.Kernel(), "/dev/es"));
  }

  void FollowScript(std::span<const u8> script) { m_sockets.Follow(script); }

  void Send(std::span<const u8> record)
  {
    Memory::MemoryManager& memory = wii.Memory();
    memory.Memset(REQUEST, 0, RECORD_SPACE);
    memory.CopyToEmu(REQUEST, record.data(), record.size());
    const bool is_open = memory.ReadU32(REQUEST) == IPC_CMD_OPEN;
    if (SendAndWait(REQUEST) && is_open)
    {
      const s32 fd = s32(memory.ReadU32(REQUEST + 4));
      if (fd >= 0)
        m_opened.push_back(u32(fd));
    }
  }

  void CloseWhatWasOpened()
  {
    Memory::MemoryManager& memory = wii.Memory();
    for (const u32 fd : m_opened)
    {
      memory.Memset(CLOSE_REQUEST, 0, REQUEST_BLOCK_SIZE);
      memory.WriteU32(IPC_CMD_CLOSE, CLOSE_REQUEST);
      memory.WriteU32(fd, CLOSE_REQUEST + 8);
      SendAndWait(CLOSE_REQUEST);
    }
    m_opened.clear();
  }

private:
  // True once the block has its reply. Replies to blocks that were left pending come too.
  bool SendAndWait(u32 block)
  {
    Support::Machine& machine = wii.GetMachine();
    machine.WriteRegister<u32>(WiiMachine::IPC_PPC_MESSAGE, block);
    machine.WriteRegister<u32>(WiiMachine::IPC_CONTROL, WiiMachine::CONTROL_SEND);
    for (int wait = 0; wait < WAITS_FOR_A_REPLY; ++wait)
    {
      machine.RunTicks(TICKS_PER_WAIT);
      if (machine.ReadRegister<u32>(WiiMachine::IPC_CONTROL) & WiiMachine::CONTROL_ACKNOWLEDGED)
        machine.WriteRegister<u32>(WiiMachine::IPC_CONTROL, WiiMachine::CONTROL_ACKNOWLEDGED);
      if (wii.TakeReplies(block))
        return true;
    }
    return false;
  }

  // Outlives the socket service, which closes its sockets as it goes.
  Fuzz::ScriptedSockets m_sockets;
  WiiMachine wii;
  std::vector<u32> m_opened;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static Guest guest;
  guest.Reset();
  for (std::span<const u8> rest(data, size); rest.size() >= sizeof(u16);)
  {
    const u16 header = u16(rest[0] | rest[1] << 8);
    rest = rest.subspan(2);
    if (header & SCRIPT_RECORD)
    {
      const size_t length = std::min<size_t>(header & (SCRIPT_RECORD - 1), rest.size());
      guest.FollowScript(rest.first(length));
      rest = rest.subspan(length);
      continue;
    }
    const size_t length = std::min<size_t>({header, RECORD_SPACE, rest.size()});
    guest.Send(rest.first(length));
    rest = rest.subspan(length);
  }
  guest.CloseWhatWasOpened();
  return 0;
}
