// The JIT's life and its code space.

#include "Core/PowerPC/Jit64/Jit.h"

#include <algorithm>
#include <cstdlib>

#include "Common/X64/HostDisassembler.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"

namespace
{
constexpr size_t MEBIBYTE = 1024 * 1024;
constexpr size_t NEAR_CODE_SIZE = 128 * MEBIBYTE;
constexpr size_t CONSTANT_POOL_SIZE = 0x8000;
constexpr size_t ROUTINES_SIZE = 0x4000;

// Memory checks give every access an exception path.
constexpr size_t FarCodeSize(bool memory_checks)
{
  return (memory_checks ? 128 : 64) * MEBIBYTE;
}

constexpr size_t TrampolinesSize(bool memory_checks)
{
  // Grows with memory checks as the far region does, from 8 to 32 MiB.
  return (memory_checks ? 32 : 8) * MEBIBYTE;
}
}  // namespace

Jit64::Jit64(Core::System& system, AddressClaim static_recomp_claim)
    : JitBase(system), EmuCodeBlock(static_cast<JitBase&>(*this)),
      m_static_recomp_claim(static_recomp_claim),
      m_disassembler(HostDisassembler::Create(HostDisassembler::Platform::x86_64))
{
  gpr.AttachEmitter(*this);
  fpr.AttachEmitter(*this);
}

Jit64::~Jit64() = default;

void Jit64::Init()
{
  if (!m_static_recomp_claim)
    UpdateFastmemArenaOption();
  // The options must be settled before AllocateCodeRegions, which sizes the far code and the
  // trampolines by jo.memory_checks.
  RefreshConfig();
  EnableBlockLink();
  jo.optimize_gather_pipe = true;
  jo.accurate_single_precision = true;

  AllocateCodeRegions();
  InitBLRCache();
  m_block_cache.Init();
  m_asm_routines.Init(m_static_recomp_claim);
  m_back_patch_info.clear();
  m_analyzer.SetOptions(BlockAnalysis::OPTION_ALL);
  ResetFreeMemoryRanges();
}

// Makes one allocation and carves the other regions out of it; what remains is the near region.
// Without memory checks that is 200 MiB plus 48 KiB, with them 288 MiB plus 48 KiB. Being one
// block, it keeps all parts within reach of the host's 32-bit relative jumps.
void Jit64::AllocateCodeRegions()
{
  const size_t far_size = FarCodeSize(jo.memory_checks);
  const size_t trampolines_size = TrampolinesSize(jo.memory_checks);
  // The allocator has told the user.
  if (!AllocCodeSpace(NEAR_CODE_SIZE + CONSTANT_POOL_SIZE + far_size + trampolines_size +
                      ROUTINES_SIZE))
  {
    // Ends the process at once, without running destructors or exit handlers.
    std::_Exit(-1);
  }

  AddChildCodeSpace(m_asm_routines, ROUTINES_SIZE);
  AddChildCodeSpace(m_trampolines, trampolines_size);
  AddChildCodeSpace(m_far_code, far_size);
  m_constant_pool.Init({AllocChildCodeSpace(CONSTANT_POOL_SIZE), CONSTANT_POOL_SIZE});
}

void Jit64::EnableBlockLink()
{
  // A linked jump goes straight from block to block and so bypasses the dispatcher, which could
  // then not stop at a claimed address.
  jo.block_linking = !m_static_recomp_claim && !ConfigManager::GetInstance().jit_no_block_linking;
}

void Jit64::Shutdown()
{
  m_block_cache.Shutdown();
  FreeCodeSpace();
  m_constant_pool.Shutdown();
  m_system.GetMemory().ShutdownFastmemArena();
}

void Jit64::ClearCache()
{
  m_block_cache.Clear();
  // Ranges still waiting to be released are dropped, since ResetFreeMemoryRanges declares both
  // regions free as a whole. Released later, they could cover code written in the meantime.
  m_block_cache.ClearRangesToFree();
  m_trampolines.ClearCodeSpace();
  m_constant_pool.Clear();
  ClearCodeSpace();
  m_back_patch_info.clear();

  RefreshConfig();
  // Follows RefreshConfig, so that the routines are generated under the new settings.
  m_asm_routines.Regenerate();
  ResetFreeMemoryRanges();
}

// Pages that were never written stay untouched, and so cost no memory.
void Jit64::PoisonMemory()
{
  // A stray jump into cleared code then traps at once instead of running remains of old blocks.
  // The high-water marks bound the fill, so poisoning has to happen before ResetFreeMemoryRanges
  // moves them back.
  std::fill(GetRegionStart(), m_near_high_water, INT3_OPCODE);
  std::fill(m_far_code.GetRegionStart(), m_far_high_water, INT3_OPCODE);
}

void Jit64::Run()
{
  ReserveStackGuarantee();
  m_system.GetJitInterface().UpdateMembase();
  m_asm_routines.enter_code();
}

void Jit64::ResetFreeMemoryRanges()
{
  m_near_high_water = GetRegionStart();
  m_far_high_water = m_far_code.GetRegionStart();
  m_free_near_ranges.Clear();
  // The near region is what the child spaces have left over, so this is only right once they have
  // been carved out.
  m_free_near_ranges.Insert(GetRegionStart(), GetRegionEnd());
  m_free_far_ranges.Clear();
  m_free_far_ranges.Insert(m_far_code.GetRegionStart(), m_far_code.GetRegionEnd());
}

void Jit64::ReleaseFreedRanges()
{
  // Erasing a block only notes its ranges in the block cache; they become available to new code
  // here.
  m_block_cache.ReleaseRangesTo(m_free_near_ranges, m_free_far_ranges);
}

// A block needs room in both regions, so it fails if either has no free range. On success the
// emitters are bounded by the ends of the largest ranges, which still count as free at this point.
bool Jit64::SetEmitterStateToFreeCodeRegion()
{
  const auto near_range = m_free_near_ranges.Largest();
  const auto far_range = m_free_far_ranges.Largest();
  if (!near_range || !far_range)
  {
    LOG_WARNING(JIT, "Failed to find free memory region in {} code region.",
                near_range ? "far" : "near");
    return false;
  }
  SetCodePtr(near_range->start, near_range->end);
  m_far_code.SetCodePtr(far_range->start, far_range->end);
  return true;
}

void Jit64::EraseSingleBlock(const JitBlock& block)
{
  m_block_cache.EraseSingleBlock(block);
  ReleaseFreedRanges();
}

std::vector<JitBase::MemoryStats> Jit64::GetMemoryStats() const
{
  return {{"near", m_free_near_ranges.TotalSize(), m_free_near_ranges.Fragmentation()},
          {"far", m_free_far_ranges.TotalSize(), m_free_far_ranges.Fragmentation()}};
}

size_t Jit64::DisassembleNearCode(const JitBlock& block, std::ostream& stream) const
{
  return m_disassembler->Disassemble(block.normal_entry, block.near_end, stream);
}

size_t Jit64::DisassembleFarCode(const JitBlock& block, std::ostream& stream) const
{
  return m_disassembler->Disassemble(block.far_begin, block.far_end, stream);
}
