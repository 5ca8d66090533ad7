// The emitter with what all of the JIT's code generators share: far code for rare paths, constants,
// calls into the host, guest memory accesses and floating-point conversions.

#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

#include "Common/Math/FloatUtil.h"
#include "Common/X64/X64CodeBlock.h"
#include "Core/HW/AddressMap.h"
#include "Core/PowerPC/Jit64/Conventions.h"
#include "Core/PowerPC/Jit64/Support/ConstantPool.h"

class JitBase;

enum SafeAccessFlags : u8
{
  // The value to store is in guest byte order already.
  ACCESS_NO_SWAP = 0x01,
  ACCESS_SIGN_EXTEND = 0x02,
  ACCESS_FORCE_SLOW = 0x04,
  // The code is a routine that blocks call with data translation on. It cannot be patched, finds
  // the stack off its alignment, and leaves pc and the exception check to its caller.
  ACCESS_FROM_ROUTINE = 0x08,
};

// One guest load or store.
struct MemoryAccess
{
  // A load's destination register; a store's register or immediate.
  X64Operand value;
  // A register; for a load, an immediate without an offset will do too.
  X64Operand address;
  s32 offset = 0;
  int bits = 32;
  // The caller-saved registers that must survive. All others may be overwritten.
  RegisterMask live = 0;
  u8 flags = 0;
};

// What it takes to turn a fast access that faulted into a slow one.
struct FastmemAccessInfo
{
  MemoryAccess access;
  // The code that may be overwritten.
  u8* start;
  u8* end;
  // Where a DSI continues, when memory checks are on.
  const u8* exception_handler = nullptr;
  u32 pc;
  bool is_load;
  // The code swaps its value register in place before it touches memory.
  bool value_swapped;
  // The downcount was in RDOWNCOUNT rather than in the guest state.
  bool downcount_in_host = false;
};

class EmuCodeBlock : public X64::X64CodeBlock
{
public:
  explicit EmuCodeBlock(JitBase& jit) : m_jit(jit) {}

protected:
  struct alignas(16) Vector
  {
    u64 low;
    u64 high;
  };

  static constexpr Vector SIGN_OF_BOTH = {DOUBLE_SIGN, DOUBLE_SIGN};

  // A vector operation in its two- and three-operand forms.
  struct VectorOp
  {
    void (X64Emitter::*sse)(X64Register, const X64Operand&);
    void (X64Emitter::*avx)(X64Register, X64Register, const X64Operand&);
    bool commutative = false;
  };

  // Saved by routines that call the host: the caller-saved registers that the caches allocate,
  // except for RSCRATCH_EXTRA.
  static constexpr RegisterMask ROUTINE_SAVE_SET =
      X64::ABI_CALLER_SAVED & ~(X64::GeneralMask({RSCRATCH, RSCRATCH2, RSCRATCH_EXTRA}) |
                                X64::VectorMask({X64::XMM0, X64::XMM1}));
  // RSP modulo 16 in a block, and in a routine that a block called.
  static constexpr size_t BLOCK_ALIGNMENT = 0;
  static constexpr size_t ROUTINE_ALIGNMENT = 8;

  void EnterFarCode();
  void LeaveFarCode();
  // Jumps back from far code, to a place that the caller sets.
  [[nodiscard]] JumpFixup ReturnFromFarCode();

  template <typename Table>
  X64Operand Constant(const Table& table)
  {
    return X64::MemRip(m_constant_pool.GetConstant(&table, sizeof(table)));
  }

  // Calls the host within a frame of its own, and keeps the `live` registers.
  void EmitCall(HostFunction function, std::initializer_list<X64Operand> arguments,
                RegisterMask live = 0, size_t alignment = BLOCK_ALIGNMENT);
  void StoreCompilerPC();
  // Compares the CPU manager's state with Running. Overwrites RSCRATCH.
  void CompareCPUState();
  void NameForProfilers(const u8* start, std::string_view name) const;

  // These emit nothing when the value is in place.
  void Copy32(X64Register dest, const X64Operand& src);
  void CopyVector(X64Register dest, const X64Operand& src);
  // Replaces only the low half.
  void CopyLowHalf(X64Register dest, const X64Operand& src);

