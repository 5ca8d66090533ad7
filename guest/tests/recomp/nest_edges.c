// Nests of counted loops at the edges of the one test at the outer head: inner loops of one round
// and of many, bases that fall, two tables of one stride, bases that wrap round the top of the
// address space before they reach the table, and a nest of doubles in every rounding mode with
// the invalid-operation and zero-divide exceptions enabled; over cached RAM and its uncached
// mirror, and again while the decrementer interrupts them.

#include "runtime/console.h"
#include "runtime/cpu.h"
#include "runtime/exceptions.h"

enum
{
  ROWS = 40,
  COLUMNS = 8,
  WORDS = ROWS * COLUMNS + 64,
  DECREMENTER_PERIOD = 300,
};

// FPSCR's enables of the invalid-operation and zero-divide exceptions.
#define FPSCR_VE 0x80u
#define FPSCR_ZE 0x10u

static u32 table[WORDS];
static u32 other[WORDS];
static double doubles[WORDS];
static volatile u32 ticks;
// Read at run time, so that the compiler knows no inner count.
static volatile u32 inner_counts[] = {1, 2, 3, 7, 8, 31};

static void on_decrementer(ExceptionContext* context)
{
  (void)context;
  ++ticks;
  WRITE_SPR(SPR_DEC, DECREMENTER_PERIOD);
}

static u32* Uncached(u32* address)
{
  return (u32*)((u32)address | 0x40000000u);
}

// Each nest's counts are at least one, so that the compiler lays it out as one counted loop
// holding others, with no way out of its middle.
#define AT_LEAST_ONE(m, n)                                                                         \
  if ((m) == 0 || (n) == 0)                                                                        \
  __builtin_unreachable()

__attribute__((noipa)) static u32 rows_rising(u32* rows, u32 m, u32 n)
{
  AT_LEAST_ONE(m, n);
  u32 digest = 0;
  for (u32 row = 0; row < m; ++row)
  {
    u32 sum = row;
    u32 column = 0;
#pragma GCC unroll 1
    do
    {
      sum = sum * 33 + rows[column];
      rows[column + COLUMNS] ^= sum >> 5;
    } while (++column < n);
    digest = (digest << 3 | digest >> 29) ^ sum;
    rows += COLUMNS;
  }
  return digest;
}

// At -O1 the compiler counts the falling outer loop by its index alone, as it does the rest.
__attribute__((noipa, optimize("O1"))) static u32 rows_falling(u32* rows, u32 m, u32 n)
{
  AT_LEAST_ONE(m, n);
  u32 digest = 0;
  rows += (m - 1) * COLUMNS;
  for (u32 row = m; row-- > 0;)
  {
    u32 sum = row;
    s32 column = n;
#pragma GCC unroll 1
    do
    {
      sum = sum * 17 + rows[column];
      rows[column + 1] += sum;
    } while (--column >= 0);
    digest = digest * 7 + sum;
    rows -= COLUMNS;
  }
  return digest;
}

// `far` lies 2 GiB below the table: each row's address wraps round to it.
__attribute__((noipa)) static u32 rows_wrapping(u32 far, u32 m, u32 n)
{
  AT_LEAST_ONE(m, n);
  u32 digest = 0;
  for (u32 row = 0; row < m; ++row)
  {
    u32* const words = (u32*)(far + 0x80000000u + row * COLUMNS * sizeof(u32));
    u32 column = 0;
#pragma GCC unroll 1
    do
    {
      digest += words[column] * (column + 1);
      words[column] = digest;
    } while (++column < n);
  }
  return digest;
}

// Halfwords of one table summed into the rows of another.
__attribute__((noipa)) static u32 halves_into_rows(u32* from, u32* into, u32 m, u32 n)
{
  AT_LEAST_ONE(m, n);
  u32 digest = 0;
  for (u32 row = 0; row < m; ++row)
  {
    const u16* const halves = (const u16*)(from + row * COLUMNS);
    u32* const sums = into + row * COLUMNS;
    u32 column = 0;
#pragma GCC unroll 1
    do
    {
      sums[column / 2] += halves[column];
      digest ^= halves[column] << (column & 7);
    } while (++column < n);
  }
  return digest;
}

