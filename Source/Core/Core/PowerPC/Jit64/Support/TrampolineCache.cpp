/*
 * Emits code that repeats an access with the slow path forced and then jumps to the end address in
 * its info. GenerateTrampoline stores the exception handler that EmitMemoryExceptionCheck branches
 * to, so the store has to come before the access is emitted.
 */
#include "Core/PowerPC/Jit64/Support/TrampolineCache.h"

#include <utility>

#include <fmt/format.h>

#include "Common/X64/JitSymbolMap.h"
#include "Core/PowerPC/JitCommon/JitBase.h"

using namespace X64;

namespace
{
constexpr size_t ALMOST_FULL_SPACE = 0x10000;
// Room for two of the largest trampolines, so that there is always room for one.
constexpr size_t FULL_SPACE = 1024;
}  // namespace

TrampolineCache::Trampoline TrampolineCache::GenerateTrampoline(const FastmemAccessInfo& info)
{
  u8* const entry = GetWritableCodePtr();
  const bool full = GetSpaceLeft() < FULL_SPACE;
  // Warns once, until PoisonMemory resets the flag.
  if (full && !std::exchange(m_reported_full, true))
    ALERT_WARNING("Trampoline cache full");

  m_jit.js.compilerPC = info.pc;
  m_exception_handler = info.exception_handler;
  MemoryAccess access = info.access;
  access.flags |= ACCESS_FORCE_SLOW;
  m_downcount_in_host = info.downcount_in_host;
  info.is_load ? SafeLoadToReg(access) : SafeStoreFromReg(access);
  m_downcount_in_host = false;
  JMP(info.end);

  // Going back to the entry leaves less than FULL_SPACE, so later trampolines take this path too.
  // Code that is to be overwritten gets no profiler name.
  if (full)
  {
    SetCodePtr(entry, GetRegionEnd());
  }
  else if (JitSymbolMap::IsEnabled())
  {
    NameForProfilers(
        entry, fmt::format("JIT_{}Trampoline_{:x}", info.is_load ? "Read" : "Write", info.pc));
  }
  return {entry, !full};
}

bool TrampolineCache::IsAlmostFull() const
{
  return GetSpaceLeft() < ALMOST_FULL_SPACE;
}

void TrampolineCache::EmitMemoryExceptionCheck()
{
  // An access without a handler gets no check.
  if (!m_exception_handler)
    return;
  TEST(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_DSI));
  J_CC(CC_NZ, m_exception_handler);
}

// The whole region: a trampoline that served once lies beyond the write position.
void TrampolineCache::PoisonMemory()
{
  EmuCodeBlock::PoisonMemory();
  m_reported_full = false;
}
