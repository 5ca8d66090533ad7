/*
 * Loads the apploader from the disc into guest RAM and runs it in the interpreter until it has
 * named the game's entry point. The loader's entry function hands back three function addresses:
 * the first is called once, the second again and again while the host copies the disc range that
 * each call asks for, and the third returns the entry point. An empty optional from a step ends
 * the whole run, and the CPU is sent to the game only on success. Reading the disc's ID is a
 * separate step, which also sets the drive's audio buffer from the bytes just read.
 */
#include "Core/Boot/DiscBoot.h"

#include <algorithm>
#include <optional>

#include "Common/Logging/Log.h"
#include "Core/Boot/ConsoleSetup.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/Core.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Volume.h"

namespace Boot
{
namespace
{
// These offsets into the disc's header serve as guest addresses too, because ReadDiscID copies the
// header to address 0.
constexpr u32 STREAMING_FLAG_OFFSET = 8;
constexpr u32 STREAM_BUFFER_LENGTH_OFFSET = 9;
constexpr u8 DEFAULT_STREAM_BUFFER_LENGTH = 10;

constexpr u32 APPLOADER_ADDRESS = 0x8120'0000;

// The function through which the loader prints, and behind it room for three results.
constexpr u32 REPORT_FUNCTION = 0x8130'0000;
// The loader gets these addresses as arguments and writes its results through them. Each call that
// is given them overwrites the last results.
constexpr std::array<u32, 3> RESULT_SLOTS = {0x8130'0004, 0x8130'0008, 0x8130'000C};
constexpr u32 BLR = 0x4E80'0020;

// Several times what clearing all of RAM takes.
constexpr u64 MAX_LOADER_INSTRUCTIONS = 50'000'000;

bool ReadToGuest(Core::System& system, const DiscIO::Volume& disc, u64 offset, u32 address,
                 u64 size)
{
  // A request for no bytes succeeds whatever its address, which is then not looked up.
  if (size == 0)
    return true;
  u8* const target = system.GetMemory().GetPointerForRange(address, size);
  return target && disc.Read(offset, size, target, DiscIO::NO_PARTITION);
}

// Good for one run: the hook on the report function lasts as long as the object, and the
// instruction count is not reset.
class Apploader
{
public:
  Apploader(const Core::CPUThreadGuard& guard, const DiscIO::Volume& disc,
            std::span<const Riivolution::Patch> patches)
      : m_guard(guard), m_system(guard.GetSystem()), m_disc(disc), m_patches(patches)
  {
    HLE::Patch(m_system, REPORT_FUNCTION, "AppLoaderReport");
  }
  ~Apploader() { HLE::UnPatch(m_system, "AppLoaderReport"); }

  // The game's entry point.
  std::optional<u32> Run()
  {
    const std::optional<u32> entry = LoadFromDisc();
    if (!entry || !Call(*entry, RESULT_SLOTS))
      return std::nullopt;

    // These must be read before the next call. They are the addresses of the loader's own
    // functions, not data.
    const auto [init, main, close] = ReadResults();
    // The two arguments left out are zero, so the function starts with 0x81300000 in r3 and 0 in
    // r4 and r5.
    if (!Call(init, {REPORT_FUNCTION}) || !ServeReads(main))
      return std::nullopt;
    return Call(close, {});
  }

private:
  std::optional<u32> LoadFromDisc()
  {
    namespace Layout = DiscIO::Apploader;
    const u64 size = DiscIO::GetApploaderSize(m_disc, DiscIO::NO_PARTITION).value_or(0);
    // The size counts the header, which is not copied. The upper limit is 0x81300000 - 0x81200000
    // = 0x100000 bytes, which keeps the loader's code clear of the report function and the result
    // slots. A size that cannot be read counts as 0 and fails here.
    if (size <= Layout::HEADER_SIZE || size > REPORT_FUNCTION - APPLOADER_ADDRESS ||
        !ReadToGuest(m_system, m_disc, Layout::ADDRESS + Layout::HEADER_SIZE, APPLOADER_ADDRESS,
                     size - Layout::HEADER_SIZE))
    {
      return std::nullopt;
    }
    // A lone return instruction, so that the address holds valid code and a call to it comes back.
    m_system.GetMemory().WriteU32(BLR, REPORT_FUNCTION);
    return m_disc.ReadSwapped<u32>(Layout::ADDRESS + Layout::ENTRY_POINT, DiscIO::NO_PARTITION);
  }

  // Each call of the loader's main function names one range of the disc, until it returns 0.
  bool ServeReads(u32 main)
  {
    // The condition asks whether the call came back, not what it returned: a returned 0 still
    // enters the body and ends the loop there, while an empty optional falls through to the
    // failure.
    while (const std::optional<u32> wants_read = Call(main, RESULT_SLOTS))
    {
      if (*wants_read == 0)
        return true;
      const auto [address, size, offset] = ReadResults();
      LOG_INFO(BOOT, "The apploader reads {:#x} bytes at {:#x} to {:08x}", size, offset, address);
      if (!ReadToGuest(m_system, m_disc, offset, address, size))
        return false;
      // Patched after the bytes have arrived and before the loader runs again, since a later copy
      // to the same place would undo the patch.
      Riivolution::ApplyMemoryPatchesInRange(m_guard, m_patches, address, size);
    }
    return false;
  }

  // Always in the interpreter, so that the game starts at the same tick under every core.
  std::optional<u32> Call(u32 function, const std::array<u32, 3>& arguments)
  {
    // Execution reaches this address only when the function returns through the link register,
    // which is what ends the loop below.
    constexpr u32 RETURN_ADDRESS = 0;
    PowerPC::PowerPCState& state = m_system.GetPPCState();
    std::ranges::copy(arguments, &state.gpr[3]);
    state.LR() = RETURN_ADDRESS;
    state.pc = state.npc = function;

    do
    {
      // The count runs on across calls, so the limit holds for the loader as a whole. The checks
      // come before each step, so a stopped emulation or a program counter outside instruction RAM
      // ends the call without another instruction.
      if (++m_instructions > MAX_LOADER_INSTRUCTIONS || !Core::IsRunningOrStarting(m_system) ||
          !PowerPC::MMU::HostIsInstructionRAMAddress(m_guard, state.pc))
      {
        return std::nullopt;
      }
      m_system.GetInterpreter().SingleStep();
    } while (state.pc != RETURN_ADDRESS);
    return state.gpr[3];
  }

  // Through the MMU, since they may still be in the data cache.
  std::array<u32, 3> ReadResults() const
  {
    std::array<u32, 3> results;
    std::ranges::transform(RESULT_SLOTS, results.begin(),
                           [this](u32 slot) { return PowerPC::MMU::HostReadU32(m_guard, slot); });
    return results;
  }

  const Core::CPUThreadGuard& m_guard;
  Core::System& m_system;
  const DiscIO::Volume& m_disc;
  const std::span<const Riivolution::Patch> m_patches;
  u64 m_instructions = 0;
};
}  // namespace

bool ReadDiscID(const Core::CPUThreadGuard& guard, const DiscIO::Volume& disc)
{
  Core::System& system = guard.GetSystem();
  if (!ReadToGuest(system, disc, 0, 0, DiscIO::DiscHeader::ID_SIZE))
    return false;

  DVD::DVDInterface& drive = system.GetDVDInterface();
  drive.ChangeDriveState(DVD::DVDDriveState::ReadyNoReadsMade);

  const bool streams = system.GetMemory().ReadU8(STREAMING_FLAG_OFFSET) != 0;
  const u8 length = system.GetMemory().ReadU8(STREAM_BUFFER_LENGTH_OFFSET);
  // With the flag at 0 the length is 0, whatever the length byte says. With the flag set, a length
  // byte of 0 becomes 10 and any other value is used as it is.
  drive.AudioBufferConfig(streams, !streams ? 0 : length ? length : DEFAULT_STREAM_BUFFER_LENGTH);
  return true;
}

bool RunApploader(const Core::CPUThreadGuard& guard, const DiscIO::Volume& disc,
                  std::span<const Riivolution::Patch> patches)
{
  // The temporary loader is destroyed at the end of this statement, so its hook is gone before the
  // game gets the CPU.
  const std::optional<u32> entry_point = Apploader(guard, disc, patches).Run();
  if (entry_point)
    JumpTo(guard.GetSystem(), *entry_point);
  return entry_point.has_value();
}
}  // namespace Boot
