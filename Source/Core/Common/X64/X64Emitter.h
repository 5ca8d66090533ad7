// Writes x86-64 machine code into a window of memory, one instruction a call. Members are named
// after their mnemonics and take their operands in Intel order, after the width where there is one.

#pragma once

#include <cstring>
#include <initializer_list>

#include "Common/CommonTypes.h"
#include "Common/X64/X64ABI.h"
#include "Common/X64/X64Operand.h"
#include "Common/X64/X64Register.h"

namespace X64
{
enum class Jump : u32
{
  Short,
  Near,
};

// A jump or call whose target is decided later, by SetJumpTarget.
struct JumpFixup
{
  // Just past the displacement; null when the jump did not fit into the window.
  u8* address = nullptr;
  Jump type = Jump::Short;
};

// Traces a fault in a byte-swapping move back to it.
struct SwapMoveInfo
{
  u8* address = nullptr;
  // The store swapped its source register in place before it touched memory.
  bool source_swapped = false;
  X64Register swapped_reg = INVALID_REG;
};

// Predicates of CMPSD, CMPPD and VCMPPD.
enum ComparePredicate : u8
{
  CMP_EQ,
  CMP_LT,
  CMP_LE,
  CMP_UNORD,
  CMP_NEQ,
  CMP_NLT,
  CMP_NLE,
  CMP_ORD,
};

class X64Emitter
{
  using Operand = const X64Operand&;

public:
  static constexpr u8 INT3_OPCODE = 0xCC;
  static constexpr size_t NEAR_JUMP_SIZE = 5;

  X64Emitter() = default;
  X64Emitter(u8* start, u8* end) : m_code_ptr(start), m_code_end(end) {}
  virtual ~X64Emitter() = default;

  // A write that does not fit is dropped and sets the failure flag; the owner then discards what
  // the window holds.
  void SetCodePtr(u8* pointer, u8* end, bool write_failed = false);
  const u8* GetCodePtr() const { return m_code_ptr; }
  u8* GetWritableCodePtr() { return m_code_ptr; }
  u8* GetCodeEnd() { return m_code_end; }
  bool HasWriteFailed() const { return m_write_failed; }

  // While the flags are locked, an instruction that would change them is an error.
  void LockFlags() { m_flags_locked = true; }
  void UnlockFlags() { m_flags_locked = false; }
  bool AreFlagsLocked() const { return m_flags_locked; }
  void CheckFlags() const;

  void Write8(u8 value) { Write(value); }
  void Write16(u16 value) { Write(value); }
  void Write32(u32 value) { Write(value); }
  void Write64(u64 value) { Write(value); }

  // These pad with INT3.
  void ReserveCodeSpace(size_t bytes);
  u8* AlignCodeTo(size_t alignment);
  u8* AlignCode4() { return AlignCodeTo(4); }
  u8* AlignCode16() { return AlignCodeTo(16); }

  void NOP(size_t bytes = 1);
  void INT3() { Write8(INT3_OPCODE); }
  void UD2() { Write16(0x0B0F); }
  void RET() { Write8(0xC3); }
  void LOCK() { Write8(0xF0); }
  void CLC() { WriteFlagOp(0xF8); }
  void CMC() { WriteFlagOp(0xF5); }
  void STC() { WriteFlagOp(0xF9); }
  void CWD(int bits);

  [[nodiscard]] JumpFixup J(Jump kind = Jump::Short);
  [[nodiscard]] JumpFixup J_CC(X64Condition condition, Jump kind = Jump::Short);
  [[nodiscard]] JumpFixup CALL();
  void SetJumpTarget(const JumpFixup& jump);
  // Takes the short form when that reaches. With Jump::Near it is then padded to five bytes.
  void JMP(const u8* target, Jump kind = Jump::Short);
  void J_CC(X64Condition condition, const u8* target);
  void CALL(const u8* target);
  void JMPptr(Operand target);
  void CALLptr(Operand target);

