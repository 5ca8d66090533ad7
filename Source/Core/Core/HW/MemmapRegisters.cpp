// Where each block's registers lie.

#include "Core/HW/AudioInterface.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/MemoryInterface.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/VideoInterface.h"
#include "Core/HW/WII_IPC.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/PixelEngine.h"

namespace Memory
{
namespace
{
// These are offsets inside a window, not addresses. The last four blocks are registered through
// RegisterPeripherals(), which adds either window's base, so they must not contain a base
// themselves.
enum BlockOffset : u32
{
  COMMAND_PROCESSOR = 0x0000,
  PIXEL_ENGINE = 0x1000,
  VIDEO_INTERFACE = 0x2000,
  PROCESSOR_INTERFACE = 0x3000,
  MEMORY_INTERFACE = 0x4000,
  DSP_INTERFACE = 0x5000,
  DVD_INTERFACE = 0x6000,
  SERIAL_INTERFACE = 0x6400,
  EXPANSION_INTERFACE = 0x6800,
  AUDIO_INTERFACE = 0x6C00,
};

// A Wii shows these blocks in both windows.
void RegisterPeripherals(Core::System& system, MMIO::Mapping* mmio, u32 window)
{
  // The last argument tells the drive which window this call is for: false for MMIO_BASE, true for
  // WII_MMIO_BASE.
  system.GetDVDInterface().RegisterMMIO(mmio, window + DVD_INTERFACE, window == WII_MMIO_BASE);
  system.GetSerialInterface().RegisterMMIO(mmio, window + SERIAL_INTERFACE);
  system.GetExpansionInterface().RegisterMMIO(mmio, window + EXPANSION_INTERFACE);
  system.GetAudioInterface().RegisterMMIO(mmio, window + AUDIO_INTERFACE);
}
}  // namespace

void MemoryManager::InitMMIO(Core::System& system)
{
  // A new mapping replaces the one from an earlier call, along with its handlers, so every block
  // has to register again below. The member owns the mapping; the blocks get a raw pointer.
  m_mmio_mapping = std::make_unique<MMIO::Mapping>();
  MMIO::Mapping* mmio = m_mmio_mapping.get();

  system.GetCommandProcessor().RegisterMMIO(mmio, MMIO_BASE + COMMAND_PROCESSOR);
  system.GetPixelEngine().RegisterMMIO(mmio, MMIO_BASE + PIXEL_ENGINE);
  system.GetVideoInterface().RegisterMMIO(mmio, MMIO_BASE + VIDEO_INTERFACE);
  system.GetProcessorInterface().RegisterMMIO(mmio, MMIO_BASE + PROCESSOR_INTERFACE);
  system.GetMemoryInterface().RegisterMMIO(mmio, MMIO_BASE + MEMORY_INTERFACE);
  system.GetDSP().RegisterMMIO(mmio, MMIO_BASE + DSP_INTERFACE);
  RegisterPeripherals(system, mmio, MMIO_BASE);

  // In the Wii's window the IPC registers start at offset 0, the place that the command processor
  // has in the first window.
  if (system.IsWii())
  {
    system.GetWiiIPC().RegisterMMIO(mmio, WII_MMIO_BASE);
    RegisterPeripherals(system, mmio, WII_MMIO_BASE);
  }
}
}  // namespace Memory
