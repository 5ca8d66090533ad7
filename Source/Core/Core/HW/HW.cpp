/*
 * Brings the console's hardware up, takes it down and passes its state through a PointerWrap. The
 * devices belong to the Core::System that each function is given; what is kept here is the order
 * of the calls. Init and Shutdown enclose the life of the devices, and DoState belongs between
 * them, since some devices, such as the high-speed port, exist only then.
 */
#include "Core/HW/HW.h"

#include "Common/PointerWrap.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/CoreTiming.h"
#include "Core/Debugger/AddressSpaces.h"
#include "Core/HW/AudioInterface.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/HSP/HSP.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/MemoryInterface.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/VideoInterface.h"
#include "Core/HW/WII_IPC.h"
#include "Core/IOS/IOS.h"
#include "Core/State.h"
#include "Core/System.h"

namespace HW
{
// Timing comes first and the CPU after the memory and the devices on its bus. The override goes to
// the expansion interface alone.
void Init(Core::System& system, const SRAM* override_sram)
{
  system.GetCoreTiming().Init();
  system.GetSystemTimers().UpdateTicksPerSecond();
  State::Init(system);

  system.GetAudioInterface().Init();
  system.GetVideoInterface().Init();
  system.GetSerialInterface().Init();
  system.GetProcessorInterface().Init();
  system.GetExpansionInterface().Init(override_sram);
  system.GetHSP().Init();
  system.GetMemory().Init();
  GuestAddressSpace::Init(system);
  system.GetMemoryInterface().Init();
  system.GetDSP().Init(Config::Core::DSPHLE.Get());
  system.GetDVDInterface().Init();
  system.GetGPFifo().Init();
  system.GetCPU().Init(Config::Core::CPUCore.Get());
  system.GetSystemTimers().Init();
  if (system.IsWii())
    system.GetWiiIPC().Init();
  IOS::HLE::Init(system);

  // Last, once each device above has been through its Init.
  system.GetMemory().InitMMIO(system);
}

void Shutdown(Core::System& system)
{
  system.GetSystemTimers().RestoreTimerResolution();
  system.GetCPU().Shutdown();
  system.GetDVDInterface().Shutdown();
  system.GetDSP().Shutdown();
  system.GetMemoryInterface().Shutdown();
  GuestAddressSpace::Shutdown();
  system.GetMemory().Shutdown();
  // The port drops its device here and cannot take a transfer afterwards, so the DSP, whose audio
  // RAM transfers reach it, is shut down before.
  system.GetHSP().Shutdown();
  system.GetExpansionInterface().Shutdown();
  system.GetSerialInterface().Shutdown();
  system.GetVideoInterface().Shutdown();
  IOS::HLE::Shutdown(system);

  State::Shutdown();
  system.GetSystemTimers().Shutdown();
  system.GetCoreTiming().Shutdown();
}

void DoState(Core::System& system, PointerWrap& p)
{
  // Saving and loading share this path, so the order of the sections is the layout of the state.
  // Moving, adding or removing one changes what every later section reads.
  const auto section = [&p](auto& block, std::string_view name) {
    block.DoState(p);
    p.DoMarker(name);
  };

  section(system.GetMemory(), "Memory");
  section(system.GetMemoryInterface(), "MemoryInterface");
  section(system.GetVideoInterface(), "VideoInterface");
  section(system.GetSerialInterface(), "SerialInterface");
  section(system.GetProcessorInterface(), "ProcessorInterface");
  section(system.GetDSP(), "DSP");
  section(system.GetDVDInterface(), "DVDInterface");
  section(system.GetGPFifo(), "GPFifo");
  section(system.GetExpansionInterface(), "ExpansionInterface");
  section(system.GetAudioInterface(), "AudioInterface");
  section(system.GetHSP(), "HSP");
  // The state has these sections only on a Wii, so it has to be loaded with the same kind of
  // console as it was saved with.
  if (system.IsWii())
  {
    section(system.GetWiiIPC(), "IOS");
    section(*system.GetIOS(), "IOS kernel");
    // A plain function and not an object with a DoState member, so it cannot go through section
    // and sets its marker itself.
    Wiimote::DoState(p);
    p.DoMarker("Wiimote");
  }
  p.DoMarker("WIIHW");
}
}  // namespace HW
