/*
 * Carries Ethernet frames between the guest and a network back end. The first write after chip
 * select is a command word that picks a register space, an address and a direction, and the
 * transfers that follow act on that place. Outgoing bytes gather in the transmit buffer until a
 * start bit in NCRA hands them to the back end. An incoming frame comes through ReceiveFrame on
 * the reader thread, which filters it, stores it in the page ring and raises an interrupt. Both
 * threads share the MX array under m_mx_mutex, which must be released before the back end is
 * called.
 */
#include "Core/HW/EXI/Devices/Ethernet.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/CoreTiming.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/EXI/BBA/BuiltIn.h"
#include "Core/HW/EXI/BBA/IPC.h"
#include "Core/HW/EXI/BBA/TAP.h"
#include "Core/HW/EXI/BBA/TAPServer.h"
#include "Core/HW/EXI/BBA/XLinkKai.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
constexpr u32 DEVICE_ID = 0x0402'0200;
constexpr u16 EXI_REVISION_ID = 0xD107;
constexpr u8 EXI_ACSTART = 0x4E;

enum EXIRegister : u16
{
  EXI_ID = 0,
  EXI_INTERRUPT_MASK = 2,
  EXI_INTERRUPT_CAUSE = 3,
  EXI_REVISION = 4,
  EXI_ACSTART_REGISTER = 5,
};

// The adapter's interrupt at the EXI level; the MX interrupt status says why.
constexpr u8 CAUSE_INTERRUPT = 0x80;

enum NetworkControlA : u8
{
  NCRA_RESET = 1 << 0,
  NCRA_ST0 = 1 << 1,
  NCRA_ST1 = 1 << 2,
  NCRA_SR = 1 << 3,
};

enum NetworkControlB : u8
{
  NCRB_PR = 1 << 0,
  NCRB_PM = 1 << 2,
  NCRB_AB = 1 << 4,
};

enum InterruptBits : u8
{
  INT_R = 1 << 1,
  INT_T = 1 << 2,
  INT_RBF = 1 << 7,
};

// While this is set, a frame that overruns the ring is given up and the write page stays where it
// was.
constexpr u8 MISC2_AUTORCVR = 1 << 7;
constexpr u32 PAGE_SIZE = 256;
constexpr u32 DESCRIPTOR_SIZE = 4;
constexpr u8 STATUS_GROUP = 0x20;
constexpr u8 STATUS_RING_OVERFLOW = 0x09;
constexpr u32 MULTICAST_POLYNOMIAL = 0x04C1'1DB7;
constexpr u16 XLINK_PORT = 34523;

// Only the first three bytes are compared, so the zeros that fill the rest of the two constants
// play no part.
bool HasXLinkPrefix(const Common::MacAddress& mac)
{
  constexpr Common::MacAddress GAMECUBE{0x00, 0x09, 0xBF};
  constexpr Common::MacAddress GAMECUBE_SECOND{0x00, 0x17, 0xAB};
  return std::equal(mac.begin(), mac.begin() + 3, GAMECUBE.begin()) ||
         std::equal(mac.begin(), mac.begin() + 3, GAMECUBE_SECOND.begin());
}

// The station address from the settings, or a new one that is kept there.
Common::MacAddress ChooseStationAddress()
{
  const std::string text = GetSetting(Config::Core::BBA_MAC);
  if (const std::optional<Common::MacAddress> parsed = Common::StringToMacAddress(text))
    return *parsed;

  const Common::MacAddress generated =
      Common::GenerateMacAddress(Common::MacConsumer::BroadbandAdapter);
  SetBaseOrVolatileSetting(Config::Core::BBA_MAC, Common::MacAddressToString(generated));
  SaveConfigLayers();
  return generated;
}
}  // namespace

CEXIETHERNET::CEXIETHERNET(Core::System& system, BBAMode mode)
    : IEXIDevice(system), m_mx(std::make_unique<std::array<u8, MX_SIZE>>()),
      m_transmit_buffer(std::make_unique<std::array<u8, TRANSMIT_BUFFER_SIZE>>())
{
  // The address is settled before the back end is made, because XLink checks it and IPC replaces
  // it, and it is copied to PAR only afterwards. BBA_MAC is read after this call since the call
  // may just have stored a new address there.
  Common::MacAddress station = ChooseStationAddress();
  CreateNetworkInterface(mode, station, GetSetting(Config::Core::BBA_MAC));

  m_mx->fill(0);
  m_transmit_buffer->fill(0);
  (*m_mx)[NCRB] = NCRB_PR;
  (*m_mx)[0x30] = 0x84;
  (*m_mx)[0x3D] = 0x3C;
  (*m_mx)[0x31] = 0x1E;
  // AcceptsFrame compares single-station destinations with these bytes, and GetStationAddress
  // gives them to the back ends.
  std::copy(station.begin(), station.end(), m_mx->begin() + PAR);
}

