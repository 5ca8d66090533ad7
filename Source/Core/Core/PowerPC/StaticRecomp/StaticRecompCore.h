// The core that runs the game through its recompiled module. Code that the module does not cover,
// or that has changed since it was translated, goes to a JIT that this core keeps for the purpose.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"
#include "Common/MemoryUtil.h"
#include "Core/PowerPC/ConditionRegister.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"
#include "Core/PowerPC/StaticRecomp/ModuleSource.h"
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"
#include "Core/PowerPC/StaticRecomp/RelPlacements.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"

class StaticRecompLockstep;
enum class LockstepStores : u8;

// Whether the static core, if it is the one in use, wants to run the code at the address.
bool StaticRecompClaimsAddress(u32 address);

class StaticRecompCore final : public JitBase, public StaticRecompQueries
{
public:
  struct Statistics
  {
    u64 native_dispatches = 0;
    u64 fallback_steps = 0;
    u64 native_exceptions = 0;
    u64 hook_fallback_instructions = 0;
    u64 native_bursts = 0;
    u64 charged_cycles = 0;
    // The chunks that stand failed at present.
    u32 failed_chunks = 0;
    u64 verifications = 0;
    u64 reverify_events = 0;
    u64 rel_rescans = 0;
  };

  StaticRecompCore(Core::System& system, StaticRecompModuleSource source);
  ~StaticRecompCore() override;

  void Init() override;
  void Shutdown() override;
  void ClearCache() override;
  void Run() override;
  void SingleStep() override;
  const char* GetName() const override { return "StaticRecomp"; }

  JitBlockCache* GetBlockCache() override { return &m_block_cache; }
  void Jit(u32) override {}
  void EraseSingleBlock(const JitBlock&) override {}
  std::vector<MemoryStats> GetMemoryStats() const override { return {}; }
  size_t DisassembleNearCode(const JitBlock&, std::ostream&) const override { return 0; }
  size_t DisassembleFarCode(const JitBlock&, std::ostream&) const override { return 0; }
  const CommonAsmRoutinesBase* GetAsmRoutines() override { return nullptr; }
  JitBase* GetExecutionCore() override { return m_sub_core ? m_sub_core.get() : this; }
  bool HandleFault(uintptr_t address, MachineContext*) override;

  bool HasModule() const override { return m_module_active; }
  bool ClaimsAddress(u32 address) override;
  bool IsModPatchedAddress(u32 address) const override;
  void OnBlockCompiled(u32 address) override;

  const Statistics& GetStatistics() const { return m_stats; }
  // For tests of the lockstep checker: starts it anew, finding the dispatches' stores as asked.
  void RestartLockstep(LockstepStores stores);

private:
  friend class StaticRecompLockstep;

  // Holds no blocks. It is how the core hears that guest code may have changed.
  class BlockCache final : public JitBlockCache
  {
  public:
    explicit BlockCache(StaticRecompCore& core) : JitBlockCache(core), m_core(core) {}
    void Clear() override;

  private:
    void InvalidateICacheInternal(u32 physical_address, u32 address, u32 length, bool) override;
    void WriteLinkBlock(const JitBlock::Exit&, const JitBlock*) override {}

    StaticRecompCore& m_core;
  };

  enum class ChunkState : u8
  {
    Unverified,
    Verified,
    Failed,
  };

  enum class ModClass : u8
  {
    Unknown,
    Untouched,
    Touched,
  };

  struct Chunk
  {
    StaticRecompRange range;
    u64 expected_hash;
    bool is_relocatable;
    ChunkState state = ChunkState::Unverified;
    ModClass mod_class = ModClass::Unknown;
  };

  static constexpr s32 NO_CHUNK = -1;

  // Set-up.
  void ReadFallbackRanges();
  void InstallCallbacks();
  void LoadModule();
  bool ObtainRecord();
  void CreateSubCore();
  void PrintStatistics() const;

  // The run loop.
  void OpenTraceFile();
  void AttachMemory();
  std::span<const u8> GetMEM1() const;
  void UpdateModuleActive();
  void RunSlice();
  template <bool plain>
  void RunBurst();
  void RunPlainDispatches();
  void RunInstrumentedDispatches();
  void DispatchInstrumented();
  bool EndsBurstAfterDispatch();
  bool NeedsInstrumentation() const;
  bool MustTakeException() const;
  bool FollowsMtmsr(u32 pc) const;
  bool IsHooked(u32 address) const { return m_state.dispatch_hook && IsModPatchedAddress(address); }
  u64 ChargeCycles(PowerPC::PowerPCState& ppc);
  void RunFallback();
  bool RunModHook();
  void RunSubCore();
  void InterpretOneInstruction();
  void EnterNative();
  void LeaveNative();
  void CopyOut(const CPUState& state);
  void SetConditionRegister(u32 packed);
  void SyncMSR(u32 msr);

