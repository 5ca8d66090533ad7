#include "Core/HW/EXI/Devices/Microphone.h"

#include <algorithm>
#include <cstring>

#include <cubeb/cubeb.h>

#include "Common/Logging/Log.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
enum class Command : u32
{
  Identify = 0x00,
  ReadSamples = 0x20,
  ReadStatus = 0x40,
  WriteStatus = 0x80,
};

constexpr std::array<u8, 4> DEVICE_ID = {0x00, 0x0A, 0x00, 0x00};
// The ring holds this many blocks.
constexpr u32 RING_BLOCKS = 500;

constexpr u32 SampleRateOf(u16 status)
{
  return 11025u << ((status >> 11) & 3);
}

constexpr u32 BlockSizeOf(u16 status)
{
  return 32u << ((status >> 13) & 3);
}

// The status word goes out high byte first, at the positions 1 and 2 after the command.
constexpr int StatusShift(u32 position)
{
  return position == 1 ? 8 : 0;
}

long DataCallback(cubeb_stream*, void* user, const void* input, void*, long frames)
{
  auto* const mic = static_cast<CEXIMic*>(user);
  mic->StoreSamples({static_cast<const s16*>(input), std::size_t(frames)});
  return frames;
}

void StateCallback(cubeb_stream*, void*, cubeb_state) {}
}  // namespace

CEXIMic::CEXIMic(Core::System& system, int slot) : IEXIDevice(system), m_slot(slot)
{
  m_com_initialized = m_worker.Execute([this] { StreamInit(); });
}

CEXIMic::~CEXIMic()
{
  StreamStop();
  if (m_com_initialized)
    m_worker.Execute([this] { StreamTerminate(); });
}

bool CEXIMic::HasContext() const
{
  return m_com_initialized && m_context != nullptr;
}

void CEXIMic::StreamInit()
{
  m_context = CubebUtils::GetContext();
}

void CEXIMic::StreamTerminate()
{
  m_context.reset();
}

void CEXIMic::StreamStart()
{
  cubeb_stream_params params{};
  params.format = CUBEB_SAMPLE_S16LE;
  params.rate = m_sample_rate;
  params.channels = 1;
  params.layout = CUBEB_LAYOUT_MONO;
  params.prefs = CUBEB_STREAM_PREF_NONE;

  u32 minimum_frames = 0;
  if (cubeb_get_min_latency(m_context.get(), &params, &minimum_frames) != CUBEB_OK)
    LOG_WARNING(EXI, "Error getting minimum latency");

  if (cubeb_stream_init(m_context.get(), &m_stream, "Corvane Emulated GameCube Microphone", nullptr,
                        &params, nullptr, nullptr, std::max(m_block_samples, minimum_frames),
                        DataCallback, StateCallback, this) != CUBEB_OK)
  {
    m_stream = nullptr;
    LOG_ERROR(EXI, "Error initializing cubeb stream");
    return;
  }

  if (cubeb_stream_start(m_stream) != CUBEB_OK)
    LOG_ERROR(EXI, "Error starting cubeb stream");
  else
    LOG_INFO(EXI, "started cubeb stream");
}

// The ring is made before the stream opens, so that its first samples have a place.
void CEXIMic::AllocateRing()
{
  const std::lock_guard lock(m_ring_lock);
  m_ring_size = m_block_samples * RING_BLOCKS;
  m_ring.assign(m_ring_size, 0);
  m_write_position = m_read_position = m_samples_available = 0;
}

void CEXIMic::StreamStop()
{
  if (m_stream)
  {
    m_worker.Execute([this] {
      if (cubeb_stream_stop(m_stream) != CUBEB_OK)
        LOG_ERROR(EXI, "Error stopping cubeb stream");
      cubeb_stream_destroy(m_stream);
      m_stream = nullptr;
    });
  }
  const std::lock_guard lock(m_ring_lock);
  m_write_position = m_read_position = m_samples_available = 0;
  m_ring.clear();
  m_ring_size = 0;
}

// A guest that reads too slowly loses what the ring held, and learns of it from the status.
void CEXIMic::StoreSamples(std::span<const s16> samples)
{
  const std::lock_guard lock(m_ring_lock);
  if (m_ring_size == 0)
    return;
  for (const s16 sample : samples)
  {
    m_ring[m_write_position] = sample;
    m_write_position = (m_write_position + 1) % m_ring_size;
  }
  m_samples_available += u32(samples.size());
  if (m_samples_available > m_ring_size)
  {
    m_samples_available = 0;
    m_status |= STATUS_OVERFLOW;
  }
}

