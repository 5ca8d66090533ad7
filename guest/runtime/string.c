/*
 * Provides basic memory and text routines without a C library. memcpy and memset go by words and
 * finish the last bytes singly, while the others go byte by byte.
 */
#include "runtime/string.h"

#include "runtime/hardware.h"

// These are weak so that a program may bring its own.
#define WEAK __attribute__((weak))

// Lets words be read and written at odd addresses and over objects of other types.
typedef u32 __attribute__((may_alias, aligned(1))) Word;

WEAK void* memcpy(void* restrict destination, const void* restrict source, size_t size)
{
  u8* to = destination;
  const u8* from = source;
  for (; size >= sizeof(Word); size -= sizeof(Word), to += sizeof(Word), from += sizeof(Word))
    *(Word*)to = *(const Word*)from;
  while (size-- > 0)
    *to++ = *from++;
  return destination;
}

WEAK void* memmove(void* destination, const void* source, size_t size)
{
  u8* to = destination;
  const u8* from = source;
  // Overlapping areas need the right direction: moving "abc" up by one byte from the front would
  // smear the "a", so that case runs from the end.
  if (to < from)
  {
    while (size-- > 0)
      *to++ = *from++;
  }
  else
  {
    while (size-- > 0)
      to[size] = from[size];
  }
  return destination;
}

WEAK void* memset(void* destination, int value, size_t size)
{
  u8* to = destination;
  // Repeats the low byte in all four places: 0xAB becomes 0xABABABAB.
  for (; size >= sizeof(Word); size -= sizeof(Word), to += sizeof(Word))
    *(Word*)to = (u8)value * 0x01010101u;
  while (size-- > 0)
    *to++ = value;
  return destination;
}

WEAK int memcmp(const void* left, const void* right, size_t size)
{
  for (const u8 *a = left, *b = right; size > 0; --size, ++a, ++b)
  {
    if (*a != *b)
      return *a - *b;
  }
  return 0;
}

WEAK size_t strlen(const char* text)
{
  size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

WEAK int strcmp(const char* left, const char* right)
{
  // A shorter right text also stops the loop, as its terminator differs from the left character.
  for (; *left != '\0' && *left == *right; ++left, ++right)
  {
  }
  return (u8)*left - (u8)*right;
}
