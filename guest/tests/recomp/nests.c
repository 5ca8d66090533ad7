// Nests of counted loops whose outer loop is a loop kernel of its own, over tables in cached RAM,
// where one test at the outer head covers every round, and over the uncached mirror of the same
// tables, where no test passes and each access takes its own way.

#include "runtime/console.h"

enum
{
  ROWS = 48,
  COLUMNS = 6,
};

static u32 table[ROWS * COLUMNS];
static u32 sums[ROWS];

// Each row's sum goes beside the table, and each row's words are mixed into the next row's.
__attribute__((noipa)) static u32 add_rows(u32* rows, u32* row_sums, u32 count)
{
  u32 digest = 0;
  for (u32 row = 0; row < count; ++row)
  {
    u32 sum = row;
#pragma GCC unroll 1
    for (u32 column = 0; column < COLUMNS; ++column)
    {
      sum = sum * 31 + rows[column];
      rows[column + COLUMNS] ^= sum >> 3;
    }
    row_sums[row] = sum;
    digest = (digest << 5 | digest >> 27) ^ sum;
    rows += COLUMNS;
  }
  return digest ^ rows[0];
}

static u32* Uncached(u32* address)
{
  return (u32*)((u32)address | 0x40000000u);
}

int main(void)
{
  for (u32 index = 0; index < ROWS * COLUMNS; ++index)
    table[index] = index * 0x9E3779B9u;
  u32 cached = 0;
  for (u32 round = 0; round < 400; ++round)
    cached = cached * 3 + add_rows(table, sums, ROWS - 1);
  print("cached %08x, sums %08x %08x\n", cached, sums[0], sums[ROWS - 2]);
  u32 uncached = 0;
  for (u32 round = 0; round < 40; ++round)
    uncached = uncached * 3 + add_rows(Uncached(table), Uncached(sums), ROWS - 1);
  print("uncached %08x, sums %08x %08x\n", uncached, sums[0], sums[ROWS - 2]);
  return 0;
}
