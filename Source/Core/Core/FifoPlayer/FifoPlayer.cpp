/*
 * Plays a FIFO log by taking the CPU's place: an injected core sends the recorded commands to the
 * GPU and writes the recorded memory. Open loads and analyzes the log, CreateCPUCore wraps the
 * player, the core's Init restores the GPU state from the start of the recording, and Run then
 * plays frame after frame. m_file and m_analyses share their frame numbers and are replaced
 * together, so the core must not run once Close has dropped them. m_current_frame is the next
 * frame to play.
 */
#include "Core/FifoPlayer/FifoPlayer.h"

#include <algorithm>
#include <span>

#include "Common/Alert.h"
#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/CoreTiming.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "Core/FifoPlayer/FifoPlaybackAnalyzer.h"
#include "Core/FifoPlayer/GpuDriver.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/VideoInterface.h"
#include "Core/Host.h"
#include "Core/PowerPC/CPUCoreBase.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace
{
// Runs of primitives beyond this one are left out of a frame.
constexpr u32 LAST_OBJECT = 10000;

void WriteMemoryUpdate(Memory::MemoryManager& memory, const FifoMemoryUpdate& update)
{
  const bool in_mem2 = (update.address & Memory::EXRAM_BASE) != 0;
  u8* const ram = in_mem2 ? memory.GetEXRAM() : memory.GetRAM();
  const u32 ram_size = in_mem2 ? memory.GetExRamSizeReal() : memory.GetRamSizeReal();
  const u32 offset = update.address & (in_mem2 ? memory.GetExRamMask() : memory.GetRamMask());
  // An update is written whole or not at all: 32 bytes that start 16 bytes before the end of RAM
  // are skipped, not cut short.
  if (!ram || offset + update.data.size() > ram_size)
  {
    LOG_ERROR(Video, "Skipping a FIFO log's update of {} bytes at {:08x}, which is not in RAM",
              update.data.size(), update.address);
    return;
  }
  std::ranges::copy(update.data, ram + offset);
}

// The mappings with which a game would run.
void SetUpAddressTranslation(Core::System& system, bool is_wii)
{
  using namespace PowerPC;
  struct BlockMapping
  {
    u32 upper_register;
    u32 upper;
    u32 lower;
  };
  // Each entry fills a pair of registers, the lower one numbered directly after the upper, so
  // adding 2 reaches the next pair.
  constexpr BlockMapping mem1[] = {{SPR_IBAT0U, 0x8000'1FFF, 0x0000'0002},
                                   {SPR_DBAT0U, 0x8000'1FFF, 0x0000'0002},
                                   {SPR_DBAT0U + 2, 0xC000'1FFF, 0x0000'002A}};
  constexpr BlockMapping mem2[] = {{SPR_IBAT4U, 0x9000'1FFF, 0x1000'0002},
                                   {SPR_DBAT4U, 0x9000'1FFF, 0x1000'0002},
                                   {SPR_DBAT4U + 2, 0xD000'1FFF, 0x1000'002A}};
  constexpr u32 MSR_TRANSLATION_ON = 0x30;
  constexpr u32 HID4_SECOND_BAT_BANK = 0x0200'0000;

  PowerPCState& state = system.GetPPCState();
  const auto map = [&state](std::span<const BlockMapping> mappings) {
    for (const BlockMapping& mapping : mappings)
    {
      state.spr[mapping.upper_register] = mapping.upper;
      state.spr[mapping.upper_register + 1] = mapping.lower;
    }
  };

  state.msr.hex = MSR_TRANSLATION_ON;
  map(mem1);
  if (is_wii)
  {
    state.spr[SPR_HID4] |= HID4_SECOND_BAT_BANK;
    map(mem2);
  }
  // The registers were written directly into the state, so what is derived from them is refreshed
  // here, after the last write.
  system.GetPowerPC().MSRUpdated();
  system.GetMMU().DBATUpdated();
  system.GetMMU().IBATUpdated();
}

// Sends one frame's commands, with the memory updates that lie between them, and lets emulated time
// pass in proportion.
class FrameFeeder
{
public:
  FrameFeeder(Core::System& system, std::span<const u8> commands,
              std::span<const FifoMemoryUpdate> updates)
      : m_system(system), m_commands(commands), m_updates(updates)
  {
    const VideoInterface::VideoInterfaceManager& video = system.GetVideoInterface();
    // Ticks per second divided by the refresh rate: 486,000,000 ticks at 60/1 Hz give 8,100,000 a
    // frame. The max prevents a division by zero.
    m_frame_cycles = u64{system.GetSystemTimers().GetTicksPerSecond()} *
                     video.GetTargetRefreshRateDenominator() /
                     std::max(video.GetTargetRefreshRateNumerator(), 1u);
  }

  void PlayPart(const FifoFramePart& part)
  {
    u32 position = part.start;
    while (position < part.end && !m_updates.empty() && m_updates[0].fifo_position < part.end)
    {
      // The max keeps the position from moving back. If a skipped part left an update at 100 and
      // this part starts at 150, nothing is fed and the update is written at once. An update at
      // part.end is left to the next part.
      const u32 update_position = std::max(position, m_updates[0].fifo_position);
      Feed(std::exchange(position, update_position), update_position);
      WriteMemoryUpdate(m_system.GetMemory(), m_updates[0]);
      m_updates = m_updates.subspan(1);
    }
    Feed(position, part.end);
  }

private:
  void Feed(u32 start, u32 end)
  {
    while (start < end)
    {
      const u32 size = std::min(end - start, GpuDriver::MAX_WRITE);
      GpuDriver(m_system).Write(m_commands.subspan(start, size));
      start += size;

      // Time follows the share of the frame that has been sent: in a frame of 1000 bytes and
      // 8,100,000 cycles, byte 500 stands at 4,050,000. Subtracting running totals keeps rounding
      // errors from adding up, and charges the time of a skipped part to the next one played.
      const u64 cycles = start * m_frame_cycles / m_commands.size();
      m_system.GetPPCState().downcount -= s32(cycles - std::exchange(m_elapsed_cycles, cycles));
      m_system.GetCoreTiming().Advance();
    }
  }

  Core::System& m_system;
  std::span<const u8> m_commands;
  // Those still to come.
  std::span<const FifoMemoryUpdate> m_updates;
  u64 m_frame_cycles = 0;
  u64 m_elapsed_cycles = 0;
};
}  // namespace

