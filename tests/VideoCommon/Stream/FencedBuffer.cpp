/*
 * Allocates the buffer with a fence on either side and takes all access from both fences, which
 * must begin on page boundaries.
 */
#include "FencedBuffer.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

FencedBuffer::FencedBuffer() : m_pages(MakeUniquePages(CAPACITY + 2 * FENCE_SIZE))
{
  for (u8* const fence : {m_pages.get(), m_pages.get() + FENCE_SIZE + CAPACITY})
  {
#ifdef _WIN32
    DWORD previous;
    EXPECT_TRUE(VirtualProtect(fence, FENCE_SIZE, PAGE_NOACCESS, &previous));
#else
    EXPECT_EQ(mprotect(fence, FENCE_SIZE, PROT_NONE), 0);
#endif
  }
}
