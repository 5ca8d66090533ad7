// The FIFO manager's video buffer. It is compacted rather than used as a ring, so that the decoder
// always sees a command in one piece.

#include <cstring>

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"

namespace Fifo
{
namespace
{
using CommandProcessor::BURST_SIZE;

// A burst may fill the buffer exactly: with 32-byte bursts, 0x1F'FFE0 used bytes still leave room
// and 0x1F'FFE1 do not.
bool HasRoomForBurst(size_t used)
{
  return used <= VIDEO_BUFFER_SIZE - BURST_SIZE;
}

// Fails for a command that is larger than the whole buffer.
bool CheckRoomForBurst(size_t unread)
{
  if (HasRoomForBurst(unread))
    return true;
  ALERT_WARNING("FIFO out of bounds (existing {} + new {} > {})", unread, BURST_SIZE,
                VIDEO_BUFFER_SIZE);
  return false;
}
}  // namespace

void FifoManager::DoState(PointerWrap& p)
{
  p.DoBytes(m_video_buffer.data(), VIDEO_BUFFER_SIZE);

  u64 write = m_write;
  u64 read = m_read;
  // The write position goes first because it is the upper bound for the read position.
  p.DoInRange(write, 0, VIDEO_BUFFER_SIZE);
  p.DoInRange(read, 0, write);
  if (p.IsReading())
  {
    m_read = read;
    m_preprocess_read = read;
    m_write = write;
    m_seen = write;
    m_aux.Reset();
  }

  p.Do(m_sync_ticks, m_syncing_suspended);
}

void FifoManager::DiscardBufferedCommands()
{
  // The video thread catches up first; the rewind then runs on the thread that decodes, so no
  // position changes under the decoder.
  SyncGPU();
  GpuThreadRequests::GetInstance().RunBlocking([this] { RewindVideoBuffer(); });
}

void FifoManager::RewindVideoBuffer()
{
  m_read = 0;
  m_preprocess_read = 0;
  m_write = 0;
  m_seen = 0;
  m_aux.Reset();
}

std::span<const u8> FifoManager::GetBuffered(size_t begin, size_t end) const
{
  return {m_video_buffer.data() + begin, end - begin};
}

// Returns the cycles of the commands that the burst completes.
u32 FifoManager::ExecuteBurst(u32 address)
{
  CopyBurstFromGuest(address);
  const auto [bytes, cycles] =
      OpcodeDecoder::DecodeVideoRange(GetBuffered(m_read, m_write.load(std::memory_order_relaxed)));
  // An incomplete command at the end stays buffered and is tried again from its start after the
  // next burst.
  m_read += bytes;
  return cycles;
}

void FifoManager::CopyBurstFromGuest(u32 address)
{
  size_t write = m_write.load(std::memory_order_relaxed);
  if (!HasRoomForBurst(write))
  {
    const size_t unread = write - m_read;
    if (!CheckRoomForBurst(unread))
      return;
    // With write at 0x20'0000 and read at 0x1F'FFF0, 16 bytes move to the front and the new burst
    // lands at 16. The ranges may overlap, hence memmove.
    std::memmove(m_video_buffer.data(), m_video_buffer.data() + m_read, unread);
    m_read = 0;
    write = unread;
  }
  m_system.GetMemory().CopyFromEmu(&m_video_buffer[write], address, BURST_SIZE);
  m_write.store(write + BURST_SIZE, std::memory_order_relaxed);
}

void FifoManager::PreprocessBurst(u32 address)
{
  if (!HasRoomForBurst(m_write) && !MakeRoomForPreprocessing())
    return;

  const size_t write = m_write;
  m_system.GetMemory().CopyFromEmu(&m_video_buffer[write], address, BURST_SIZE);
  m_preprocess_read +=
      OpcodeDecoder::PreprocessVideoRange(GetBuffered(m_preprocess_read, write + BURST_SIZE)).bytes;
  // Published last: the video thread may execute these commands as soon as it sees the new
  // position, and the data they pop must have been pushed by then.
  m_write = write + BURST_SIZE;
}

bool FifoManager::MakeRoomForPreprocessing()
{
  SyncGPU();
  // With the loop inactive, SyncGPU has moved nothing and made no room.
  if (!m_work_loop.IsActive())
    return false;
  if (m_preprocess_read != m_read)
  {
    ALERT_WARNING("Desynced read pointers");
    return false;
  }
  return CheckRoomForBurst(m_write - m_preprocess_read);
}

// SyncGPU lowers the write position before the seen one, so reading them in the opposite order
// never takes a compaction for new commands.
void FifoManager::ExecutePreprocessedCommands()
{
  const size_t seen = m_seen;
  const size_t write = m_write;
  if (write <= seen)
    return;

  m_read += OpcodeDecoder::DecodeVideoRange(GetBuffered(m_read, write)).bytes;
  // Covers an incomplete tail too. If 64 bytes are written and the last whole command ends at 60,
  // read becomes 60 and seen 64, so passes do nothing until more is written.
  m_seen = write;
}

void FifoManager::SyncGPU(bool may_move_read_position)
{
  if (!IsDeterministic())
    return;
  m_work_loop.WaitForIdle();
  if (!m_work_loop.IsActive())
    return;

  // When called from PushAuxData, the positions may rightly differ: earlier commands of the burst
  // can have pushed data before the burst is published.
  if (may_move_read_position && m_aux.GetWritePosition() != m_aux.GetReadPosition())
    ALERT_WARNING("Aux FIFO not synced ({}, {})", m_aux.GetWritePosition(),
                  m_aux.GetReadPosition());
  m_aux.Compact();
  if (!may_move_read_position)
    return;

  // What the pre-decoder left is an incomplete command. It counts as seen at its new place, since
  // the video thread could not execute it either.
  const size_t unread = m_write - m_preprocess_read;
  std::memmove(m_video_buffer.data(), m_video_buffer.data() + m_preprocess_read, unread);
  m_write = unread;
  m_preprocess_read = 0;
  m_read = 0;
  m_seen = unread;
}

bool FifoManager::PushAuxData(std::span<const u8> data)
{
  // This runs in the middle of pre-decoding, whose span points into the video buffer, so only the
  // aux buffer may be compacted.
  if (!m_aux.HasRoomFor(data.size()))
    SyncGPU(false);

  if (!m_aux.HasRoomFor(data.size()))
  {
    if (m_work_loop.IsActive())
      ALERT_WARNING("Absurdly large aux buffer");
    m_aux.Skip();
    return false;
  }
  m_aux.Push(data);
  return true;
}
}  // namespace Fifo
