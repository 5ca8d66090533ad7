#include "Core/HW/EXI/Devices/MemoryCard.h"

#include <cstddef>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/EXI/EXIChannel.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/GCMemcard/CardBlocks.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
constexpr u16 CARD_ID = 0xC221;
constexpr u8 NO_ANSWER = 0xFF;
constexpr u32 PAGE_BYTES = 512;

// Within a command: four address bytes follow its own, and a read then has four more of latency.
constexpr u32 FIRST_PROGRAM_POSITION = 5;
constexpr u32 FIRST_READ_POSITION = 9;
constexpr u32 ERASE_COMMAND_BYTES = 3;

constexpr s64 COMMAND_TICKS = 5000;
constexpr u32 READ_BYTES_PER_SECOND = 524'288;
constexpr u32 WRITE_BYTES_PER_SECOND = 98'432;

struct SlotEvents
{
  CoreTiming::EventType* command_done = nullptr;
  CoreTiming::EventType* transfer_complete = nullptr;
};
std::array<SlotEvents, 2> s_events;

SlotEvents& EventsOf(SlotId slot)
{
  return s_events[size_t(slot)];
}
}  // namespace

void CEXIMemoryCard::Init(CoreTiming::CoreTimingManager& timing)
{
  for (const SlotId slot : {SlotId::A, SlotId::B})
  {
    const char letter = Memcard::SlotLetter(slot);
    EventsOf(slot) = {timing.RegisterEvent(fmt::format("memcardDone{}", letter), CmdDoneCallback),
                      timing.RegisterEvent(fmt::format("memcardTransferComplete{}", letter),
                                           TransferCompleteCallback)};
  }
}

void CEXIMemoryCard::ReleaseEventTypes()
{
  s_events = {};
}

CEXIMemoryCard::CEXIMemoryCard(Core::System& system, SlotId slot, bool folder,
                               const CardHeaderData& header)
    : IEXIDevice(system), m_slot(slot),
      m_store(folder ? OpenFolderStore(header) : OpenRawStore(header.size_mbits)),
      m_address_mask(m_store->GetMegabits() * Memcard::BYTES_PER_MEGABIT - 1)
{
  CardHeaderData identity;
  m_store->Read(0, offsetof(CardHeaderData, sram_bias), reinterpret_cast<u8*>(&identity));
  m_system.GetSRAM().SetCardFlashID(identity, slot);
}

CEXIMemoryCard::~CEXIMemoryCard()
{
  m_system.GetCoreTiming().RemoveEvent(EventsOf(m_slot).command_done);
  m_system.GetCoreTiming().RemoveEvent(EventsOf(m_slot).transfer_complete);
}

void CEXIMemoryCard::TransferByte(u8& byte)
{
  if (m_position == 0)
    BeginCommand(std::exchange(byte, NO_ANSWER));
  else
    byte = ContinueCommand(byte);
  ++m_position;
}

void CEXIMemoryCard::BeginCommand(u8 byte)
{
  using enum Command;
  m_command = Command(byte);
  switch (m_command)
  {
  case ClearStatus:
    m_status = (m_status & ~ERRORS) | READY;
    m_interrupt_pending = false;
    break;
  case ReadCardID:
  case ReadArray:
  case ArrayToBuffer:
  case SetInterrupt:
  case WriteBuffer:
  case ReadStatus:
  case ReadID:
  case ReadErrorBuffer:
  case WakeUp:
  case Sleep:
  case SectorErase:
  case PageProgram:
  case ExtraByteProgram:
  case ChipErase:
    break;
  default:
    LOG_WARNING(EXI, "EXI MEMCARD: command {:02x} at position 0", byte);
  }
}

u8 CEXIMemoryCard::ContinueCommand(u8 byte)
{
  switch (m_command)
  {
  case Command::ReadCardID:
    return m_position == 1 ? 0x80 : u8(m_store->GetMegabits() >> (24 - (m_position - 2) % 4 * 8));
  case Command::ReadID:
    return u8(m_position == 1 || m_position % 2 == 0 ? CARD_ID >> 8 : CARD_ID);
  case Command::ReadStatus:
    return u8(m_status);
  case Command::ReadArray:
    TakeAddressByte(byte);
    return m_position == 1 ? NO_ANSWER : ReadArrayByte();
  case Command::SetInterrupt:
    if (m_position == 1)
      m_interrupt_switch = byte;
    break;
  case Command::SectorErase:
    if (m_position < ERASE_COMMAND_BYTES)
      TakeAddressByte(byte);
    break;
  case Command::PageProgram:
    if (m_position < FIRST_PROGRAM_POSITION)
      TakeAddressByte(byte);
    else
      m_programming_buffer[(m_position - FIRST_PROGRAM_POSITION) % m_programming_buffer.size()] =
          byte;
    break;
  case Command::ChipErase:
    break;
  default:
    LOG_WARNING(EXI, "EXI MEMCARD: unknown command byte {:02x}", byte);
  }
  return NO_ANSWER;
}

void CEXIMemoryCard::TakeAddressByte(u8 byte)
{
  if (m_position == 1)
    m_address = byte << 17;
  else if (m_position == 2)
    m_address |= byte << 9;
  else if (m_position == 3)
    m_address |= (byte & 3) << 7;
  else if (m_position == 4)
    m_address |= byte & 0x7F;
}

