#include "Core/Debugger/Callstack.h"

#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace Corvane_Debugger
{
namespace
{
using PowerPC::MMU;

constexpr int MAX_FRAMES = 20;
constexpr u32 SAVED_LR_OFFSET = 4;

bool IsPointer(const Core::CPUThreadGuard& guard, u32 address)
{
  return address != 0 && MMU::HostIsRAMAddress(guard, address);
}

std::string DescribeCaller(const PPCSymbolDB& symbols, u32 return_address)
{
  const std::string name = symbols.DescribeAddress(return_address);
  return name.empty() || name == "Invalid" ? "(unknown)" : name;
}
}  // namespace

void WalkGuestStack(const Core::CPUThreadGuard& guard, const std::function<void(u32)>& step)
{
  u32 frame = guard.GetSystem().GetPPCState().gpr[1];
  for (int count = 0; count < MAX_FRAMES && IsPointer(guard, frame); ++count)
  {
    frame = MMU::HostReadU32(guard, frame);
    if (!IsPointer(guard, frame + SAVED_LR_OFFSET))
      return;
    step(MMU::HostReadU32(guard, frame + SAVED_LR_OFFSET));
  }
}

bool GetCallstack(const Core::CPUThreadGuard& guard, std::vector<CallstackEntry>& entries)
{
  Core::System& system = guard.GetSystem();
  const PowerPC::PowerPCState& state = system.GetPPCState();
  if (Core::GetState(system) != Core::State::Running || !MMU::HostIsRAMAddress(guard, state.gpr[1]))
    return false;
  if (state.LR() == 0)
  {
    entries.push_back({"(error: LR=0)", 0});
    return false;
  }

  const auto append = [&](const std::string& name, const char* source, u32 return_address) {
    const u32 call = return_address - sizeof(u32);
    entries.push_back({fmt::format(" * {} [ {} = {:08x} ]\n", name, source, call), call});
  };
  const PPCSymbolDB& symbols = system.GetPPCSymbolDB();
  append(symbols.DescribeAddress(state.LR()), "LR", state.LR());
  WalkGuestStack(guard, [&](u32 saved) { append(DescribeCaller(symbols, saved), "addr", saved); });
  return true;
}

void PrintCallstack(const Core::CPUThreadGuard& guard, Common::Log::LogType type,
                    Common::Log::LogLevel level)
{
  const PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  const PPCSymbolDB& symbols = guard.GetSystem().GetPPCSymbolDB();

  LOG_AT(level, type, "== STACK TRACE - SP = {:08x} ==", state.gpr[1]);
  if (state.LR() == 0)
    LOG_AT(level, type, " LR = 0 - this is bad");
  if (const std::string caller = symbols.DescribeAddress(state.LR());
      caller != symbols.DescribeAddress(state.pc))
  {
    LOG_AT(level, type, " * {}  [ LR = {:08x} ]", caller, state.LR());
  }
  WalkGuestStack(guard, [&](u32 saved) {
    LOG_AT(level, type, " * {} [ addr = {:08x} ]", DescribeCaller(symbols, saved), saved);
  });
}

void PrintDataBuffer(const Core::CPUThreadGuard& guard, Common::Log::LogType type, u32 address,
                     u32 size)
{
  constexpr u32 BYTES_PER_LINE = 16;
  constexpr auto LEVEL = Common::Log::LogLevel::Debug;
  if (!Common::Log::IsEnabled(type, LEVEL))
    return;

  for (u64 start = 0; start < size; start += BYTES_PER_LINE)
  {
    std::string line;
    for (u64 i = start; i < size && i < start + BYTES_PER_LINE; ++i)
      line += fmt::format("{:02x} ", MMU::HostReadU8(guard, u32(address + i)));
    LOG_AT(LEVEL, type, "{}", line);
  }
}
}  // namespace Corvane_Debugger
