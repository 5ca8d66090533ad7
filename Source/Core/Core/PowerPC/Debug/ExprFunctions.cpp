// The functions that a breakpoint condition can call.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>

#include "Core/Core.h"
#include "Core/Debugger/Callstack.h"
#include "Core/PowerPC/Debug/ExprEvaluator.h"
#include "Core/PowerPC/MMU.h"

namespace
{
using PowerPC::MMU;

// Turns a double into a guest value without undefined integer casts. Four-byte integers keep the
// low 32 bits of the 64-bit value, so -1 becomes 0xFFFFFFFF as a u32. Narrower ones go through s32
// and wrap, so 300 becomes 44 as a u8, but a magnitude of 2^31 or more, or a NaN, gives 0.
template <typename T>
T Convert(double value)
{
  if constexpr (std::is_floating_point_v<T>)
    return T(value);
  else if constexpr (sizeof(T) == sizeof(u32))
    return T(ExprEvaluator::ToInt64(value));
  else
    return std::fabs(value) < 0x1p31 ? T(s32(value)) : 0;
}

template <typename T>
double Cast(ExprCall& call)
{
  return Convert<T>(call.Number(0));
}

// The host function returns a raw pattern and T decides its meaning: the byte 0xFF reads as 255
// for u8 and as -1 for s8. The bit cast compiles only if both have the same size.
template <typename T, auto host_read>
double Read(ExprCall& call)
{
  const u32 address = call.Address(0);
  const Core::CPUThreadGuard guard(call.GetSystem());
  return std::bit_cast<T>(host_read(guard, address));
}

// Evaluates the value before the address, and returns what was stored, not what was passed:
// writing 300 as a u8 stores and returns 44.
template <typename T, typename Pattern, auto host_write>
double Write(ExprCall& call)
{
  const T value = Convert<T>(call.Number(0));
  const u32 address = call.Address(1);
  const Core::CPUThreadGuard guard(call.GetSystem());
  host_write(guard, std::bit_cast<Pattern>(value), address);
  return value;
}

// A quoted text, or the guest's string at an address.
std::optional<std::string> StringArgument(const Core::CPUThreadGuard& guard, ExprCall& call,
                                          size_t index)
{
  // This test comes first because a quoted text has no number; evaluating it gives NaN.
  if (const std::string* text = call.Text(index))
    return *text;
  const double address = call.Number(index);
  // Without this test a NaN would convert to address 0 and read a string there.
  if (std::isnan(address))
    return std::nullopt;
  return MMU::HostGetString(guard, Convert<u32>(address));
}

double StringsEqual(ExprCall& call)
{
  const Core::CPUThreadGuard guard(call.GetSystem());
  const std::optional<std::string> first = StringArgument(guard, call, 0);
  // If the first argument yields no string, the second is not evaluated. An empty second one
  // compares unequal, so the result is 0.
  return first && first == StringArgument(guard, call, 1);
}

double IsInCallStack(ExprCall& call)
{
  std::vector<Corvane_Debugger::CallstackEntry> stack;
  // When no call stack can be had, the argument is not evaluated, so an assignment inside it does
  // not happen.
  if (!Corvane_Debugger::GetCallstack(Core::CPUThreadGuard(call.GetSystem()), stack))
    return 0;

  if (const std::string* text = call.Text(0))
    return std::ranges::any_of(stack,
                               [&](const auto& entry) { return entry.text.contains(*text); });
  const double address = call.Number(0);
  // A text matches any part of an entry, but an address must match exactly. The NaN test keeps a
  // NaN from matching an entry at address 0.
  return !std::isnan(address) && std::ranges::any_of(stack, [&](const auto& entry) {
    return entry.address == Convert<u32>(address);
  });
}

// The number is the argument count, which the evaluator checks before it calls, so the functions
// index their arguments unchecked. Trees keep pointers to these entries, which therefore need
// static storage.
constexpr std::array FUNCTIONS = {
    ExprFunction{"read_u8", 1, Read<u8, MMU::HostReadU8>},
    ExprFunction{"read_s8", 1, Read<s8, MMU::HostReadU8>},
    ExprFunction{"read_u16", 1, Read<u16, MMU::HostReadU16>},
    ExprFunction{"read_s16", 1, Read<s16, MMU::HostReadU16>},
    ExprFunction{"read_u32", 1, Read<u32, MMU::HostReadU32>},
    ExprFunction{"read_s32", 1, Read<s32, MMU::HostReadU32>},
    ExprFunction{"read_f32", 1, Read<float, MMU::HostReadU32>},
    ExprFunction{"read_f64", 1, Read<double, MMU::HostReadU64>},
    ExprFunction{"write_u8", 2, Write<u8, u8, MMU::HostWriteU8>},
    ExprFunction{"write_u16", 2, Write<u16, u16, MMU::HostWriteU16>},
    ExprFunction{"write_u32", 2, Write<u32, u32, MMU::HostWriteU32>},
    ExprFunction{"write_f32", 2, Write<float, u32, MMU::HostWriteU32>},
    ExprFunction{"write_f64", 2, Write<double, u64, MMU::HostWriteU64>},
    ExprFunction{"u8", 1, Cast<u8>},
    ExprFunction{"s8", 1, Cast<s8>},
    ExprFunction{"u16", 1, Cast<u16>},
    ExprFunction{"s16", 1, Cast<s16>},
    ExprFunction{"u32", 1, Cast<u32>},
    ExprFunction{"s32", 1, Cast<s32>},
    ExprFunction{"callstack", 1, IsInCallStack},
    ExprFunction{"streq", 2, StringsEqual},
};
}  // namespace

const ExprFunction* ExprFunction::Find(std::string_view name)
{
  const auto found = std::ranges::find(FUNCTIONS, name, &ExprFunction::name);
  return found != FUNCTIONS.end() ? &*found : nullptr;
}
