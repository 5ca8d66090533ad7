/*
 * Gathers small stores in m_pipe and passes them to the command FIFO in guest memory, 32 bytes at
 * a time. Append and compiled code both move the one cursor in the CPU state, and the fill level
 * is its distance from the start of m_pipe. Once a burst is complete, SendBursts hands it on and
 * moves the rest to the front. Init has to run first, as it points the cursor at the pipe.
 */
#include "Core/HW/GPFifo.h"

#include <cstring>

#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"

namespace GPFifo
{
void GPFifoManager::Init()
{
  m_pipe.fill(0);
  m_system.GetPPCState().gather_pipe_base = m_pipe.data();
  ResetGatherPipe();
}

void GPFifoManager::DoState(PointerWrap& p)
{
  // The cursor is a host address that means nothing in another run, so the state holds its offset.
  // The limit of 480 leaves room for one more burst.
  u32 fill_level = GetFillLevel();
  p.Do(m_pipe);
  p.DoChecked(fill_level, [](u32 level) { return level <= PIPE_SIZE - BURST_SIZE; });
  m_system.GetPPCState().gather_pipe_cursor = m_pipe.data() + fill_level;
}

void GPFifoManager::ResetGatherPipe()
{
  m_system.GetPPCState().gather_pipe_cursor = m_pipe.data();
}

u32 GPFifoManager::GetFillLevel() const
{
  return u32(m_system.GetPPCState().gather_pipe_cursor - m_pipe.data());
}

template <typename T>
void GPFifoManager::Append(T value)
{
  u8*& cursor = m_system.GetPPCState().gather_pipe_cursor;
  u8* const end = cursor + sizeof(T);
  Common::WriteBigEndian<T>(cursor, value);
  cursor = end;
  if (end < m_pipe.data() + BURST_SIZE)
    return;

  // A burst may raise an interrupt, so compiled code has to look for one after this store.
  SendBursts();
  m_system.GetJitInterface().CompileExceptionCheck(JitInterface::ExceptionCheck::GatherPipeWrite);
}

void GPFifoManager::Write8(u8 value)
{
  Append(value);
}

void GPFifoManager::Write16(u16 value)
{
  Append(value);
}

void GPFifoManager::Write32(u32 value)
{
  Append(value);
}

void GPFifoManager::CheckGatherPipe()
{
  if (GetFillLevel() >= BURST_SIZE)
    SendBursts();
}

void GPFifoManager::SendBursts()
{
  const u32 fill_level = GetFillLevel();
  u32 sent = 0;
  // With 70 bytes in the pipe, two bursts go out, the 32 bytes at offset 64 move to the front and
  // the cursor ends at 6. The bytes behind it are leftovers that later stores overwrite.
  for (; fill_level - sent >= BURST_SIZE; sent += BURST_SIZE)
    SendBurst(&m_pipe[sent]);

  // Moving a whole burst is quicker than moving exactly the bytes that are left.
  if (sent != 0 && sent != fill_level)
    std::memcpy(m_pipe.data(), &m_pipe[sent], BURST_SIZE);
  m_system.GetPPCState().gather_pipe_cursor = m_pipe.data() + (fill_level - sent);
}

void GPFifoManager::SendBurst(const u8* burst)
{
  ProcessorInterface::CPUFifo& fifo = m_system.GetProcessorInterface().GetFifo();
  m_system.GetMemory().CopyToEmu(fifo.write_pointer, burst, BURST_SIZE);
  // The end is the address of the last burst, not one past it: with base 0x1000 and end 0x1040,
  // the FIFO holds three bursts before it wraps.
  fifo.write_pointer = fifo.write_pointer == fifo.end ? fifo.base : fifo.write_pointer + BURST_SIZE;
  m_system.GetCommandProcessor().GatherPipeBursted();
}
}  // namespace GPFifo