void CEXIMemoryCard::AdvanceWithinPage()
{
  m_address = m_address / PAGE_BYTES * PAGE_BYTES + (m_address + 1) % PAGE_BYTES;
}

u8 CEXIMemoryCard::ReadArrayByte()
{
  u8 byte = NO_ANSWER;
  m_store->Read(m_address & m_address_mask, 1, &byte);
  if (m_position >= FIRST_READ_POSITION)
    AdvanceWithinPage();
  return byte;
}

// The commands that change the flash take effect when the card is deselected.
void CEXIMemoryCard::SetCS(int chip_select)
{
  if (chip_select != 0)
  {
    m_position = 0;
  }
  else if (m_command == Command::SectorErase && m_position >= ERASE_COMMAND_BYTES)
  {
    EraseSector();
  }
  else if (m_command == Command::PageProgram && m_position >= FIRST_PROGRAM_POSITION)
  {
    ProgramPage();
  }
  else if (m_command == Command::ChipErase && m_position >= ERASE_COMMAND_BYTES)
  {
    m_store->ClearAll();
    m_status &= ~BUSY;
  }
}

void CEXIMemoryCard::EraseSector()
{
  m_store->ClearBlock(m_address & m_address_mask);
  m_status = (m_status | BUSY) & ~READY;
  FinishCommandLater();
}

void CEXIMemoryCard::ProgramPage()
{
  m_status &= ~BUSY;
  for (u32 index = 0; index < m_position - FIRST_PROGRAM_POSITION; ++index)
  {
    m_store->Write(m_address, 1, &m_programming_buffer[index % m_programming_buffer.size()]);
    AdvanceWithinPage();
  }
  FinishCommandLater();
}

void CEXIMemoryCard::FinishCommandLater()
{
  auto& timing = m_system.GetCoreTiming();
  timing.RemoveEvent(EventsOf(m_slot).command_done);
  timing.ScheduleEvent(COMMAND_TICKS, EventsOf(m_slot).command_done, u64(m_slot));
}

void CEXIMemoryCard::FinishCommand()
{
  m_status = (m_status | READY) & ~BUSY;
  m_interrupt_pending = true;
  m_system.GetExpansionInterface().UpdateInterrupts();
}

void CEXIMemoryCard::DMARead(u32 address, u32 size)
{
  if (u8* const destination = m_system.GetMemory().GetPointerForRange(address, size))
    m_store->Read(m_address, size, destination);
  if ((m_address + size) % Memcard::BLOCK_SIZE == 0)
    LOG_INFO(EXI, "reading from block: {:x}", m_address / Memcard::BLOCK_SIZE);
  FinishTransferLater(size, READ_BYTES_PER_SECOND);
}

void CEXIMemoryCard::DMAWrite(u32 address, u32 size)
{
  if (const u8* const source = m_system.GetMemory().GetPointerForRange(address, size))
    m_store->Write(m_address, size, source);
  if ((m_address + size) % Memcard::BLOCK_SIZE == 0)
    LOG_INFO(EXI, "writing to block: {:x}", m_address / Memcard::BLOCK_SIZE);
  FinishTransferLater(size, WRITE_BYTES_PER_SECOND);
}

void CEXIMemoryCard::FinishTransferLater(u32 size, u32 bytes_per_second)
{
  const s64 ticks_per_byte = m_system.GetSystemTimers().GetTicksPerSecond() / bytes_per_second;
  m_system.GetCoreTiming().ScheduleEvent(ticks_per_byte * size, EventsOf(m_slot).transfer_complete,
                                         u64(m_slot));
}

CEXIMemoryCard* CEXIMemoryCard::FindCard(Core::System& system, u64 slot)
{
  if (slot >= s_events.size())
    return nullptr;
  IEXIDevice& device = system.GetExpansionInterface().DeviceInSlot(SlotId(slot));
  const EXIDeviceKind kind = device.GetKind();
  return kind == EXIDeviceKind::MemoryCard || kind == EXIDeviceKind::GCIFolder
             ? static_cast<CEXIMemoryCard*>(&device)
             : nullptr;
}

void CEXIMemoryCard::CmdDoneCallback(Core::System& system, u64 slot, s64)
{
  if (CEXIMemoryCard* const card = FindCard(system, slot))
    card->FinishCommand();
}

void CEXIMemoryCard::TransferCompleteCallback(Core::System& system, u64 slot, s64)
{
  if (FindCard(system, slot))
  {
    const u32 channel = AddressOfSlot(SlotId(slot)).channel;
    system.GetExpansionInterface().ChannelAt(channel).SignalTransferComplete();
  }
}

// Loading a state does not take back what the player has saved since, unless a movie needs that.
void CEXIMemoryCard::DoState(PointerWrap& p)
{
  bool store_contents = m_system.GetMovie().IsMovieActive();
  p.Do(store_contents);
  if (!store_contents)
    return;

  p.Do(m_interrupt_switch, m_interrupt_pending, m_command, m_status, m_position,
       m_programming_buffer, m_address);
  m_store->DoState(p);
  p.DoInRange(m_slot, m_slot, m_slot);
}
}  // namespace ExpansionInterface
