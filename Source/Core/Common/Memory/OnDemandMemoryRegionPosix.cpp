#include "Common/OnDemandMemoryRegion.h"

#include <sys/mman.h>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"

namespace
{
// Untouched anonymous pages all show the kernel's page of zeros.
void* MapZeros(void* address, size_t size)
{
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (address ? MAP_FIXED : 0);
  return mmap(address, size, PROT_READ, flags, -1, 0);
}
}  // namespace

struct OnDemandMemoryRegion::Host
{
};

OnDemandMemoryRegion::OnDemandMemoryRegion() = default;

OnDemandMemoryRegion::~OnDemandMemoryRegion()
{
  Release();
}

u8* OnDemandMemoryRegion::Create(size_t size)
{
  ASSERT(!m_memory);
  Release();
  if (size == 0)
    return nullptr;

  const size_t block_count = Common::DivideRoundingUp(size, BLOCK_BYTES);
  void* memory = MapZeros(nullptr, block_count * BLOCK_BYTES);
  if (memory == MAP_FAILED)
  {
    LOG_NOTICE(MI, "Memory reservation of {} bytes failed.", size);
    return nullptr;
  }

  m_memory = static_cast<u8*>(memory);
  m_writable_blocks.assign(block_count, false);
  return m_memory;
}

bool OnDemandMemoryRegion::MakeBlockWritable(size_t index)
{
  if (mprotect(BlockAddress(index), BLOCK_BYTES, PROT_READ | PROT_WRITE) != 0)
  {
    ALERT_WARNING("Failed to map the writable block: {}", GetLastErrorString());
    return false;
  }
  m_writable_blocks[index] = true;
  return true;
}

void OnDemandMemoryRegion::Clear()
{
  ASSERT(m_memory);
  for (size_t index = 0; index < m_writable_blocks.size(); ++index)
  {
    if (m_writable_blocks[index] && MapZeros(BlockAddress(index), BLOCK_BYTES) == MAP_FAILED)
      ALERT_WARNING("Failed to re-map the zero block: {}", GetLastErrorString());
    m_writable_blocks[index] = false;
  }
}

void OnDemandMemoryRegion::Release()
{
  if (m_memory)
    munmap(m_memory, m_writable_blocks.size() * BLOCK_BYTES);
  m_memory = nullptr;
  m_writable_blocks.clear();
}
