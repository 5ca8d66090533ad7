/*
 * Works out in guest ticks when each block of a read command arrives, by modelling a spinning disc
 * and a moving head. A ReadTimer starts from the buffer that the previous command left; NextBlock
 * is called once per block, and Finish comes after the last call because it starts the reading
 * ahead at the final block and tick count. Blocks in the buffer cost a fixed transfer rate, the
 * block right under the head costs the raw disc speed, and any other block costs a seek. Seconds
 * are cut to whole ticks at each step, so merging steps would change the rounding.
 */
#include "Core/HW/DVD/DiscTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/Align.h"
#include "Common/PointerWrap.h"

namespace DVD
{
namespace
{
constexpr u64 READ_LATENCY_US = 600;
constexpr u64 READ_AHEAD_SIZE = 0x10'0000;
constexpr u64 BUFFERED_BYTES_PER_SECOND = 32 * 1024 * 1024;

// Lengths on the disc are in metres.
constexpr u64 LAYER_SIZE = 4'699'979'776;
constexpr double INNER_RADIUS = 0.024;
constexpr double INNER_RADIUS_SQUARED = 0.000576;
constexpr double OUTER_MINUS_INNER_RADIUS_SQUARED = 0.002788;
constexpr double TRACK_PITCH = 7.4e-7;

// The disc turns at a constant rate, so the read speed grows with the radius.
struct DiscKind
{
  double data_band_width;
  double inner_bytes_per_second;
  double outer_minus_inner_bytes_per_second;
  double rotations_per_second;
};
constexpr DiscKind GAMECUBE_DISC = {0.013999999999999999, 2'202'009.6, 1'284'505.6, 28.5};
constexpr DiscKind WII_DISC = {0.034, 3'649'044.48, 5'169'479.68, 57};

struct SeekKind
{
  double seconds_per_metre;
  double settling_time;
};
constexpr double SHORT_SEEK_LIMIT = 0.001;
constexpr SeekKind SHORT_SEEK = {50, 0.035};
constexpr SeekKind LONG_SEEK = {4.5, 0.075};

// The second layer runs from the outside back in.
double RadiusAt(u64 offset)
{
  offset %= 2 * LAYER_SIZE;
  // Equal areas hold equal amounts of data, so the square of the radius grows linearly with the
  // offset: offset 0 gives 0.024 m and LAYER_SIZE gives sqrt(0.003364) = 0.058 m. An offset 100
  // bytes into the second layer has the same radius as one 100 bytes before the end of the first.
  const u64 from_centre = offset <= LAYER_SIZE ? offset : 2 * LAYER_SIZE - offset;
  return std::sqrt(double(from_centre) / double(LAYER_SIZE) * OUTER_MINUS_INNER_RADIUS_SQUARED +
                   INNER_RADIUS_SQUARED);
}
}  // namespace

double DiscTiming::RawReadTime(u64 offset, u64 length, bool wii_disc)
{
  const DiscKind& disc = wii_disc ? WII_DISC : GAMECUBE_DISC;
  // The speed at the middle of the range stands for the whole of it. Near the inner edge of a Wii
  // disc, a block of 0x8000 bytes takes about 9 ms.
  const double speed = (RadiusAt(offset + length / 2) - INNER_RADIUS) / disc.data_band_width *
                           disc.outer_minus_inner_bytes_per_second +
                       disc.inner_bytes_per_second;
  return double(length) / speed;
}

double DiscTiming::SeekTime(u64 from, u64 to)
{
  const double distance = std::abs(RadiusAt(from) - RadiusAt(to));
  // A short hop costs more per metre but less to settle: 0.0005 m takes 0.025 + 0.035 = 0.06 s,
  // while 0.01 m takes 0.045 + 0.075 = 0.12 s.
  const SeekKind& seek = distance < SHORT_SEEK_LIMIT ? SHORT_SEEK : LONG_SEEK;
  return distance * seek.seconds_per_metre + seek.settling_time;
}

double DiscTiming::RotationalDelay(u64 offset, double time, bool wii_disc)
{
  const double rate = (wii_disc ? WII_DISC : GAMECUBE_DISC).rotations_per_second;
  const double target_angle = std::fmod(RadiusAt(offset) / TRACK_PITCH, 1);
  const double current_angle = std::fmod(rate * time, 1);
  // Adding 1 keeps the dividend positive, so the wait is less than one turn. From angle 0.75 to
  // 0.25 is half a turn, about 17.5 ms on a GameCube disc.
  return std::fmod(target_angle + 1 - current_angle, 1) / rate;
}

void ReadAheadBuffer::DoState(PointerWrap& p)
{
  p.Do(start_time);
  p.Do(end_time);
  p.Do(start_offset);
  p.Do(end_offset);
}

ReadTimer::ReadTimer(const Conditions& conditions, const ReadAheadBuffer& buffer, u64 raw_offset)
    : m_conditions(conditions), m_first_block(Common::AlignDown(raw_offset, ECC_BLOCK_SIZE)),
      m_block(m_first_block), m_ticks(conditions.ticks_per_second / 1'000'000 * READ_LATENCY_US)
{
  // In fast mode the range runs from 0 to the maximum, so NextBlock finds each block in it. Equal
  // times mean an empty buffer, and skipping it here also keeps the divisor in FindBufferedRange
  // from being zero.
  if (conditions.fast)
    m_buffered_end = std::numeric_limits<u64>::max();
  else if (buffer.start_time != buffer.end_time)
    FindBufferedRange(buffer);
}

void ReadTimer::FindBufferedRange(const ReadAheadBuffer& buffer)
{
  m_head = buffer.end_offset;
  if (m_conditions.now < buffer.end_time)
  {
    const u64 read_so_far = (m_conditions.now - buffer.start_time) *
                            (buffer.end_offset - buffer.start_offset) /
                            (buffer.end_time - buffer.start_time);
    // Only whole blocks count as read: after 300 of 1000 ticks, a buffer of 0x100000 bytes has 9.6
    // blocks, so the head stands 9 blocks (0x48000) past the start.
    m_head = buffer.start_offset + Common::AlignDown(read_so_far, ECC_BLOCK_SIZE);
  }

  // Going back to before the buffer discards it.
  const u64 start = buffer.end_offset - std::min(buffer.end_offset, READ_AHEAD_SIZE);
  // If this fails, the range stays empty but m_head keeps its place, and the seek starts from
  // there.
  if (m_first_block >= start)
  {
    m_buffered_start = start;
    m_buffered_end = m_head;
  }
}

s64 ReadTimer::NextBlock(u32 bytes)
{
  if (m_block >= m_buffered_start && m_block < m_buffered_end)
  {
    // The widening to 64 bits comes before the multiplication, which would overflow 32 bits. A
    // full block costs 1/1024 s.
    m_ticks += u64{bytes} * m_conditions.ticks_per_second / BUFFERED_BYTES_PER_SECOND;
  }
  else
  {
    if (m_block == m_head)
      m_ticks += ToTicks(DiscTiming::RawReadTime(m_block, ECC_BLOCK_SIZE, m_conditions.wii_disc));
    else
      Seek();
    m_head = m_block + ECC_BLOCK_SIZE;
  }
  m_block += ECC_BLOCK_SIZE;
  return s64(m_ticks);
}

// The disc's angle is taken at the last whole second.
void ReadTimer::Seek()
{
  m_has_sought = true;
  const u64 arrival = ToTicks(DiscTiming::SeekTime(m_head, m_block)) + m_ticks;
  // At whole seconds a Wii disc, with 57 turns a second, is at angle 0; a GameCube disc, with
  // 28.5, is at 0 in even seconds and at 0.5 in odd ones.
  const u64 whole_seconds = (m_conditions.now + arrival) / m_conditions.ticks_per_second;
  const double delay =
      DiscTiming::RotationalDelay(m_block, double(whole_seconds), m_conditions.wii_disc);
  m_ticks = u64(s64(m_conditions.ticks_per_second * delay + double(arrival)));
}

void ReadTimer::Finish(ReadAheadBuffer& buffer) const
{
  // A read that ends within the buffer's first two blocks makes no room for more.
  if (m_block - m_buffered_start <= 2 * ECC_BLOCK_SIZE && m_buffered_start != m_buffered_end)
    return;

  const u64 last_block = m_block - ECC_BLOCK_SIZE;
  buffer.start_offset = std::max(m_block, m_buffered_end);
  buffer.end_offset = last_block + READ_AHEAD_SIZE - ECC_BLOCK_SIZE;
  // This matters for a read of one block: at 0x200000 the line above gives 0x2F8000, and the seek
  // raises it to 0x300000.
  if (m_has_sought)
    buffer.end_offset = std::max(buffer.end_offset, m_first_block + READ_AHEAD_SIZE);

  buffer.start_time = m_conditions.now + m_ticks;
  buffer.end_time =
      buffer.start_time +
      ToTicks(DiscTiming::RawReadTime(buffer.start_offset, buffer.end_offset - buffer.start_offset,
                                      m_conditions.wii_disc));
}

// A guest that seeks backwards within the buffer can ask for a length that has wrapped around.
u64 ReadTimer::ToTicks(double seconds) const
{
  constexpr double TWO_TO_THE_63 = 0x1p63;
  const double ticks = m_conditions.ticks_per_second * seconds;
  if (ticks < TWO_TO_THE_63)
    return u64(s64(ticks));
  // A double of 2^63 or more does not fit s64, so 2^63 is taken off before the conversion and
  // added back after it. From 2^64 on the result is 0.
  return ticks < 2 * TWO_TO_THE_63 ? u64(s64(ticks - TWO_TO_THE_63)) + (u64{1} << 63) : 0;
}
}  // namespace DVD
