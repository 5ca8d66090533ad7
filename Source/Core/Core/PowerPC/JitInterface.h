// The owner of the one compiling core, and the only way the rest of the system reaches it. While
// the interpreter runs alone there is no such core, and every operation does nothing.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/CPUCore.h"
#include "Core/PowerPC/StaticRecomp/ModuleSource.h"

class JitBase;
class PointerWrap;
struct MachineContext;
namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

class JitInterface
{
public:
  // The assumptions that compiled code makes until one of them fails.
  enum class ExceptionCheck : u32
  {
    GatherPipeWrite = 0,
    PairedQuantize = 1,
    SpeculativeConstants = 2,
  };

  explicit JitInterface(Core::System& system);
  JitInterface(const JitInterface&) = delete;
  JitInterface& operator=(const JitInterface&) = delete;
  ~JitInterface();

  // Must come before a core exists.
  void SetStaticRecompModuleSource(StaticRecompModuleSource source);

  // Replaces the core; null, and no core, for a kind that this host does not have.
  JitBase* InitJitCore(PowerPC::CPUCore kind);
  JitBase* GetCore() const { return m_jit.get(); }
  void Shutdown();
  void DoState(PointerWrap& p);

  void ClearCache(const Core::CPUThreadGuard& guard);
  // Drops the blocks but keeps the code space, so it is safe while a block runs.
  void ClearBlockCache();

  // A forced invalidation keeps what is known about failed assumptions in the range.
  void InvalidateICache(u32 address, u32 size, bool forced);
  void InvalidateICacheLine(u32 address);
  void InvalidateICacheLines(u32 address, u32 count);

  bool HandleFault(uintptr_t access_address, MachineContext* context);
  bool HandleStackFault();

  bool WantsPageTableMappings() const;
  void UpdateMembase();

  // Has the instruction at pc compiled again without the assumption.
  void CompileExceptionCheck(ExceptionCheck kind);

  // Entry points for generated code.
  static void InvalidateICacheLineFromCode(JitInterface& jit_interface, u32 address);
  static void InvalidateICacheLinesFromCode(JitInterface& jit_interface, u32 address, u32 count);
  static void CompileExceptionCheckFromCode(JitInterface& jit_interface, ExceptionCheck kind);

private:
  std::unique_ptr<JitBase> CreateCore(PowerPC::CPUCore kind);
  bool IsStoreInstruction(u32 address) const;

  std::unique_ptr<JitBase> m_jit;
  Core::System& m_system;
  StaticRecompModuleSource m_module_source;
};