  void SafeLoadToReg(MemoryAccess access);
  void SafeStoreFromReg(MemoryAccess access);
  // The value may also be in memory. The caller checks for a DSI.
  void StoreToConstAddress(int bits, const X64Operand& value, u32 address, RegisterMask live);
  static bool StoreClobbersValue(int bits, bool swap);
  bool CanCheckRamInline(u8 flags = 0) const;
  // The jump is taken when the address is not in a block of plain RAM.
  JumpFixup EmitRamAddressCheck(X64Register address, RegisterMask live);
  // Replaces the address with its entry of the table.
  void EmitBatLookup(X64Register address, X64Register temporary, const PowerPC::BatTable& table);
  virtual void EmitMemoryExceptionCheck();

  // The address is in RSCRATCH_EXTRA and the singles are in XMM0. With a scale the code is inline.
  // Without, it is a routine that finds its half of the GQR in RSCRATCH2.
  void GenQuantizedLoad(bool single, PowerPC::QuantizeType type, std::optional<u32> scale);
  void GenQuantizedStore(bool single, PowerPC::QuantizeType type, std::optional<u32> scale);

  // dest = a op b. A scalar operation leaves the high half undefined. May overwrite `scratch`.
  void EmitVectorOp(const VectorOp& op, X64Register dest, X64Operand a, X64Operand b,
                    X64Register scratch = X64::XMM0);
  // dest = the halves of a and b that the selector's low and high bit pick. May overwrite XMM0.
  void EmitShuffle(X64Register dest, const X64Operand& a, const X64Operand& b, u8 selector);
  // Fills both halves from the bits of a single, and keeps a signalling NaN signalling.
  void EmitSingleToDouble(X64Register dest, X64Register src);
  void RoundMantissaTo25Bits(X64Register dest, const X64Operand& src, X64Register temporary);
  void EmitSetFPRF(X64Register xmm, bool single);

  JitBase& m_jit;
  ConstantPool m_constant_pool;
  // Has a region only in the emitter of blocks.
  X64::X64CodeBlock m_far_code;
  // Grows with each call of the host, which may overwrite any caller-saved register.
  u32 m_calls_emitted = 0;
  // By the address of the instruction that can fault.
  std::unordered_map<const u8*, FastmemAccessInfo> m_back_patch_info;

  // How a DSI of the current instruction is noticed: by its fast access, or by a pending jump.
  FastmemAccessInfo* m_fastmem_access = nullptr;
  // The code being emitted keeps the downcount in RDOWNCOUNT, and the guest state's is stale. The
  // host reads the downcount and may shorten the time slice, so each call takes it along.
  bool m_downcount_in_host = false;
  std::optional<JumpFixup> m_exception_branch;

private:
  bool UsesFastmem(u8 flags) const;
  void RecordFastmemAccess(const u8* instruction, FastmemAccessInfo info);
  template <typename Emit>
  void EmitWithPatchRoom(u8* start, const Emit& emit);
  void EmitDirectLoad(const MemoryAccess& access, X64::SwapMoveInfo* info = nullptr, int room = 0);
  void EmitDirectStore(const MemoryAccess& access, X64::SwapMoveInfo* info = nullptr, int room = 0);
  template <typename Fast, typename Slow>
  void EmitGuardedAccess(const MemoryAccess& access, Fast fast, Slow slow);
  void EmitSlowCall(HostFunction function, std::initializer_list<X64Operand> arguments,
                    const MemoryAccess& access);
  void EmitSlowLoad(const MemoryAccess& access);
  void SendFullBurst(RegisterMask live);
  void ExtendLoadedValue(const MemoryAccess& access, const X64Operand& source);
  void SafeLoadFromConstAddress(const MemoryAccess& access);
  template <typename T>
  class MMIOLoadEmitter;

  void EmitReservedTypeReport(bool from_routine);
  void ScaleElements(const X64Operand& factors, bool single, std::optional<u32> scale);
  void WidenPair(PowerPC::QuantizeType type);
  void NarrowSingle(PowerPC::QuantizeType type);
  void NarrowPair(PowerPC::QuantizeType type);

  X64Emitter m_near_position;
};
