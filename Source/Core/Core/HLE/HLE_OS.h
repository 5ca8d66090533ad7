// The hooks on the guest's printing functions: they expand its format as it would, and write the
// text to the log.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}

namespace HLE_OS
{
class PrintArgs;

// What follows the format: the arguments themselves, or the address of a va_list.
enum class ArgumentKind
{
  Variadic,
  VaList,
};

// The format and the result are Shift-JIS. A conversion that is not known is copied as it stands.
std::string ExpandPrintf(PrintArgs& args, std::string_view format);
std::string GetFormattedString(const Core::CPUThreadGuard& guard, u32 format_register,
                               ArgumentKind kind);

void ReportPrint(const Core::CPUThreadGuard& guard, ArgumentKind kind);
// These two report only what goes to standard output or standard error.
void DescriptorPrint(const Core::CPUThreadGuard& guard, ArgumentKind kind);
void StreamPrint(const Core::CPUThreadGuard& guard, ArgumentKind kind);
void WriteConsole(const Core::CPUThreadGuard& guard);
// Raises an alert, and returns to the caller instead of halting.
void Panic(const Core::CPUThreadGuard& guard);
}  // namespace HLE_OS