  // The self-modifying-code guard.
  void PrepareChunks();
  // Whether mods touch the chunk. The first answer is kept.
  bool ClassifyModChunk(Chunk& chunk) const;
  bool HasModPatchedWord(StaticRecompRange range) const;
  void RebuildAddressMap(u32 mem1_size, u32 exram_size);
  bool InFallbackRange(u32 address) const;
  s32 ChunkSlotFor(u32 address);
  bool IsNativeReady(u32 address);
  bool IsNativeVerified(u32 address);
  void VerifyChunk(Chunk& chunk);
  void FailChunk(Chunk& chunk);
  bool ResetChunk(Chunk& chunk);
  void ResetChunks(u32 address, u32 length);
  void ResetAllChunks();
  void InvalidateRange(u32 physical_address, u32 address, u32 length);
  std::optional<u32> ToModuleAddress(u32 address);
  u32 ToGuestAddress(u32 address) const { return m_rel_placements.ToGuestAddress(address); }
  void RescanRelModules();

  s32* GetAddressMap() const { return reinterpret_cast<s32*>(m_address_map.get()); }

  std::optional<u32> MapIndex(u32 address) const
  {
    if (const u32 offset = address - CACHED_MEM1_BASE; offset < m_mapped_mem1_size) [[likely]]
      return offset / sizeof(u32);
    if (const u32 offset = address - CACHED_EXRAM_BASE; offset < m_mapped_exram_size)
      return (m_mapped_mem1_size + offset) / sizeof(u32);
    return std::nullopt;
  }

  s32 MapEntry(u32 module_address) const
  {
    const std::optional<u32> index = MapIndex(module_address);
    return index ? GetAddressMap()[*index] - 1 : NO_CHUNK;
  }

  bool IsVerified(s32 slot) const
  {
    return slot != NO_CHUNK && m_chunks[slot].state == ChunkState::Verified;
  }
  bool StaysInVerifiedChunk(u32 address);

  // The callbacks of the state block.
  static u64 OnHostRead(CPUState* state, u32 address, u8 size);
  static void OnHostWrite(CPUState* state, u32 address, u64 value, u8 size);
  static u32 OnHostRead32(CPUState* state, u32 address);
  static void OnHostWrite32(CPUState* state, u32 address, u32 value);
  static void OnFallbackInstruction(CPUState* state, u32 instruction, u32 pc);
  static bool OnDispatchHook(CPUState* state, u32 pc);
  static u8* OnLockedCachePointer(CPUState* state, u32 address, u32 size);
  static void OnCacheOp(CPUState* state, u8 kind, u32 address, u32 pc);
  static u32 OnMfspr(CPUState* state, u32 spr, u32 pc);
  static void OnMtspr(CPUState* state, u32 spr, u32 value, u32 pc);
  template <typename Access>
  auto AtModuleTime(Access access);
  u64 Read(u32 address, u8 size);
  void Write(u32 address, u64 value, u8 size);
  void WriteGatherPipe(u32 address, u64 value, u8 size);
  void ReportZeroAccess(const char* kind, u8 size) const;
  bool IsJournaledHardware(u32 address);
  void NoteDataFault();
  void RunCacheOp(u8 kind, u32 address, u32 pc);
  bool TryCacheInstruction(PowerPC::Instruction inst);

  std::unique_ptr<StaticRecompLockstep> m_lockstep;
  BlockCache m_block_cache{*this};
  CPUState m_state{};

  const StaticRecompModuleSource m_source;
  // Empty when the record was handed over, and so belongs to somebody else.
  std::optional<RecompiledModule> m_library;
  const StaticRecompModuleInfo* m_record = nullptr;
  // There is a record, and it is that of the running game.
  bool m_module_active = false;
  // The count of the running game's changes for which the flag was last worked out, if it was.
  std::optional<u32> m_module_active_for_game_changes;
  bool m_has_rel_modules = false;

  std::unique_ptr<JitBase> m_sub_core;
  // A hook has declined this address, so the sub-core may run it once.
  std::optional<u32> m_skip_address;
  std::optional<u32> m_just_skipped_address;

  Statistics m_stats;
  // The time base as the last copy-in found it, and the cycles since it last counted there plus
  // those charged since: nothing but these two gives the block its time base between copy-ins.
  u64 m_time_base_at_copy_in = 0;
  u64 m_cycles_since_copy_in = 0;
  // The condition register as the last copy-out left it, and the word that it packs to: the next
  // copy-in finds it unchanged more often than not.
  PowerPC::ConditionRegister m_cr_left{};
  u32 m_cr_left_packed = PowerPC::ConditionRegister{}.Get();
  u32 m_idle_address = 0;
  bool m_sample_dispatches = false;
  std::unordered_map<u32, u64> m_dispatch_samples;
  File::IOFile m_trace_file;

  std::vector<Chunk> m_chunks;
  // The range of the chunk that a plain burst last found verified, which most of its dispatches
  // stay in: a burst starts with none, and any chunk that loses its verification takes it away.
  StaticRecompRange m_verified_range{};
  std::vector<StaticRecompRange> m_fallback_ranges;
  RelPlacements m_rel_placements;
  // For each word of MEM1 and then of EXRAM, its chunk's number plus one. Most of the pages stay
  // zero, and so cost neither time nor memory.
  UniquePages m_address_map;
  u32 m_mapped_mem1_size = 0;
  u32 m_mapped_exram_size = 0;
};
