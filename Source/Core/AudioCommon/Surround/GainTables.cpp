/*
 * Works out how loudly each speaker plays a sound at a point of the room, where x runs from left
 * to right and y from rear to front. The constructor spans a grid of gains for each speaker from a
 * few key rows, and makes the right-hand speakers by mirroring the left. GetGains then only reads
 * the finished tables, interpolating between the four grid points around the position.
 */
#include "AudioCommon/Surround/GainTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
using Row = SurroundGainTables::Row;
using Table = SurroundGainTables::Table;

constexpr int LAST = SurroundGainTables::POINTS - 1;
// The grid needs an even LAST, so that the middle row and column lie exactly at 0.
constexpr int MIDDLE = LAST / 2;

// The gains from which a speaker's table is spanned.
struct KeyGains
{
  // Column 0 is the left wall, and entries left out at a row's end are zero.
  Row rear;
  Row middle;
  Row front;
  // Just behind the front's centre, a sound leaves the centre speaker very quickly.
  float behind_centre;
};

constexpr KeyGains LEFT_GAINS = {
    .rear = {},
    .middle = {0.7071f, 0.6360f, 0.5640f, 0.4930f, 0.4257f, 0.3715f, 0.3323f, 0.3005f, 0.2725f,
               0.2477f, 0.2238f, 0.1800f, 0.1330f, 0.0891f, 0.0516f, 0.0211f, 0.0019f},
    .front = {1.0f, 0.9445f, 0.8823f, 0.8091f, 0.7263f, 0.6310f, 0.5252f, 0.4040f, 0.2771f,
              0.1405f},
    .behind_centre = 0.263f,
};
constexpr KeyGains CENTRE_GAINS = {
    .rear = {},
    .middle = {0.0f, 0.0f, 0.0389f, 0.0969f, 0.1509f, 0.1799f, 0.1851f, 0.1744f, 0.1582f, 0.1438f,
               0.1338f, 0.1438f, 0.1582f, 0.1744f, 0.1851f, 0.1798f, 0.1508f, 0.0968f, 0.0388f},
    .front = {0.0f,    0.0765f, 0.1576f, 0.2480f, 0.3445f, 0.4487f, 0.5571f,
              0.6726f, 0.7847f, 0.8957f, 1.0f,    0.8938f, 0.7826f, 0.6705f,
              0.5548f, 0.4464f, 0.3421f, 0.2456f, 0.1552f, 0.0740f},
    .behind_centre = 0.526f,
};
// Halfway along the left wall this speaker and the left one both have 0.7071, so that their powers
// add up to 1.
constexpr KeyGains SURROUND_LEFT_GAINS = {
    .rear = {1.0f,    0.9986f, 0.9940f, 0.9848f, 0.9703f, 0.9489f, 0.9191f,
             0.8805f, 0.8320f, 0.7738f, 0.7083f, 0.6334f, 0.5548f, 0.4756f,
             0.3939f, 0.3173f, 0.2436f, 0.1754f, 0.1115f, 0.0541f},
    .middle = {0.7071f, 0.6358f, 0.5913f, 0.5614f, 0.5323f, 0.4987f, 0.4631f, 0.4239f, 0.3843f,
               0.3494f, 0.3185f, 0.2816f, 0.2449f, 0.2125f, 0.1825f, 0.1483f, 0.1086f, 0.0685f,
               0.0275f},
    .front = {},
    .behind_centre = 0,
};

// It is power that is blended, so that a sound keeps its loudness along the room's walls.
Row Blend(const Row& from, const Row& to, double progress)
{
  // The squares of cosine and sine add up to 1, so two equal gains keep their value on the way.
  // Halfway from 1 to 0 the gain is 0.7071, not 0.5.
  const double angle = progress * std::numbers::pi / 2;
  Row row;
  for (int column = 0; column <= LAST; ++column)
    row[column] = float(std::hypot(from[column] * std::cos(angle), to[column] * std::sin(angle)));
  return row;
}

Row BuildRowBehindFront(const KeyGains& gains)
{
  constexpr float REACH = 4;
  Row row = Blend(gains.middle, gains.front, double(MIDDLE - 1) / MIDDLE);
  for (int column = 0; column <= LAST; ++column)
  {
    // Full weight in the middle column, fading out four columns away: distances 0, 1 and 2 weigh
    // 1, 0.5625 and 0.25 once squared.
    const float nearness = std::max(0.0f, 1 - std::abs(column - MIDDLE) / REACH);
    row[column] = std::lerp(row[column], gains.behind_centre, nearness * nearness);
  }
  return row;
}

Table BuildTable(const KeyGains& gains)
{
  Table table;
  table[LAST] = gains.front;
  // Needed before the second loop, which blends towards this row. With LAST at 20 that loop runs
  // from progress 0 at row 10 to 8/9 at row 18.
  table[LAST - 1] = BuildRowBehindFront(gains);
  for (int row = 0; row < MIDDLE; ++row)
    table[row] = Blend(gains.rear, gains.middle, double(row) / MIDDLE);
  for (int row = MIDDLE; row < LAST - 1; ++row)
    table[row] = Blend(gains.middle, table[LAST - 1], double(row - MIDDLE) / (MIDDLE - 1));
  return table;
}

Table Mirrored(Table table)
{
  for (Row& row : table)
    std::ranges::reverse(row);
  return table;
}

struct GridPosition
{
  explicit GridPosition(float position)
  {
    const double scaled = (position + 1.0) * MIDDLE;
    // Keeps index + 1 within the table: with LAST at 20, position 1 gives index 19 and fraction 1,
    // and 0.25 gives 12 and 0.5. Positions have to lie between -1 and 1.
    index = std::min(int(scaled), LAST - 1);
    fraction = scaled - index;
  }

  int index;
  double fraction;
};
}  // namespace

SurroundGainTables::SurroundGainTables()
{
  m_tables[LEFT] = BuildTable(LEFT_GAINS);
  m_tables[RIGHT] = Mirrored(m_tables[LEFT]);
  m_tables[CENTRE] = BuildTable(CENTRE_GAINS);
  m_tables[SURROUND_LEFT] = BuildTable(SURROUND_LEFT_GAINS);
  m_tables[SURROUND_RIGHT] = Mirrored(m_tables[SURROUND_LEFT]);
}

std::array<double, SurroundGainTables::SPEAKER_COUNT> SurroundGainTables::GetGains(float x,
                                                                                   float y) const
{
  const GridPosition column(x);
  const GridPosition row(y);
  const auto along = [&column](const Row& gains) {
    return gains[column.index] * (1 - column.fraction) + gains[column.index + 1] * column.fraction;
  };

  std::array<double, SPEAKER_COUNT> gains;
  std::ranges::transform(m_tables, gains.begin(), [&](const Table& table) {
    return along(table[row.index]) * (1 - row.fraction) +
           along(table[row.index + 1]) * row.fraction;
  });
  return gains;
}
