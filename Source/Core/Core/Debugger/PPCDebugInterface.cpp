/*
 * Answers a debugger front end's questions by passing them on to the breakpoints, memory checks,
 * processor state, guest memory and symbols of one system. It stores little itself: the network
 * logger, behind its own mutex, and the watches and patches of its base classes. Functions that
 * show an address test for RAM before they read, and give a placeholder text or colour where there
 * is nothing to show. Calls that read or patch guest memory need the CPU thread guard.
 */
#include "Core/Debugger/PPCDebugInterface.h"

#include <regex>

#include <fmt/core.h>

#include "Common/PowerPCDisassembler.h"
#include "Common/Text/Parse.h"
#include "Core/Core.h"
#include "Core/HW/CPU.h"
#include "Core/HW/DSP.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace
{
using PowerPC::MMU;

constexpr u32 HLE_OPCODE = 1;

constexpr u32 PLAIN_COLOR = 0xFFFFFF;
constexpr u32 NO_RAM_COLOR = 0xEEEEEE;
constexpr u32 DATA_COLOR = 0xEEEEFF;
constexpr u32 FUNCTION_COLORS[] = {0xD0FFFF, 0xFFD0D0, 0xD8D8FF, 0xFFD0FF, 0xD0FFD0, 0xFFFFD0};

// Text that does not parse, or does not fit 32 bits, counts as 0.
u32 NumberOrZero(const std::string& digits, int base)
{
  return ParseInteger<u32>(digits, base).value_or(0);
}
}  // namespace

void PPCDebugInterface::Clear(const Guard& guard)
{
  ClearAllBreakpoints();
  ClearAllMemChecks();
  // Needs the guard, because patches that are still applied write the replaced bytes back to guest
  // memory.
  ClearPatches(guard);
  ClearWatches();
  // The mutex covers the logger alone, which is why it is taken only after the rest is cleared.
  std::lock_guard lock(m_network_logger_mutex);
  m_network_logger.reset();
}

std::shared_ptr<Core::NetworkCaptureLogger> PPCDebugInterface::GetNetworkCaptureLogger()
{
  const Core::NetworkCaptureKind wanted = Core::GetWantedNetworkCaptureKind();
  std::lock_guard lock(m_network_logger_mutex);
  // The kind is compared at every call, so a changed setting takes effect at the next request.
  // While it stays the same, all callers share one logger.
  if (!m_network_logger || m_network_logger->GetCaptureKind() != wanted)
    m_network_logger = Core::MakeNetworkCaptureLogger(wanted);
  return m_network_logger;
}

bool PPCDebugInterface::IsAlive() const
{
  // A paused machine is not alive in this sense, so the displays that ask here fall back to their
  // placeholders during a pause.
  return Core::GetState(m_system) == Core::State::Running;
}

bool PPCDebugInterface::IsBreakpoint(u32 address) const
{
  return m_system.GetPowerPC().GetBreakPoints().IsAddressBreakPoint(address);
}

void PPCDebugInterface::AddBreakpoint(u32 address)
{
  m_system.GetPowerPC().GetBreakPoints().Add(address);
}

void PPCDebugInterface::RemoveBreakpoint(u32 address)
{
  m_system.GetPowerPC().GetBreakPoints().Remove(address);
}

void PPCDebugInterface::ToggleBreakpoint(u32 address)
{
  m_system.GetPowerPC().GetBreakPoints().ToggleBreakPoint(address);
}

void PPCDebugInterface::ClearAllBreakpoints()
{
  m_system.GetPowerPC().GetBreakPoints().Clear();
}

bool PPCDebugInterface::IsMemCheck(u32 address, size_t size) const
{
  return m_system.GetPowerPC().GetMemChecks().GetMemCheck(address, size) != nullptr;
}

void PPCDebugInterface::ToggleMemCheck(u32 address, bool read, bool write, bool log)
{
  MemChecks& checks = m_system.GetPowerPC().GetMemChecks();
  // If a check already answers for this address, the call is a removal and the three flags are
  // ignored.
  if (IsMemCheck(address))
  {
    checks.Remove(address);
    return;
  }
  // Start and end are the same address, so the check covers a single byte.
  checks.Add({
      .start_address = address,
      .end_address = address,
      .break_on_read = read,
      .break_on_write = write,
      .log_on_hit = log,
      .break_on_hit = true,
  });
}

void PPCDebugInterface::ClearAllMemChecks()
{
  m_system.GetPowerPC().GetMemChecks().Clear();
}

u32 PPCDebugInterface::GetPC() const
{
  return m_system.GetPPCState().pc;
}

// An interrupt that is taken first returns to npc.
void PPCDebugInterface::SetPC(u32 address)
{
  m_system.GetPPCState().pc = m_system.GetPPCState().npc = address;
}

void PPCDebugInterface::RunToAddress(u32 address)
{
  // The breakpoint must be set before the CPU is let go, or it could run past the address.
  m_system.GetPowerPC().GetBreakPoints().SetTemporary(address);
  m_system.GetCPU().SetStepping(false);
}

