// The DSP interface's two DMA engines: between main memory and audio RAM, and from main memory to
// the speakers.

#include <algorithm>
#include <array>
#include <cstring>

#include "AudioCommon/AudioCommon.h"
#include "Common/Logging/Log.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DSP.h"
#include "Core/HW/HSP/HSP.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"

namespace DSP
{
namespace
{
constexpr u32 ARAM_DMA_ADDRESS_BITS = 0x03FF'FFFF;
constexpr s64 ARAM_DMA_TICKS_PER_BLOCK = 246;

// Told that the chip is of this kind, the controller writes its first 4 MiB in two places. Guests
// find the size of audio RAM by looking for the copy.
constexpr u16 ARAM_KIND_MASK = 0xF;
constexpr u16 ARAM_KIND_MIRRORED = 4;
constexpr u32 ARAM_MIRROR_SIZE = 0x40'0000;

constexpr s64 AUDIO_DMA_START_TICKS = 200;
}  // namespace

// The data moves at once; only the interrupt waits for the time that the transfer takes.
void DSPManager::StartARAMDMA()
{
  m_control.hex |= Control::ARAM_DMA_BUSY;
  const u32 blocks = m_aram_dma.count.Bytes() / DMA_BLOCK_SIZE;
  m_system.GetCoreTiming().ScheduleEvent(blocks * ARAM_DMA_TICKS_PER_BLOCK, m_aram_event);

  m_aram_dma.main_address &= ARAM_DMA_ADDRESS_BITS;
  m_aram_dma.aram_address &= ARAM_DMA_ADDRESS_BITS;
  if (m_aram_dma.aram_address < m_aram_size)
    TransferWithARAM();
  else if (!m_aram_is_exram)
    TransferWithHighSpeedPort();
}

void DSPManager::FinishARAMDMA()
{
  m_control.hex &= ~Control::ARAM_DMA_BUSY;
  RaiseInterrupt(INT_ARAM);
}

// Moves the longest runs in which neither side wraps, ends or leaves the mirrored part.
void DSPManager::TransferWithARAM()
{
  Memory::MemoryManager& memory = m_system.GetMemory();
  const bool has_mirror = (m_aram_info & ARAM_KIND_MASK) == ARAM_KIND_MIRRORED;

  while (u32 size = m_aram_dma.count.Bytes())
  {
    const u32 main_address = m_aram_dma.main_address;
    const u32 aram_address = m_aram_dma.aram_address;
    const u32 offset = aram_address & m_aram_mask;
    size = std::min({size, m_aram_mask + 1 - offset, ARAM_MIRROR_SIZE - offset % ARAM_MIRROR_SIZE});
    if (main_address < memory.GetRamSizeReal())
      size = std::min(size, memory.GetRamSizeReal() - main_address);

    if (m_aram_dma.count.ToMainMemory())
    {
      memory.CopyToEmu(main_address, m_aram + offset, size);
    }
    else
    {
      // Where there is no main memory, zeros arrive.
      if (const u8* source = memory.GetPointerForRange(main_address, size))
        std::memcpy(m_aram + offset, source, size);
      else
        std::memset(m_aram + offset, 0, size);

      if (has_mirror && aram_address < ARAM_MIRROR_SIZE)
        std::memmove(m_aram + ((offset + ARAM_MIRROR_SIZE) & m_aram_mask), m_aram + offset, size);
    }
    AdvanceARAMDMA(size);
  }
}

void DSPManager::TransferWithHighSpeedPort()
{
  u8* data =
      m_system.GetMemory().GetPointerForRange(m_aram_dma.main_address, m_aram_dma.count.Bytes());
  if (!data)
    return;

  HSP::HighSpeedPortManager& port = m_system.GetHSP();
  for (; m_aram_dma.count.Bytes() >= HSP::BLOCK_SIZE; data += HSP::BLOCK_SIZE)
  {
    const HSP::Block block(data, HSP::BLOCK_SIZE);
    if (m_aram_dma.count.ToMainMemory())
      port.Read(m_aram_dma.aram_address, block);
    else
      port.Write(m_aram_dma.aram_address, block);
    AdvanceARAMDMA(HSP::BLOCK_SIZE);
  }
}

void DSPManager::AdvanceARAMDMA(u32 bytes)
{
  m_aram_dma.main_address += bytes;
  m_aram_dma.aram_address += bytes;
  m_aram_dma.count.SetBytes(m_aram_dma.count.Bytes() - bytes);
}

// While the engine runs, a new address and length take effect when the present buffer has played.
void DSPManager::WriteAudioDMAControl(u16 value)
{
  const bool was_enabled = m_audio_dma.control.Enabled();
  m_audio_dma.control.hex = value;
  if (was_enabled || !m_audio_dma.control.Enabled())
    return;

  ReloadAudioDMA();
  LOG_INFO(AI, "Audio DMA configured: {} blocks from {:#010x}", m_audio_dma.remaining_blocks,
           m_audio_dma.start_address);
  m_system.GetCoreTiming().ScheduleEvent(AUDIO_DMA_START_TICKS, m_interrupt_event, INT_AUDIO_DMA);
}

void DSPManager::ReloadAudioDMA()
{
  m_audio_dma.current_address = m_audio_dma.start_address;
  m_audio_dma.remaining_blocks = m_audio_dma.control.BlockCount();
}

// The guest sees one block fewer than remain: the block being played no longer counts.
u16 DSPManager::AudioDMABlocksLeft() const
{
  return m_audio_dma.remaining_blocks == 0 ? 0 : m_audio_dma.remaining_blocks - 1;
}

void DSPManager::AdvanceAudioDMA()
{
  if (!m_audio_dma.control.Enabled())
  {
    static constexpr std::array<u8, DMA_BLOCK_SIZE> SILENCE{};
    return PlayBlock(SILENCE.data());
  }

  PlayBlock(m_system.GetMemory().GetPointerForRange(m_audio_dma.current_address, DMA_BLOCK_SIZE));
  if (m_audio_dma.remaining_blocks != 0)
  {
    m_audio_dma.current_address += DMA_BLOCK_SIZE;
    --m_audio_dma.remaining_blocks;
  }
  if (m_audio_dma.remaining_blocks == 0)
  {
    ReloadAudioDMA();
    RaiseInterrupt(INT_AUDIO_DMA);
  }
}

void DSPManager::PlayBlock(const u8* samples)
{
  AudioCommon::SendAIBuffer(m_system, AsGuestFrames(samples, samples ? DMA_BLOCK_SIZE : 0));
}
}  // namespace DSP
