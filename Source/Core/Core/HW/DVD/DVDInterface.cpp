// The drive's registers, its interrupt line and the end of a command.

#include "Core/HW/DVD/DVDInterface.h"

#include "Common/Assert.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/IOS/DI/DI.h"
#include "Core/System.h"

namespace DVD
{
namespace
{
enum RegisterOffset : u32
{
  STATUS = 0x00,
  COVER = 0x04,
  COMMAND = 0x08,
  COMMAND_OFFSET = 0x0C,
  COMMAND_LENGTH = 0x10,
  DMA_ADDRESS = 0x14,
  DMA_LENGTH = 0x18,
  CONTROL = 0x1C,
  IMMEDIATE_DATA = 0x20,
  CONFIGURATION = 0x24,
};

constexpr u32 WHOLE_CACHE_LINES = 0xFFFF'FFE0;
constexpr u32 GAMECUBE_DMA_ADDRESSES = 0x03FF'FFE0;
constexpr u32 BOOT_ROM_DESCRAMBLER_OFF = 1;
constexpr u32 MEDIA_BOARD_PRESENT = 1 << 3;
// So that the CPU soon sees a change of the line.
constexpr s64 INTERRUPT_LATENCY = 50;

// The masks below `interrupts` and the bits of `also_copied` are stored; writing a one to an
// interrupt acknowledges it.
void WriteInterruptRegister(u32& target, u32 value, u32 interrupts, u32 also_copied = 0)
{
  // For the status register the interrupts are 0x54, so 0x2A and the break request, together 0x2B,
  // are copied. With 0x18 stored (transfer interrupt and its mask), writing 0x18 leaves 0x08: the
  // interrupt is acknowledged and the mask stays. Writing 0x08 leaves 0x18, as a zero does not
  // touch an interrupt. Bits in neither group, such as the cover's open bit, survive any write.
  const u32 copied = interrupts >> 1 | also_copied;
  target = (target & ~copied & ~(value & interrupts)) | (value & copied);
}

bool HasUnmaskedInterrupt(u32 value, u32 interrupts)
{
  // The shift puts each mask bit on top of its interrupt: 0x18 & 0x30 & 0x54 is 0x10, so the line
  // is up, while 0x10 without its mask gives 0.
  return (value & (value << 1) & interrupts) != 0;
}
}  // namespace

void DVDInterface::Init()
{
  // What follows sets up an empty drive with an open cover, so a disc may be inserted only after
  // this.
  ASSERT(!IsDiscInside());
  m_system.GetDVDThread().Start();

  m_status = {};
  m_cover = {};
  m_cover.SetOpen(true);
  m_command = {};
  m_command_offset = m_command_length = m_dma_address = m_dma_length = m_immediate_data = 0;
  m_control = {};
  m_configuration = BOOT_ROM_DESCRAMBLER_OFF;
  m_decoder.Reset();
  m_chunk_failed = false;
  m_disc_path_to_insert.clear();
  m_auto_disc_change_paths.clear();
  ResetDriveState(false);

  RegisterDiscEvents();
  // The event must be registered before the first ScheduleCompletion, which packs the reply kind
  // into the upper 32 bits of the userdata and the interrupt kind into the lower 32. Completions
  // that come this way carry no data.
  m_finish_event = m_system.GetCoreTiming().RegisterEvent(
      "FinishExecutingCommand", [](Core::System& system, u64 userdata, s64 cycles_late) {
        system.GetDVDInterface().CompleteCommand(DIReplyKind(userdata >> 32),
                                                 DIInterruptKind(u32(userdata)), cycles_late);
      });

  // The streaming cycle runs from now on, with silence while nothing plays.
  ScheduleCompletion(0, DIReplyKind::DTK, DIInterruptKind::TransferComplete);

  // The media board's memory stands in for a disc, and has no cover.
  if (m_system.IsTriforce())
  {
    m_system.GetMediaBoard().Init();
    m_cover.SetOpen(false);
    m_configuration |= MEDIA_BOARD_PRESENT;
  }
}

void DVDInterface::Shutdown()
{
  m_system.GetDVDThread().Stop();
  if (m_system.IsTriforce())
    m_system.GetMediaBoard().Shutdown();
}

void DVDInterface::ResetDriveState(bool spin_up)
{
  // This also clears the enabled flag, so audio commands are refused until AudioBufferConfig sets
  // it again. The streaming step under way then plays no frames, but its completion still comes
  // and keeps the cycle going.
  m_stream = {};
  m_read_buffer = {};
  m_error_code = DVDErrorCode::None;
  if (!IsDiscInside())
    m_drive_state = DVDDriveState::CoverOpen;
  else
    m_drive_state = spin_up ? DVDDriveState::DiscIdNotRead : DVDDriveState::DiscChanged;
}

void DVDInterface::DoState(PointerWrap& p)
{
  // Loading takes the fields in the order in which saving wrote them, so this order is the format
  // of the state.
  p.Do(m_status, m_cover, m_command, m_command_offset, m_command_length, m_dma_address);
  p.Do(m_dma_length, m_control, m_immediate_data, m_configuration);
  p.Do(m_stream, m_drive_state, m_error_code, m_chunk_failed, m_read_buffer, m_disc_path_to_insert);
  p.Do(m_system.GetDVDThread(), m_decoder);
  if (m_system.IsTriforce())
  {
    m_system.GetMediaBoard().DoState(p);
    p.DoMarker("AMMediaboard");
  }
}

void DVDInterface::RegisterMMIO(MMIO::Mapping* mmio, u32 base, bool is_wii)
{
  const auto plain = [&](u32 offset, u32& variable, u32 mask = MMIO::ALL_BITS) {
    mmio->SetHandlers(base + offset, MMIO::DirectRead(&variable),
                      MMIO::DirectWrite(&variable, mask));
  };
  // Reads go straight to the variable without running code, so it must hold at all times what the
  // guest should see.
  const auto computed = [&](u32 offset, const u32& variable, auto write) {
    mmio->SetHandlers(
        base + offset, MMIO::DirectRead(&variable),
        MMIO::ComplexWrite<u32>([write](Core::System&, u32, u32 value) { write(value); }));
  };

  computed(STATUS, m_status.hex, [this](u32 value) {
    WriteInterruptRegister(m_status.hex, value, Status::INTERRUPTS, Status::BREAK_REQUEST);
    RefreshInterruptLine();
  });
  computed(COVER, m_cover.hex, [this](u32 value) {
    WriteInterruptRegister(m_cover.hex, value, Cover::INTERRUPT);
    RefreshInterruptLine();
  });
  plain(COMMAND, m_command.hex);
  plain(COMMAND_OFFSET, m_command_offset);
  plain(COMMAND_LENGTH, m_command_length);
  // Addresses and lengths lose their low five bits and so are multiples of 32 bytes: a length
  // written as 0x1234 is stored as 0x1220.
  plain(DMA_ADDRESS, m_dma_address, is_wii ? WHOLE_CACHE_LINES : GAMECUBE_DMA_ADDRESSES);
  plain(DMA_LENGTH, m_dma_length, WHOLE_CACHE_LINES);
  computed(CONTROL, m_control.hex, [this](u32 value) { WriteControl(value); });
  plain(IMMEDIATE_DATA, m_immediate_data);
  mmio->SetHandlers(base + CONFIGURATION, MMIO::DirectRead(&m_configuration),
                    MMIO::InvalidWrite<u32>());
}

void DVDInterface::WriteControl(u32 value)
{
  // The start bit stays set while the command runs, until CompleteCommand clears it. A guest that
  // writes a zero to it in the meantime gets no interrupt for that command.
  m_control.hex = value & Control::WRITABLE_BITS;
  if (m_control.Started())
    ExecuteCommand(DIReplyKind::Interrupt);
}

// The register and the bit in it.
std::pair<u32&, u32> DVDInterface::InterruptBit(DIInterruptKind kind)
{
  switch (kind)
  {
  case DIInterruptKind::TransferComplete:
    return {m_status.hex, Status::TRANSFER_INTERRUPT};
  case DIInterruptKind::Break:
    return {m_status.hex, Status::BREAK_INTERRUPT};
  case DIInterruptKind::Cover:
    return {m_cover.hex, Cover::INTERRUPT};
  default:
    return {m_status.hex, Status::ERROR_INTERRUPT};
  }
}

void DVDInterface::RaiseInterrupt(DIInterruptKind kind)
{
  // The const belongs to the pair, whose first member is a reference, so changing `word` changes
  // the register itself.
  const auto [word, bit] = InterruptBit(kind);
  word |= bit;
  RefreshInterruptLine();
}

void DVDInterface::ClearInterrupt(DIInterruptKind kind)
{
  const auto [word, bit] = InterruptBit(kind);
  word &= ~bit;
}

void DVDInterface::SetInterruptMask(DIInterruptKind kind, bool enabled)
{
  const auto [word, bit] = InterruptBit(kind);
  word = enabled ? word | bit >> 1 : word & ~(bit >> 1);
}

void DVDInterface::RefreshInterruptLine()
{
  // Both registers share one line, so it is worked out from both: acknowledging a cover interrupt
  // must not lower it while an unmasked transfer interrupt is pending.
  const bool raised = HasUnmaskedInterrupt(m_status.hex, Status::INTERRUPTS) ||
                      HasUnmaskedInterrupt(m_cover.hex, Cover::INTERRUPT);
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_DVD, raised);
  m_system.GetCoreTiming().ShortenSlice(INTERRUPT_LATENCY);
}