u32 PPCDebugInterface::ReadMemory(const Guard& guard, u32 address) const
{
  return MMU::HostReadU32(guard, address);
}

u32 PPCDebugInterface::ReadMemorySpace(const Guard& guard, MemorySpace space, u32 address) const
{
  if (space == MemorySpace::RAM)
    return ReadMemory(guard, address);

  u32 word = 0;
  // ARAM is read a byte at a time, the first byte ending up highest: 12 34 56 78 gives 0x12345678.
  // For a space other than ARAM the loop does not start, and the result is 0.
  for (u32 i = 0; space == MemorySpace::ARAM && i < sizeof(word); ++i)
    word = word << 8 | m_system.GetDSP().ReadARAM(address + i);
  return word;
}

u32 PPCDebugInterface::ReadInstruction(const Guard& guard, u32 address) const
{
  return MMU::HostReadInstruction(guard, address);
}

std::vector<std::unique_ptr<GuestThreadView>>
PPCDebugInterface::ListGuestThreads(const Guard& guard) const
{
  return GuestOSThreadView::ListAll(guard);
}

std::string PPCDebugInterface::Disassemble(const Guard* guard, u32 address) const
{
  if (!guard)
    return "<unknown>";
  // Tested before the instruction is fetched, so an address without RAM gives a text and not a
  // read.
  if (!MMU::HostIsRAMAddress(*guard, address))
    return "(No RAM here)";

  const PowerPC::Instruction inst = ReadInstruction(*guard, address);
  // The mark shows words whose primary opcode is the one used for high-level emulation hooks.
  return PowerPCDisassembler::DisassembleInstruction(inst.hex, address) +
         (inst.Opcode() == HLE_OPCODE ? " (hle)" : "");
}

std::string PPCDebugInterface::FormatMemoryWord(const Guard& guard, MemorySpace space,
                                                u32 address) const
{
  const bool in_ram = space == MemorySpace::RAM;
  if (!IsAlive())
    return "<unknwn>";
  // Only RAM addresses are tested; an ARAM address goes straight to the read.
  if (in_ram && !MMU::HostIsRAMAddress(guard, address))
    return "--------";
  return fmt::format("{:08X}{}", ReadMemorySpace(guard, space, address), in_ram ? "" : " (ARAM)");
}

std::string PPCDebugInterface::DescribeAddress(u32 address) const
{
  return m_symbols.DescribeAddress(address);
}

u32 PPCDebugInterface::GetAddressColor(const Guard* guard, u32 address) const
{
  if (!guard || !IsAlive())
    return PLAIN_COLOR;
  if (!MMU::HostIsRAMAddress(*guard, address))
    return NO_RAM_COLOR;

  const Common::Symbol* const symbol = m_symbols.LookupAddress(address);
  if (!symbol)
    return PLAIN_COLOR;
  if (symbol->type == Common::Symbol::Type::Data)
    return DATA_COLOR;
  // Indices that follow each other get different colours, and the six repeat: index 5 takes the
  // last, index 6 the first again.
  return FUNCTION_COLORS[symbol->index % std::size(FUNCTION_COLORS)];
}

std::optional<u32> PPCDebugInterface::ComputeOperandAddress(const std::string& instruction) const
{
  // A sign, an offset or an index register, and the base register without its first letter.
  static const std::regex OPERANDS(
      R"(,[^r0-]*(-?)(?:0[xX])?([0-9a-fA-F]+|r\d+)[^r^s]*.(p|toc|\d+))");
  std::smatch match;
  // In "lwz r3, -0x10 (sp)" the match starts at the comma and captures "-", "10" and "p". In "lwzx
  // r3, r4, r5" it captures no sign, "r4" and "5".
  if (!std::regex_search(instruction, match, OPERANDS))
    return std::nullopt;

  const bool negative = match.length(1) != 0;
  const std::string offset_text = match[2];
  const bool indexed = offset_text.starts_with('r');
  const u32 index = indexed ? NumberOrZero(offset_text.substr(1), 10) : 0;
  // The pattern has swallowed the first letter, so "p" is what remains of sp, which is r1, and
  // "toc" of rtoc, which is r2.
  const u32 base = match[3] == "p" ? 1 : match[3] == "toc" ? 2 : NumberOrZero(match[3], 10);

  const auto& gpr = m_system.GetPPCState().gpr;
  // The numbers come from text, so r32 or higher must be refused before it is used as an index.
  if (index >= gpr.size() || base >= gpr.size())
    return std::nullopt;
  // Offsets are hexadecimal, with or without 0x. Register 0 in the first operand's place means the
  // value zero on PowerPC, not the contents of r0.
  const u32 offset = !indexed ? NumberOrZero(offset_text, 16) : index == 0 ? 0 : gpr[index];
  // Unsigned arithmetic wraps at 32 bits as guest addresses do. With r1 at 0x80400020, "-0x10
  // (sp)" gives 0x80400010.
  return negative ? gpr[base] - offset : gpr[base] + offset;
}
