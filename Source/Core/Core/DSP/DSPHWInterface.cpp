// The DSP's memory-mapped registers: the mailboxes, DMA, the accelerator and the CPU interrupt.

#include <algorithm>

#include <emmintrin.h>

#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"

namespace DSP
{
namespace
{
// These are the low bytes of the register addresses. The read and write paths cut an address to
// eight bits before their switch, so 0xFFC9 arrives as 0xC9.
enum HwRegister : u8
{
  DSCR = 0xC9,
  DSBL = 0xCB,
  DSPA = 0xCD,
  DSMAH = 0xCE,
  DSMAL = 0xCF,
  FORMAT = 0xD1,
  ACDRAW = 0xD3,
  ACSAH = 0xD4,
  ACSAL = 0xD5,
  ACEAH = 0xD6,
  ACEAL = 0xD7,
  ACCAH = 0xD8,
  ACCAL = 0xD9,
  PRED_SCALE = 0xDA,
  YN1 = 0xDB,
  YN2 = 0xDC,
  ACDSAMP = 0xDD,
  GAIN = 0xDE,
  ACIN = 0xDF,
  AMDM = 0xEF,
  DIRQ = 0xFB,
  DMBH = 0xFC,
  DMBL = 0xFD,
  CMBH = 0xFE,
  CMBL = 0xFF,
};

// Splits the DMA control word. Bit 0 gives the direction and bit 1 the DSP memory, so 0x0006 reads
// as BUSY with transfer 6 & 3 = 2, GuestToIram. The enumerators' order must keep to these values.
struct DmaControl
{
  u16 hex;

  enum class Transfer
  {
    GuestToDram,
    DramToGuest,
    GuestToIram,
    IramToGuest,
  };
  static constexpr u16 BUSY = 0x0004;

