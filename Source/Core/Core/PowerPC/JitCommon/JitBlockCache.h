// The compiled blocks of a core: found by effective address and feature flags, linked to each
// other, and destroyed by physical address when the guest code behind them may have changed.

#pragma once

#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/MemoryUtil.h"
#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/JitCommon/JitBlock.h"

class JitBase;
class OnDemandMemoryRegion;

class JitBlockCache
{
public:
  static constexpr u32 FALLBACK_TABLE_SIZE = 0x10000;
  static constexpr u32 FALLBACK_TABLE_MASK = FALLBACK_TABLE_SIZE - 1;
  // The entry-point map is indexed by feature_flags << ENTRY_MAP_FLAGS_SHIFT | address >> 2.
  static constexpr u32 ENTRY_MAP_FLAGS_SHIFT = 30;

  explicit JitBlockCache(JitBase& jit);
  JitBlockCache(const JitBlockCache&) = delete;
  JitBlockCache& operator=(const JitBlockCache&) = delete;
  virtual ~JitBlockCache();

  virtual void Init();
  void Shutdown();
  virtual void Clear();

  // The record cannot be found by Dispatch or by an invalidation until it is finalised.
  JitBlock* AllocateBlock(u32 effective_address);
  void FinalizeBlock(JitBlock& block, bool link, const BlockAnalysis::AnalyzedBlock& code_block,
                     std::span<const BlockAnalysis::AnalyzedOp> code_buffer);

  // The entry point for the processor's pc and feature flags, or null.
  const u8* Dispatch();
  JitBlock* FindBlock(u32 address, u32 feature_flags);
  JitBlock* PromoteToFastMap(u32 address, u32 feature_flags);

  void InvalidateICache(u32 address, u32 length, bool forced);
  void InvalidateICacheLine(u32 address);
  void DestroyBlocksInRange(u32 physical_address, u32 length);
  void EraseSingleBlock(const JitBlock& block);

  // Null when the fallback table is in use.
  u8** GetFastBlockMap() const { return m_entry_points; }
  JitBlock** GetFastBlockMapFallback() { return m_fallback_table.data(); }
  // One bit a 32-byte physical line that holds compiled code: word address >> 10, bit
  // address >> 5 & 31.
  u32* GetValidBits() const { return reinterpret_cast<u32*>(m_valid_lines.get()); }

  size_t GetBlockCount() const { return m_blocks.size(); }

protected:
  virtual void DestroyBlock(JitBlock& block);
  virtual void InvalidateICacheInternal(u32 physical_address, u32 address, u32 length, bool forced);
  // Points an exit at a block, or at the dispatcher when there is none.
  virtual void WriteLinkBlock(const JitBlock::Exit& exit, const JitBlock* target) = 0;
  // Makes the block's entry leave for the dispatcher.
  virtual void WriteDestroyBlock(const JitBlock&) {}

  JitBase& m_jit;

private:
  using BlockSet = std::unordered_set<JitBlock*>;

  u64 FastMapIndex(u32 address, u32 feature_flags) const;
  void EnterInFastMap(JitBlock& block);
  void RemoveFromFastMap(const JitBlock& block);

  void LinkBlock(JitBlock& block);
  void LinkExits(JitBlock& block);
  void UnlinkBlock(JitBlock& block);

  void RetireProfile(JitBlock& block);
  void MarkCode(JitBlock& block);
  bool IsLineValid(u32 line) const;
  void ClearLines(u32 first, u32 end);
  void ForgetFailedAssumptions(u32 address, u32 length);
  void RegisterForProfilers(const JitBlock& block) const;

  // Exit target address to the blocks that have such an exit.
  std::unordered_map<u32, BlockSet> m_exit_index;
  // By physical start address.
  std::multimap<u32, JitBlock> m_blocks;
  // The start of a 256-byte physical granule to the blocks with code in it.
  std::map<u32, BlockSet> m_granules;
  UniquePages m_valid_lines;
  // No bit is set from this word on, which spares Clear most of the 16 MiB.
  size_t m_valid_words_used = 0;

  std::unique_ptr<OnDemandMemoryRegion> m_entry_point_region;
  u8** m_entry_points = nullptr;
  std::vector<JitBlock*> m_fallback_table;

  // A block can destroy itself and still report its end. No block runs while the next is compiled.
  std::vector<std::unique_ptr<JitBlock::Profile>> m_retired_profiles;
};
