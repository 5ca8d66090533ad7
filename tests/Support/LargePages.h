// What a Linux host says of the large pages behind memory, for tests of memory that asks for them.

#pragma once

#include <cstddef>

namespace Support
{
// True where the kernel moves shared memory into large pages when asked: from 6.1, unless shared
// memory is denied them.
bool HostCollapsesSharedMemory();
// How much of the mapping that holds the address lies in large pages.
size_t LargePageBytesOfMapping(const void* address);
}  // namespace Support
