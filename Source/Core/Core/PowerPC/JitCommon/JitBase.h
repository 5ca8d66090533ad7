// The base of the cores that compile blocks: their options, the state of the block being
// compiled, and the stack guard of the return-address cache.

#pragma once

#include <array>
#include <atomic>
#include <iosfwd>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Analysis/Analyzer.h"
#include "Core/PowerPC/CPUCoreBase.h"

class BranchWatch;
class JitBlockCache;
struct CommonAsmRoutinesBase;
struct MachineContext;
struct JitBlock;
namespace Core
{
class System;
}
namespace PowerPC
{
class MMU;
struct PowerPCState;
}  // namespace PowerPC

// Copies of the settings that compiled code depends on. A change to any of them clears the cache.
struct JitSettings
{
  static JitSettings Read();
  bool operator==(const JitSettings&) const = default;

  bool jit_off = false;
  bool load_store_off = false;
  bool load_store_lxz_off = false;
  bool load_store_lwz_off = false;
  bool load_store_lbzx_off = false;
  bool load_store_floating_off = false;
  bool load_store_paired_off = false;
  bool floating_point_off = false;
  bool integer_off = false;
  bool paired_off = false;
  bool system_registers_off = false;
  bool branch_off = false;
  bool register_cache_off = false;
  bool profiling = false;
  bool debugging = false;
  bool follow_branches = false;
  bool float_exceptions = false;
  bool div_by_zero_exceptions = false;
  bool low_dcbz_hack = false;
  bool fprf = false;
  bool accurate_nans = false;
  bool accurate_fmadds = false;
  bool fastmem = false;
  bool page_table_fastmem = false;
  bool accurate_cpu_cache = false;
};

// What the settings, the host and the memory checks together allow.
struct JitOptions
{
  bool block_linking = false;
  bool optimize_gather_pipe = false;
  bool accurate_single_precision = false;
  bool fastmem = false;
  bool fastmem_arena = false;
  bool memory_checks = false;
  bool float_exceptions = false;
  bool div_by_zero_exceptions = false;
};

// Where XER.CA is between two instructions.
enum class CarryLocation
{
  InState,
  HostCarry,
  HostCarryInverted,
};

// The block being compiled.
struct JitState
{
  using AddressSet = std::unordered_set<u32>;

  u32 blockAddress = 0;
  u32 compilerPC = 0;
  int remainingInstructions = 0;
  int cycleCount = 0;
  u32 loadStoreCount = 0;
  u32 floatOpCount = 0;
  bool fpuCheckEmitted = false;
  u32 gatherBytesSinceCheck = 0;
  bool gatherCheckPending = false;
  // Set by an emitter that compiled the following instructions along with its own.
  int instructionsToSkip = 0;
  CarryLocation carryState = CarryLocation::InState;
  // The GQRs whose values the block checks on entry and then takes for granted.
  Common::BitSet8 constantQuantizerMask;
  std::array<u32, 8> constantQuantizers{};
  BlockAnalysis::AnalyzedOp* currentOp = nullptr;
  JitBlock* block = nullptr;

  // Where an assumption of compiled code failed; see JitInterface::CompileExceptionCheck.
  AddressSet gatherWriteAddresses;
  AddressSet quantizerCheckAddresses;
  AddressSet constantCheckAddresses;
};

class JitBase : public CPUCoreBase
{
public:
  static constexpr size_t MAX_BLOCK_INSTRUCTIONS = 32000;

  struct MemoryStats
  {
    std::string_view name;
    size_t free_bytes;
    double fragmentation;
  };

  explicit JitBase(Core::System& system);
  JitBase(const JitBase&) = delete;
  JitBase& operator=(const JitBase&) = delete;
  ~JitBase() override;

  virtual JitBlockCache* GetBlockCache() = 0;
  virtual void Jit(u32 address) = 0;
  virtual void EraseSingleBlock(const JitBlock& block) = 0;
  virtual std::vector<MemoryStats> GetMemoryStats() const = 0;

  // Each answers the number of host instructions or records that it listed.
  virtual size_t DisassembleNearCode(const JitBlock& block, std::ostream& stream) const = 0;
  virtual size_t DisassembleFarCode(const JitBlock& block, std::ostream& stream) const = 0;

  virtual const CommonAsmRoutinesBase* GetAsmRoutines() = 0;
  // The core that compiles blocks on this one's behalf.
  virtual JitBase* GetExecutionCore() { return this; }
  virtual bool WantsPageTableMappings() const
  {
    return jo.fastmem && m_settings.page_table_fastmem;
  }
  virtual bool HandleFault(uintptr_t access_address, MachineContext* context) = 0;

  // Called from the fault handler when generated code ran the host stack into its guard.
  bool HandleStackFault();

  bool CanMergeNextInstructions(int count) const;
  bool NeedsFloatExceptionCheck(const BlockAnalysis::AnalyzedOp& op) const;

  const JitSettings& GetSettings() const { return m_settings; }
  bool IsDebuggingEnabled() const { return m_settings.debugging; }
  bool IsProfilingEnabled() const { return m_settings.profiling && m_settings.debugging; }

  // Entry points for generated code.
  static const u8* DispatchFromCode(JitBase& jit);
  static void AdvanceFromCode(JitBase& jit);
  static void JitFromCode(JitBase& jit, u32 address);

  JitOptions jo;
  JitState js;

  Core::System& m_system;
  PowerPC::PowerPCState& m_ppc_state;
  PowerPC::MMU& m_mmu;
  BranchWatch& m_branch_watch;

protected:
  void RefreshConfig();
  void UpdateFastmemArenaOption();

  void InitBLRCache();
  // To be called on the CPU thread before generated code runs.
  void ReserveStackGuarantee();
  void FinishStackFault();
  void CleanUpAfterStackFault();

  // Delivers the ISI of a block whose first instruction could not be fetched.
  void RaiseFetchException(u32 address);
  [[noreturn]] static void ExitForLackOfCodeSpace();

  BlockAnalysis::AnalyzedBlock code_block;
  std::vector<BlockAnalysis::AnalyzedOp> m_code_buffer;
  BlockAnalysis::Analyzer m_analyzer;

  JitSettings m_settings;
  bool m_blr_cache_enabled = false;
  bool m_cleanup_after_stack_fault = false;
  // Set by the fault handler, which may do no more than that.
  std::atomic<bool> m_stack_fault_pending = false;

private:
  // As read, before one setting overrode another.
  JitSettings m_requested_settings;
  u64 m_config_listener;
};
