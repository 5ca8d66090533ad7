/*
 * Implements the registers through which the CPU talks to the audio DSP, and manages the DSP
 * emulator and the audio RAM behind them. Mailbox accesses go straight to the emulator, while the
 * control register is merged from the emulator's bits and those held here. Interrupts arrive as
 * timed events that set status bits, after which the interrupt line is worked out afresh. Init
 * must come before anything that uses the emulator, and Reinit replaces emulator and memory
 * without registering the events again.
 */
#include "Core/HW/DSP.h"

#include <cstdlib>

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/DSPEmulator.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/System.h"

namespace DSP
{
namespace
{
// Offsets from the base given to RegisterMMIO. BLOCK_SIZE is not a register but the extent handed
// to PairRegisters.
enum RegisterOffset : u32
{
  MAIL_TO_DSP_HIGH = 0x00,
  MAIL_TO_DSP_LOW = 0x02,
  MAIL_FROM_DSP_HIGH = 0x04,
  MAIL_FROM_DSP_LOW = 0x06,
  CONTROL = 0x0A,
  ARAM_INFO = 0x12,
  ARAM_MODE = 0x16,
  ARAM_REFRESH = 0x1A,
  ARAM_DMA_MAIN_ADDRESS = 0x20,
  ARAM_DMA_ARAM_ADDRESS = 0x24,
  ARAM_DMA_COUNT_HIGH = 0x28,
  ARAM_DMA_COUNT_LOW = 0x2A,
  AUDIO_DMA_START = 0x30,
  AUDIO_DMA_CONTROL = 0x36,
  AUDIO_DMA_BLOCKS_LEFT = 0x3A,
  BLOCK_SIZE = 0x1000,
};

// The bits that the registers keep.
constexpr u32 ARAM_INFO_MASK = 0x007F;
constexpr u32 ARAM_REFRESH_MASK = 0x07FF;
// The low five bits are dropped, so addresses are multiples of the 32-byte DMA block.
constexpr u32 DMA_ADDRESS_MASK = 0x03FF'FFE0;
constexpr u32 WII_AUDIO_DMA_ADDRESS_MASK = 0x1FFF'FFE0;
// Bit 31 is the direction of the transfer and survives next to a byte count in multiples of 32.
constexpr u32 ARAM_DMA_COUNT_MASK = 0x83FF'FFE0;

constexpr u16 INITIAL_ARAM_MODE = 1;
constexpr u16 INITIAL_ARAM_REFRESH = 156;

constexpr bool TO_DSP = true;
constexpr bool FROM_DSP = false;

// RunDSPSlice carries over the ticks that do not fill a whole cycle of this length.
constexpr s32 TICKS_PER_DSP_CYCLE = 6;
// How far a low-level emulator runs each time the CPU polls a mailbox.
constexpr s32 MAILBOX_POLL_TICKS = 72;
}  // namespace

DSPManager::DSPManager(Core::System& system) : m_system(system) {}

DSPManager::~DSPManager() = default;

void DSPManager::Init(bool hle)
{
  // Comes before the registration because Reinit can run again later, whereas the events are
  // registered once, here.
  Reinit(hle);

  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  // The status bit to raise travels in the event's user data, so one event type serves every
  // interrupt.
  m_interrupt_event = timing.RegisterEvent("DSPint", [](Core::System& system, u64 bits, s64) {
    system.GetDSP().RaiseInterrupt(u16(bits));
  });
  m_aram_event = timing.RegisterEvent(
      "ARAMint", [](Core::System& system, u64, s64) { system.GetDSP().FinishARAMDMA(); });
}

void DSPManager::Reinit(bool hle)
{
  // The old emulator's thread has to stop before the assignment below destroys the emulator and
  // SetUpARAM replaces the memory. On the first call there is none.
  if (m_emulator)
    m_emulator->StopDSPThread();
  m_emulator = CreateDSPEmulator(m_system, hle);
  m_is_lle = m_emulator->IsLLE();
  m_slice = 0;
  SetUpARAM();

  m_audio_dma = {};
  m_aram_dma = {};
  m_control.hex = Control::HALT;
  m_aram_info = 0;
  m_aram_mode = INITIAL_ARAM_MODE;
  m_aram_refresh = INITIAL_ARAM_REFRESH;
}

void DSPManager::Shutdown()
{
  // Makes a second Shutdown, or one without Init, do nothing.
  if (!m_emulator)
    return;

  m_emulator->StopDSPThread();
  m_emulator->Shutdown();
  m_emulator.reset();
  m_own_aram.reset();
  m_aram = nullptr;
}

void DSPManager::SetUpARAM()
{
  // Asked anew on each call, so a Wii that has switched to GameCube mode moves from EXRAM to pages
  // of its own.
  m_aram_is_exram = m_system.IsWii();
  if (m_aram_is_exram)
  {
    const Memory::MemoryManager& memory = m_system.GetMemory();
    m_own_aram.reset();
    m_aram = memory.GetEXRAM();
    m_aram_size = memory.GetExRamSizeReal();
    m_aram_mask = memory.GetExRamMask();
    return;
  }

  // The allocator has told the user of a failure; no guest can run without audio RAM.
  m_own_aram = MakeUniquePages(ARAM_SIZE);
  if (!m_own_aram)
    std::_Exit(EXIT_FAILURE);
  m_aram = m_own_aram.get();
  m_aram_size = ARAM_SIZE;
  // Works as a mask because the size is a power of two: address 0x01000010 wraps to 0x10.
  m_aram_mask = ARAM_SIZE - 1;
}

const u8* DSPManager::ViewARAM(u32 address, u32 size) const
{
  // Without the EXRAM bit, ReadWiiARAM reads main RAM, which does not lie in m_aram, so there is
  // no pointer to give.
  if (m_aram_is_exram && !(address & Memory::EXRAM_BASE))
    return nullptr;
  const u32 offset = address & m_aram_mask;
  // The sum is taken in 64 bits so that a huge size cannot wrap it. In 16 MiB, offset 0xFFFFF0
  // with size 0x20 ends at 0x1000010, past the end, and gives null, because ReadARAM would wrap to
  // the start there.
  return u64{offset} + size <= m_aram_size ? m_aram + offset : nullptr;
}

// On a Wii the DSP reaches both RAM regions, by their physical addresses.
u8 DSPManager::ReadWiiARAM(u32 address) const
{
  if (address & Memory::EXRAM_BASE)
    return m_aram[address & m_aram_mask];

  const Memory::MemoryManager& memory = m_system.GetMemory();
  return memory.ReadU8(address & memory.GetRamMask());
}

void DSPManager::DoState(PointerWrap& p)
{
  // On a Wii, m_aram is the memory manager's EXRAM and not memory that belongs to this class.
  if (!m_aram_is_exram)
    p.DoBytes(m_aram, m_aram_size);
  p.Do(m_control, m_audio_dma);
  p.DoChecked(m_aram_dma, [](const ARAMDMA& dma) {
    // ORing the addresses checks both at once, since a low bit set in either one remains. A loaded
    // state is held to the values that the register masks allow.
    return (dma.main_address | dma.aram_address) % DMA_BLOCK_SIZE == 0 &&
           (dma.count.hex & ~ARAM_DMA_COUNT_MASK) == 0;
  });
  p.Do(m_aram_info, m_aram_mode, m_aram_refresh, m_slice);
  m_emulator->DoState(p);
}

void DSPManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  RegisterMailboxes(mmio, base);
  mmio->SetHandlers(base + CONTROL, MMIO::OnRead<u16>([this] { return ReadControl(); }),
                    MMIO::OnWrite<u16>([this](u16 value) { WriteControl(value); }));

