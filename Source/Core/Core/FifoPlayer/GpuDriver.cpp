/*
 * Turns a log's recorded state into MMIO writes and gather pipe commands. The FIFO's own registers
 * are written directly, while BP, CP and XF loads are encoded as opcodes and reach the GPU only
 * when whole bursts have left the pipe. ProgramFifoRegisters therefore has to come before anything
 * that sends commands. The waiting loops advance emulated time themselves, because the GPU's
 * progress and the status they poll depend on it.
 */
#include "Core/FifoPlayer/GpuDriver.h"

#include <algorithm>

#include "Common/Align.h"
#include "Core/CoreTiming.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "Core/HW/CPU.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
namespace CP = CommandProcessor;
namespace Opcode = OpcodeDecoder::Opcode;

constexpr u32 CP_REGISTERS = Memory::MMIO_BASE;
constexpr u32 PI_REGISTERS = Memory::MMIO_BASE + 0x3000;
constexpr u32 PI_FIFO_BASE = 0x0C;
constexpr u32 PI_FIFO_END = 0x10;
constexpr u32 PI_FIFO_WRITE_POINTER = 0x14;
constexpr u16 CLEAR_ALL_CP_CONDITIONS = 7;

// XFAddress::REGISTERS must be a multiple of this, or the last block of XF memory would run on
// into the registers.
constexpr u32 WORDS_PER_XF_LOAD = 16;

// The skipped registers are not state to restore: COPY_TRIGGER, for one, would start a copy from
// half-restored registers.
bool IsReplayedBPRegister(u32 address)
{
  using namespace BPAddress;
  constexpr std::array<u32, 7> skipped = {DRAW_DONE,         TOKEN,           INTERRUPT_TOKEN,
                                          COPY_TRIGGER,      PRELOAD_TRIGGER, PALETTE_LOAD_TRIGGER,
                                          PERFORMANCE_SELECT};
  return std::ranges::find(skipped, address) == skipped.end();
}

bool IsReservedXFRegister(u32 address)
{
  using namespace XFAddress;
  const auto between = [address](u32 before, u32 after) {
    return address > before && address < after;
  };
  // Both bounds of a gap are real registers and so are left out of it. TEXGEN_CONTROLS is the
  // first of NUM_XF_TEXGENS registers in a row, hence the sum that names the last.
  return between(PERFORMANCE, VERTEX_INPUTS) || between(DUAL_TEX_TRANSFORM, MATRIX_INDEX_A) ||
         between(PROJECTION_TYPE, TEXGEN_COUNT) ||
         between(TEXGEN_CONTROLS + NUM_XF_TEXGENS - 1, POST_TRANSFORM_CONTROLS);
}
}  // namespace

void GpuDriver::ProgramFifoRegisters(u32 first_burst, u32 last_burst)
{
  // Reading stops first, so that the GPU cannot fetch while the pointers below disagree.
  WriteCP(CP::CONTROL, 0);
  WriteCP(CP::CLEAR, CLEAR_ALL_CP_CONDITIONS);

  WriteCPPointer(CP::FIFO_BASE, first_burst);
  WriteCPPointer(CP::FIFO_END, last_burst);
  // Write waits above this mark, which leaves a quarter of the span as headroom: bursts from
  // 0x10000 to 0x50000 put it at 0x30000.
  WriteCPPointer(CP::FIFO_HIGH_WATERMARK, 3 * (last_burst - first_burst) / 4);
  WriteCPPointer(CP::FIFO_LOW_WATERMARK, 0);
  WriteCPPointer(CP::FIFO_DISTANCE, 0);
  WriteCPPointer(CP::FIFO_WRITE_POINTER, first_burst);
  WriteCPPointer(CP::FIFO_READ_POINTER, first_burst);

  WritePI(PI_FIFO_BASE, first_burst);
  WritePI(PI_FIFO_END, last_burst);
  WritePI(PI_FIFO_WRITE_POINTER, first_burst);
  // Bytes left in the pipe may go out as a burst here and move the write pointer. It is set
  // before, so that the burst lands inside the FIFO, and again after, to start from the first
  // burst.
  FlushGatherPipe();
  WritePI(PI_FIFO_WRITE_POINTER, first_burst);

  WriteCP(CP::CONTROL, CP::Control::READ_ENABLE | CP::Control::LINK_ENABLE);
}