  // Calls into the host. They need a frame from PushRegistersAndAlignStack and overwrite RAX.
  void CallAnywhere(HostFunction function);
  // An argument is a register, an immediate, or a 32-bit word in memory that is not addressed
  // through an argument register. Registers may come in any order.
  void CallWithArguments(HostFunction function, std::initializer_list<X64Operand> arguments);
  void CallWithPtrAndConst(HostFunction function, const void* pointer, u32 constant);
  void CallWithObjectAndTwoRegisters(HostFunction function, const void* object, X64Register a,
                                     X64Register b);

  // Saves registers and opens a 16-byte aligned frame for calls. `rsp_alignment` is RSP modulo 16
  // at this point: 8 at the entry of a function. Returns where the `frame_size` extra bytes begin.
  size_t PushRegistersAndAlignStack(RegisterMask mask, size_t rsp_alignment, size_t frame_size = 0);
  void PopRegistersAndAlignStack(RegisterMask mask, size_t rsp_alignment, size_t frame_size = 0);

  void PUSH(X64Register reg);
  void POP(X64Register reg);
  void PUSH(int bits, Operand src);
  void POP(int bits, Operand dest);

  void ADD(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::ADD, a, b); }
  void ADC(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::ADC, a, b); }
  void SUB(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::SUB, a, b); }
  void SBB(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::SBB, a, b); }
  void AND(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::AND, a, b); }
  void OR(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::OR, a, b); }
  void XOR(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::XOR, a, b); }
  void CMP(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::CMP, a, b); }
  // The parentheses keep GoogleTest's macro of the same name away.
  void(TEST)(int bits, Operand a, Operand b) { WriteArithmetic(bits, NormalOp::TEST, a, b); }
  void CMPOrTestZero(int bits, Operand a, Operand b);

  void MOV(int bits, Operand dest, Operand src);
  void XCHG(int bits, Operand a, Operand b) { WriteNormalOp(bits, NormalOp::XCHG, a, b); }
  void MOVZX(int dest_bits, int src_bits, X64Register dest, Operand src);
  void MOVSX(int dest_bits, int src_bits, X64Register dest, Operand src);
  void LEA(int bits, X64Register dest, Operand src);
  void CMOVcc(int bits, X64Register dest, Operand src, X64Condition condition);
  void SETcc(X64Condition condition, Operand dest);
  // dest = a + b, in as few instructions as the operands allow.
  void MOVSum(int bits, X64Register dest, Operand a, Operand b);
  // dest1 = src1 + offset and dest2 = src2, as if at once.
  void MoveTwoRegisters(int bits, X64Register dest1, X64Register src1, s32 offset,
                        X64Register dest2, X64Register src2);

  void BSWAP(int bits, X64Register reg);
  void MOVBE(int bits, X64Register dest, Operand src) { WriteMOVBE(bits, MOVBE_LOAD, dest, src); }
  void MOVBE(int bits, Operand dest, X64Register src) { WriteMOVBE(bits, MOVBE_STORE, src, dest); }
  void LoadByteSwapped(int bits, X64Register dest, Operand src, bool sign_extend = false,
                       SwapMoveInfo* info = nullptr);
  // Without MOVBE this leaves `src` swapped.
  void StoreByteSwapped(int bits, Operand dest, X64Register src, SwapMoveInfo* info = nullptr);

  // The count is an Imm8 or RCX.
  void ROL(int bits, Operand dest, Operand count) { WriteShift(bits, dest, count, 0); }
  void ROR(int bits, Operand dest, Operand count) { WriteShift(bits, dest, count, 1); }
  void SHL(int bits, Operand dest, Operand count) { WriteShift(bits, dest, count, 4); }
  void SHR(int bits, Operand dest, Operand count) { WriteShift(bits, dest, count, 5); }
  void SAR(int bits, Operand dest, Operand count) { WriteShift(bits, dest, count, 7); }

  void NOT(int bits, Operand src) { WriteMulDivType(bits, src, 2); }
  void NEG(int bits, Operand src) { WriteMulDivType(bits, src, 3); }
  void MUL(int bits, Operand src) { WriteMulDivType(bits, src, 4); }
  void IMUL(int bits, Operand src) { WriteMulDivType(bits, src, 5); }
  void DIV(int bits, Operand src) { WriteMulDivType(bits, src, 6); }
  void IDIV(int bits, Operand src) { WriteMulDivType(bits, src, 7); }
  void IMUL(int bits, X64Register dest, Operand src);
  void IMUL(int bits, X64Register dest, Operand src, Operand factor);

  void BT(int bits, Operand dest, Operand index) { WriteBitTest(bits, dest, index, 4); }
  void BTS(int bits, Operand dest, Operand index) { WriteBitTest(bits, dest, index, 5); }
  void BTR(int bits, Operand dest, Operand index) { WriteBitTest(bits, dest, index, 6); }
  void BSR(int bits, X64Register dest, Operand src) { WriteBitSearchType(bits, dest, src, 0xBD); }
  void LZCNT(int bits, X64Register dest, Operand src);

  // dest = ~a & b
  void ANDN(int bits, X64Register dest, X64Register a, Operand b);
  void BEXTR(int bits, X64Register dest, Operand src, X64Register control);
  void PDEP(int bits, X64Register dest, X64Register src, Operand mask);
  void PEXT(int bits, X64Register dest, X64Register src, Operand mask);
  void SHLX(int bits, X64Register dest, Operand src, X64Register count);
  void SARX(int bits, X64Register dest, Operand src, X64Register count);
  void SHRX(int bits, X64Register dest, Operand src, X64Register count);
  void RORX(int bits, X64Register dest, Operand src, u8 count);

  // Where a load and a store share a name, Reg() marks the side that is not the XMM register.
  void MOVAPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x28, d, s); }
  void MOVAPS(Operand d, X64Register s) { WriteSSEOp(NONE, 0x29, s, d); }
  void MOVSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x10, d, s); }
  void MOVSD(Operand d, X64Register s) { WriteSSEOp(PF2, 0x11, s, d); }
  void MOVD_xmm(X64Register d, Operand s) { WriteSSEOp(P66, 0x6E, d, s); }
  void MOVD_xmm(Operand d, X64Register s) { WriteSSEOp(P66, 0x7E, s, d); }
  void MOVQ_xmm(X64Register d, Operand s);
  void MOVQ_xmm(Operand d, X64Register s);
  void MOVDQU(X64Register d, Operand s) { WriteSSEOp(PF3, 0x6F, d, s); }
  void MOVLPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x12, d, s); }
  void MOVHPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x16, d, s); }
  void MOVHPS(Operand d, X64Register s) { WriteSSEOp(NONE, 0x17, s, d); }
  void MOVDDUP(X64Register d, Operand s);
  void MOVHLPS(X64Register d, X64Register s) { WriteSSEOp(NONE, 0x12, d, s); }
  void MOVLHPS(X64Register d, X64Register s) { WriteSSEOp(NONE, 0x16, d, s); }
  void MOVLPS(Operand d, X64Register s) { WriteSSEOp(NONE, 0x13, s, d); }
  void MOVSS(Operand d, X64Register s) { WriteSSEOp(PF3, 0x11, s, d); }
  void MOVUPS(Operand d, X64Register s) { WriteSSEOp(NONE, 0x11, s, d); }
  void MOVMSKPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x50, d, s); }
  void PMOVMSKB(X64Register d, Operand s) { WriteSSEOp(P66, 0xD7, d, s); }
  void LDMXCSR(Operand s) { WriteMXCSR(s, 2); }

  void ADDPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x58, d, s); }
  void ADDSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x58, d, s); }
  void SUBPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x5C, d, s); }
  void SUBSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x5C, d, s); }
  void MULPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x59, d, s); }
  void MULPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x59, d, s); }
  void MULSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x59, d, s); }
  void MULSS(X64Register d, Operand s) { WriteSSEOp(PF3, 0x59, d, s); }
  void DIVPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x5E, d, s); }
  void DIVSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x5E, d, s); }
  void MAXPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x5F, d, s); }
  void MAXSS(X64Register d, Operand s) { WriteSSEOp(PF3, 0x5F, d, s); }
  void MINPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x5D, d, s); }
  void MINSD(X64Register d, Operand s) { WriteSSEOp(PF2, 0x5D, d, s); }
  void MINSS(X64Register d, Operand s) { WriteSSEOp(PF3, 0x5D, d, s); }
  void UCOMISD(X64Register d, Operand s) { WriteSSEOp(P66, 0x2E, d, s); }
  void UCOMISS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x2E, d, s); }

  void ANDPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x54, d, s); }
  void ANDNPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x55, d, s); }
  void ORPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x56, d, s); }
  void XORPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x57, d, s); }
  void XORPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x57, d, s); }
  void PAND(X64Register d, Operand s) { WriteSSEOp(P66, 0xDB, d, s); }
  void PANDN(X64Register d, Operand s) { WriteSSEOp(P66, 0xDF, d, s); }
  void POR(X64Register d, Operand s) { WriteSSEOp(P66, 0xEB, d, s); }
  void PXOR(X64Register d, Operand s) { WriteSSEOp(P66, 0xEF, d, s); }
  void PADDQ(X64Register d, Operand s) { WriteSSEOp(P66, 0xD4, d, s); }
  void PCMPEQW(X64Register d, Operand s) { WriteSSEOp(P66, 0x75, d, s); }
  void PCMPEQD(X64Register d, Operand s) { WriteSSEOp(P66, 0x76, d, s); }
  void PSRLQ(X64Register d, Operand s) { WriteSSEOp(P66, 0xD3, d, s); }

  void CVTDQ2PS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x5B, d, s); }
  void CVTPD2DQ(X64Register d, Operand s) { WriteSSEOp(PF2, 0xE6, d, s); }
  void CVTPD2PS(X64Register d, Operand s) { WriteSSEOp(P66, 0x5A, d, s); }
  void CVTPS2PD(X64Register d, Operand s) { WriteSSEOp(NONE, 0x5A, d, s); }
  void CVTSD2SS(X64Register d, Operand s) { WriteSSEOp(PF2, 0x5A, d, s); }
  void CVTSI2SS(X64Register d, Operand s) { WriteSSEOp(PF3, 0x2A, d, s); }
  void CVTSS2SD(X64Register d, Operand s) { WriteSSEOp(PF3, 0x5A, d, s); }
  void CVTSS2SI(X64Register d, Operand s) { WriteSSEOp(PF3, 0x2D, d, s); }
  void CVTTPD2DQ(X64Register d, Operand s) { WriteSSEOp(P66, 0xE6, d, s); }
  void CVTTPS2DQ(X64Register d, Operand s) { WriteSSEOp(PF3, 0x5B, d, s); }
  void CVTTSS2SI(X64Register d, Operand s) { WriteSSEOp(PF3, 0x2C, d, s); }

  void PACKSSDW(X64Register d, Operand s) { WriteSSEOp(P66, 0x6B, d, s); }
  void PACKSSWB(X64Register d, Operand s) { WriteSSEOp(P66, 0x63, d, s); }
  void PACKUSWB(X64Register d, Operand s) { WriteSSEOp(P66, 0x67, d, s); }
  void PUNPCKLBW(X64Register d, Operand s) { WriteSSEOp(P66, 0x60, d, s); }
  void PUNPCKLWD(X64Register d, Operand s) { WriteSSEOp(P66, 0x61, d, s); }
  void PUNPCKLQDQ(X64Register d, Operand s) { WriteSSEOp(P66, 0x6C, d, s); }
  void UNPCKHPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x15, d, s); }
  void UNPCKLPD(X64Register d, Operand s) { WriteSSEOp(P66, 0x14, d, s); }
  void UNPCKLPS(X64Register d, Operand s) { WriteSSEOp(NONE, 0x14, d, s); }

  void CMPPD(X64Register d, Operand s, u8 i) { WriteSSEOpImm(P66, 0xC2, d, s, i); }
  void CMPSD(X64Register d, Operand s, u8 i) { WriteSSEOpImm(PF2, 0xC2, d, s, i); }
  void PINSRW(X64Register d, Operand s, u8 i) { WriteSSEOpImm(P66, 0xC4, d, s, i); }
  void PSHUFD(X64Register d, Operand s, u8 i) { WriteSSEOpImm(P66, 0x70, d, s, i); }
  void PSHUFLW(X64Register d, Operand s, u8 i) { WriteSSEOpImm(PF2, 0x70, d, s, i); }
  void SHUFPD(X64Register d, Operand s, u8 i) { WriteSSEOpImm(P66, 0xC6, d, s, i); }
  void SHUFPS(X64Register d, Operand s, u8 i) { WriteSSEOpImm(NONE, 0xC6, d, s, i); }

  void PSLLQ(X64Register reg, int count) { WriteVectorShift(0x73, 6, reg, count); }
  void PSRLQ(X64Register reg, int count) { WriteVectorShift(0x73, 2, reg, count); }
  void PSRLD(X64Register reg, int count) { WriteVectorShift(0x72, 2, reg, count); }
  void PSRAD(X64Register reg, int count);
  // A bare register would be taken for an immediate count: write Reg(count).
  void PSRLQ(X64Register reg, X64Register count) = delete;

  void PSHUFB(X64Register d, Operand s);
  void PINSRD(X64Register d, Operand s, u8 lane);
  void BLENDVPD(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3815, d, s); }
  void PACKUSDW(X64Register d, Operand s) { WriteSSE41Op(P66, 0x382B, d, s); }
  void PCMPEQQ(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3829, d, s); }
  void PMOVSXBD(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3821, d, s); }
  void PMOVSXWD(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3823, d, s); }
  void PMOVZXBD(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3831, d, s); }
  void PMOVZXWD(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3833, d, s); }
  void PTEST(X64Register d, Operand s) { WriteSSE41Op(P66, 0x3817, d, s); }

  void VADDPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x58, d, a, b); }
  void VADDSD(X64Register d, X64Register a, Operand b) { WriteAVXOp(PF2, 0x58, d, a, b); }
  void VSUBPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x5C, d, a, b); }
  void VSUBSD(X64Register d, X64Register a, Operand b) { WriteAVXOp(PF2, 0x5C, d, a, b); }
  void VMULPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x59, d, a, b); }
  void VMULSD(X64Register d, X64Register a, Operand b) { WriteAVXOp(PF2, 0x59, d, a, b); }
  void VDIVPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x5E, d, a, b); }
  void VDIVSD(X64Register d, X64Register a, Operand b) { WriteAVXOp(PF2, 0x5E, d, a, b); }
  void VANDPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x54, d, a, b); }
  void VORPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x56, d, a, b); }
  void VXORPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x57, d, a, b); }
  void VXORPS(X64Register d, X64Register a, Operand b) { WriteAVXOp(NONE, 0x57, d, a, b); }
  void VPAND(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0xDB, d, a, b); }
  void VUNPCKHPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x15, d, a, b); }
  void VUNPCKLPD(X64Register d, X64Register a, Operand b) { WriteAVXOp(P66, 0x14, d, a, b); }
  void VCMPPD(X64Register d, X64Register a, Operand b, u8 predicate);
  void VSHUFPD(X64Register d, X64Register a, Operand b, u8 selector);
  void VBLENDVPD(X64Register d, X64Register a, Operand b, X64Register selector);
  void VPSLLQ(X64Register d, X64Register s, u8 count);
  void VMOVAPS(Operand d, X64Register s) { WriteAVXOp(NONE, 0x29, s, INVALID_REG, d); }
  void VZEROUPPER();

  void VFMADD132PD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0x98, d, a, b, 1); }
  void VFMADD132SD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0x99, d, a, b, 1); }
  void VFMSUB132PD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0x9A, d, a, b, 1); }
  void VFMSUB132SD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0x9B, d, a, b, 1); }
  void VFMSUB231PD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0xBA, d, a, b, 1); }
  void VFMSUB231SD(X64Register d, X64Register a, Operand b) { WriteFMA3Op(0xBB, d, a, b, 1); }