class FifoPlayer::CPUCore final : public CPUCoreBase
{
public:
  explicit CPUCore(FifoPlayer& player) : m_player(player), m_cpu(player.m_system.GetCPU()) {}

  void Init() override
  {
    m_player.m_playing_legacy = m_player.m_file->IsLegacyVersion();
    m_cpu.SetStepping(false);
    m_player.LoadInitialState();
  }

  void Shutdown() override { m_player.m_playing_legacy = false; }
  void ClearCache() override {}

  void Run() override
  {
    // The state is read between frames only, so a pause takes effect once the current frame has
    // been sent.
    while (m_cpu.GetState() == CPU::State::Running)
    {
      if (m_player.PlayNextFrame())
        continue;
      m_cpu.Break();
      Core::GetHost().OnGuestExit();
    }
  }

  void SingleStep() override
  {
    ALERT_WARNING("Cannot SingleStep the FIFO. Use Frame Advance instead.");
  }

  const char* GetName() const override { return "FifoPlayer"; }

private:
  FifoPlayer& m_player;
  CPU::CPUManager& m_cpu;
};

FifoPlayer::FifoPlayer(Core::System& system) : m_system(system) {}

FifoPlayer::~FifoPlayer() = default;

bool FifoPlayer::Open(const std::string& path)
{
  Close();
  m_file = FifoDataFile::Load(path, false);
  if (!m_file)
    return false;

  m_analyses = FifoPlaybackAnalyzer::AnalyzeFrames(*m_file);
  // A log without frames opens but does not count as playing, since LoadInitialState needs frame
  // 0.
  m_playing = m_file->GetFrameCount() != 0;
  return true;
}

void FifoPlayer::Close()
{
  m_playing = false;
  m_analyses.clear();
  m_file.reset();
}

std::unique_ptr<CPUCoreBase> FifoPlayer::CreateCPUCore()
{
  // The core keeps a reference to this player, which must outlive it.
  return IsPlaying() ? std::make_unique<CPUCore>(*this) : nullptr;
}

void FifoPlayer::LoadInitialState()
{
  m_current_frame = 0;
  SetUpAddressTranslation(m_system, m_file->IsWii());

  GpuDriver driver(m_system);
  driver.ProgramFifoRegisters(m_file->GetFrame(0).fifo_start, m_file->GetFrame(0).fifo_end);
  driver.ReplayRegisterState(*m_file);
  driver.ClearFramebuffer(*m_file);
  driver.LoadTextureMemory(*m_file);
  driver.FlushGatherPipe();
}

bool FifoPlayer::PlayNextFrame()
{
  if (m_current_frame == m_file->GetFrameCount())
  {
    if (!GetSetting(Config::FifoPlayer::LoopReplay))
      return false;

    m_current_frame = 0;
    // A new pass starts from the recorded registers and texture memory, not from what the last
    // frame left behind.
    GpuDriver driver(m_system);
    driver.ReplayRegisterState(*m_file);
    driver.LoadTextureMemory(*m_file);
    driver.FlushGatherPipe();
  }

  const bool early_updates = GetSetting(Config::FifoPlayer::EarlyMemoryUpdates);
  // Done again on each pass, and in recorded order, so where two updates overlap the later one's
  // bytes remain.
  if (early_updates && m_current_frame == 0)
    WriteAllMemoryUpdates();
  PlayFrame(m_current_frame++, !early_updates);
  return true;
}

void FifoPlayer::PlayFrame(u32 index, bool with_memory_updates)
{
  const FifoLogFrame& frame = m_file->GetFrame(index);
  const std::span updates = frame.memory_updates;
  FrameFeeder feeder(m_system, frame.fifo_data, with_memory_updates ? updates : updates.first(0));

  u32 object = 0;
  for (const FifoFramePart& part : m_analyses[index].parts)
  {
    // Objects count from 0, so runs 0 to 10,000 are played and 10,001 is the first left out. The
    // type is tested first, so other parts are neither counted nor skipped.
    if (part.type != FramePartType::PrimitiveData || object++ <= LAST_OBJECT)
      feeder.PlayPart(part);
  }

  GpuDriver driver(m_system);
  // Flushed before the wait, so that the GPU also gets the frame's last bytes. The next frame's
  // updates may overwrite memory that this frame's commands read, hence the wait.
  driver.FlushGatherPipe();
  driver.WaitForGpuIdle();
}

void FifoPlayer::WriteAllMemoryUpdates()
{
  for (u32 i = 0; i < m_file->GetFrameCount(); ++i)
  {
    for (const FifoMemoryUpdate& update : m_file->GetFrame(i).memory_updates)
      WriteMemoryUpdate(m_system.GetMemory(), update);
  }
}