  constexpr Transfer GetTransfer() const { return Transfer(hex & 3); }
};

constexpr u16 MAX_DMA_BYTES = 0x4000;
// Size in bytes of IRAM and of DRAM, 0x1000 words each. It is smaller than MAX_DMA_BYTES, so a
// length can pass that check and still be cut to fit.
constexpr u32 DSP_MEMORY_BYTES = 0x2000;
constexpr u16 DIRQ_INTERRUPT_CPU = 0x0001;

// Big-endian words to the host's order and back: each word's two bytes change places, eight words
// at a time. The two ranges do not overlap.
void SwapWordBytes(u8* out, const u8* in, size_t words)
{
  size_t i = 0;
  for (; i + 8 <= words; i += 8)
  {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    // Shifting each 16-bit lane both ways and joining the results swaps its bytes: 0x1234 gives
    // 0x3400 | 0x0012 = 0x3412.
    const __m128i swapped = _mm_or_si128(_mm_slli_epi16(word, 8), _mm_srli_epi16(word, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), swapped);
  }
  for (; i < words; ++i)
  {
    out[2 * i] = in[2 * i + 1];
    out[2 * i + 1] = in[2 * i];
  }
}

// Replaces one half of a 32-bit address and keeps the other: 0x12345678 with 0xABCD becomes
// 0xABCD5678 here and 0x1234ABCD in LowHalf.
constexpr u32 HighHalf(u32 address, u16 value)
{
  return (u32(value) << 16) | (address & 0xFFFF);
}
constexpr u32 LowHalf(u32 address, u16 value)
{
  return (address & 0xFFFF'0000) | value;
}
}  // namespace

void LLEAccelerator::OnRawReadEnd()
{
  m_state.RaiseException(EXC_ACCEL_RAW_READ_END);
}

void LLEAccelerator::OnRawWrite()
{
  m_state.RaiseException(EXC_ACCEL_RAW_WRITE);
}

void LLEAccelerator::OnSampleEnd()
{
  m_state.RaiseException(EXC_ACCEL_SAMPLE_END);
}

u8 LLEAccelerator::ReadMemory(u32 address)
{
  return m_state.GetHost().ReadAram(address);
}

void LLEAccelerator::WriteMemory(u32 address, u8 value)
{
  m_state.GetHost().WriteAram(value, address);
}

const u8* LLEAccelerator::ViewMemory(u32 address, u32 size)
{
  return m_state.GetHost().ViewAram(address, size);
}

// Taking the low half is what consumes a mail: one atomic step clears the pending mark and yields
// the word as it was before.
u16 DSPCoreState::ReadMailLow(int box)
{
  return u16(mailboxes[box].fetch_and(~MAIL_PENDING));
}

// The mailbox can change between the load and the store, so a failed exchange reloads word and the
// next try keeps the newest low half. The pending mark is dropped, since the mail is incomplete
// until its low half arrives.
void DSPCoreState::WriteMailHigh(int box, u16 value)
{
  u32 word = mailboxes[box].load();
  while (!mailboxes[box].compare_exchange_weak(word, ((u32(value) << 16) & ~MAIL_PENDING) |
                                                         (word & 0xFFFF)))
  {
  }
}

// Completes the mail by setting the pending mark. The high half has to be written first, as
// writing it afterwards would take the mark away again.
void DSPCoreState::WriteMailLow(int box, u16 value)
{
  u32 word = mailboxes[box].load();
  while (!mailboxes[box].compare_exchange_weak(word, (word & 0xFFFF'0000) | value | MAIL_PENDING))
  {
  }
}

void DSPCoreState::ResetHwRegisters()
{
  hw_regs.fill(0);
  for (auto& box : mailboxes)
    box.store(0);
}

u16 DSPCoreState::ReadAcceleratorSample()
{
  const u16 sample = accelerator->ReadSample(AdpcmCoefficients());
  owner.LogHwRead(ACDSAMP_ADDRESS, sample);
  return sample;
}

// Reading has side effects: the low half of a mailbox clears its pending mark, and ACDRAW and
// ACDSAMP make the accelerator perform a read. An unknown register still yields its stored value,
// after an error in the log.
u16 DSPCoreState::ReadHwRegister(u16 address)
{
  const u8 index = u8(address);
  u16 value;
  switch (index)
  {
  case DMBH:
    value = ReadMailHigh(MAILBOX_DSP);
    break;
  case DMBL:
    value = ReadMailLow(MAILBOX_DSP);
    break;
  case CMBH:
    value = ReadMailHigh(MAILBOX_CPU);
    break;
  case CMBL:
    value = ReadMailLow(MAILBOX_CPU);
    break;
  default:
    if (!IsKnownHwRegister(0xFF00 | index))
    {
      value = hw_regs[index];
      LOG_ERROR(DSPLLE, "{:04x} MR {:04x} ({:04x})", pc, address, value);
      break;
    }
    // The range test covers 0xD1 to 0xDF. Other known registers, such as the coefficients at 0xA0
    // to 0xAF, are plain storage in hw_regs.
    value = index >= FORMAT && index <= ACIN ? ReadAcceleratorRegister(index) : hw_regs[index];
    break;
  }
  owner.LogHwRead(address, value);
  return value;
}

u16 DSPCoreState::ReadAcceleratorRegister(u16 index)
{
  const Accelerator& acc = *accelerator;
  switch (index)
  {
  case FORMAT:
    return acc.GetSampleFormat();
  case ACDRAW:
    return accelerator->ReadRaw();
  case ACSAH:
    return u16(acc.GetStartAddress() >> 16);
  case ACSAL:
    return u16(acc.GetStartAddress());
  case ACEAH:
    return u16(acc.GetEndAddress() >> 16);
  case ACEAL:
    return u16(acc.GetEndAddress());
  case ACCAH:
    return u16(acc.GetCurrentAddress() >> 16);
  case ACCAL:
    return u16(acc.GetCurrentAddress());
  case PRED_SCALE:
    return acc.GetPredScale();
  case YN1:
    return u16(acc.GetYn1());
  case YN2:
    return u16(acc.GetYn2());
  case ACDSAMP:
    return accelerator->ReadSample(AdpcmCoefficients());
  case GAIN:
    return u16(acc.GetGain());
  case ACIN:
    return hw_regs[ACIN];
  default:
    return hw_regs[index];
  }
}

// ACDSAMP lies inside the accelerator's range but is not taken by it, so a write to it lands in
// hw_regs, where reads of ACDSAMP do not look.
void DSPCoreState::WriteHwRegister(u16 address, u16 value)
{
  owner.LogHwWrite(address, value);
  const u8 index = u8(address);
  if (index >= FORMAT && index <= ACIN && WriteAcceleratorRegister(index, value))
    return;

  switch (index)
  {
  case DSBL:
    // Writing the length starts the transfer, so the addresses and the control word have to be in
    // place before it.
    return RequestDma(value);
  case DIRQ:
    if (value & DIRQ_INTERRUPT_CPU)
      GetHost().RaiseCpuInterrupt();
    else if (value != 0)
      LOG_WARNING(DSPLLE, "Unknown Interrupt Request pc={:#06x} ({:#06x})", pc, value);
    return;
  case DMBH:
    return WriteMailHigh(MAILBOX_DSP, value);
  case DMBL:
    return WriteMailLow(MAILBOX_DSP, value);
  case CMBH:
    return WriteMailHigh(MAILBOX_CPU, value);
  case CMBL:
    return WriteMailLow(MAILBOX_CPU, value);
  default:
    if (!IsKnownHwRegister(0xFF00 | index))
      LOG_ERROR(DSPLLE, "{:04x} MW {:04x} ({:04x})", pc, address, value);
    hw_regs[index] = value;
    return;
  }
}

// Answers whether the accelerator took the write.
bool DSPCoreState::WriteAcceleratorRegister(u16 index, u16 value)
{
  Accelerator& acc = *accelerator;
  switch (index)
  {
  case FORMAT:
    acc.SetSampleFormat(value);
    return true;
  case ACDRAW:
    acc.WriteRaw(value);
    return true;
  case ACSAH:
    acc.SetStartAddress(HighHalf(acc.GetStartAddress(), value));
    return true;
  case ACSAL:
    acc.SetStartAddress(LowHalf(acc.GetStartAddress(), value));
    return true;
  case ACEAH:
    acc.SetEndAddress(HighHalf(acc.GetEndAddress(), value));
    return true;
  case ACEAL:
    acc.SetEndAddress(LowHalf(acc.GetEndAddress(), value));
    return true;
  case ACCAH:
    acc.SetCurrentAddress(HighHalf(acc.GetCurrentAddress(), value));
    return true;
  case ACCAL:
    acc.SetCurrentAddress(LowHalf(acc.GetCurrentAddress(), value));
    return true;
  case PRED_SCALE:
    acc.SetPredScale(value);
    return true;
  case YN1:
    acc.SetYn1(s16(value));
    return true;
  case YN2:
    acc.SetYn2(s16(value));
    return true;
  case GAIN:
    acc.SetGain(s16(value));
    return true;
  case ACIN:
    acc.SetInputSample(value);
    hw_regs[ACIN] = value;
    return true;
  default:
    return false;
  }
}

// The whole DMA happens within the register write. On return BUSY is clear and DSBL is zero, also
// when the transfer was masked or refused, so a program that polls DSCR finds it finished.
void DSPCoreState::RequestDma(u16 length)
{
  hw_regs[DSBL] = length;
  hw_regs[DSCR] |= DmaControl::BUSY;
  if (hw_regs[AMDM] != 0)
    LOG_NOTICE(DSPLLE, "Masked DMA skipped");
  else
    RunDma();
  hw_regs[DSCR] &= ~DmaControl::BUSY;
  hw_regs[DSBL] = 0;
}

void DSPCoreState::RunDma()
{
  const u32 guest_address = (u32(hw_regs[DSMAH]) << 16) | hw_regs[DSMAL];
  const DmaControl control{hw_regs[DSCR]};
  // DSPA counts words while the rest works in bytes: 0x0800 becomes 0x1000.
  const u16 dsp_address = u16(hw_regs[DSPA] * 2);
  u16 length = hw_regs[DSBL];
  if (length > MAX_DMA_BYTES)
  {
    LOG_ERROR(DSPLLE,
              "DMA ERROR: PC: {:04x}, Control: {:04x}, Address: {:08x}, DSP Address: {:04x}, "
              "Size: {:04x}",
              pc, control.hex, guest_address, dsp_address, length);
    return;
  }

  using enum DmaControl::Transfer;
  if (control.GetTransfer() == IramToGuest)
  {
    LOG_ERROR(DSPLLE, "*** idma_out IRAM_DSP ({:#06x}) -> RAM ({:#010x}) : size ({:#010x})",
              hw_regs[DSPA], guest_address, length);
    return;
  }

  // A transfer that would run past the end of the DSP's memory stops there.
  const u32 room = dsp_address < DSP_MEMORY_BYTES ? DSP_MEMORY_BYTES - dsp_address : 0;
  // From byte 0x1F00, a length of 0x0200 is cut to the 0x0100 bytes left, and the mask drops an
  // odd last byte. Past the end room is 0, so nothing is copied.
  length = u16(std::min<u32>(length, room) & ~1u);
  u16* const memory = control.GetTransfer() == GuestToIram ? iram : dram;
  u16* const words = memory + std::min<u32>(dsp_address, DSP_MEMORY_BYTES) / 2;
  // The copies go by the size of this span, not by length, so a range that host memory does not
  // hold moves nothing.
  const std::span<u8> guest = GetHost().GuestRange(guest_address, length);
  switch (control.GetTransfer())
  {
  case GuestToDram:
    CopyFromGuest(words, guest);
    break;
  case DramToGuest:
    SwapWordBytes(guest.data(), reinterpret_cast<const u8*>(words), guest.size() / 2);
    break;
  case GuestToIram:
    // IRAM is opened for writing just around the copy, and OnCodeLoaded follows once the new words
    // are in place.
    UnprotectIram();
    CopyFromGuest(words, guest);
    ProtectIram();
    OnCodeLoaded(guest);
    LOG_NOTICE(DSPLLE, "*** Copy new UCode from {:#010x} to {:#06x} (crc: {:#08x})", guest_address,
               dsp_address, iram_crc);
    break;
  case IramToGuest:
    break;
  }
  owner.LogDma(control.hex, guest_address, dsp_address, length, reinterpret_cast<const u8*>(words));
}

void DSPCoreState::CopyFromGuest(u16* words, std::span<const u8> guest)
{
  SwapWordBytes(reinterpret_cast<u8*>(words), guest.data(), guest.size() / 2);
}
}  // namespace DSP