void DVDInterface::ScheduleCompletion(s64 ticks, DIReplyKind reply, DIInterruptKind interrupt)
{
  m_system.GetCoreTiming().ScheduleEvent(ticks, m_finish_event, u64(reply) << 32 | u64(interrupt));
}

void DVDInterface::CompleteCommand(DIReplyKind reply, DIInterruptKind interrupt, s64 cycles_late,
                                   std::span<const u8> data)
{
  // Streaming steps share the finish event with commands but own neither the DMA registers nor the
  // start bit, so they leave before either is touched.
  if (reply == DIReplyKind::DTK)
  {
    DTKStreamingCallback(interrupt, data, cycles_late);
    return;
  }

  // A read with a hole in it has failed, whatever became of its last chunk.
  const bool is_last = reply != DIReplyKind::None;
  // Every chunk but the last comes with the reply None, and its error is only remembered. The last
  // one takes the flag, which clears it for the next command, and turns its own success into an
  // error.
  if (!is_last)
    m_chunk_failed |= interrupt == DIInterruptKind::Error;
  else if (std::exchange(m_chunk_failed, false))
    interrupt = DIInterruptKind::Error;

  if (interrupt == DIInterruptKind::TransferComplete)
  {
    // Earlier chunks move the registers on by their own size, and the last takes what is left, so
    // a successful command ends with a length of 0. With a length of 0x60 and a first chunk of
    // 0x20, the steps are 0x20 and 0x40. An error skips this, so the length keeps its remainder.
    const u32 size = is_last ? m_dma_length : u32(data.size());
    m_dma_address += size;
    m_dma_length -= size;
  }

  if (reply == DIReplyKind::Interrupt && m_control.Started())
  {
    m_control.SetStarted(false);
    RaiseInterrupt(interrupt);
  }
  else if (reply == DIReplyKind::IOS)
  {
    IOS::HLE::DIDevice::InterruptFromDVDInterface(m_system, interrupt);
  }
}
}  // namespace DVD
