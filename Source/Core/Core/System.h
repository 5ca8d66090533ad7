// The emulated console as one object. It owns every part of the machine, and is the road by which
// one part reaches another without including its header.

#pragma once

#include <memory>
#include <vector>

// Forward declarations are enough here because the accessors only hand out references and
// pointers. Code that calls into a part includes that part's own header as well.
class AMMediaboard;
class FifoPlayer;
class GeometryShaderManager;
class Interpreter;
class JitInterface;
class PerformanceMetrics;
class PixelShaderManager;
class PPCSymbolDB;
class SoundStream;
class VertexShaderManager;
class XFStateManager;
struct SRAM;
struct VideoEvents;

// clang-format off
namespace AudioInterface { class AudioInterfaceManager; }
namespace CommandProcessor { class CommandProcessorManager; }
namespace CoreTiming { class CoreTimingManager; }
namespace CPU { class CPUManager; }
namespace DSP { class DSPManager; }
namespace DVD { class DVDInterface; class DVDThread; }
namespace ExpansionInterface { class ExpansionInterfaceManager; }
namespace Fifo { class FifoManager; }
namespace GPFifo { class GPFifoManager; }
namespace HSP { class HighSpeedPortManager; }
namespace IOS { class WiiIPC; namespace HLE { class EmulationKernel; } }
namespace IOS::HLE::USB { class InfinityBase; class SkylanderPortal; }
namespace Memory { class MemoryManager; }
namespace MemoryInterface { class MemoryInterfaceManager; }
namespace Movie { class MovieManager; }
namespace PixelEngine { class PixelEngineManager; }
namespace PowerPC { class MMU; class PowerPCManager; struct PowerPCState; }
namespace ProcessorInterface { class ProcessorInterfaceManager; }
namespace SerialInterface { class SerialInterfaceManager; }
namespace SystemTimers { class SystemTimersManager; }
namespace VideoCommon { class CustomResourceManager; }
namespace VideoInterface { class VideoInterfaceManager; }
// clang-format on

namespace Core
{
// The parts live as long as the system and never move, so generated code may embed their addresses.
// A part's constructor may reach the parts built before it, but must not call GetInstance.
class System
{
public:
  // Builds the system on the first call and returns the same object from then on. A part's
  // constructor that called this would enter the initialization of the static again while it is
  // still running, which is undefined behaviour; that is why parts are handed a System reference
  // instead.
  static System& GetInstance()
  {
    static System instance;
    return instance;
  }

  // A copy would carry the same slot pointers as the original, giving two systems that work on one
  // set of parts. Declaring these deleted also keeps the compiler from supplying moves.
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // The kind of console: chosen while a boot is prepared, fixed while emulation runs.
  bool IsWii() const { return m_is_wii; }
  bool IsTriforce() const { return m_is_triforce; }
  bool IsMIOS() const { return m_is_mios; }
  // Each setter touches its own flag and leaves the other two alone, so code that changes the kind
  // of console has to set every flag that differs from the previous boot.
  void SetIsWii(bool is_wii) { m_is_wii = is_wii; }
  void SetIsTriforce(bool is_triforce) { m_is_triforce = is_triforce; }
  void SetIsMIOS(bool is_mios) { m_is_mios = is_mios; }

  // Copies the settings behind the next three flags; called once a boot, before the hardware
  // starts.
  void LoadFlagSettings();
  // False until LoadFlagSettings has run for the first time, whatever the setting says, as are the
  // two flags below.
  bool IsDualCoreMode() const { return m_dual_core; }
  bool IsMMUMode() const { return m_mmu_enabled; }
  bool IsPauseOnPanicMode() const { return m_pause_on_panic; }

  // Null while there is no audio output.
  SoundStream* GetSoundStream() const { return m_sound_stream.get(); }
  // The system shares ownership of the stream, and passing null lets go of it. The running flag
  // below is not changed by this, so the caller keeps the two in step.
  void SetSoundStream(std::shared_ptr<SoundStream> stream) { m_sound_stream = std::move(stream); }
  // A flag of its own, not derived from the pointer: true does not promise that GetSoundStream
  // returns a stream.
  bool IsSoundStreamRunning() const { return m_sound_stream_running; }
  void SetSoundStreamRunning(bool running) { m_sound_stream_running = running; }
  bool IsAudioDumpStarted() const { return m_audio_dump_started; }
  void SetAudioDumpStarted(bool started) { m_audio_dump_started = started; }

