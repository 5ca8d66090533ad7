// The slow forms of fast accesses that faulted. Each performs its access through the MMU and jumps
// back behind the original.

#pragma once

#include "Core/PowerPC/Jit64/Support/EmuCodeBlock.h"

class TrampolineCache final : public EmuCodeBlock
{
public:
  struct Trampoline
  {
    const u8* entry;
    // In a full cache a trampoline serves once, and the next one overwrites it.
    bool permanent;
  };

  using EmuCodeBlock::EmuCodeBlock;

  Trampoline GenerateTrampoline(const FastmemAccessInfo& info);
  bool IsAlmostFull() const;

private:
  void EmitMemoryExceptionCheck() override;
  void PoisonMemory() override;

  const u8* m_exception_handler = nullptr;
  bool m_reported_full = false;
};
