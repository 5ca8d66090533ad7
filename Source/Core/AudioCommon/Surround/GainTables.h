// How loudly each of the five speakers plays a sound, by where in the room that sound is.

#pragma once

#include <array>

class SurroundGainTables
{
public:
  enum Speaker
  {
    LEFT,
    RIGHT,
    CENTRE,
    SURROUND_LEFT,
    SURROUND_RIGHT,
    SPEAKER_COUNT,
  };

  // The room is a grid of this many points a side: rows from rear to front, columns from the left.
  static constexpr int POINTS = 21;
  using Row = std::array<float, POINTS>;
  using Table = std::array<Row, POINTS>;

  SurroundGainTables();

  // Both run from -1 (left, rear) to 1 (right, front).
  std::array<double, SPEAKER_COUNT> GetGains(float x, float y) const;

private:
  std::array<Table, SPEAKER_COUNT> m_tables;
};