  MMIO::SetPlainRegister(mmio, base + ARAM_INFO, &m_aram_info, ARAM_INFO_MASK);
  mmio->SetHandlers(base + ARAM_MODE, MMIO::DirectRead(&m_aram_mode), MMIO::InvalidWrite<u16>());
  MMIO::SetPlainRegister(mmio, base + ARAM_REFRESH, &m_aram_refresh, ARAM_REFRESH_MASK);

  MMIO::SetPlainHalves(mmio, base + ARAM_DMA_MAIN_ADDRESS, &m_aram_dma.main_address,
                       DMA_ADDRESS_MASK);
  MMIO::SetPlainHalves(mmio, base + ARAM_DMA_ARAM_ADDRESS, &m_aram_dma.aram_address,
                       DMA_ADDRESS_MASK);
  MMIO::SetPlainRegister(mmio, base + ARAM_DMA_COUNT_HIGH, MMIO::HighHalf(&m_aram_dma.count.hex),
                         ARAM_DMA_COUNT_MASK >> 16);
  mmio->SetHandlers(base + ARAM_DMA_COUNT_LOW,
                    MMIO::DirectRead(MMIO::LowHalf(&m_aram_dma.count.hex)),
                    MMIO::OnWrite<u16>([this](u16 value) {
                      // Writing the low half starts the transfer, so the guest has to set both
                      // addresses and the high half, with its direction bit, beforehand.
                      m_aram_dma.count.SetBits<0, 16>(value & ARAM_DMA_COUNT_MASK);
                      StartARAMDMA();
                    }));

  MMIO::SetPlainHalves(mmio, base + AUDIO_DMA_START, &m_audio_dma.start_address,
                       m_system.IsWii() ? WII_AUDIO_DMA_ADDRESS_MASK : DMA_ADDRESS_MASK);
  mmio->SetHandlers(base + AUDIO_DMA_CONTROL, MMIO::DirectRead(&m_audio_dma.control.hex),
                    MMIO::OnWrite<u16>([this](u16 value) { WriteAudioDMAControl(value); }));
  mmio->SetHandlers(base + AUDIO_DMA_BLOCKS_LEFT,
                    MMIO::OnRead<u16>([this] { return AudioDMABlocksLeft(); }),
                    MMIO::InvalidWrite<u16>());