void CEXIETHERNET::CreateNetworkInterface(BBAMode mode, Common::MacAddress& station,
                                          const std::string& mac_text)
{
  switch (mode)
  {
  case BBAMode::TAP:
    m_network_interface = std::make_unique<TAPNetworkInterface>(this);
    LOG_INFO(SP1, "Created TAP physical network interface.");
    break;
  case BBAMode::XLink:
  {
    // The prefix is that of the address in use, whatever the setting's text was.
    if (!HasXLinkPrefix(station))
    {
      ALERT_WARNING("BBA MAC address {0} invalid for XLink Kai. A valid Nintendo GameCube MAC "
                    "address must be used. Generate a new MAC address starting with 00:09:bf or "
                    "00:17:ab.",
                    Common::MacAddressToString(station));
    }
    const std::string destination = GetSetting(Config::Core::BBA_XLINK_IP);
    m_network_interface =
        std::make_unique<XLinkNetworkInterface>(this, destination, XLINK_PORT, "corvane" + mac_text,
                                                GetSetting(Config::Core::BBA_XLINK_CHAT_OSD));
    LOG_INFO(SP1, "Created XLink Kai BBA network interface connection to {}:{}", destination,
             XLINK_PORT);
    break;
  }
  case BBAMode::TAPServer:
    m_network_interface = std::make_unique<TAPServerNetworkInterface>(
        this, GetSetting(Config::Core::BBA_TAPSERVER_DESTINATION));
    LOG_INFO(SP1, "Created tapserver physical network interface.");
    break;
  case BBAMode::BuiltIn:
    m_network_interface = std::make_unique<BuiltInNetworkInterface>(
        this, GetSetting(Config::Core::BBA_BUILTIN_DNS), GetSetting(Config::Core::BBA_BUILTIN_IP));
    LOG_INFO(SP1, "Created Built in network interface.");
    break;
  case BBAMode::IPC:
    // The instances on one channel are told apart by their addresses, which the settings cannot
    // give them all.
    station = Common::GenerateMacAddress(Common::MacConsumer::BroadbandAdapter);
    m_network_interface = std::make_unique<IPCNetworkInterface>(this);
    LOG_INFO(SP1, "Created IPC-based network interface.");
    break;
  }
}

CEXIETHERNET::~CEXIETHERNET()
{
  // The reader thread delivers into the MX array and takes its mutex, so the back end is shut down
  // here, before the members are destroyed.
  m_network_interface->Deactivate();
}

// Ring pages are 16-bit values that the guest sets, and page 16 already starts at 4096, just past
// the array. Such addresses read as zero, and writes to them are dropped. This helper and the
// three after it take no lock: the caller must hold m_mx_mutex, which cannot be locked twice by
// one thread.
u8 CEXIETHERNET::ReadMX(u32 address) const
{
  return address < MX_SIZE ? (*m_mx)[address] : 0;
}

void CEXIETHERNET::WriteMX(u32 address, u8 value)
{
  if (address < MX_SIZE)
    (*m_mx)[address] = value;
}

u16 CEXIETHERNET::ReadMX16(u32 address) const
{
  // The low byte comes first: 0x0105 in RWP is 0x05 at 0x16 and 0x01 at 0x17.
  return u16(ReadMX(address) | ReadMX(address + 1) << 8);
}

void CEXIETHERNET::WriteMX16(u32 address, u16 value)
{
  WriteMX(address, u8(value));
  WriteMX(address + 1, u8(value >> 8));
}

Common::MacAddress CEXIETHERNET::GetStationAddress()
{
  const std::lock_guard lock(m_mx_mutex);
  Common::MacAddress station;
  std::copy_n(m_mx->begin() + PAR, station.size(), station.begin());
  return station;
}

std::pair<u8, u8> CEXIETHERNET::GetRingPages()
{
  const std::lock_guard lock(m_mx_mutex);
  return {ReadMX(RWP), ReadMX(RRP)};
}

void CEXIETHERNET::SetCS(int chip_select)
{
  // A nonzero chip select opens a new exchange, so the next ImmWrite is taken as a command word.
  if (chip_select)
    m_transfer.started = false;
}

