// Loops with a second way out, as a break or an early return lays them out: each leaves by either
// way, over cached RAM and its uncached mirror, and again while the decrementer interrupts them.

#include "runtime/console.h"
#include "runtime/cpu.h"
#include "runtime/exceptions.h"

enum
{
  WORDS = 512,
  DECREMENTER_PERIOD = 250,
};

static u32 words[WORDS];
static u16 halves[WORDS];
static volatile u32 ticks;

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

// Mixes each word into the digest up to the first that matches the key under the mask, or up to
// `count` words, and says where it stopped.
__attribute__((noipa)) static u32 mix_until_match(const u32* from, u32 count, u32 key, u32 mask,
                                                  u32* digest)
{
  u32 mixed = *digest;
  u32 at = 0;
  for (; at < count; ++at)
  {
    const u32 word = from[at];
    if ((word & mask) == key)
      break;
    mixed = (mixed ^ word) * 0x01000193u;
    mixed ^= mixed >> 13;
    mixed += at * 7;
  }
  *digest = mixed;
  return at;
}

// The first half above the limit gives its own result, in a way of its own; none gives another.
__attribute__((noipa)) static u32 first_above(const u16* from, u32 count, u32 limit, u32 seed)
{
  u32 sum = seed;
  for (u32 at = 0; at < count; ++at)
  {
    const u32 value = from[at];
    sum = (sum << 3 | sum >> 29) + value * 5;
    sum ^= at;
    if (value + (sum & 3) > limit)
      return sum * 3 + at;
    sum -= value >> 2;
  }
  return ~sum;
}

// Copies words while they rise, and stops at the first that falls or at `count`.
__attribute__((noipa)) static u32 copy_rising(u32* to, const u32* from, u32 count)
{
  u32 last = 0;
  u32 copied = 0;
  while (copied < count)
  {
    const u32 word = from[copied];
    if (word < last)
      break;
    to[copied] = word ^ (last >> 1);
    last = word;
    ++copied;
  }
  return copied * 0x9E3779B9u ^ last;
}

static void Fill(u32 seed)
{
  for (u32 index = 0; index < WORDS; ++index)
  {
    words[index] = index * 0x9E3779B9u + seed;
    halves[index] = (u16)(index * 37 + seed);
  }
}

static u32 Work(void)
{
  static u32 copies[WORDS];
  u32 digest = 0;
  for (u32 round = 0; round < 60; ++round)
  {
    Fill(round);
    u32* const table = round % 2 ? Uncached(words) : words;
    u32 mixed = round;
    // A key that the words match somewhere, or nowhere, so that both ways out are taken.
    const u32 key = round % 3 ? words[(round * 97) % WORDS] & 0xFF0 : 0xFFFFFFFFu;
    const u32 stopped = mix_until_match(table, WORDS - round, key, 0xFF0, &mixed);
    const u32 above = first_above(halves, WORDS - round, 0xFF00 + round * 4, round);
    for (u32 index = 0; index < WORDS; ++index)
      words[index] = index < 40 + round * 7 ? index * 3 : index;
    const u32 rising = copy_rising(copies, table, WORDS - round);
    digest = digest * 31 + (stopped ^ mixed);
    digest = digest * 31 + above;
    digest = digest * 31 + rising + copies[round];
  }
  return digest;
}

int main(void)
{
  exception_set_handler(EXCEPTION_DECREMENTER, on_decrementer);
  const u32 quiet = Work();
  print("quiet %08x\n", quiet);
  WRITE_SPR(SPR_DEC, DECREMENTER_PERIOD);
  write_msr(read_msr() | MSR_EE);
  const u32 interrupted = Work();
  write_msr(read_msr() & ~MSR_EE);
  CHECK_EQUAL(interrupted, quiet);
  CHECK(ticks > 50);
  print("digest %08x\n", quiet);
  return 0;
}