private:
  // The prefix that selects the data type of a vector instruction.
  enum Prefix : u8
  {
    NONE = 0,
    P66 = 0x66,
    PF2 = 0xF2,
    PF3 = 0xF3,
  };

  static constexpr u8 ESCAPE = 0x0F;
  static constexpr u8 MOVBE_LOAD = 0xF0;
  static constexpr u8 MOVBE_STORE = 0xF1;

  // The bytes of every instruction come through here, so the common case reads the pointer once.
  template <typename T>
  void Write(T value)
  {
    u8* const place = m_code_ptr;
    if (size_t(m_code_end - place) < sizeof(T)) [[unlikely]]
    {
      Claim(sizeof(T));
      return;
    }
    std::memcpy(place, &value, sizeof(T));
    m_code_ptr = place + sizeof(T);
  }

  u8* Claim(size_t bytes)
  {
    if (size_t(m_code_end - m_code_ptr) >= bytes) [[likely]]
      return std::exchange(m_code_ptr, m_code_ptr + bytes);
    m_code_ptr = m_code_end;
    m_write_failed = true;
    return nullptr;
  }

  s64 DistanceTo(const u8* target, size_t instruction_size) const;
  JumpFixup WriteDisplacementPlaceholder(Jump kind);
  void WriteIndirect(Operand target, int extension);
  void MoveArguments(std::initializer_list<X64Operand> arguments);

  void WritePrefixes(int bits, Operand operand, X64Register reg);
  void WriteFlagOp(u8 opcode);
  void WriteRegisterInOpcode(u8 opcode, X64Register reg);
  void WriteNormalOp(int bits, NormalOp op, Operand a1, Operand a2);
  void WriteArithmetic(int bits, NormalOp op, Operand a, Operand b);
  void WriteShift(int bits, Operand dest, Operand count, int extension);
  void WriteMulDivType(int bits, Operand src, int extension);
  void WriteBitTest(int bits, Operand dest, Operand index, int extension);
  void WriteBitSearchType(int bits, X64Register dest, Operand src, u8 opcode, bool repeat = false);
  void WriteMOVBE(int bits, u8 opcode, X64Register reg, Operand arg);

  // The high byte of a 16-bit opcode is its second escape byte, 0x38 or 0x3A.
  void WriteSSEOp(Prefix prefix, u16 opcode, X64Register reg, Operand operand, int extra_bytes = 0);
  void WriteSSEOpImm(Prefix prefix, u16 opcode, X64Register reg, Operand operand, u8 immediate);
  void WriteSSE41Op(Prefix prefix, u16 opcode, X64Register reg, Operand operand,
                    int extra_bytes = 0);
  void WriteWideMove(u8 opcode, X64Register reg, Operand operand);
  void WriteVectorShift(u8 opcode, int extension, X64Register reg, int count);
  void WriteMXCSR(Operand operand, int extension);
  void WriteVEXOp(Prefix prefix, u16 opcode, X64Register first, X64Register second, Operand operand,
                  int w = 0, int extra_bytes = 0);
  void WriteAVXOp(Prefix prefix, u16 opcode, X64Register first, X64Register second, Operand operand,
                  int extra_bytes = 0);
  void WriteFMA3Op(u8 opcode, X64Register first, X64Register second, Operand operand, int w);
  void WriteBMIOp(int bits, Prefix prefix, u16 opcode, X64Register first, X64Register second,
                  Operand operand, int extra_bytes = 0);
  void WriteBMI1Op(int bits, u16 opcode, X64Register first, X64Register second, Operand operand);
  void WriteBMI2Op(int bits, Prefix prefix, u16 opcode, X64Register first, X64Register second,
                   Operand operand, int extra_bytes = 0);
  static void CheckAVXSupport();

  u8* m_code_ptr = nullptr;
  u8* m_code_end = nullptr;
  bool m_flags_locked = false;
  bool m_write_failed = false;
};
}  // namespace X64