bool CEXIETHERNET::IsInterruptSet()
{
  // The mask is applied when asked, not when the cause is set, so a cause that arrives while
  // masked shows up once the guest unmasks it.
  return (m_interrupt_cause & m_interrupt_mask) != 0;
}

void CEXIETHERNET::ImmWrite(u32 data, u32 size)
{
  // Immediate data sits at the top of the word: a two-byte write of 0x12340000 becomes 0x1234. The
  // size must be from 1 to 4, as 0 would shift by the full width of the word.
  data >>= 32 - 8 * size;
  if (!m_transfer.started)
    WriteCommandWord(data);
  else if (!m_transfer.mx_region)
    WriteEXIRegister(data);
  else
    WriteMXRegister(data, size);
}

void CEXIETHERNET::WriteCommandWord(u32 data)
{
  m_transfer.started = true;
  // A two-byte command has no bit 31 left after the shift in ImmWrite, so it selects the EXI
  // registers: 0x4200 is a write to register 2, the interrupt mask. The four-byte 0xC0004800 is a
  // write to MX address 0x48, the transmit FIFO.
  m_transfer.mx_region = data & 0x8000'0000;
  if (m_transfer.mx_region)
  {
    m_transfer.address = u16(data >> 8);
    m_transfer.writes = data & 0x4000'0000;
  }
  else
  {
    m_transfer.address = (data >> 8) & 0x3F;
    m_transfer.writes = data & 0x4000;
  }
  if (m_transfer.mx_region && m_transfer.address == IOB)
    LOG_ERROR(SP1, "Usage of BBA_IOB indicates that the rx packet descriptor has been corrupted.");
}

void CEXIETHERNET::WriteEXIRegister(u32 value)
{
  switch (m_transfer.address)
  {
  case EXI_INTERRUPT_MASK:
    m_interrupt_mask = u8(value);
    break;
  case EXI_INTERRUPT_CAUSE:
  {
    // Bits written as 1 are cleared and the others stay. The update is atomic because the reader
    // thread sets bits here in RaiseInterrupt.
    m_interrupt_cause.fetch_and(u8(~value));
    // Frames that still wait in the ring raise the interrupt again at once.
    const std::lock_guard lock(m_mx_mutex);
    if (ReadMX16(RWP) != ReadMX16(RRP) && (ReadMX(IMR) & INT_R))
    {
      WriteMX(IR, ReadMX(IR) | INT_R);
      m_interrupt_cause.fetch_or(CAUSE_INTERRUPT);
    }
    break;
  }
  default:
    break;
  }
  // A new mask or cause changes what IsInterruptSet answers. The MX lock has been released by this
  // point.
  m_system.GetExpansionInterface().UpdateInterrupts();
}

void CEXIETHERNET::WriteMXRegister(u32 value, u32 size)
{
  switch (m_transfer.address)
  {
  case NCRA:
    // The command is carried out before the lock below is taken, since it calls the back end. What
    // is stored is the byte that comes back, without ST1.
    value = (value & ~0xFFu) | WriteNetworkControlA(u8(value));
    break;
  case IR:
    // Whatever value is written, zero is stored, so one write clears the whole interrupt status.
    value = 0;
    break;
  case TXFIFOCNT:
  case TXFIFOCNT + 1:
    // The count belongs to AppendToTransmitFIFO and SendFromFIFO. The guest's value is ignored,
    // but the address still moves on, so the rest of a longer burst lands where it should.
    m_transfer.address += u16(size);
    return;
  case WRTXFIFOD:
  {
    // This address is a port: it does not advance, so successive writes all append. The bytes are
    // taken from the highest down, and 0x1234 with size 2 gives 0x12, then 0x34.
    std::array<u8, 4> bytes;
    for (u32 i = 0; i < size; ++i)
      bytes[i] = u8(value >> 8 * (size - 1 - i));
    AppendToTransmitFIFO(std::span(bytes).first(size));
    return;
  }
  default:
    break;
  }

  const std::lock_guard lock(m_mx_mutex);
  // The address is kept in m_transfer, so a run of writes under one command fills consecutive
  // registers.
  for (u32 i = 0; i < size; ++i)
    WriteMX(m_transfer.address++, u8(value >> 8 * (size - 1 - i)));
}