  MMIO::PairRegisters(mmio, base, BLOCK_SIZE);
}

void DSPManager::RegisterMailboxes(MMIO::Mapping* mmio, u32 base)
{
  // The inner lambda copies the mailbox choice, because the handler is called long after this
  // function has returned.
  const auto read_high = [this](bool mailbox) {
    return MMIO::OnRead<u16>([this, mailbox] { return ReadMailboxHigh(mailbox); });
  };
  const auto read_low = [this](bool mailbox) {
    return MMIO::OnRead<u16>([this, mailbox] { return m_emulator->ReadMailBoxLow(mailbox); });
  };

  mmio->SetHandlers(
      base + MAIL_TO_DSP_HIGH, read_high(TO_DSP),
      MMIO::OnWrite<u16>([this](u16 value) { m_emulator->WriteMailBoxHigh(TO_DSP, value); }));
  mmio->SetHandlers(base + MAIL_TO_DSP_LOW, read_low(TO_DSP), MMIO::OnWrite<u16>([this](u16 value) {
                      m_emulator->WriteMailBoxLow(TO_DSP, value);
                    }));
  mmio->SetHandlers(base + MAIL_FROM_DSP_HIGH, read_high(FROM_DSP), MMIO::InvalidWrite<u16>());
  mmio->SetHandlers(base + MAIL_FROM_DSP_LOW, read_low(FROM_DSP), MMIO::InvalidWrite<u16>());
}

// A CPU that polls for mail would otherwise wait a whole slice for each answer.
u16 DSPManager::ReadMailboxHigh(bool cpu_mailbox)
{
  // Ticks spent here are taken off the slice, so polling brings work forward without adding any.
  // From a slice of 100, one poll runs 72 and leaves 28; the next finds too little and just reads.
  if (m_is_lle && m_slice > MAILBOX_POLL_TICKS)
  {
    m_emulator->Update(MAILBOX_POLL_TICKS);
    m_slice -= MAILBOX_POLL_TICKS;
  }
  return m_emulator->ReadMailBoxHigh(cpu_mailbox);
}

void DSPManager::RunDSPSlice(int ticks)
{
  // A high-level emulator gets its ticks at once and leaves m_slice alone.
  if (!m_is_lle)
    return m_emulator->Update(ticks);

  // Runs what polling left of the previous slice, then opens the new one. With 100 left and 600
  // new ticks, it runs 100, carries 100 % 6 = 4 and sets the slice to 604.
  m_emulator->Update(m_slice);
  m_slice = m_slice % TICKS_PER_DSP_CYCLE + ticks;
}

u16 DSPManager::ReadControl() const
{
  // The emulator can change its own bits at any time, so they are read live and the copies in
  // m_control are ignored.
  return (m_control.hex & ~Control::EMULATOR_BITS) |
         (m_emulator->ReadControlRegister() & Control::EMULATOR_BITS);
}

void DSPManager::WriteControl(u16 value)
{
  const u16 from_emulator = m_emulator->WriteControlRegister(value) & Control::EMULATOR_BITS;
  // Clears the enable bit and block count of the audio DMA; its start address stays.
  if (value & Control::RESET)
    m_audio_dma.control = {};

  const u16 written = value & (Control::MASK_BITS | Control::PADDING_BITS);
  // Writing 1 to a status bit acknowledges it, and writing 0 leaves it. With 0x00A0 pending,
  // writing 0x0020 leaves 0x0080.
  const u16 unacknowledged = m_control.hex & Control::STATUS_BITS & ~value;
  // The busy bit is carried over from the old value, so the guest cannot change it by writing.
  m_control.hex =
      from_emulator | written | unacknowledged | (m_control.hex & Control::ARAM_DMA_BUSY);

  if (value & Control::PADDING_BITS)
  {
    ALERT_WARNING(
        "DSPInterface (w) DSP state (CC00500A) gets a value with junk in the padding {:08x}",
        value);
  }
  // A write can change masks as well as acknowledge interrupts, so the line may go either way.
  UpdateInterruptLine();
}

void DSPManager::ScheduleInterrupt(InterruptType type, s64 ticks)
{
  m_system.GetCoreTiming().ScheduleEvent(ticks, m_interrupt_event, type,
                                         CoreTiming::FromThread::Any);
}

void DSPManager::RaiseInterrupt(u16 status_bits)
{
  // Status bits accumulate until WriteControl acknowledges them; anything else in the argument is
  // masked off.
  m_control.hex |= status_bits & Control::STATUS_BITS;
  UpdateInterruptLine();
}

void DSPManager::UpdateInterruptLine()
{
  // A status bit counts only with its mask bit set: 0x0060 is pending for INT_ARAM, 0x0020 alone
  // is not. The level is passed on in both cases, so this also lowers the line.
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_DSP,
                                                m_control.InterruptPending());
}
}  // namespace DSP
