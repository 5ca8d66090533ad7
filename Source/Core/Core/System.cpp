/*
 * Builds the machine's parts in dependency order and takes them down in reverse. The constructor
 * sends each part through Build, which leaves a raw pointer in the part's slot for the accessors
 * and puts the ownership at the end of m_parts. The order of the calls is therefore both the order
 * in which parts may reach each other and, backwards, the order of destruction. The IOS kernel and
 * the sound stream stand outside that list, because they are replaced while the parts stay.
 */
#include "Core/System.h"

#include "Core/Config/CPUSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/CoreTiming.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HW/AudioInterface.h"
#include "Core/HW/CPU.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/HSP/HSP.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/MemoryInterface.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/HW/VideoInterface.h"
#include "Core/HW/WII_IPC.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Emulated/Infinity.h"
#include "Core/IOS/USB/Emulated/Skylanders/SkylanderPortal.h"
#include "Core/Movie.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/PixelEngine.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoEvents.h"

namespace Core
{
template <typename Part, typename... Args>
void System::Build(Part*& slot, Args&&... args)
{
  // Made from a Part pointer, so the deleter remembers the real type after the pointer is stored
  // as shared_ptr<void>. The slot is filled only once the constructor has returned; until then the
  // part's own accessor has a null slot to dereference.
  std::shared_ptr<Part> part(new Part(std::forward<Args>(args)...));
  slot = part.get();
  m_parts.push_back(std::move(part));
}

System::System()
{
  Build(m_video_events);
  Build(m_performance_metrics);

  Build(m_core_timing, *this);
  Build(m_system_timers, *this);
  Build(m_cpu, *this);
  Build(m_movie, *this);

  Build(m_memory, *this);
  Build(m_symbol_db);
  Build(m_power_pc, *this);
  // The state lives inside the PowerPC manager and is no part of its own. The pointer has to be
  // set before the interpreter is built, which takes a reference through it.
  m_ppc_state = &m_power_pc->GetPPCState();
  Build(m_mmu, *this, *m_memory, *m_power_pc);
  Build(m_jit_interface, *this);
  Build(m_interpreter, *this, *m_ppc_state, *m_mmu, m_power_pc->GetBranchWatch());

  Build(m_audio_interface, *this);
  Build(m_dsp, *this);
  Build(m_dvd_interface, *this);
  Build(m_dvd_thread, *this);
  Build(m_exi, *this);
  Build(m_gather_pipe, *this);
  Build(m_high_speed_port, *this);
  Build(m_mi);
  Build(m_pi, *this);
  Build(m_si, *this);
  Build(m_sram);
  Build(m_video_interface, *this);
  Build(m_wii_ipc, *this);
  Build(m_media_board, *this);
  Build(m_skylander_portal);
  Build(m_infinity_base);

  Build(m_cp, *this);
  Build(m_fifo, *this);
  Build(m_fifo_player, *this);
  Build(m_pixel_engine, *this);
  Build(m_geometry_shader_manager);
  Build(m_pixel_shader_manager);
  Build(m_vertex_shader_manager);
  Build(m_xf_state_manager);
  Build(m_resources);
}

System::~System()
{
  // These two go while every part still exists, so their destructors can still reach the machine.
  m_ios.reset();
  m_sound_stream.reset();
  // Popped one by one from the back, since the standard does not fix the order in which a vector
  // destroys its elements.
  while (!m_parts.empty())
    m_parts.pop_back();
}

void System::SetIOS(std::unique_ptr<IOS::HLE::EmulationKernel> ios)
{
  // Destroys the kernel held before, if any; passing null leaves the system without one.
  m_ios = std::move(ios);
}

void System::LoadFlagSettings()
{
  // These are copies, so a setting changed later has no effect on the flags until the next call.
  m_dual_core = Config::Core::CPUThread.Get();
  m_mmu_enabled = Config::Core::MMU.Get();
  m_pause_on_panic = Config::Core::PauseOnPanic.Get();
}
}  // namespace Core