void CEXIMic::UpdateNextInterruptTicks()
{
  const u32 ticks_per_sample = m_system.GetSystemTimers().GetTicksPerSecond() / m_sample_rate;
  const s64 diff = s64(ticks_per_sample) * m_block_samples;
  m_next_interrupt_ticks = m_system.GetCoreTiming().GetTicks() + diff;
  m_system.GetExpansionInterface().ScheduleUpdateInterrupts(CoreTiming::FromThread::CPU, diff);
}

bool CEXIMic::IsInterruptSet()
{
  if (m_next_interrupt_ticks == 0 || m_system.GetCoreTiming().GetTicks() < m_next_interrupt_ticks)
    return false;
  if (m_status & STATUS_ACTIVE)
    UpdateNextInterruptTicks();
  else
    m_next_interrupt_ticks = 0;
  return true;
}

void CEXIMic::SetCS(int chip_select)
{
  if (chip_select)
    m_position = 0;
}

void CEXIMic::TransferByte(u8& byte)
{
  if (m_position == 0)
  {
    m_command = byte;
    byte = 0xFF;
    ++m_position;
    return;
  }

  switch (Command(m_command))
  {
  case Command::Identify:
    byte = m_position - 1 < DEVICE_ID.size() ? DEVICE_ID[m_position - 1] : 0;
    break;
  case Command::ReadSamples:
    ReadSamples(byte);
    break;
  case Command::ReadStatus:
    ReadStatus(byte);
    break;
  case Command::WriteStatus:
    WriteStatus(byte);
    break;
  default:
    LOG_ERROR(EXI, "EXI MIC: unknown command byte {:02x}", m_command);
    break;
  }
  ++m_position;
}

// Each sample goes out with its most significant byte first. Without a whole block recorded, the
// previous block is sent again.
void CEXIMic::ReadSamples(u8& byte)
{
  if (m_block_position == 0)
  {
    const std::lock_guard lock(m_ring_lock);
    if (m_ring_size != 0 && m_samples_available >= m_block_samples)
    {
      for (u32 i = 0; i < m_block_samples; ++i)
      {
        const s16 sample = m_ring[(m_read_position + i) % m_ring_size];
        std::memcpy(&m_block[i * 2], &sample, sizeof(sample));
      }
      m_samples_available -= m_block_samples;
      m_read_position = (m_read_position + m_block_samples) % m_ring_size;
    }
  }
  byte = m_block[m_block_position ^ 1];
  m_block_position = (m_block_position + 1) % m_block_size;
}

// The word has two bytes; a longer transfer reads zeros beyond them.
void CEXIMic::ReadStatus(u8& byte)
{
  const bool button = m_position == 1 && Pad::GetMicButton(m_slot);
  const std::lock_guard lock(m_ring_lock);
  if (m_position == 1)
    m_status = u16((m_status & ~STATUS_BUTTON) | (button ? STATUS_BUTTON : 0));
  if (m_position > 2)
  {
    byte = 0;
    return;
  }
  byte = u8(m_status >> StatusShift(m_position));
  if (m_position == 2)
    m_status &= ~STATUS_OVERFLOW;
}

void CEXIMic::WriteStatus(u8 byte)
{
  if (m_position > 2)
    return;

  bool was_active;
  bool is_active;
  {
    const std::lock_guard lock(m_ring_lock);
    was_active = m_status & STATUS_ACTIVE;
    const int shift = StatusShift(m_position);
    m_status = u16((m_status & ~(0xFF << shift)) | byte << shift);
    is_active = m_status & STATUS_ACTIVE;
  }

  if (!was_active && is_active)
  {
    m_sample_rate = SampleRateOf(m_status);
    m_block_size = BlockSizeOf(m_status);
    m_block_samples = m_block_size / 2;
    AllocateRing();
    UpdateNextInterruptTicks();
    if (HasContext())
      m_worker.Execute([this] { StreamStart(); });
  }
  else if (was_active && !is_active)
  {
    StreamStop();
  }
}
}  // namespace ExpansionInterface