void GpuDriver::ReplayRegisterState(const FifoDataFile& file)
{
  for (u32 address = 0; address < BPMemory::NUM_REGISTERS; ++address)
  {
    if (IsReplayedBPRegister(address))
      LoadBP(u8(address), file.GetBPRegisters()[address]);
  }

  using namespace CPAddress;
  // The slots of a group have consecutive addresses, so array 2 gets ARRAY_BASE + 2 and then
  // ARRAY_STRIDE + 2.
  const auto load_cp = [&](std::initializer_list<u8> groups, u32 slots) {
    for (u32 slot = 0; slot < slots; ++slot)
    {
      for (const u8 group : groups)
        LoadCP(u8(group + slot), file.GetCPRegisters()[group + slot]);
    }
  };
  load_cp({MATINDEX_A, MATINDEX_B, VCD_LO, VCD_HI}, 1);
  load_cp({CP_VAT_REG_A, CP_VAT_REG_B, CP_VAT_REG_C}, NUM_ATTRIBUTE_TABLES);
  load_cp({ARRAY_BASE, ARRAY_STRIDE}, CPArray::COUNT);

  for (u32 address = 0; address < XFAddress::REGISTERS; address += WORDS_PER_XF_LOAD)
    LoadXF(address, std::span(file.GetXFMemory()).subspan(address, WORDS_PER_XF_LOAD));
  // Registers go one at a time, since a longer load would also write the reserved ones between
  // them.
  for (u32 address = XFAddress::REGISTERS; address < XFAddress::END; ++address)
  {
    if (!IsReservedXFRegister(address))
      LoadXF(address, {&file.GetXFRegisters()[address - XFAddress::REGISTERS], 1});
  }
}

// Only a copy can clear, so the whole framebuffer is copied to RAM: to address 0, unless the
// FIFO lies within the copy's reach there. Then it goes just past the FIFO's last burst, so the
// commands still waiting in the FIFO, the register restores among them, are not overwritten.
u32 GpuDriver::ClearingCopyDestination(u32 fifo_start, u32 fifo_end)
{
  constexpr u32 COPY_BYTES = EFB_WIDTH * EFB_HEIGHT * 4;
  if (fifo_start >= COPY_BYTES)
    return 0;
  // The end is the address of the last burst, not the one past it: with bursts of 32 bytes,
  // 0x5FFE0 gives 0x60000.
  return Common::AlignUp(fifo_end + GPFifo::BURST_SIZE, GPFifo::BURST_SIZE);
}

// The copy may overwrite the RAM at its destination, so whatever is wanted there has to be written
// afterwards.
void GpuDriver::ClearFramebuffer(const FifoDataFile& file)
{
  // Height and width are stored less one, ten bits each: 640 by 528 gives 527 << 10 | 639, or
  // 0x83E7F.
  constexpr u32 WHOLE_EFB = (EFB_HEIGHT - 1) << 10 | (EFB_WIDTH - 1);
  constexpr u32 STRIDE_IN_LINES = 0x140;
  constexpr u32 CLEARING_RGBA8_COPY = 0x860;
  constexpr u32 ABOVE_COORDINATES = 0xF0'0000;
  constexpr u32 ABOVE_TRIGGER_FIELDS = 0xFE'0000;

  // The GPU thread makes the copy itself, so the registers cannot change halfway through. Only the
  // bits outside the fields set below are used.
  const BPMemory live = GpuThreadRequests::GetInstance().RunBlocking([] { return bpmem; });
  using namespace BPAddress;
  LoadBP(COPY_ORIGIN, live.copy_origin.hex & ABOVE_COORDINATES);
  LoadBP(COPY_SIZE, (live.copy_size.hex & ABOVE_COORDINATES) | WHOLE_EFB);
  LoadBP(COPY_STRIDE, STRIDE_IN_LINES);
  const FifoLogFrame& first = file.GetFrame(0);
  LoadBP(COPY_DESTINATION, ClearingCopyDestination(first.fifo_start, first.fifo_end) / 32);
  // The trigger comes last, because it starts the copy with what the other registers hold by then.
  LoadBP(COPY_TRIGGER, (live.copy_trigger.hex & ABOVE_TRIGGER_FIELDS) | CLEARING_RGBA8_COPY);

  for (const u8 address : {COPY_ORIGIN, COPY_SIZE, COPY_STRIDE, COPY_DESTINATION})
    LoadBP(address, file.GetBPRegisters()[address]);
  FlushGatherPipe();
  WaitForGpuIdle();
}