// The command bits act on the back end, which is called without the MX lock. Returns the byte to
// store.
u8 CEXIETHERNET::WriteNetworkControlA(u8 command)
{
  u8 current;
  {
    const std::lock_guard lock(m_mx_mutex);
    current = ReadMX(NCRA);
  }

  if (command & NCRA_RESET)
  {
    LOG_INFO(SP1, "Software reset");
    m_network_interface->Activate();
  }

  // Only a change of the bit reaches the back end; writing the same state again does nothing.
  if ((command ^ current) & NCRA_SR)
  {
    if (command & NCRA_SR)
      m_network_interface->EnableReceive();
    else
      m_network_interface->DisableReceive();
  }

  // A start bit that is still stored in NCRA blocks a new start until CompleteTransmit or a later
  // write clears it.
  if (!(current & (NCRA_ST0 | NCRA_ST1)))
  {
    if (command & NCRA_ST0)
    {
      LOG_INFO(SP1, "start tx - local DMA");
      LOG_ERROR(SP1, "tx packet buffer not implemented.");
    }
    else if (command & NCRA_ST1)
    {
      SendFromFIFO();
    }
  }
  // The caller stores this byte after SendFrame has returned, when CompleteTransmit may already
  // have cleared the start bits. Keeping ST1 would set it again and block the next send at the
  // test above.
  return u8(command & ~NCRA_ST1);
}

// A frame that was sent is also captured; one that could not be sent leaves no bytes behind for
// the next one.
void CEXIETHERNET::SendFromFIFO()
{
  u32 length;
  {
    // The lock covers only the read of the count. Holding it across SendFrame would deadlock if
    // the back end called CompleteTransmit from there, as that takes the same mutex.
    const std::lock_guard lock(m_mx_mutex);
    // The count may exceed the bytes held, so a count of 1532 sends the 1518 that the buffer has.
    length = std::min<u32>(ReadMX16(TXFIFOCNT) & 0xFFF, TRANSMIT_BUFFER_SIZE);
  }
  if (m_network_interface->SendFrame(m_transmit_buffer->data(), length))
  {
    m_system.GetPowerPC().GetDebugInterface().GetNetworkCaptureLogger()->RecordAdapterFrame(
        std::span(m_transmit_buffer->data(), length));
  }
  const std::lock_guard lock(m_mx_mutex);
  WriteMX16(TXFIFOCNT, 0);
}

// Bytes beyond the buffer are lost, while the count goes on.
void CEXIETHERNET::AppendToTransmitFIFO(std::span<const u8> bytes)
{
  const std::lock_guard lock(m_mx_mutex);
  // The count has 12 bits and wraps at 4096. With 1500 bytes present and 32 more arriving, 18 are
  // stored and the count becomes 1532.
  const u32 count = ReadMX16(TXFIFOCNT) & 0xFFF;
  if (count < TRANSMIT_BUFFER_SIZE)
  {
    const std::size_t taken = std::min<std::size_t>(TRANSMIT_BUFFER_SIZE - count, bytes.size());
    std::copy_n(bytes.begin(), taken, m_transmit_buffer->begin() + count);
  }
  WriteMX16(TXFIFOCNT, u16((count + bytes.size()) & 0xFFF));
}

u32 CEXIETHERNET::ImmRead(u32 size)
{
  u32 value = 0;
  if (!m_transfer.mx_region)
  {
    switch (m_transfer.address)
    {
    case EXI_ID:
      value = DEVICE_ID;
      break;
    case EXI_INTERRUPT_CAUSE:
      value = m_interrupt_cause;
      break;
    case EXI_REVISION:
      value = EXI_REVISION_ID;
      break;
    case EXI_ACSTART_REGISTER:
      value = EXI_ACSTART;
      break;
    default:
      break;
    }
    // A register answers with its whole value whatever the size, and the address moves on only
    // after that.
    m_transfer.address += u16(size);
  }
  else
  {
    const std::lock_guard lock(m_mx_mutex);
    // The lowest address ends up in the highest byte: 0x12 followed by 0x34 reads as 0x1234.
    for (u32 i = 0; i < size; ++i)
      value = value << 8 | ReadMX(m_transfer.address++);
  }
  // The answer goes to the top of the word, as ImmWrite expects its data: the revision read with
  // size 2 gives 0xD1070000.
  return size == 4 ? value : value << (32 - 8 * size);
}

