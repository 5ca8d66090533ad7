#include "Fuzz/Support/WiiMachine.h"

#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"

namespace Fuzz
{
IOS::HLE::EmulationKernel& WiiMachine::Kernel() const
{
  return *m_machine.GetSystem().GetIOS();
}

Memory::MemoryManager& WiiMachine::Memory() const
{
  return m_machine.GetSystem().GetMemory();
}

// A controller's links let go of the remotes as it goes, which the old one does once the kernel has
// the new one: so they are bound again after that.
void WiiMachine::ReplaceBluetoothController(
    std::shared_ptr<IOS::HLE::BluetoothEmuDevice>& controller)
{
  IOS::HLE::EmulationKernel& ios = Kernel();
  controller.reset();
  controller = std::make_shared<IOS::HLE::BluetoothEmuDevice>(ios, IOS::HLE::BLUETOOTH_DEVICE_NAME);
  ios.AddDevice(controller);
  Wiimote::ResetAllWiimotes();
  for (u8 slot = 0; slot < IOS::HLE::MAX_WIIMOTES; ++slot)
    Wiimote::UpdateSource(slot);
}

bool WiiMachine::TakeReplies(u32 awaited)
{
  bool answered = false;
  while (m_machine.ReadRegister<u32>(IPC_CONTROL) & CONTROL_REPLIED)
  {
    answered |= m_machine.ReadRegister<u32>(IPC_ARM_MESSAGE) == awaited;
    m_machine.WriteRegister<u32>(IPC_CONTROL, CONTROL_REPLIED);
  }
  return answered;
}
}  // namespace Fuzz
