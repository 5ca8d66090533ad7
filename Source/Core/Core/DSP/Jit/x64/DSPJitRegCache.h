// Where each DSP register lives while the recompiler writes a block: in its home in the register
// file or in a host register. Every decision is made while compiling; the cache emits the moves
// that make the running code follow them. The composite views (the AX pairs, the accumulators and
// the product) are rotated in place so that the part asked for sits in the low bits.

#pragma once

#include <array>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/X64/X64Operand.h"
#include "Common/X64/X64Register.h"

namespace DSP::JIT::x64
{
class DSPEmitter;

// The DSP's own registers are 0-31; these views exist only in the cache.
enum CachedRegister : int
{
  DSP_REG_AX0_PAIR = 32,
  DSP_REG_AX1_PAIR = 33,
  DSP_REG_ACC0_FULL = 34,
  DSP_REG_ACC1_FULL = 35,
  DSP_REG_PROD_FULL = 36,
  CACHED_REGISTER_COUNT = 37,
};

// Marks of a host register that holds no cached register.
constexpr u64 DSP_REG_USED = 253;
constexpr u64 DSP_REG_STATIC = 254;
constexpr u64 DSP_REG_NONE = 255;

enum class ReadExtend
{
  SignExtend,
  ZeroExtend,
  NoExtend,
};

class DSPJitRegCache
{
public:
  explicit DSPJitRegCache(DSPEmitter& owner);
  // A snapshot, taken before code that branches and merged back with FlushRegs.
  DSPJitRegCache(const DSPJitRegCache& cache);
  DSPJitRegCache& operator=(const DSPJitRegCache&) = delete;
  ~DSPJitRegCache();

  void GetReg(int reg, X64::X64Operand& out, bool load = true);
  void PutReg(int reg, bool dirty = true);
  void ReadReg(int reg, X64::X64Register host, ReadExtend extend);
  void WriteReg(int reg, X64::X64Operand value);
  X64::X64Register GetFreeXReg();
  void PutXReg(X64::X64Register reg);
  // Kept for the emitters' calls: a register that carries a call argument stays as it is.
  static X64::X64Register CallSafeHostReg(X64::X64Register reg) { return reg; }

  void LoadStaticRegs(bool emit = true);
  void SaveRegs();
  void FlushRegs();
  void FlushMemBackedRegs();
  void FlushRegs(DSPJitRegCache& snapshot, bool emit = true);
  void PushRegs();
  void PopPushedRegs();

  // Where a register held in a host register sits. A loop whose body is one block starts each
  // pass with the registers where its last pass left them, rather than storing and reloading them.
  struct Placement
  {
    int reg;
    X64::X64Register host;
    int shift;
  };
  std::vector<Placement> HostPlacements() const;
  // Loads each register into its place and counts it as changed, since the passes that come back
  // to these loads' end may have changed it.
  void Place(std::span<const Placement> placements);
  // A snapshot kept only as the pattern of others is never merged itself.
  void KeepAsPattern() { m_is_merged = true; }

  void MovToHostReg(int reg, X64::X64Register host, bool load);
  void MovToHostReg(int reg, bool load);
  void MovToMemory(int reg);
  void RotateHostReg(int reg, int shift, bool emit);
  X64::X64Register TakeHostReg();
  X64::X64Operand GetRegisterPointer(int reg) const;

  // Which host register a cached register occupies, for tests of the allocation.
  X64::X64Register HostRegOf(int reg) const { return m_regs[reg].loc.GetSimpleReg(); }
  u64 HostRegMark(X64::X64Register reg) const { return m_xregs[reg].guest_reg; }

private:
  struct GuestRegState
  {
    X64::X64Operand loc;
    X64::X64Operand home;
    u64 width_bytes = 2;
    bool dirty = false;
    bool used = false;
    int last_use = -1;
    int parentReg = int(DSP_REG_NONE);
    int shift = 0;
    int fixed_host_reg = X64::INVALID_REG;
  };

  struct HostRegState
  {
    u64 guest_reg = DSP_REG_NONE;
    bool saved_on_stack = false;
  };

  bool IsValid(int reg) const;
  bool IsWhole(int reg) const;
  void CheckFlushed() const;
  void CheckHostRegStates() const;
  void FixUpSixteenBitPart(int reg, const X64::X64Operand& where);

  std::array<GuestRegState, CACHED_REGISTER_COUNT> m_regs;
  std::array<HostRegState, 16> m_xregs;
  DSPEmitter& m_owner;
  bool m_is_temporary = false;
  bool m_is_merged = false;
  int m_use_counter = 0;
};
}  // namespace DSP::JIT::x64
