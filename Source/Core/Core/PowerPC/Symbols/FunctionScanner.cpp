/*
 * Measures a guest function by reading its instructions in order until a return that no earlier
 * conditional branch reaches past. ScanFunction gives a nameless symbol a default name and starts
 * a Scanner unless the symbol is analyzed already. Run steps through the code and passes each
 * instruction that does not end it to NoteBranch, which collects calls, flags and the farthest
 * target; EndAt then settles size and checksum.
 */
#include "Core/PowerPC/Symbols/FunctionScanner.h"

#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Symbols/SymbolDB.h"
#include "Core/PowerPC/Tables/PPCTables.h"
#include "Core/System.h"

namespace BlockAnalysis
{
namespace
{
using Common::Symbol;
using PowerPC::Instruction;

// Running into this limit counts as failure. At most 31,999 instructions are read.
constexpr u32 MAX_FUNCTION_SIZE = 128'000;

constexpr u32 BLR = 0x4E80'0020;
constexpr u32 BLRL = 0x4E80'0021;
constexpr u32 BCTR = 0x4E80'0420;
constexpr u32 BCTRL = 0x4E80'0421;
constexpr u32 RFI = 0x4C00'0064;

class Scanner
{
public:
  Scanner(const Core::CPUThreadGuard& guard, u32 start, Symbol& symbol, u32 max_size)
      : m_guard(guard), m_start(start), m_max_size(max_size), m_symbol(symbol)
  {
  }

  bool Run()
  {
    m_symbol.calls.clear();
    m_symbol.callers.clear();
    // Taken as a leaf until NoteBranch meets a call or an indirect branch.
    m_symbol.flags = Symbol::LEAF;

    for (m_symbol.size = sizeof(u32); m_symbol.size < MAX_FUNCTION_SIZE;
         m_symbol.size += sizeof(u32))
    {
      // The size already includes the word being looked at, so the first address is m_start
      // itself.
      const u32 address = m_start + m_symbol.size - sizeof(u32);
      if (!PowerPC::MMU::HostIsInstructionRAMAddress(m_guard, address))
        return false;
      // With a limit of 8, the words at offsets 0 and 4 are read, and the third round ends the
      // function at offset 8.
      if (m_max_size != 0 && m_symbol.size > m_max_size)
        return EndAt(address);

      const auto fetch = m_guard.GetSystem().GetMMU().TryReadInstruction(address);
      if (!fetch.valid || !PPCTables::IsValidInstruction(fetch.hex))
        return false;

      // A return that some branch jumps over is not the last.
      if ((fetch.hex == BLR || fetch.hex == RFI) && m_farthest_target.value_or(0) <= address)
        return EndAt(address + sizeof(u32));
      NoteBranch(fetch.hex, address);
    }
    return false;
  }

private:
  void NoteBranch(Instruction inst, u32 address)
  {
    if (inst.hex == BLRL || inst.hex == BCTR || inst.hex == BCTRL)
      m_symbol.flags = (m_symbol.flags & ~Symbol::LEAF) | Symbol::INDIRECT_BRANCH;

    const OpId id = PPCTables::Decode(inst);
    if (id != OpId::bx && id != OpId::bcx)
      return;

    const u32 target =
        id == OpId::bx ? inst.BranchTarget(address) : inst.ConditionalTarget(address);
    // A jump out of the function counts as a call even if it does not link. With a start of
    // 0x80003000 and a limit of 0x100, a branch to 0x80003100 is a call and one to 0x800030FC is
    // not. Without a limit, only linking or backward jumps past the start count.
    if (inst.LK() || target < m_start || (m_max_size != 0 && target - m_start >= m_max_size))
    {
      m_symbol.calls.push_back({target, address});
      m_symbol.flags &= ~Symbol::LEAF;
    }
    else if (id == OpId::bcx)
    {
      // After a branch to offset 0x40, a return at 0x20 is passed over, while one at 0x40 itself
      // ends the function.
      m_farthest_target = std::max(m_farthest_target.value_or(0), target);
    }
  }

  bool EndAt(u32 end)
  {
    m_symbol.address = m_start;
    m_symbol.size = end - m_start;
    // The end is exclusive but the checksum wants the last word. A limit of 1 to 3 bytes ends the
    // function at its start, where there is no last word.
    m_symbol.hash =
        end == m_start ? 0 : Common::ComputeFunctionChecksum(m_guard, m_start, end - sizeof(u32));
    if (!m_farthest_target)
      m_symbol.flags |= Symbol::STRAIGHT;
    m_symbol.analyzed = true;
    return true;
  }

  const Core::CPUThreadGuard& m_guard;
  const u32 m_start;
  const u32 m_max_size;
  Symbol& m_symbol;
  // Of the conditional branches within the function.
  std::optional<u32> m_farthest_target;
};
}  // namespace

bool ScanFunction(const Core::CPUThreadGuard& guard, u32 start, Symbol& symbol, u32 max_size)
{
  if (symbol.name.empty())
    symbol.Rename(fmt::format("zz_{:08x}_", start));
  return symbol.analyzed || Scanner(guard, start, symbol, max_size).Run();
}
}  // namespace BlockAnalysis