  // The accessors that return references dereference their slot without a check. That holds once
  // the constructor is done, as each slot is then filled and stays so until destruction. While
  // parts are still being built, only those built earlier may be asked for. Being const promises
  // nothing about the part, which the caller may change freely.
  CoreTiming::CoreTimingManager& GetCoreTiming() const { return *m_core_timing; }
  SystemTimers::SystemTimersManager& GetSystemTimers() const { return *m_system_timers; }
  CPU::CPUManager& GetCPU() const { return *m_cpu; }
  Movie::MovieManager& GetMovie() const { return *m_movie; }

  PowerPC::PowerPCManager& GetPowerPC() const { return *m_power_pc; }
  // Refers to the state inside the object that GetPowerPC returns, so both show the same
  // registers.
  PowerPC::PowerPCState& GetPPCState() const { return *m_ppc_state; }
  PPCSymbolDB& GetPPCSymbolDB() const { return *m_symbol_db; }
  Interpreter& GetInterpreter() const { return *m_interpreter; }
  JitInterface& GetJitInterface() const { return *m_jit_interface; }
  Memory::MemoryManager& GetMemory() const { return *m_memory; }
  PowerPC::MMU& GetMMU() const { return *m_mmu; }

  AudioInterface::AudioInterfaceManager& GetAudioInterface() const { return *m_audio_interface; }
  DSP::DSPManager& GetDSP() const { return *m_dsp; }
  DVD::DVDInterface& GetDVDInterface() const { return *m_dvd_interface; }
  DVD::DVDThread& GetDVDThread() const { return *m_dvd_thread; }
  ExpansionInterface::ExpansionInterfaceManager& GetExpansionInterface() const { return *m_exi; }
  GPFifo::GPFifoManager& GetGPFifo() const { return *m_gather_pipe; }
  HSP::HighSpeedPortManager& GetHSP() const { return *m_high_speed_port; }
  MemoryInterface::MemoryInterfaceManager& GetMemoryInterface() const { return *m_mi; }
  ProcessorInterface::ProcessorInterfaceManager& GetProcessorInterface() const { return *m_pi; }
  SerialInterface::SerialInterfaceManager& GetSerialInterface() const { return *m_si; }
  SRAM& GetSRAM() const { return *m_sram; }
  VideoInterface::VideoInterfaceManager& GetVideoInterface() const { return *m_video_interface; }
  IOS::WiiIPC& GetWiiIPC() const { return *m_wii_ipc; }
  AMMediaboard& GetMediaBoard() const { return *m_media_board; }
  // The running IOS kernel of a Wii run; null otherwise.
  IOS::HLE::EmulationKernel* GetIOS() const { return m_ios.get(); }
  // Takes ownership. Pointers obtained from GetIOS before this call dangle once the old kernel has
  // been replaced, so callers should fetch the kernel anew instead of keeping it.
  void SetIOS(std::unique_ptr<IOS::HLE::EmulationKernel> ios);
  // The figures on the emulated portals, which outlive the USB devices that show them.
  IOS::HLE::USB::SkylanderPortal& GetSkylanderPortal() const { return *m_skylander_portal; }
  IOS::HLE::USB::InfinityBase& GetInfinityBase() const { return *m_infinity_base; }

  CommandProcessor::CommandProcessorManager& GetCommandProcessor() const { return *m_cp; }
  // A different part from the one GetGPFifo returns, which is the gather pipe.
  Fifo::FifoManager& GetFifo() const { return *m_fifo; }
  FifoPlayer& GetFifoPlayer() const { return *m_fifo_player; }
  PixelEngine::PixelEngineManager& GetPixelEngine() const { return *m_pixel_engine; }
  GeometryShaderManager& GetGeometryShaderManager() const { return *m_geometry_shader_manager; }
  PixelShaderManager& GetPixelShaderManager() const { return *m_pixel_shader_manager; }
  VertexShaderManager& GetVertexShaderManager() const { return *m_vertex_shader_manager; }
  XFStateManager& GetXFStateManager() const { return *m_xf_state_manager; }
  VideoCommon::CustomResourceManager& GetCustomResourceManager() const { return *m_resources; }
  PerformanceMetrics& GetPerformanceMetrics() const { return *m_performance_metrics; }
  VideoEvents& GetVideoEvents() const { return *m_video_events; }

private:
  // Private, as is the destructor, so that the static in GetInstance remains the only system.
  System();
  // Defined in the source file, where EmulationKernel is a complete type; the unique_ptr to it
  // could not be destroyed with the forward declaration alone.
  ~System();

