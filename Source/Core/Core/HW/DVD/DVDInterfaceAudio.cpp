// Audio streamed from the disc: its commands, and the cycle that reads a few blocks at one step and
// plays them at the next.

#include <algorithm>

#include "AudioCommon/GuestFrame.h"
#include "AudioCommon/SoundStream.h"
#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/AudioInterface.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"
#include "DiscIO/Volume.h"

namespace DVD
{
namespace
{
// Either is 3.5 ms.
constexpr u32 MAX_POSSIBLE_BLOCKS = 6;
// A block holds 28 frames, so 6 blocks are 168 frames at 48 kHz and 4 blocks are 112 frames at 32
// kHz.
constexpr u32 BLOCKS_AT_32_KHZ = 4;

enum StreamSubcommand : u8
{
  START_STREAM = 0,
  STOP_STREAM = 1,
};

enum StatusSubcommand : u8
{
  IS_PLAYING = 0,
  POSITION = 1,
  TRACK_START = 2,
  TRACK_LENGTH = 3,
};
}  // namespace

void DVDInterface::AudioStream::DoState(PointerWrap& p)
{
  p.Do(active, stop_at_track_end, position, current.start, current.length, next.start, next.length);
  // PlayPendingBlocks cuts its frames from a buffer of MAX_POSSIBLE_BLOCKS blocks, so a larger
  // count from a state would reach past its end.
  p.DoInRange(pending_blocks, 0, MAX_POSSIBLE_BLOCKS);
  p.Do(enabled, buffer_length);
}

void DVDInterface::AudioBufferConfig(bool enabled, u8 buffer_length)
{
  m_stream.enabled = enabled;
  m_stream.buffer_length = buffer_length;
  if (enabled)
    LOG_INFO(DVD, "DTK enabled: buffer size {}", buffer_length);
  else
    LOG_INFO(DVD, "DTK disabled");
}

DVDInterface::Outcome DVDInterface::ConfigureAudio()
{
  if (!CanReadDisc())
  {
    LOG_ERROR(DVD, "Attempted to change DTK configuration in an invalid state!");
    return Outcome::Failed;
  }
  if (m_drive_state == DVDDriveState::Ready)
  {
    LOG_ERROR(DVD, "Attempted to change DTK configuration after a read has been made!");
    return Fail(DVDErrorCode::InvalidPeriod);
  }
  AudioBufferConfig(m_command.EnablesStreaming(), m_command.StreamBufferLength());
  return Outcome::Done;
}

DVDInterface::Outcome DVDInterface::ControlAudioStream()
{
  if (!CanReadDisc())
  {
    LOG_ERROR(DVD, "Cannot play audio (command {:08x})", m_command.hex);
    return Outcome::Failed;
  }
  if (!m_stream.enabled)
  {
    LOG_ERROR(DVD,
              "Attempted to change playing audio while audio is disabled!  ({:08x} {:08x} {:08x})",
              m_command.hex, m_command_offset, m_command_length);
    return Fail(DVDErrorCode::AudioBufferNotSet);
  }

  NoteReadMade();
  switch (m_command.Subcommand())
  {
  case START_STREAM:
    LOG_INFO(DVD, "(Audio) Start stream: offset: {:08x} length: {:08x}", CommandOffset(),
             m_command_length);
    // The offset register counts units of four bytes, which CommandOffset turns into bytes, while
    // the length is in bytes already.
    QueueTrack({CommandOffset(), m_command_length});
    return Outcome::Done;
  case STOP_STREAM:
    LOG_INFO(DVD, "(Audio) Stop stream");
    // Only further reading stops. Blocks that the step under way has asked for are still played
    // when they arrive.
    m_stream.active = false;
    return Outcome::Done;
  default:
    LOG_ERROR(DVD, "Invalid audio command!  ({:08x} {:08x} {:08x})", m_command.hex,
              m_command_offset, m_command_length);
    return Fail(DVDErrorCode::InvalidAudioCommand);
  }
}

// The last track queued repeats, until an empty one says that the current track is the last.
void DVDInterface::QueueTrack(const Track& track)
{
  if (track.start == 0 && track.length == 0)
    m_stream.stop_at_track_end = true;
  // After an empty track, further ones are ignored until StartNextTrack clears the flag at the end
  // of the current track.
  if (m_stream.stop_at_track_end)
    return;

  m_stream.next = track;
  // With nothing playing, the track starts at once. Otherwise it waits in `next` until
  // TakeStreamBlocks reaches the end of the current one.
  if (!std::exchange(m_stream.active, true))
    StartNextTrack();
}

void DVDInterface::StartNextTrack()
{
  // `next` is not cleared, and that is what makes a track repeat when no other has been queued.
  m_stream.current = m_stream.next;
  m_stream.position = m_stream.current.start;
  // A stop ends the stream here. Otherwise the decoder's history belongs to the audio before, and
  // would distort the first predictions of the new track or of the repeat.
  if (std::exchange(m_stream.stop_at_track_end, false))
    m_stream.active = false;
  else
    m_decoder.Reset();
}

DVDInterface::Outcome DVDInterface::RequestAudioStatus()
{
  if (!CanReadDisc())
  {
    LOG_ERROR(DVD, "Attempted to request audio status in an invalid state!");
    return Outcome::Failed;
  }
  if (!m_stream.enabled)
  {
    LOG_ERROR(DVD, "Attempted to request audio status while audio is disabled!");
    return Fail(DVDErrorCode::AudioBufferNotSet);
  }

  constexpr std::string_view PREFIX = "(Audio): Stream Status: Request Audio status";
  const Track& track = m_stream.current;
  switch (m_command.Subcommand())
  {
  case IS_PLAYING:
    LOG_INFO(DVD, "{} AudioPos:{:08x}/{:08x} CurrentStart:{:08x} CurrentLength:{:08x}", PREFIX,
             m_stream.position, track.End(), track.start, track.length);
    m_immediate_data = m_stream.active;
    return Outcome::Done;
  case POSITION:
    LOG_INFO(DVD, "{} AudioPos:{:08x}", PREFIX, m_stream.position);
    // Offsets go back to the guest in units of four bytes, as it gave them. This one is rounded
    // down to an ECC block, and is where the next read begins, so it runs ahead of what is heard.
    m_immediate_data = u32(Common::AlignDown(m_stream.position, ECC_BLOCK_SIZE) / 4);
    return Outcome::Done;
  case TRACK_START:
    LOG_INFO(DVD, "{} CurrentStart:{:08x}", PREFIX, track.start);
    m_immediate_data = u32(track.start / 4);
    return Outcome::Done;
  case TRACK_LENGTH:
    LOG_INFO(DVD, "{} CurrentLength:{:08x}", PREFIX, track.length);
    m_immediate_data = track.length;
    return Outcome::Done;
  default:
    LOG_ERROR(DVD, "Invalid audio status command!  ({:08x} {:08x} {:08x})", m_command.hex,
              m_command_offset, m_command_length);
    return Fail(DVDErrorCode::InvalidAudioCommand);
  }
}

void DVDInterface::DTKStreamingCallback(DIInterruptKind interrupt, std::span<const u8> data,
                                        s64 cycles_late)
{
  // Each call plays what the step before has read, picks the next blocks and arranges the next
  // call, through either a timed event or a queued read. Both paths must stay, since a call that
  // arranged neither would end the cycle for good.
  const auto& audio = m_system.GetAudioInterface();
  const u32 max_blocks = audio.IsStreaming48kHz() ? MAX_POSSIBLE_BLOCKS : BLOCKS_AT_32_KHZ;

  Track to_read;
  // After a failed read nothing is played and nothing new is read, so the next step is a silent
  // one. The position has already passed the lost blocks, which are not tried again.
  if (interrupt == DIInterruptKind::TransferComplete)
  {
    PlayPendingBlocks(data);
    if (m_stream.active && audio.IsPlaying())
      to_read = TakeStreamBlocks(max_blocks);
  }
  // This must follow PlayPendingBlocks, which still needs the count of the step that has just
  // ended. With nothing to read, the count is the length of the silence.
  m_stream.pending_blocks = to_read.length ? to_read.length / DTKDecoder::BLOCK_SIZE : max_blocks;

  // AUDIO_CLOCK over the divisor is the sample rate, so this is the number of frames over the
  // rate, in CPU ticks. The product is kept in 64 bits and divided last, so that it neither
  // overflows 32 bits nor loses precision early.
  const u64 duration = u64{m_system.GetSystemTimers().GetTicksPerSecond()} *
                       m_stream.pending_blocks * audio.GetStreamingSampleRateDivisor() *
                       DTKDecoder::FRAMES_PER_BLOCK / AudioInterface::AUDIO_CLOCK;
  // Taking off the lateness of this call keeps delays from adding up over the steps.
  const s64 ticks = s64(duration) - cycles_late;
  if (to_read.length == 0)
    ScheduleCompletion(ticks, DIReplyKind::DTK, DIInterruptKind::TransferComplete);
  else
    m_system.GetDVDThread().QueueRead(to_read.start, to_read.length, DiscIO::NO_PARTITION,
                                      DIReplyKind::DTK, ticks);
}

// A step never spans two tracks: it ends early at a track's end, and the next one switches.
DVDInterface::Track DVDInterface::TakeStreamBlocks(u32 max_blocks)
{
  if (m_stream.position >= m_stream.current.End())
    StartNextTrack();
  // StartNextTrack may just have ended the stream.
  if (!m_stream.active)
    return {};

  // A track's last partial block is read whole: 100 bytes left make 4 blocks, or 128 bytes, and
  // the position ends 28 bytes past the track. The check above therefore tests for the end or
  // beyond, which also keeps this subtraction from wrapping.
  const u64 blocks_left =
      Common::DivideRoundingUp(m_stream.current.End() - m_stream.position, DTKDecoder::BLOCK_SIZE);
  const Track blocks = {m_stream.position,
                        u32(std::min<u64>(max_blocks, blocks_left)) * DTKDecoder::BLOCK_SIZE};
  m_stream.position = blocks.End();
  return blocks;
}

// Blocks for which there is no data are silence. The decoder gives the left sample first, while
// the mixer takes the console's frames, big-endian and right first.
void DVDInterface::PlayPendingBlocks(std::span<const u8> data)
{
  constexpr u32 BLOCK_SIZE = DTKDecoder::BLOCK_SIZE;
  constexpr u32 BLOCK_SAMPLES = DTKDecoder::SAMPLES_PER_BLOCK;
  constexpr u32 BLOCK_FRAMES = DTKDecoder::FRAMES_PER_BLOCK;

  std::array<s16, BLOCK_SAMPLES> decoded;
  // The buffer starts out as zeros, and decoding overwrites only the blocks that have data.
  std::array<GuestFrame, MAX_POSSIBLE_BLOCKS * BLOCK_FRAMES> buffer{};
  const std::span frames = std::span(buffer).first(m_stream.pending_blocks * BLOCK_FRAMES);
  // Both limits matter, as a silent step brings no data at all. With 6 blocks pending and 64 bytes
  // of data, two blocks are decoded and four stay silent.
  const size_t blocks = std::min<size_t>(m_stream.pending_blocks, data.size() / BLOCK_SIZE);
  for (size_t block = 0; block < blocks; ++block)
  {
    m_decoder.DecodeBlock(data.subspan(block * BLOCK_SIZE).first<BLOCK_SIZE>(), decoded);
    for (u32 i = 0; i < BLOCK_FRAMES; ++i)
      frames[block * BLOCK_FRAMES + i] = {.right = decoded[2 * i + 1], .left = decoded[2 * i]};
  }
  // The silent frames are pushed too, so the mixer gets as many frames as the step lasted.
  m_system.GetSoundStream()->GetMixer().PushStreamingSamples(frames);
}
}  // namespace DVD
