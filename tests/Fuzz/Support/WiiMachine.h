// The machine of the targets that play a Wii program's system software: an idle Wii program on the
// JIT core, which runs its waiting loop many times faster than the interpreter, in a user folder of
// its own. The host plays the guest's side of the IPC registers.

#pragma once

#include <memory>

#include "Fuzz/Support/FuzzInput.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace IOS::HLE
{
class BluetoothEmuDevice;
class EmulationKernel;
}  // namespace IOS::HLE
namespace Memory
{
class MemoryManager;
}

namespace Fuzz
{
class WiiMachine : Quiet
{
public:
  IOS::HLE::EmulationKernel& Kernel() const;
  Memory::MemoryManager& Memory() const;
  Support::Machine& GetMachine() { return m_machine; }

  // Puts a controller as it is made at the start in the place of `controller`, with the Wii Remotes
  // reset and bound to its links.
  void ReplaceBluetoothController(std::shared_ptr<IOS::HLE::BluetoothEmuDevice>& controller);

  // Acknowledges the kernel's replies as the guest's IPC handler does, so that the next can come.
  // True when one of them answered the block at `awaited`.
  bool TakeReplies(u32 awaited = NO_BLOCK);

  // No guest keeps a request block at address 0.
  static constexpr u32 NO_BLOCK = 0;
  static constexpr u32 IPC_PPC_MESSAGE = 0x0D00'0000;
  static constexpr u32 IPC_CONTROL = 0x0D00'0004;
  static constexpr u32 IPC_ARM_MESSAGE = 0x0D00'0008;
  static constexpr u32 CONTROL_SEND = 0x01;
  static constexpr u32 CONTROL_ACKNOWLEDGED = 0x02;
  static constexpr u32 CONTROL_REPLIED = 0x04;

private:
  const Support::ScratchUserFolder m_user_folder;
  Support::Machine m_machine{{.program = "wii_idle.dol", .core = "jit"}};
};
}  // namespace Fuzz
