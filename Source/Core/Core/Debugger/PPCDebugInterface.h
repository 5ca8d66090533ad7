// The guest processor as a debugger's front end wants it: its watches and patches, breakpoints and
// memory checks, and for every address a line of text, a name and a colour.

#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Core/Debugger/GuestThreads.h"
#include "Core/Debugger/MemoryPatches.h"
#include "Core/Debugger/Watches.h"

class PPCSymbolDB;
namespace Core
{
class NetworkCaptureLogger;
class System;
}

class PPCDebugInterface final : public Watches, public PPCMemoryPatchList
{
public:
  enum class MemorySpace
  {
    RAM,
    ARAM,
  };

  PPCDebugInterface(Core::System& system, PPCSymbolDB& symbols)
      : m_system(system), m_symbols(symbols)
  {
  }

  // Takes back the patches, and forgets them along with watches, breakpoints and memory checks.
  void Clear(const Guard& guard);
  // The machine runs and is not paused.
  bool IsAlive() const;

  bool IsBreakpoint(u32 address) const;
  void AddBreakpoint(u32 address);
  void RemoveBreakpoint(u32 address);
  void ToggleBreakpoint(u32 address);
  void ClearAllBreakpoints();

  bool IsMemCheck(u32 address, size_t size = 1) const;
  void ToggleMemCheck(u32 address, bool read, bool write, bool log);
  void ClearAllMemChecks();

  u32 GetPC() const;
  void SetPC(u32 address);
  void RunToAddress(u32 address);

  u32 ReadMemory(const Guard& guard, u32 address) const;
  u32 ReadMemorySpace(const Guard& guard, MemorySpace space, u32 address) const;
  u32 ReadInstruction(const Guard& guard, u32 address) const;
  std::vector<std::unique_ptr<GuestThreadView>> ListGuestThreads(const Guard& guard) const;

  // Where there is a pointer, the guard may be null.
  std::string Disassemble(const Guard* guard, u32 address) const;
  std::string FormatMemoryWord(const Guard& guard, MemorySpace space, u32 address) const;
  std::string DescribeAddress(u32 address) const;
  // As 0xRRGGBB; neighbouring functions differ.
  u32 GetAddressColor(const Guard* guard, u32 address) const;
  // What a load or store, given as Disassemble writes it, would access with the present registers.
  std::optional<u32> ComputeOperandAddress(const std::string& instruction) const;

  // The traffic logger that the network dump settings ask for now; a logger of another kind takes
  // the place of the last one, which stays usable for those who still hold it.
  std::shared_ptr<Core::NetworkCaptureLogger> GetNetworkCaptureLogger();

private:
  Core::System& m_system;
  PPCSymbolDB& m_symbols;
  std::mutex m_network_logger_mutex;
  std::shared_ptr<Core::NetworkCaptureLogger> m_network_logger;
};
