// The command processor as the guest's CPU sees it.

#include <utility>

#include "Core/HW/MMIO.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"

namespace CommandProcessor
{
namespace
{
// Pointers and distances are whole bursts, so the low five bits are dropped: 0x1234 is stored as
// 0x1220.
constexpr u16 LOW_HALF_MASK = u16(~(BURST_SIZE - 1));
constexpr u16 HIGH_HALF_MASK_GAMECUBE = 0x03FF;
constexpr u16 HIGH_HALF_MASK_WII = 0x1FFF;

constexpr u16 PERFORMANCE_SELECT_MASK = 0x0007;
constexpr u16 SCRATCH_MASK = 0x00FF;
constexpr u16 CLOCKS_PER_VERTEX_VALUE = 4;

void StoreLowHalf(std::atomic<u32>& word, u16 value)
{
  word = (word & 0xFFFF'0000) | (value & LOW_HALF_MASK);
}

void StoreHighHalf(std::atomic<u32>& word, u16 value, u16 mask)
{
  // On the GameCube, writing 0x8123 over a word of 0x00001220 gives 0x01231220: the mask strips
  // the top bits of a virtual address.
  word = (word & 0x0000'FFFF) | u32(value & mask) << 16;
}

template <typename Function>
MMIO::ReadMethod<u16> Reader(Function function)
{
  // The cast keeps the low 16 bits, so a reader for a low half can simply return the whole word.
  return MMIO::ComplexRead<u16>([function](Core::System&, u32) { return u16(function()); });
}

template <typename Function>
MMIO::WriteMethod<u16> Writer(Function function)
{
  return MMIO::ComplexWrite<u16>([function](Core::System&, u32, u16 value) { function(value); });
}
}  // namespace

u16 CommandProcessorManager::GetHighHalfMask() const
{
  return m_system.IsWii() ? HIGH_HALF_MASK_WII : HIGH_HALF_MASK_GAMECUBE;
}

void CommandProcessorManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  // Offsets are joined to the base with a bitwise or, here and in the three methods, so the base
  // must have zeros in all the bits that offsets use.
  RegisterControlMMIO(mmio, base);
  RegisterPointerMMIO(mmio, base);
  RegisterProgressMMIO(mmio, base);

  // The last counter is included, which makes 14 registers from 0x40 to 0x5A.
  for (u32 offset = FIRST_COUNTER; offset <= LAST_COUNTER; offset += sizeof(u16))
    mmio->SetHandlers(base | offset, MMIO::Constant<u16>(0), MMIO::InvalidWrite<u16>());
  mmio->SetHandlers(base | CLOCKS_PER_VERTEX, MMIO::Constant<u16>(CLOCKS_PER_VERTEX_VALUE),
                    MMIO::InvalidWrite<u16>());
}

void CommandProcessorManager::RegisterControlMMIO(MMIO::Mapping* mmio, u32 base)
{
  // The status bits are put together at the moment of the read, after the GPU has had its chance
  // to advance.
  const auto read_status = [this] {
    m_system.GetFifo().SyncForRegisterAccess();
    RefreshStatusRegister();
    return m_status.hex;
  };
  const auto write_control = [this](u16 value) {
    // The new flags must be in place before the kick, or the pass it requests could still see
    // reading disabled.
    m_control = value & Control::WRITABLE;
    ApplyControlRegister();
    m_system.GetFifo().KickGpu();
  };
  // The interrupt follows its causes, so there is nothing for the guest to clear.
  const auto write_clear = [this](u16 value) {
    m_clear = value;
    m_system.GetFifo().KickGpu();
  };

  mmio->SetHandlers(base | STATUS, Reader(read_status), MMIO::InvalidWrite<u16>());
  mmio->SetHandlers(base | CONTROL, Reader([this] { return m_control.load(); }),
                    Writer(write_control));
  mmio->SetHandlers(base | CLEAR, MMIO::Constant<u16>(0), Writer(write_clear));
  mmio->SetHandlers(base | PERFORMANCE_SELECT, MMIO::DirectRead<u16>(&m_performance_select),
                    MMIO::DirectWrite<u16>(&m_performance_select, PERFORMANCE_SELECT_MASK));
  mmio->SetHandlers(base | SCRATCH, MMIO::DirectRead<u16>(&m_scratch),
                    MMIO::DirectWrite<u16>(&m_scratch, SCRATCH_MASK));
}

// The words that the GPU does not change.
void CommandProcessorManager::RegisterPointerMMIO(MMIO::Mapping* mmio, u32 base)
{
  const std::pair<u32, std::atomic<u32>*> pointers[] = {
      {FIFO_BASE, &m_fifo.CPBase},
      {FIFO_END, &m_fifo.CPEnd},
      {FIFO_HIGH_WATERMARK, &m_fifo.CPHiWatermark},
      {FIFO_LOW_WATERMARK, &m_fifo.CPLoWatermark},
      {FIFO_WRITE_POINTER, &m_fifo.CPWritePointer},
      {FIFO_BREAKPOINT, &m_fifo.CPBreakpoint},
  };
  for (const auto& [offset, pointer] : pointers)
  {
    // The handlers outlive this loop and its array, so they capture a copy of the pointer instead
    // of a reference to the loop's variable.
    std::atomic<u32>* const word = pointer;
    mmio->SetHandlers(base | offset, Reader([word] { return word->load(); }),
                      Writer([word](u16 value) { StoreLowHalf(*word, value); }));
    // The offsets are multiples of four, so the or picks the second half: 0x34 becomes 0x36.
    mmio->SetHandlers(
        base | offset | HIGH_HALF, Reader([word] { return word->load() >> 16; }),
        Writer([this, word](u16 value) { StoreHighHalf(*word, value, GetHighHalfMask()); }));
  }
}

// The distance and the read pointer. Only their high halves make the GPU catch up, so a guest that
// reads the high half first gets two halves of one value.
void CommandProcessorManager::RegisterProgressMMIO(MMIO::Mapping* mmio, u32 base)
{
  const auto read_distance_high = [this] {
    m_system.GetFifo().SyncForRegisterAccess();
    return GetVisibleDistance() >> 16;
  };
  const auto write_distance_high = [this](u16 value) {
    m_system.GetFifo().SyncForRegisterAccess();
    StoreHighHalf(m_fifo.CPReadWriteDistance, value, GetHighHalfMask());
    // Only the high half kicks the GPU. A guest that writes the low half first has the whole
    // distance in place by then.
    m_system.GetFifo().KickGpu();
  };
  mmio->SetHandlers(base | FIFO_DISTANCE, Reader([this] { return GetVisibleDistance(); }),
                    Writer([this](u16 value) { StoreLowHalf(m_fifo.CPReadWriteDistance, value); }));
  mmio->SetHandlers(base | FIFO_DISTANCE | HIGH_HALF, Reader(read_distance_high),
                    Writer(write_distance_high));

  const auto read_pointer_high = [this] {
    m_system.GetFifo().SyncForRegisterAccess();
    return GetVisibleReadPointer() >> 16;
  };
  const auto write_pointer_high = [this](u16 value) {
    m_system.GetFifo().SyncForRegisterAccess();
    StoreHighHalf(m_fifo.CPReadPointer, value, GetHighHalfMask());
    // In dual core the guest reads CPSafeReadPointer, so a pointer it writes has to be copied
    // there to be read back. The low half alone is not published; it goes along with the next
    // write of the high half.
    if (m_system.IsDualCoreMode())
      m_fifo.PublishReadPointer();
  };
  mmio->SetHandlers(base | FIFO_READ_POINTER, Reader([this] { return GetVisibleReadPointer(); }),
                    Writer([this](u16 value) { StoreLowHalf(m_fifo.CPReadPointer, value); }));
  mmio->SetHandlers(base | FIFO_READ_POINTER | HIGH_HALF, Reader(read_pointer_high),
                    Writer(write_pointer_high));
}

u32 CommandProcessorManager::GetVisibleReadPointer() const
{
  return m_system.IsDualCoreMode() ? m_fifo.CPSafeReadPointer : m_fifo.CPReadPointer;
}

u32 CommandProcessorManager::GetVisibleDistance() const
{
  if (!m_system.IsDualCoreMode())
    return m_fifo.CPReadWriteDistance;

  // CPReadWriteDistance already leaves out bursts that were read but not yet executed, so the
  // distance is derived from the safe pointer. With a ring from 0x1000 to 0x11E0, ring_size is
  // 0x200; read at 0x11C0 and write at 0x1020 give 0x60, the three bursts at 0x11C0, 0x11E0 and
  // 0x1000.
  const u32 read = m_fifo.CPSafeReadPointer;
  const u32 write = m_fifo.CPWritePointer;
  const u32 ring_size = m_fifo.CPEnd - m_fifo.CPBase + BURST_SIZE;
  return write >= read ? write - read : write + ring_size - read;
}

void CommandProcessorManager::RefreshStatusRegister()
{
  const bool empty = m_fifo.CPReadWriteDistance == 0;
  m_status.Set(Status::ABOVE_HIGH_WATERMARK, m_fifo.bFF_HiWatermarkHit);
  m_status.Set(Status::BELOW_LOW_WATERMARK, m_fifo.bFF_LoWatermarkHit);
  m_status.Set(Status::READ_IDLE, empty || m_fifo.CPReadPointer == m_fifo.CPWritePointer);
  // Unlike READ_IDLE, this is also set while bursts are left but reading is disabled or halted at
  // the breakpoint.
  m_status.Set(Status::COMMAND_IDLE, !m_fifo.HasBurstToRead());
  m_status.Set(Status::AT_BREAKPOINT, m_fifo.bFF_Breakpoint);
}

void CommandProcessorManager::ApplyControlRegister()
{
  // A guest stops the reading in order to move the pointers, which a burst that is still under way
  // on the video thread would then overwrite.
  const Control control = GetControl();
  // Works from m_control, which the caller has to store first. Only the change from enabled to
  // disabled needs the wait.
  if (m_fifo.bFF_GPReadEnable && !control.Has(Control::READ_ENABLE))
  {
    m_system.GetFifo().SyncForRegisterAccess();
    m_system.GetFifo().WaitGpuIdle();
    // Cleared after the wait, not before: HasBurstToRead fails without it, and the GPU would stop
    // short of the bursts it was still allowed to read.
    m_fifo.bFF_GPReadEnable = false;
  }

  // Reading starts last, so that the video thread cannot run past a breakpoint enabled with it.
  m_fifo.bFF_BPInt = control.Has(Control::BREAKPOINT_INTERRUPT);
  m_fifo.bFF_BPEnable = control.Has(Control::BREAKPOINT_ENABLE);
  m_fifo.bFF_HiWatermarkInt = control.Has(Control::OVERFLOW_INTERRUPT);
  m_fifo.bFF_LoWatermarkInt = control.Has(Control::UNDERFLOW_INTERRUPT);
  m_fifo.bFF_GPLinkEnable = control.Has(Control::LINK_ENABLE);
  m_fifo.bFF_GPReadEnable = control.Has(Control::READ_ENABLE);
}

void CommandProcessorManager::ResetFifoRegisters()
{
  // The link stays on and reading goes off, through the same orderly stop as when the guest
  // disables it. The ring's base, end and pointers are not reset.
  m_control = Control::LINK_ENABLE;
  ApplyControlRegister();
  m_performance_select = 0;
  m_scratch = 0;
  m_fifo.CPLoWatermark = 0;
  // The largest value the register can hold, 0x03FFFFE0 on the GameCube. Together with a low
  // watermark of 0, which no distance is below, this keeps the watermarks out of the way until the
  // guest sets its own.
  m_fifo.CPHiWatermark = u32{GetHighHalfMask()} << 16 | LOW_HALF_MASK;
  RefreshStatusRegister();
}
}  // namespace CommandProcessor