void CEXIETHERNET::DMAWrite(u32 address, u32 size)
{
  if (m_transfer.mx_region && m_transfer.writes && m_transfer.address == WRTXFIFOD)
  {
    // If no guest memory lies behind the range, there is nothing to copy, but the count still
    // advances by the size, so the guest sees the same TXFIFOCNT as after a normal transfer.
    const u8* const source = m_system.GetMemory().GetPointerForRange(address, size);
    if (source)
    {
      AppendToTransmitFIFO({source, size});
    }
    else
    {
      const std::lock_guard lock(m_mx_mutex);
      WriteMX16(TXFIFOCNT, u16(((ReadMX16(TXFIFOCNT) & 0xFFF) + size) & 0xFFF));
    }
    return;
  }
  LOG_ERROR(SP1, "DMA write in {} {} mode - not implemented", m_transfer.mx_region ? "mx" : "exi",
            m_transfer.writes ? "write" : "read");
}

void CEXIETHERNET::DMARead(u32 address, u32 size)
{
  // The bytes are gathered under the lock and copied to guest memory after it is released, so the
  // reader thread waits only for the gathering. Positions past the MX space give zeros.
  std::vector<u8> bytes(size);
  {
    const std::lock_guard lock(m_mx_mutex);
    for (u32 i = 0; i < size; ++i)
      bytes[i] = ReadMX(u32(m_transfer.address) + i);
  }
  m_system.GetMemory().CopyToEmu(address, bytes.data(), size);
  m_transfer.address += u16(size);
}

void CEXIETHERNET::DoState(PointerWrap& p)
{
  // The registers, the ring and the station address all lie in the MX array, so loading a state
  // also brings back the saved address. Loading runs through the same calls, so their order is the
  // format.
  const std::lock_guard lock(m_mx_mutex);
  p.DoArray(m_transmit_buffer->data(), u32(m_transmit_buffer->size()));
  p.DoArray(m_mx->data(), u32(m_mx->size()));
}

// Runs a CRC-32 that shifts left while taking each byte from its lowest bit, with no final
// inversion. The top six bits of the result pick one of the 64 filter bits at MAR.
u32 CEXIETHERNET::MulticastHash(std::span<const u8, 6> destination)
{
  u32 crc = 0xFFFF'FFFF;
  for (const u8 byte : destination)
  {
    for (int bit = 0; bit < 8; ++bit)
    {
      const bool feedback = ((crc >> 31) ^ (byte >> bit)) & 1;
      crc <<= 1;
      if (feedback)
        crc ^= MULTICAST_POLYNOMIAL;
    }
  }
  return crc >> 26;
}

// Needs a frame of at least six bytes and the MX lock, both of which ReceiveFrame provides. The
// lowest bit of the first byte marks a group address; without it the destination must equal PAR.
bool CEXIETHERNET::AcceptsFrame(std::span<const u8> frame)
{
  const u8 control_b = ReadMX(NCRB);
  if (control_b & NCRB_PR)
    return true;
  const std::span<const u8, 6> destination = frame.first<6>();
  if (!(destination[0] & 1))
    return std::equal(destination.begin(), destination.end(), m_mx->begin() + PAR);
  // Broadcast is also a group address, so it is settled before the multicast tests. Otherwise
  // NCRB_PM would let it in with NCRB_AB clear.
  if (std::all_of(destination.begin(), destination.end(), [](u8 byte) { return byte == 0xFF; }))
    return control_b & NCRB_AB;
  if (control_b & NCRB_PM)
    return true;
  const u32 hash = MulticastHash(destination);
  // The upper three bits choose the byte and the lower three the bit: hash 43 is bit 3 of MAR + 5.
  return ReadMX(MAR + (hash >> 3)) & (1 << (hash & 7));
}

u16 CEXIETHERNET::NextPage(u16 page) const
{
  // RHBP is the last page of the ring, itself included. With BP at 1 and RHBP at 15, page 15 is
  // followed by page 1.
  return page == ReadMX16(RHBP) ? ReadMX16(BP) : u16(page + 1);
}

// The caller holds the MX lock and has checked the bit in IMR. The update is scheduled instead of
// made directly, because a received frame brings this call onto the reader thread, and the flag
// tells the scheduler which thread is calling.
void CEXIETHERNET::RaiseInterrupt(u8 status_bit, bool from_cpu_thread)
{
  WriteMX(IR, ReadMX(IR) | status_bit);
  m_interrupt_cause.fetch_or(CAUSE_INTERRUPT);
  m_system.GetExpansionInterface().ScheduleUpdateInterrupts(
      from_cpu_thread ? CoreTiming::FromThread::CPU : CoreTiming::FromThread::NonCPU, 0);
}

