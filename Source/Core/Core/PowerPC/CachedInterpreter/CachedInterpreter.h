// The core that decodes a block once and keeps it as a list of calls into the interpreter. It
// generates no host code.

#pragma once

#include "Core/PowerPC/CachedInterpreter/CachedInterpreterBlockCache.h"
#include "Core/PowerPC/CachedInterpreter/CachedInterpreterEmitter.h"
#include "Core/PowerPC/JitCommon/CodeRangeSet.h"
#include "Core/PowerPC/JitCommon/JitBase.h"

class CachedInterpreter final : public JitBase
{
public:
  explicit CachedInterpreter(Core::System& system) : JitBase(system), m_block_cache(*this) {}

  void Init() override;
  void Shutdown() override;
  void ClearCache() override;
  void Run() override;
  void SingleStep() override;
  const char* GetName() const override { return "Cached Interpreter"; }

  JitBlockCache* GetBlockCache() override { return &m_block_cache; }
  void Jit(u32 address) override;
  void EraseSingleBlock(const JitBlock& block) override;
  std::vector<MemoryStats> GetMemoryStats() const override;
  size_t DisassembleNearCode(const JitBlock& block, std::ostream& stream) const override;
  size_t DisassembleFarCode(const JitBlock& block, std::ostream& stream) const override;
  const CommonAsmRoutinesBase* GetAsmRoutines() override { return nullptr; }
  bool HandleFault(uintptr_t, MachineContext*) override { return false; }

private:
  void ExecuteOneBlock();

  // False when the code region has no room for the block.
  bool TryJit(u32 address);
  void DoJit(JitBlock& block, u32 next_pc);
  void CompileInstruction(const BlockAnalysis::AnalyzedOp& op);
  template <bool write_pc>
  void WriteInterpret(const BlockAnalysis::AnalyzedOp& op);
  void WriteEndBlock();

  void ResetFreeRanges();
  void ReleaseFreedRanges();

  CachedInterpreterCodeBlock m_code;
  CodeRangeSet m_free_ranges;
  CachedInterpreterBlockCache m_block_cache;
};