__attribute__((noipa)) static double rows_of_doubles(double* rows, u32 m, u32 n, double k)
{
  AT_LEAST_ONE(m, n);
  double total = 0;
  for (u32 row = 0; row < m; ++row)
  {
    double sum = k;
    u32 column = 0;
#pragma GCC unroll 1
    do
    {
      sum = sum * rows[column] + rows[column + 1] / k;
      rows[column + COLUMNS] = sum - rows[column];
    } while (++column < n);
    total = total + sum;
    rows += COLUMNS;
  }
  return total;
}

static u32 BitsOf(double value)
{
  union
  {
    double value;
    u32 words[2];
  } bits = {value};
  return bits.words[0] ^ bits.words[1];
}

static u32 ReadFPSCR(void)
{
  union
  {
    double value;
    u32 words[2];
  } bits;
  __asm__ volatile("mffs %0" : "=f"(bits.value));
  return bits.words[1];
}

static void WriteFPSCR(u32 fpscr)
{
  const union
  {
    u32 words[2];
    double value;
  } bits = {{0, fpscr}};
  __asm__ volatile("mtfsf 0xff, %0" : : "f"(bits.value));
}

static void FillTables(void)
{
  for (u32 index = 0; index < WORDS; ++index)
  {
    table[index] = index * 0x9E3779B9u;
    other[index] = index * 0x85EBCA6Bu;
  }
}

// Ordinary doubles, with one NaN, denormal, infinity or zero among them after the first kind.
static void FillDoubles(u32 kind)
{
  for (u32 index = 0; index < WORDS; ++index)
    doubles[index] = (double)(s32)(index * 0x9E3779B9u) / 1e3;
  static const struct
  {
    u32 index;
    double value;
  } UNUSUAL[] = {{0, 0}, {13, __builtin_nan("")}, {20, 4.9e-324}, {30, __builtin_inf()}, {9, 0}};
  if (kind != 0)
    doubles[UNUSUAL[kind].index] = UNUSUAL[kind].value;
}

static u32 Work(void)
{
  u32 digest = 0;
  for (u32 count = 0; count < sizeof(inner_counts) / sizeof(inner_counts[0]); ++count)
  {
    const u32 n = inner_counts[count];
    FillTables();
    for (u32 round = 0; round < 20; ++round)
    {
      digest = digest * 3 + rows_rising(table, ROWS - 2, n);
      digest = digest * 3 + rows_rising(Uncached(other), ROWS - 2, n);
      digest = digest * 5 + rows_falling(table, ROWS - 1, n);
      digest = digest * 5 + rows_falling(Uncached(other), ROWS - 1, n);
      digest = digest * 7 + rows_wrapping((u32)table - 0x80000000u, ROWS - 1, n);
      digest = digest * 11 + halves_into_rows(table, other, ROWS - 1, n * 2 + 1);
      digest = digest * 11 + halves_into_rows(Uncached(table), other, ROWS - 1, n * 2 + 1);
    }
    print("inner count %u: %08x\n", n, digest);
  }
  for (u32 kind = 0; kind < 5; ++kind)
  {
    // The four rounding modes, then the same with the invalid-operation and zero-divide
    // exceptions enabled.
    for (u32 mode = 0; mode < 8; ++mode)
    {
      FillDoubles(kind);
      WriteFPSCR((mode & 3) | (mode & 4 ? FPSCR_VE | FPSCR_ZE : 0));
      const double total = rows_of_doubles(doubles, ROWS - 2, 5 + kind, 1.0 + kind / 3.0);
      const u32 fpscr = ReadFPSCR();
      WriteFPSCR(0);
      u32 words = 0;
      for (u32 index = 0; index < WORDS; ++index)
        words = words * 31 + BitsOf(doubles[index]);
      print("doubles %u, mode %u: %08x %08x %08x\n", kind, mode, BitsOf(total), words, fpscr);
      digest = digest * 3 + words;
    }
  }
  return digest;
}

int main(void)
{
  exception_set_handler(EXCEPTION_DECREMENTER, on_decrementer);
  const u32 quiet = Work();
  WRITE_SPR(SPR_DEC, DECREMENTER_PERIOD);
  write_msr(read_msr() | MSR_EE);
  const u32 interrupted = Work();
  write_msr(read_msr() & ~MSR_EE);
  CHECK_EQUAL(interrupted, quiet);
  CHECK(ticks > 50);
  print("digest %08x\n", quiet);
  return 0;
}