void GpuDriver::LoadTextureMemory(const FifoDataFile& file)
{
  // Commands already sent must finish with the old texture memory before it is replaced.
  m_system.GetFifo().SyncGPU();
  GpuThreadRequests::GetInstance().RunBlocking(
      [&file] { std::ranges::copy(file.GetTextureMemory(), texMem.begin()); });
}

void GpuDriver::Write(std::span<const u8> commands)
{
  // Up to a burst of earlier bytes may still be in the pipe, and the new ones go behind them. The
  // copy below relies on the caller keeping to MAX_WRITE.
  static_assert(MAX_WRITE + GPFifo::BURST_SIZE <= GPFifo::PIPE_SIZE);

  // Leaving the Running state ends the wait, so a pause cannot hang it; the commands are then
  // written all the same.
  while (HasCPStatus(CP::Status::ABOVE_HIGH_WATERMARK) &&
         m_system.GetCPU().GetState() == CPU::State::Running)
  {
    WaitForNextEvent();
  }

  u8*& cursor = m_system.GetPPCState().gather_pipe_cursor;
  cursor = std::ranges::copy(commands, cursor).out;
  m_system.GetGPFifo().CheckGatherPipe();
}

void GpuDriver::FlushGatherPipe()
{
  GPFifo::GPFifoManager& pipe = m_system.GetGPFifo();
  // One byte less than a burst is enough to complete any partial one: 5 bytes and 31 no-ops make
  // 36, so a burst of 32 leaves and 4 no-ops stay. What stays is padding only, which the reset may
  // drop.
  for (u32 i = 1; i < GPFifo::BURST_SIZE; ++i)
    pipe.Write8(Opcode::NOP);
  pipe.ResetGatherPipe();
}

// Commands still in the pipe are unknown to the GPU, so flush first. Unlike Write, this goes on
// waiting through a pause.
void GpuDriver::WaitForGpuIdle()
{
  while (!HasCPStatus(CP::Status::COMMAND_IDLE) &&
         m_system.GetCPU().GetState() != CPU::State::PowerDown)
  {
    WaitForNextEvent();
  }
}

void GpuDriver::WaitForNextEvent()
{
  m_system.GetCoreTiming().Idle();
  m_system.GetCoreTiming().Advance();
}

void GpuDriver::WriteCP(u32 offset, u16 value)
{
  m_system.GetMemory().GetMMIOMapping()->Write<u16>(m_system, CP_REGISTERS + offset, value);
}

void GpuDriver::WriteCPPointer(u32 offset, u32 value)
{
  // These registers are 16 bits wide: 0x01234560 goes out as 0x4560 and then 0x0123.
  WriteCP(offset, u16(value));
  WriteCP(offset + CP::HIGH_HALF, u16(value >> 16));
}

void GpuDriver::WritePI(u32 offset, u32 value)
{
  m_system.GetMemory().GetMMIOMapping()->Write<u32>(m_system, PI_REGISTERS + offset, value);
}

bool GpuDriver::HasCPStatus(u16 flag)
{
  MMIO::Mapping& mmio = *m_system.GetMemory().GetMMIOMapping();
  return CP::Status{mmio.Read<u16>(m_system, CP_REGISTERS + CP::STATUS)}.Has(flag);
}

void GpuDriver::LoadBP(u8 address, u32 value)
{
  GPFifo::GPFifoManager& pipe = m_system.GetGPFifo();
  pipe.Write8(Opcode::LOAD_BP);
  // The mask keeps stray high bits of the value from changing the address in the top byte.
  pipe.Write32(u32{address} << 24 | (value & BPMemory::VALUE_MASK));
}

void GpuDriver::LoadCP(u8 sub_address, u32 value)
{
  GPFifo::GPFifoManager& pipe = m_system.GetGPFifo();
  pipe.Write8(Opcode::LOAD_CP);
  pipe.Write8(sub_address);
  pipe.Write32(value);
}

void GpuDriver::LoadXF(u32 address, std::span<const u32> words)
{
  GPFifo::GPFifoManager& pipe = m_system.GetGPFifo();
  pipe.Write8(Opcode::LOAD_XF);
  // The length is stored less one, so 16 words for address 0x20 give 0x000F0020. An empty span
  // would wrap around.
  pipe.Write32(u32(words.size() - 1) << 16 | address);
  for (const u32 word : words)
    pipe.Write32(word);
}
