/*
 * Reads the guest's registers and memory at the entry of a printing function, expands the format
 * found there and logs the text. Each hook settles which register holds the format,
 * GetFormattedString collects the arguments that follow it, and Report writes the line. The
 * register numbers and the stack offset hold only at the function's first instruction, before it
 * has changed either.
 */
#include "Core/HLE/HLE_OS.h"

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"
#include "Core/Core.h"
#include "Core/HLE/HLE_VarArgs.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace HLE_OS
{
namespace
{
using Core::CPUThreadGuard;
using PowerPC::MMU;

// From the stack pointer, past the back chain and the saved link register.
constexpr u32 PARAMETER_AREA_OFFSET = 8;

// Two C libraries keep a stream's descriptor in different places.
constexpr u32 STREAM_DESCRIPTOR_OFFSET = 0xE;
constexpr u32 OTHER_STREAM_DESCRIPTOR_OFFSET = 0x2;

u32 GPR(const CPUThreadGuard& guard, u32 number)
{
  return guard.GetSystem().GetPPCState().gpr[number];
}

bool IsOutputOrError(u32 descriptor)
{
  return descriptor == 1 || descriptor == 2;
}

std::string WithoutNewline(std::string text)
{
  StripTrailingChar(text, '\n');
  return text;
}

void Report(const CPUThreadGuard& guard, std::string text)
{
  const PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  // At a function's entry LR still holds the return address, so the line shows the caller and then
  // the function called.
  LOG_NOTICE(OSREPORT_HLE, "{:08x}->{:08x}| {}", state.LR(), state.pc,
             SHIFTJISToUTF8(WithoutNewline(std::move(text))));
}

// Functions of the same name differ: some take an object first, and some a level before the format.
u32 GuessFormatRegister(const CPUThreadGuard& guard)
{
  // A value in r3 that is no RAM address is taken for a level, with the format in r4. If r3 points
  // to text such as "Hello", its first word is 0x48656C6C, neither zero nor a RAM address, so r3
  // is the format. Otherwise r3 is an object, and the format is in r4, or in r5 if r4 holds no
  // address.
  const auto is_ram = [&guard](u32 address) { return MMU::HostIsRAMAddress(guard, address); };
  if (!is_ram(GPR(guard, 3)))
    return 4;

  const u32 first_word = MMU::HostReadU32(guard, GPR(guard, 3));
  const bool is_object = first_word == 0 || is_ram(first_word);
  if (!is_object)
    return 3;
  return is_ram(GPR(guard, 4)) ? 4 : 5;
}

bool IsOutputOrErrorStream(const CPUThreadGuard& guard, u32 stream)
{
  const auto names_one = [&](u32 offset) {
    // A failed read counts as some other stream, so nothing is reported for it.
    const auto descriptor = MMU::HostTryRead<u16>(guard, stream + offset);
    return descriptor && IsOutputOrError(descriptor->value);
  };
  return (MMU::HostIsRAMAddress(guard, stream) && names_one(STREAM_DESCRIPTOR_OFFSET)) ||
         names_one(OTHER_STREAM_DESCRIPTOR_OFFSET);
}

void CutToSize(const CPUThreadGuard& guard, std::string& text, u32 size_address)
{
  if (!MMU::HostIsRAMAddress(guard, size_address))
  {
    LOG_ERROR(OSREPORT_HLE, "__write_console uses an unreachable size pointer");
    return;
  }

  // The register holds the address of the size, not the size itself. A size beyond the text leaves
  // it whole, as growing it would append null characters.
  const u32 size = guard.GetSystem().GetMMU().ReadU32(size_address);
  if (size > text.size())
    LOG_WARNING(OSREPORT_HLE, "__write_console uses an invalid size of {:#010x}", size);
  else if (size == 0)
    LOG_WARNING(OSREPORT_HLE, "__write_console uses a size of zero");
  else
    text.resize(size);
}
}  // namespace

std::string GetFormattedString(const CPUThreadGuard& guard, u32 format_register, ArgumentKind kind)
{
  const auto expand = [&](GuestArgList&& list) {
    PrintArgs args(guard, list);
    return ExpandPrintf(args, MMU::HostGetString(guard, GPR(guard, format_register)));
  };
  // The register after the format holds the address of the va_list.
  if (kind == ArgumentKind::VaList)
    return expand(VAListStruct(guard, GPR(guard, format_register + 1)));
  // The arguments begin in the register after the format: r5 for a format in r4. Those that found
  // no register lie in the caller's parameter area, which r1 still leads to because the function
  // has not made its own frame yet.
  return expand(GuestArgList(guard, GPR(guard, 1) + PARAMETER_AREA_OFFSET, format_register + 1));
}

void ReportPrint(const CPUThreadGuard& guard, ArgumentKind kind)
{
  Report(guard, GetFormattedString(guard, GuessFormatRegister(guard), kind));
}

void DescriptorPrint(const CPUThreadGuard& guard, ArgumentKind kind)
{
  if (IsOutputOrError(GPR(guard, 3)))
    Report(guard, GetFormattedString(guard, 4, kind));
}

void StreamPrint(const CPUThreadGuard& guard, ArgumentKind kind)
{
  if (IsOutputOrErrorStream(guard, GPR(guard, 3)))
    Report(guard, GetFormattedString(guard, 4, kind));
}

void WriteConsole(const CPUThreadGuard& guard)
{
  std::string text = GetFormattedString(guard, 4, ArgumentKind::Variadic);
  CutToSize(guard, text, GPR(guard, 5));
  Report(guard, std::move(text));
}

void Panic(const CPUThreadGuard& guard)
{
  const std::string error = WithoutNewline(GetFormattedString(guard, 3, ArgumentKind::Variadic));
  // The second format is in r5, so its own arguments begin at r6.
  const std::string message = WithoutNewline(GetFormattedString(guard, 5, ArgumentKind::Variadic));
  ALERT_WARNING("OSPanic: {}: {}", error, message);

  PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  LOG_ERROR(OSREPORT_HLE, "{:08x}->{:08x}| OSPanic: {}: {}", state.LR(), state.pc, error, message);
  // The hook runs in place of the guest's function, so it has to do the return itself.
  state.npc = state.LR();
}
}  // namespace HLE_OS
