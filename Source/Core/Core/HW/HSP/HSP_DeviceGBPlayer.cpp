/*
 * Decodes the address of each 32-byte transfer into a unit and acts on that unit's register or
 * buffer. Values are repeated across the block on reads, and most writes take theirs from its last
 * bytes. Serial data, input and power changes go on to m_core, while status and interrupts are
 * kept here. Whatever changes the interrupt bits or their mask through Write ends in
 * UpdateInterruptLine, which sets the line to the console.
 */
#include "Core/HW/HSP/HSP_DeviceGBPlayer.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Register.h"
#include "Common/Swap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/System.h"

namespace HSP
{
namespace
{
enum class Unit : u32
{
  Test = 0x10,
  WordBuffer = 0x11,
  Status = 0x14,
  SerialByte = 0x15,
  ByteBuffer = 0x18,
  SerialWord = 0x19,
  Input = 0x1C,
  Interrupts = 0x1D,
};

struct PortAddress : Register32
{
  // Address 0x0110'0000 gives 0x11, the word buffer. Numbers without an enumerator reach the
  // default cases of Read and Write.
  constexpr Unit GetUnit() const { return Unit(Bits<20, 8>()); }
  // A block holds eight entries of a buffer, one in each word.
  constexpr u32 FirstEntry() const { return Bits<5, 7>() * 8; }
};

constexpr u8 STATUS_CLASSIC_MODE = 0x01;
constexpr u8 STATUS_RUNNING = 0x02;
constexpr u8 STATUS_POWER = 0x0C;
constexpr u8 STATUS_MASK_INTERRUPT = 0x10;
// These bits are worked out from the core at each read, and what the console writes to them is
// dropped.
constexpr u8 STATUS_FROM_CORE = STATUS_CLASSIC_MODE | STATUS_RUNNING;

constexpr u16 INTERRUPT_PENDING = 0x8000;

template <typename Function>
void FillWords(Block block, Function word_at)
{
  for (u32 i = 0; i < BLOCK_SIZE / sizeof(u32); ++i)
    Common::WriteBigEndian<u32>(&block[i * sizeof(u32)], word_at(i));
}

constexpr u32 FourTimes(u8 byte)
{
  return byte * 0x0101'0101u;
}

constexpr u32 EachByteTwice(u16 value)
{
  // 0x1234 becomes 0x1212'3434.
  return (value >> 8) * 0x0101'0000u | u8(value) * 0x0101u;
}

// Only the last bytes of a written block count.
template <typename T>
T Last(ConstBlock block)
{
  return Common::ReadBigEndian<T>(block.last<sizeof(T)>().data());
}

// The handheld has its two shoulder buttons in the opposite order.
u32 ToHandheldInput(Register16 keys)
{
  // Bits 8 and 9 change places and those above are dropped: 0x0101 becomes 0x0201.
  return keys.Bit<8>() << 9 | keys.Bit<9>() << 8 | keys.Bits<0, 8>();
}
}  // namespace

void GBPlayerDevice::Read(u32 address, Block destination)
{
  const u32 first = PortAddress{address}.FirstEntry();
  switch (PortAddress{address}.GetUnit())
  {
  case Unit::Test:
    std::ranges::copy(m_test_registers, destination.begin());
    break;
  case Unit::WordBuffer:
    FillWords(destination, [&](u32 i) { return EachByteTwice(m_word_buffer[first + i]); });
    break;
  case Unit::Status:
    std::ranges::fill(destination, ReadStatus());
    break;
  case Unit::SerialByte:
    std::ranges::fill(destination, m_core->ReadByte());
    break;
  case Unit::ByteBuffer:
    FillWords(destination, [&](u32 i) { return FourTimes(m_byte_buffer[first + i]); });
    break;
  case Unit::SerialWord:
    FillWords(destination, [word = m_core->ReadWord()](u32) { return word; });
    break;
  case Unit::Interrupts:
    FillWords(destination, [this](u32) {
      // The upper half repeats the high byte, and the lower half has the value without its pending
      // bit: 0x8012 reads as 0x8080'0012.
      return (EachByteTwice(m_interrupts) & 0xFFFF'0000) | (m_interrupts & ~INTERRUPT_PENDING);
    });
    break;
  default:
    LOG_WARNING(HSP, "GBPlayer: Unknown read from 0x{:08x}", address);
  }
}

void GBPlayerDevice::Write(u32 address, ConstBlock source)
{
  switch (PortAddress{address}.GetUnit())
  {
  case Unit::Test:
    // The console reads back the complement of what it wrote: 0x0F returns as 0xF0.
    std::ranges::transform(source, m_test_registers.begin(), [](u8 byte) { return u8(~byte); });
    break;
  case Unit::Status:
    WriteStatus(Last<u8>(source));
    break;
  case Unit::SerialByte:
    m_core->WriteByte(Last<u8>(source));
    break;
  case Unit::SerialWord:
    m_core->WriteWord(Last<u32>(source));
    break;
  case Unit::Input:
    m_core->SetInput(ToHandheldInput({Last<u16>(source)}));
    break;
  case Unit::Interrupts:
    // Writing a 1 clears that bit and a 0 leaves it: 0x8000 written to 0x8012 leaves 0x0012. The
    // line is then worked out again, as the pending bit may have gone.
    m_interrupts &= ~Last<u16>(source);
    UpdateInterruptLine();
    break;
  default:
    LOG_WARNING(HSP, "GBPlayer: Unknown write to 0x{:08x}", address);
  }
}

u8 GBPlayerDevice::ReadStatus()
{
  // The old core bits go first, or a core that has stopped would still read as running.
  m_status &= ~STATUS_FROM_CORE;
  if (m_core->IsRunning())
    m_status |= STATUS_RUNNING | (m_core->IsInAdvanceMode() ? 0 : STATUS_CLASSIC_MODE);
  return m_status;
}

void GBPlayerDevice::WriteStatus(u8 value)
{
  // Either of the two power bits counts as on, so a change from 0x04 to 0x08 neither resets nor
  // stops the core. The old value must be read before m_status is replaced below.
  const bool was_powered = m_status & STATUS_POWER;
  const bool is_powered = value & STATUS_POWER;
  if (is_powered && !was_powered)
  {
    LOG_INFO(HSP, "GBPlayer: Reset");
    m_core->Reset();
  }
  else if (was_powered && !is_powered)
  {
    LOG_INFO(HSP, "GBPlayer: Stop");
    m_core->Stop();
  }
  m_status = value & ~STATUS_FROM_CORE;
  // The write may have changed the mask bit, which can raise or drop the line with m_interrupts
  // unchanged.
  UpdateInterruptLine();
}

void GBPlayerDevice::UpdateInterruptLine()
{
  const bool raised = !(m_status & STATUS_MASK_INTERRUPT) && (m_interrupts & INTERRUPT_PENDING);
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_HSP, raised);
}

void GBPlayerDevice::DoState(PointerWrap& p)
{
  // A state that holds a real handheld cannot be continued by the inert one.
  u8 has_handheld = 0;
  // Saving stores the 0 from above; loading replaces it with what the state holds. A rejected
  // state returns before any register is touched.
  p.Do(has_handheld);
  if (has_handheld != 0)
    return p.RejectMarker("Have mGBA", has_handheld, 0);

  p.Do(m_test_registers, m_status, m_interrupts, m_word_buffer, m_byte_buffer);
  m_core->DoState(p);
}
}  // namespace HSP
