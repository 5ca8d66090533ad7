#include "Core/Debugger/GDB/Commands.h"

#include <optional>
#include <vector>

#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/Debugger/AddressSpaces.h"
#include "Core/Debugger/GDB/Packets.h"
#include "Core/Debugger/GDB/Registers.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace GDBStub
{
namespace
{
using Core::CPUThreadGuard;
using PowerPC::AddressSpace;
using PowerPC::MMU;

constexpr const char* OK = "OK";
constexpr const char* NOT_RAM = "E00";
constexpr const char* BAD_REQUEST = "E01";

constexpr u32 GPR_COUNT = 32;
constexpr size_t BYTE_DIGITS = 2;
constexpr size_t WORD_DIGITS = 8;

enum class BreakType : u32
{
  Software,
  Hardware,
  Write,
  Read,
  Access,
};

struct Range
{
  u32 address;
  u32 length;
};

// Takes the number and the separator behind it.
std::optional<u32> TakeNumber(std::string_view& text, char separator)
{
  const size_t end = text.find(separator);
  if (end == 0 || end == text.npos)
    return std::nullopt;
  const u32 number = u32(ParseHex(text.substr(0, end)));
  text.remove_prefix(end + 1);
  return number;
}

// "address,length"
std::optional<Range> ParseRange(std::string_view text)
{
  const std::optional<u32> address = TakeNumber(text, ',');
  if (!address || text.empty())
    return std::nullopt;
  return Range{*address, u32(ParseHex(text))};
}

std::string ReadGPRs(Core::System& system)
{
  std::string reply;
  for (const u32 value : system.GetPPCState().gpr)
    reply += fmt::format("{:08X}", value);
  return reply;
}

std::string WriteGPRs(Core::System& system, std::string_view digits)
{
  if (digits.size() < GPR_COUNT * WORD_DIGITS)
    return BAD_REQUEST;
  for (u32 i = 0; i < GPR_COUNT; ++i)
    WriteRegister(system, REG_R0 + i, ParseHex(digits.substr(i * WORD_DIGITS, WORD_DIGITS)));
  return OK;
}

std::string ReadOneRegister(Core::System& system, std::string_view arguments)
{
  const u32 number = u32(ParseHex(arguments));
  const size_t digits = GetRegisterDigits(number);
  if (arguments.empty() || digits == 0)
    return BAD_REQUEST;
  return fmt::format("{:0{}X}", ReadRegister(system, number), digits);
}

std::string WriteOneRegister(Core::System& system, std::string_view arguments)
{
  const std::optional<u32> number = TakeNumber(arguments, '=');
  const size_t digits = number ? GetRegisterDigits(*number) : 0;
  if (digits == 0 || arguments.size() < digits)
    return BAD_REQUEST;
  WriteRegister(system, *number, ParseHex(arguments.substr(0, digits)));
  return OK;
}

// The physical address of each byte; empty unless all of them are RAM.
std::optional<std::vector<u32>> Locate(const CPUThreadGuard& guard, Range range)
{
  if (!TranslateRAMAddress(guard, range.address))
    return std::nullopt;

  std::vector<u32> addresses;
  for (u32 i = 0; i < range.length; ++i)
  {
    const std::optional<u32> physical = TranslateRAMAddress(guard, range.address + i);
    if (!physical)
      return std::nullopt;
    addresses.push_back(*physical);
  }
  return addresses;
}

std::string ReadMemory(const CPUThreadGuard& guard, std::string_view arguments)
{
  const std::optional<Range> range = ParseRange(arguments);
  if (!range)
    return BAD_REQUEST;
  LOG_INFO(GDB_STUB, "gdb: read memory: {:08x} bytes from {:08x}", range->length, range->address);
  if (range->length > MAX_REPLY_LENGTH / BYTE_DIGITS)
    return BAD_REQUEST;
  const auto addresses = Locate(guard, *range);
  if (!addresses)
    return NOT_RAM;

  std::string reply;
  for (const u32 address : *addresses)
    reply +=
        fmt::format("{:02X}", MMU::HostTryRead<u8>(guard, address, AddressSpace::Physical)->value);
  return reply;
}

std::string WriteMemory(const CPUThreadGuard& guard, std::string_view arguments)
{
  const size_t colon = arguments.find(':');
  const std::optional<Range> range = ParseRange(arguments.substr(0, colon));
  if (!range || colon == arguments.npos)
    return BAD_REQUEST;
  LOG_INFO(GDB_STUB, "gdb: write memory: {:08x} bytes to {:08x}", range->length, range->address);
  std::string_view digits = arguments.substr(colon + 1);
  if (range->length > digits.size() / BYTE_DIGITS)
    return BAD_REQUEST;
  const auto addresses = Locate(guard, *range);
  if (!addresses)
    return NOT_RAM;

  // By physical address: past the cache, a store of one byte would spill over its neighbours.
  for (const u32 address : *addresses)
  {
    MMU::HostTryWrite(guard, u8(ParseHex(digits.substr(0, BYTE_DIGITS))), address,
                      AddressSpace::Physical);
    digits.remove_prefix(BYTE_DIGITS);
  }
  guard.GetSystem().GetPPCState().iCache.Reset(guard.GetSystem().GetJitInterface());
  return OK;
}

void AddBreak(PowerPC::PowerPCManager& power_pc, BreakType type, Range range)
{
  if (type <= BreakType::Hardware)
  {
    power_pc.GetBreakPoints().Add(range.address);
    LOG_INFO(GDB_STUB, "gdb: added {} breakpoint: {:08x} bytes at {:08x}", u32(type), range.length,
             range.address);
    return;
  }

  power_pc.GetMemChecks().Add({
      .start_address = range.address,
      .end_address = range.address + range.length - 1,
      .is_ranged = range.length > 1,
      .break_on_read = type != BreakType::Write,
      .break_on_write = type != BreakType::Read,
      .break_on_hit = true,
  });
  LOG_INFO(GDB_STUB, "gdb: added {} memcheck: {:08x} bytes at {:08x}", u32(type), range.length,
           range.address);
}

void RemoveBreak(PowerPC::PowerPCManager& power_pc, BreakType type, Range range)
{
  const auto [address, length] = range;
  MemChecks& checks = power_pc.GetMemChecks();
  if (type <= BreakType::Hardware)
  {
    if (power_pc.GetBreakPoints().Remove(address))
      LOG_INFO(GDB_STUB, "gdb: removed a breakpoint: {:08x} bytes at {:08x}", length, address);
  }
  else if (checks.GetMemCheck(address, length) && checks.Remove(address).IsUpdateNeeded())
  {
    LOG_INFO(GDB_STUB, "gdb: removed a memcheck: {:08x} bytes at {:08x}", length, address);
  }
}

std::string EditBreak(Core::System& system, std::string_view arguments, decltype(AddBreak) edit)
{
  const std::optional<u32> type = TakeNumber(arguments, ',');
  const std::optional<Range> range = ParseRange(arguments);
  if (!type || !range || BreakType(*type) > BreakType::Access)
    return BAD_REQUEST;
  edit(system.GetPowerPC(), BreakType(*type), *range);
  return OK;
}

// The guest appears as the one thread 1; -1 stands for all threads and 0 for any.
bool IsOurThread(std::string_view id)
{
  return id.starts_with('1') || id.starts_with("-1");
}

std::string SelectThread(std::string_view arguments)
{
  if (!arguments.starts_with('g') && !arguments.starts_with('c'))
    return BAD_REQUEST;
  const std::string_view id = arguments.substr(1);
  return IsOurThread(id) || id.starts_with('0') ? OK : BAD_REQUEST;
}

std::string AnswerQuery(std::string_view packet)
{
  struct Query
  {
    std::string_view name;
    bool takes_arguments;
    const char* reply;
  };
  static constexpr Query QUERIES[] = {
      {"qAttached", true, "1"},
      {"qC", false, "QC1"},
      {"qfThreadInfo", false, "m1"},
      {"qsThreadInfo", false, "l"},
      {"qThreadExtraInfo", true, "00"},
      {"qHostInfo", true,
       "cputype:18;cpusubtype:9;ostype:unknown;vendor:unknown;endian:big;ptrsize:4"},
      {"qSupported", true, "swbreak+;hwbreak+"},
  };

  for (const Query& query : QUERIES)
  {
    if (query.takes_arguments ? packet.starts_with(query.name) : packet == query.name)
      return query.reply;
  }
  return "";
}
}  // namespace

std::string StopReply(Core::System& system, Signal signal)
{
  return fmt::format("T{:02x}{:02x}:{:08x};{:02x}:{:08x};", u8(signal), u32(REG_PC),
                     ReadRegister(system, REG_PC), u32(REG_SP), ReadRegister(system, REG_SP));
}

std::string Answer(const CPUThreadGuard& guard, std::string_view packet)
{
  Core::System& system = guard.GetSystem();
  const std::string_view arguments = packet.substr(1);
  switch (packet.front())
  {
  case '?':
    return StopReply(system, Signal::Terminate);
  case 'g':
    return ReadGPRs(system);
  case 'G':
    return WriteGPRs(system, arguments);
  case 'p':
    return ReadOneRegister(system, arguments);
  case 'P':
    return WriteOneRegister(system, arguments);
  case 'm':
    return ReadMemory(guard, arguments);
  case 'M':
    return WriteMemory(guard, arguments);
  case 'Z':
    return EditBreak(system, arguments, AddBreak);
  case 'z':
    return EditBreak(system, arguments, RemoveBreak);
  case 'H':
    return SelectThread(arguments);
  case 'T':
    return IsOurThread(arguments) ? OK : BAD_REQUEST;
  case 'q':
    return AnswerQuery(packet);
  default:
    return "";
  }
}
}  // namespace GDBStub
