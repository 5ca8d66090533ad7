// Generated code is really run, and the emitter's windows and checks are tried at their edges.

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Alert.h"
#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/HostDisassembler.h"
#include "Common/X64/X64CodeBlock.h"

using namespace X64;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
std::vector<std::string> s_alerts;

class GeneratedCode : public testing::Test, public X64CodeBlock
{
protected:
  GeneratedCode() { AllocCodeSpace(0x10000); }

  ~GeneratedCode() override
  {
    EXPECT_THAT(std::exchange(s_alerts, {}), testing::IsEmpty());
    Common::SetAlertHandler(m_handler);
    cpu_info = m_host;
  }

  template <typename Signature>
  GeneratedFunction<Signature> Begin()
  {
    ResetCodePtr();
    return GeneratedFunction<Signature>(GetCodePtr());
  }

  std::string TakeBytes()
  {
    const u8* const end = GetCodePtr();
    ResetCodePtr();
    return fmt::format("{:02X}", fmt::join(GetCodePtr(), end, " "));
  }

private:
  const HostCpuInfo m_host = cpu_info;
  const Common::AlertHandler m_handler =
      Common::SetAlertHandler([](const char*, const char* text, bool, AlertStyle) {
        s_alerts.emplace_back(text);
        return true;
      });
};

u64 Digits(u64 a, u64 b, u64 c, u64 d)
{
  return a * 1000 + b * 100 + c * 10 + d;
}

struct Accumulator
{
  u32 Add(u32 a, u32 b) { return total += a * 10 + b; }
  u32 total = 500;
};

// Destroys every register that either host's own convention lets a function destroy.
bool ClobberAndCheckStack()
{
  asm volatile("xor %%esi, %%esi; xor %%edi, %%edi; xor %%r10d, %%r10d; xorps %%xmm3, %%xmm3;"
               "xorps %%xmm6, %%xmm6; xorps %%xmm15, %%xmm15"
               :
               :
               : "rsi", "rdi", "r10", "xmm3", "xmm6", "xmm15");
  alignas(16) u8 aligned[16];
  const void* volatile address = aligned;
  return reinterpret_cast<u64>(address) % 16 == 0;
}

template <typename Function>
concept Callable = requires(X64Emitter& emitter, Function function)
{
  emitter.CallAnywhere(function);
}
|| requires(X64Emitter& emitter, Function function)
{
  emitter.CALL(function);
};
static_assert(Callable<HostFunction> && !Callable<decltype(&Digits)>);
}  // namespace

TEST_F(GeneratedCode, ArgumentsArriveFromAnyRegisters)
{
  constexpr std::array SOURCES = {RCX, RDX, R8, R9, RAX};
  for (int choice = 0; choice < 5 * 5 * 5 * 5; ++choice)
  {
    const int a = choice % 5, b = choice / 5 % 5, c = choice / 25 % 5, d = choice / 125;
    const auto function = Begin<u64(u64, u64, u64, u64)>();
    PushRegistersAndAlignStack(0, 8);
    MOV(32, RAX, Imm32(4));
    CallWithArguments(Thunk<&Digits>(), {SOURCES[a], SOURCES[b], SOURCES[c], SOURCES[d]});
    PopRegistersAndAlignStack(0, 8);
    RET();
    ASSERT_EQ(function(0, 1, 2, 3), Digits(a, b, c, d));
  }
}