  // Builds a part into its slot. Parts are destroyed in the reverse order of their building.
  template <typename Part, typename... Args>
  void Build(Part*& slot, Args&&... args);

  bool m_is_wii = false;
  bool m_is_triforce = false;
  bool m_is_mios = false;
  // This flag and the next two hold copies of settings, written by LoadFlagSettings.
  bool m_dual_core = false;
  bool m_mmu_enabled = false;
  bool m_pause_on_panic = false;
  bool m_sound_stream_running = false;
  bool m_audio_dump_started = false;

  // The slots own nothing: Build fills them, and m_parts keeps the objects alive. A new part needs
  // a slot, an accessor and a Build call placed after those of the parts its constructor uses.
  CoreTiming::CoreTimingManager* m_core_timing = nullptr;
  SystemTimers::SystemTimersManager* m_system_timers = nullptr;
  CPU::CPUManager* m_cpu = nullptr;
  Movie::MovieManager* m_movie = nullptr;

  PowerPC::PowerPCManager* m_power_pc = nullptr;
  // The exception among the slots: it points into the PowerPC manager, is set by hand in the
  // constructor, and has no entry in m_parts.
  PowerPC::PowerPCState* m_ppc_state = nullptr;
  PPCSymbolDB* m_symbol_db = nullptr;
  Interpreter* m_interpreter = nullptr;
  JitInterface* m_jit_interface = nullptr;
  Memory::MemoryManager* m_memory = nullptr;
  PowerPC::MMU* m_mmu = nullptr;

  AudioInterface::AudioInterfaceManager* m_audio_interface = nullptr;
  DSP::DSPManager* m_dsp = nullptr;
  DVD::DVDInterface* m_dvd_interface = nullptr;
  DVD::DVDThread* m_dvd_thread = nullptr;
  ExpansionInterface::ExpansionInterfaceManager* m_exi = nullptr;
  GPFifo::GPFifoManager* m_gather_pipe = nullptr;
  HSP::HighSpeedPortManager* m_high_speed_port = nullptr;
  MemoryInterface::MemoryInterfaceManager* m_mi = nullptr;
  ProcessorInterface::ProcessorInterfaceManager* m_pi = nullptr;
  SerialInterface::SerialInterfaceManager* m_si = nullptr;
  SRAM* m_sram = nullptr;
  VideoInterface::VideoInterfaceManager* m_video_interface = nullptr;
  IOS::WiiIPC* m_wii_ipc = nullptr;
  AMMediaboard* m_media_board = nullptr;
  IOS::HLE::USB::SkylanderPortal* m_skylander_portal = nullptr;
  IOS::HLE::USB::InfinityBase* m_infinity_base = nullptr;

  CommandProcessor::CommandProcessorManager* m_cp = nullptr;
  Fifo::FifoManager* m_fifo = nullptr;
  FifoPlayer* m_fifo_player = nullptr;
  PixelEngine::PixelEngineManager* m_pixel_engine = nullptr;
  GeometryShaderManager* m_geometry_shader_manager = nullptr;
  PixelShaderManager* m_pixel_shader_manager = nullptr;
  VertexShaderManager* m_vertex_shader_manager = nullptr;
  XFStateManager* m_xf_state_manager = nullptr;
  VideoCommon::CustomResourceManager* m_resources = nullptr;
  PerformanceMetrics* m_performance_metrics = nullptr;
  VideoEvents* m_video_events = nullptr;

  // Holds parts of unrelated types in building order, each with the deleter of its real type. When
  // the vector grows, only the shared pointers move, so the addresses in the slots stay good.
  // Nothing may be removed from the middle, as the slot would be left dangling.
  std::vector<std::shared_ptr<void>> m_parts;
  std::shared_ptr<SoundStream> m_sound_stream;
  // Kept apart from m_parts because it comes and goes with Wii runs, while the parts last as long
  // as the system.
  std::unique_ptr<IOS::HLE::EmulationKernel> m_ios;
};
}  // namespace Core
