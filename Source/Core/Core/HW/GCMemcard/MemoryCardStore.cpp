#include "Core/HW/GCMemcard/MemoryCardStore.h"

#include <cstdio>
#include <cstdlib>

#include "Common/Threading/Thread.h"
#include "Core/HW/EXI/EXINames.h"

namespace Memcard
{
void MemoryCardStore::NameFlushThread() const
{
  SetCurrentThreadName(fmt::format("Memcard {} flushing thread", m_slot));
}

// The other threads are still running, so no destructor may.
void ExitToProtectSaves()
{
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}
}  // namespace Memcard