TEST_F(GeneratedCode, CallsReachNearAndFarHostFunctions)
{
  // Part of the program's own image, and so certainly near its functions.
  alignas(4096) static u8 near_page[4096];
  ASSERT_TRUE(UnWriteProtectMemory(near_page, sizeof(near_page), true));

  // Where the first allocations of a process land near its image, later ones do not.
  const HostFunction add = Thunk<&Accumulator::Add>();
  const auto is_far = [&](const u8* code) {
    return std::abs(add.Address() - code) > 0x8000'0000ll;
  };
  std::vector<UniquePages> candidates;
  u8* far_page = GetRegionStart();
  while (!is_far(far_page) && candidates.size() < 32)
    far_page = candidates.emplace_back(MakeUniquePages(0x2000'0000)).get();
  ASSERT_TRUE(is_far(far_page));
  ASSERT_TRUE(UnWriteProtectMemory(far_page, 4096, true));

  for (u8* const page : {&near_page[0], far_page})
  {
    Accumulator accumulator;
    X64Emitter emitter(page, page + 4096);
    emitter.PushRegistersAndAlignStack(0, 8);
    emitter.CallWithObjectAndTwoRegisters(add, &accumulator, R8, RDX);
    const bool through_rax = emitter.GetCodePtr()[-2] == 0xFF && emitter.GetCodePtr()[-1] == 0xD0;
    emitter.PopRegistersAndAlignStack(0, 8);
    emitter.RET();

    EXPECT_EQ(through_rax, page == far_page);
    EXPECT_EQ(GeneratedFunction<u32(u32, u32, u32)>(page)(9, 1, 2), 521u);
  }
}

TEST_F(GeneratedCode, RegistersSurviveHostCalls)
{
  constexpr RegisterMask SAVED = GeneralMask({RCX, R10}) | VectorMask({XMM3});
  for (const RegisterMask saved : {SAVED, SAVED | GeneralMask({RBP}), ABI_CALLER_SAVED & ~1u})
  {
    const auto function = Begin<u64(u64)>();
    PushRegistersAndAlignStack(ABI_CALLEE_SAVED, 8, 24);
    for (const X64Register reg : {RSI, RDI, R10})
      MOV(64, reg, RCX);
    for (const X64Register reg : {XMM3, XMM6, XMM15})
      MOVQ_xmm(reg, Reg(RCX));

    PushRegistersAndAlignStack(saved, 0);
    CallAnywhere(Thunk<&ClobberAndCheckStack>());
    PopRegistersAndAlignStack(saved, 0);

    MOVZX(32, 8, RAX, RAX);
    PADDQ(XMM3, XMM6);
    PADDQ(XMM3, XMM15);
    MOVQ_xmm(Reg(RDX), XMM3);
    for (const X64Register reg : {RCX, RDX, RSI, RDI, R10})
      ADD(64, RAX, reg);
    PopRegistersAndAlignStack(ABI_CALLEE_SAVED, 8, 24);
    RET();
    EXPECT_EQ(function(1000), 7001u);
  }
}

TEST_F(GeneratedCode, SwappingMovesAgreeWithAndWithoutMOVBE)
{
  const u8 source[8] = {0x81, 0x82, 3, 4, 5, 6, 7, 8};
  for (const bool movbe : {false, cpu_info.bMOVBE})
  {
    cpu_info.bMOVBE = movbe;
    for (const auto& [bits, is_signed, value] : {std::tuple<int, bool, u64>{8, false, 0x81},
                                                 {8, true, 0xFFFF'FF81},
                                                 {16, false, 0x8182},
                                                 {16, true, 0xFFFF'8182},
                                                 {32, false, 0x8182'0304},
                                                 {64, false, 0x8182'0304'0506'0708}})
    {
      const auto copy = Begin<u64(u8*, const u8*)>();
      LoadByteSwapped(bits, R9, Mem(RDX), is_signed);
      MOV(64, RAX, R9);
      StoreByteSwapped(bits, Mem(RCX), R9);
      RET();

      u8 destination[8] = {};
      EXPECT_EQ(copy(destination, source), value);
      EXPECT_EQ(std::mismatch(source, source + 8, destination).first - source, bits / 8);
    }
  }
}

TEST_F(GeneratedCode, SumsAndPairedMovesTolerateAliasing)
{
  constexpr std::array REGISTERS = {RCX, RDX, R8};
  constexpr u32 VALUES[] = {1, 2, 3, 0, 40};
  const X64Operand terms[] = {RCX, RDX, R8, Imm32(0), Imm32(40)};
  for (int choice = 0; choice < 3 * 5 * 5; ++choice)
  {
    const int a = choice % 5, b = choice / 5 % 5;
    const auto sum = Begin<u32(u32, u32, u32)>();
    MOVSum(32, REGISTERS[choice / 25], terms[a], terms[b]);
    MOV(32, RAX, REGISTERS[choice / 25]);
    RET();
    EXPECT_EQ(sum(1, 2, 3), VALUES[a] + VALUES[b]);
  }
  for (int choice = 0; choice < 3 * 3; ++choice)
  {
    const auto move = Begin<u32(u32, u32, u32)>();
    MoveTwoRegisters(32, RCX, REGISTERS[choice % 3], 5, RDX, REGISTERS[choice / 3]);
    LEA(32, RAX, MemIndexed(RDX, RCX, 8));
    RET();
    EXPECT_EQ(move(1, 2, 3), (VALUES[choice % 3] + 5) * 8 + VALUES[choice / 3]);
  }
}

TEST_F(GeneratedCode, JumpsCrossPaddingOfEverySize)
{
  for (size_t padding = 0; padding < 300; ++padding)
  {
    const auto count = Begin<u32(u32)>();
    XOR(32, RAX, RAX);
    const JumpFixup enter = J(padding + 3 < 128 ? Jump::Short : Jump::Near);
    const u8* const loop = GetCodePtr();
    NOP(padding);
    ADD(32, RAX, Imm8(2));
    SetJumpTarget(enter);
    SUB(32, RCX, Imm8(1));
    const JumpFixup done = J_CC(CC_S);
    JMP(loop);
    SetJumpTarget(done);
    RET();
    ASSERT_EQ(count(21), 42u) << padding;
  }
}

TEST_F(GeneratedCode, FramesAndPaddedJumpsHaveTheirExactShape)
{
  PushRegistersAndAlignStack(GeneralMask({RBX, RSP}) | VectorMask({XMM6}), 0);
  EXPECT_EQ(TakeBytes(), "53 48 83 EC 38 0F 29 74 24 20");
  PushRegistersAndAlignStack(GeneralMask({RBP, RBX}), 0, 0x70);
  EXPECT_EQ(TakeBytes(), "55 48 8B EC 53 48 81 EC 90 00 00 00");
  JMP(GetCodePtr() + 2, Jump::Near);
  AlignCodeTo(8);
  EXPECT_EQ(TakeBytes(), "EB 00 CC CC CC CC CC CC");
  cpu_info.bSSE3 = false;
  MOVDDUP(XMM1, XMM2);
  EXPECT_EQ(TakeBytes(), "0F 28 CA 66 0F 14 C9");
}

TEST_F(GeneratedCode, AFullWindowIsNeverOverrun)
{
  u8* const start = GetRegionStart();
  SetCodePtr(start, start + 7);
  ReserveCodeSpace(3);
  const JumpFixup lost = J(Jump::Near);
  SetJumpTarget(lost);
  AlignCode16();
  MOV(64, RAX, Imm64(0x1234'5678'9ABC));

  EXPECT_TRUE(HasWriteFailed());
  EXPECT_EQ(lost.address, nullptr);
  EXPECT_EQ(GetCodePtr(), start + 7);
  EXPECT_EQ(std::count(start + 4, start + 64, 0), 60);

  SetCodePtr(start, start + 7);
  ReserveCodeSpace(7);
  EXPECT_FALSE(HasWriteFailed());
}

TEST_F(GeneratedCode, MisuseIsReported)
{
  const auto* const distant = reinterpret_cast<const u8*>(u64(GetCodePtr()) + (1ull << 32));
  const auto jump_over = [this](size_t bytes) {
    const JumpFixup jump = J();
    NOP(bytes);
    SetJumpTarget(jump);
  };
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { jump_over(127), jump_over(128); }, "Jump::Short target too far away (128)"},
      {[&] { CALL(distant); }, "CALL out of range"},
      {[&] { LEA(32, RAX, MemRip(distant)), LEA(64, RAX, MemRip(distant)); }, "op out of range"},
      {[&] { ADD(32, Mem(RAX), Mem(RCX)); }, "cannot both be memory"},
      {[&] { ADD(64, RAX, Imm64(1)); }, "Only MOV can take 64-bit imm"},
      {[&] { SHL(32, RAX, RDX); }, "WriteShift - illegal argument"},
      {[&] { cpu_info.bAVX = false, VZEROUPPER(); }, "Trying to use AVX on a system"},
      {[&] { LockFlags(), MOV(32, RAX, RCX), XOR(32, RAX, RAX); }, "while flags locked"},
  };
  for (const auto& [misuse, message] : cases)
  {
    misuse();
    EXPECT_THAT(std::exchange(s_alerts, {}), ElementsAre(HasSubstr(message)));
  }
}

TEST_F(GeneratedCode, ChildrenAreCutFromTheEndAndFreedWithTheirParent)
{
  X64CodeBlock child;
  AddChildCodeSpace(child, 0x1000);
  ClearCodeSpace();
  EXPECT_EQ(child.GetRegionStart(), GetRegionStart() + 0xF000);
  EXPECT_EQ(GetSpaceLeft(), 0xF000u);
  EXPECT_EQ(child.GetSpaceLeft(), 0x1000u);
  EXPECT_EQ(GetRegionEnd()[-1], INT3_OPCODE);
  EXPECT_EQ(child.GetRegionStart()[0], 0);

  FreeCodeSpace();
  EXPECT_EQ(child.GetRegionStart(), nullptr);
}

TEST_F(GeneratedCode, IsDisassembledLineByLine)
{
  const u8* const start = GetCodePtr();
  RET();
  JMP(start);
  const void* const second = start + 1;

  std::ostringstream text;
  const auto x64 = HostDisassembler::Create(HostDisassembler::Platform::x86_64);
  EXPECT_EQ(x64->Disassemble(start, start + 2, text), 2u);
  EXPECT_EQ(text.str(),
            fmt::format("{}\tret\n{}\tjmp 0x{:016X}\n", fmt::ptr(start), second, u64(start)));

  text.str("");
  const auto generic = HostDisassembler::Create(HostDisassembler::Platform::Other);
  EXPECT_EQ(generic->Disassemble(start, start + 3, text), 0u);
  EXPECT_EQ(text.str(), fmt::format("{}\tc3ebfd\n", fmt::ptr(start)));
}