void CEXIETHERNET::CompleteTransmit()
{
  {
    const std::lock_guard lock(m_mx_mutex);
    // Clearing both start bits lets the next write to NCRA start a send.
    WriteMX(NCRA, ReadMX(NCRA) & ~(NCRA_ST0 | NCRA_ST1));
    WriteMX16(TXFIFOCNT, 0);
    if (ReadMX(IMR) & INT_T)
      RaiseInterrupt(INT_T, true);
    WriteMX(LTPS, 0);
  }
}

// Each frame starts a page with its descriptor, and fills the pages that follow.
// A frame that the address filter takes is captured as well, as a sent one is.
bool CEXIETHERNET::ReceiveFrame()
{
  const std::span<const u8> frame =
      std::span(m_receive_buffer)
          .first(std::min<std::size_t>(m_receive_length, RECEIVE_BUFFER_SIZE));
  bool accepted;
  bool receiving;
  {
    const std::lock_guard lock(m_mx_mutex);
    // The size is tested first, as AcceptsFrame takes the first six bytes without checking.
    accepted = frame.size() >= 6 && AcceptsFrame(frame);
    if (accepted)
    {
      // Captured before the ring shows it, so that a capture read once the guest has taken the
      // frame holds it.
      m_system.GetPowerPC().GetDebugInterface().GetNetworkCaptureLogger()->RecordAdapterFrame(
          frame);
      StoreFrameInRing(frame);
    }
    receiving = ReadMX(NCRA) & NCRA_SR;
  }
  // EnableReceive is called again after each frame, taken or filtered out, for as long as the
  // guest keeps SR set. It runs after the lock is released, since the back end may hold a lock of
  // its own.
  if (receiving)
    m_network_interface->EnableReceive();
  return true;
}

// The first page has room for 252 bytes after the descriptor and later pages for 256. A 300-byte
// frame that starts at page 3 fills it, puts 48 bytes in page 4 and leaves page 5 as the next
// write page.
void CEXIETHERNET::StoreFrameInRing(std::span<const u8> frame)
{
  const u16 first_page = ReadMX16(RWP);
  const u16 read_page = ReadMX16(RRP);
  u16 write_page = first_page;
  u32 offset = DESCRIPTOR_SIZE;
  bool overflowed = false;
  for (const u8 byte : frame)
  {
    WriteMX(u32(write_page) * PAGE_SIZE + offset, byte);
    if (++offset < PAGE_SIZE)
      continue;
    write_page = NextPage(write_page);
    // Reaching the guest's read page means the ring is full, and going on would overwrite frames
    // that are still unread.
    if (write_page == read_page)
    {
      WriteMX(IR, ReadMX(IR) | (ReadMX(IMR) & INT_RBF));
      overflowed = true;
      break;
    }
    offset = 0;
  }
  // A frame that ends exactly on a page boundary, such as one of 252 bytes, has already moved to
  // the next page in the loop and must not skip another.
  if (((frame.size() + DESCRIPTOR_SIZE) & 0xFF) != 0)
    write_page = NextPage(write_page);

  u8 status = (frame[0] & 1) ? STATUS_GROUP : 0;
  bool dropped = false;
  if (overflowed)
  {
    status |= STATUS_RING_OVERFLOW;
    if (ReadMX(MISC2) & MISC2_AUTORCVR)
    {
      dropped = true;
      // RWP is left alone below, so the next frame starts on this same page and overwrites what
      // was stored of this one.
      write_page = first_page;
    }
    else
    {
      LOG_ERROR(SP1, "RBF while AUTORCVR == 0!");
    }
  }

  // Bits 0 to 11 hold the next page, 12 to 23 the length with the descriptor, and 24 to 31 the
  // status, stored lowest byte first. A 60-byte frame with status 0 and next page 4 gives
  // 0x00040004.
  const u32 descriptor = (write_page & 0xFFFu) |
                         u32((frame.size() + DESCRIPTOR_SIZE) & 0xFFF) << 12 | u32(status) << 24;
  for (u32 i = 0; i < DESCRIPTOR_SIZE; ++i)
    WriteMX(u32(first_page) * PAGE_SIZE + i, u8(descriptor >> 8 * i));
  if (!dropped)
    WriteMX16(RWP, write_page);
  WriteMX(LRPS, status);
  if (ReadMX(IMR) & INT_R)
    RaiseInterrupt(INT_R, false);
  else
    LOG_WARNING(SP1, "NOT raising recv interrupt");
}
}  // namespace ExpansionInterface
