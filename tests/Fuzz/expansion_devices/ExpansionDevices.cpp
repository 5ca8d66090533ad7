// What the guest sends the devices of the expansion slots, and what the network sends the network
// adapters. The first byte chooses the device; then each operation is one byte of kind and size,
// four bytes of data, and for a frame a length byte and that many bytes. Frames from the guest to
// the built-in network are sent to the loopback address only, so that the target stays on this
// machine.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "Core/HW/EXI/BBA/BuiltIn.h"
#include "Core/HW/EXI/Devices/Ethernet.h"
#include "Core/HW/EXI/EXIDevice.h"
#include "Core/HW/GCMemcard/CardHeaderData.h"
#include "Fuzz/Support/FuzzInput.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
using namespace ExpansionInterface;

// Members are built in the order they are declared, so the user folder and the environment must
// stay above the machine that starts in them.
struct IdleMachine
{
  IdleMachine() { Fuzz::IgnoreAlerts(); }

  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  Support::Machine machine{
      {.settings = {"Main.Core.BBA_MAC=00:09:bf:01:02:03", "Main.Core.BBA_BUILTIN_IP=127.0.0.2",
                    "Main.Core.BBA_BUILTIN_DNS=127.0.0.1",
                    "Main.Core.BBA_TAPSERVER_DESTINATION=/nowhere",
                    "Main.Core.MODEM_TAPSERVER_DESTINATION=/nowhere"}}};
};

// The order is part of the input format: the first byte modulo 8 picks the entry, so 10 picks
// BroadbandBuiltIn. A new or moved entry changes what saved inputs mean.
constexpr std::array KINDS = {
    EXIDeviceKind::Microphone,
    EXIDeviceKind::USBGecko,
    EXIDeviceKind::BroadbandBuiltIn,
    EXIDeviceKind::BroadbandTapServer,
    EXIDeviceKind::BroadbandXLink,
    EXIDeviceKind::ModemTapServer,
    EXIDeviceKind::AD16,
    EXIDeviceKind::BroadbandIPC,
};

constexpr u32 DMA_BUFFER = 0x0010'0000;

// Consumes the input from the front and never reads past its end: missing bytes count as zero, and
// a frame is cut to what is left.
class Reader
{
public:
  explicit Reader(std::span<const u8> bytes) : m_rest(bytes) {}

  bool Empty() const { return m_rest.empty(); }

  u8 Byte()
  {
    if (m_rest.empty())
      return 0;
    const u8 byte = m_rest.front();
    m_rest = m_rest.subspan(1);
    return byte;
  }

  // Big-endian: with only 12 34 left, the word is 0x12340000.
  u32 Word()
  {
    u32 word = 0;
    for (int i = 0; i < 4; ++i)
      word = word << 8 | Byte();
    return word;
  }

  std::span<const u8> Bytes(std::size_t count)
  {
    const std::span<const u8> taken = m_rest.first(std::min(count, m_rest.size()));
    m_rest = m_rest.subspan(taken.size());
    return taken;
  }

private:
  std::span<const u8> m_rest;
};

void SendFromGuest(CEXIETHERNET& adapter, std::span<const u8> bytes)
{
  std::vector<u8> frame(bytes.begin(), bytes.end());
  // An untagged Ethernet header takes 14 bytes and IPv4 keeps its destination 16 bytes further on,
  // at 30 to 33, so 34 bytes is the shortest frame that holds the whole address.
  if (frame.size() >= 34)
  {
    constexpr std::array<u8, 4> LOOPBACK = {127, 0, 0, 1};
    std::copy(LOOPBACK.begin(), LOOPBACK.end(), frame.begin() + 30);
  }
  adapter.GetNetworkInterface().SendFrame(frame.data(), u32(frame.size()));
}

// The copy has no bound of its own and relies on the caller's limit of 2047 bytes. Bytes and
// length must both be in place before ReceiveFrame.
void ReceiveFromNetwork(CEXIETHERNET& adapter, std::span<const u8> frame)
{
  std::copy(frame.begin(), frame.end(), adapter.GetReceiveBuffer().begin());
  adapter.SetReceiveLength(u32(frame.size()));
  adapter.ReceiveFrame();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static IdleMachine idle;
  if (size == 0)
    return 0;
  Core::System& system = idle.machine.GetSystem();
  Reader input({data, size});
  const EXIDeviceKind kind = KINDS[input.Byte() % KINDS.size()];
  // The machine is kept between inputs, but the device is made anew for each one.
  const std::unique_ptr<IEXIDevice> device = CreateEXIDevice(system, kind, 1, CardHeaderData{});
  auto* const adapter = dynamic_cast<CEXIETHERNET*>(device.get());

  for (int operations = 0; !input.Empty() && operations < 256; ++operations)
  {
    const u8 operation = input.Byte();
    // Bits 0 to 2 are the kind, bit 3 is the level for SetCS, and bits 4 and 5 are the size less
    // one: 0x21 is an ImmWrite of 3 bytes.
    const u32 bytes = (operation >> 4) % 4 + 1;
    u32 word = input.Word();
    switch (operation & 7)
    {
    case 0:
      device->SetCS(operation >> 3 & 1);
      break;
    case 1:
      device->ImmWrite(word, bytes);
      break;
    case 2:
      device->ImmRead(bytes);
      break;
    case 3:
      device->ImmReadWrite(word, bytes);
      break;
    case 4:
      device->DMAWrite(DMA_BUFFER, word % 2048);
      break;
    case 5:
      device->DMARead(DMA_BUFFER, word % 2048);
      break;
    case 6:
    case 7:
    {
      // The word just read gives the length, so 0x805 takes 5 bytes. They are consumed even
      // without an adapter, which keeps the next operation at the same place for every device.
      const std::span<const u8> frame = input.Bytes(std::size_t(word % 2048));
      if (!adapter)
        break;
      if (operation & 1)
        SendFromGuest(*adapter, frame);
      else
        ReceiveFromNetwork(*adapter, frame);
      break;
    }
    }
  }
  return 0;
}
