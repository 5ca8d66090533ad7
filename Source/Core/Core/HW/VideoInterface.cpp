#include "Core/HW/VideoInterface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Common/PointerWrap.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InputSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace VideoInterface
{
namespace
{
// Equalisation comes before, during and after the vertical sync pulse.
constexpr u32 EQUALIZATION_PHASES = 3;

// Keeps the ticks of the longest frame that the registers can describe within 32 bits.
constexpr float MAX_TICKS_PER_HALF_LINE = 500'000;

constexpr float STANDARD_ASPECT_RATIO = 4.0f / 3.0f;

// A television shows only part of each line and field; these are the whole over that part.
struct Overscan
{
  float horizontal;
  float vertical;
};
constexpr Overscan NTSC_OVERSCAN{1.2070056f, 1.0802469f};
constexpr Overscan PAL_OVERSCAN{1.2307692f, 1.0850694f};
}  // namespace

VideoInterfaceManager::VideoInterfaceManager(Core::System& system) : m_system(system) {}

void VideoInterfaceManager::Init()
{
  m_registers = {};
  ApplyPreset(true);
  m_config_listener = AddCpuThreadConfigListener([this] { RefreshConfig(); });
  RefreshConfig();
}

void VideoInterfaceManager::Shutdown()
{
  if (m_config_listener)
    RemoveCpuThreadConfigListener(*m_config_listener);
  m_config_listener.reset();
}

void VideoInterfaceManager::RefreshConfig()
{
  const float factor = GetSetting(Config::Core::VIOverclock);
  m_overclock = GetSetting(Config::Core::VIOverclockEnable) && factor > 0 ? factor : 1.0f;
  UpdateLineTiming();
  UpdateRefreshRate();
}

void VideoInterfaceManager::DoState(PointerWrap& p)
{
  p.DoBytes(&m_registers, offsetof(Registers, padding));
  p.Do(m_refresh_rate, m_refresh_numerator, m_refresh_denominator);
  p.Do(m_line_start_ticks, m_half_line, m_next_poll_half_line);
  p.Do(m_first_half_line[EVEN], m_first_half_line[ODD]);
  p.Do(m_last_half_line[EVEN], m_last_half_line[ODD]);

  if (m_refresh_numerator == 0 || m_refresh_denominator == 0)
    p.FailLoad();
  // The rate also depends on the overclock, which is the user's and not the state's.
  UpdateLineTiming();
  UpdateRefreshRate();
  UpdateAspectRatio();
}

// A sample lasts two periods of the video clock.
u32 VideoInterfaceManager::TicksPerSample() const
{
  return 2 * m_system.GetSystemTimers().GetTicksPerSecond() / m_registers.clock.Frequency();
}

u32 VideoInterfaceManager::ComputeTicksPerHalfLine() const
{
  const float ticks = TicksPerSample() * m_registers.horizontal_timing_0.HalfLineWidth();
  return u32(std::clamp(ticks / m_overclock, 1.0f, MAX_TICKS_PER_HALF_LINE));
}

u32 VideoInterfaceManager::TicksPerEvenField() const
{
  return TicksPerHalfLine() * HalfLinesOfField(EVEN);
}

u32 VideoInterfaceManager::HalfLinesOfField(Field field) const
{
  const VerticalTiming timing = m_registers.vertical_timing;
  return EQUALIZATION_PHASES * timing.Equalization() + m_registers.blanking[field].Pre() +
         2 * timing.ActiveLines() + m_registers.blanking[field].Post();
}

u32 VideoInterfaceManager::HalfLinesOfFrame() const
{
  return HalfLinesOfField(ODD) + HalfLinesOfField(EVEN);
}

void VideoInterfaceManager::UpdateClock()
{
  UpdateTiming();
}

void VideoInterfaceManager::UpdateLineTiming()
{
  m_ticks_per_half_line = ComputeTicksPerHalfLine();
  m_half_lines_of_odd_field = HalfLinesOfField(ODD);
  m_half_lines_of_frame = HalfLinesOfFrame();
  UpdateInterruptHalfLines();
}

// An interrupt matches in the second half of its line when its position lies past the half-line.
void VideoInterfaceManager::UpdateInterruptHalfLines()
{
  const u32 width = m_registers.horizontal_timing_0.HalfLineWidth();
  for (std::size_t i = 0; i < m_registers.interrupts.size(); ++i)
  {
    const DisplayInterrupt interrupt = m_registers.interrupts[i];
    m_interrupt_half_line[i] =
        interrupt.Line() == 0
            ? NO_HALF_LINE
            : 2 * (interrupt.Line() - 1) + (interrupt.HorizontalPosition() > width ? 1 : 0);
  }
}

void VideoInterfaceManager::UpdateTiming()
{
  UpdateLineTiming();
  const u32 equalization = EQUALIZATION_PHASES * m_registers.vertical_timing.Equalization();
  const u32 active = 2 * m_registers.vertical_timing.ActiveLines();

  // The blanking after the odd picture is taken from the even field's register.
  m_first_half_line[ODD] = equalization + m_registers.blanking[ODD].Pre();
  m_first_half_line[EVEN] = m_first_half_line[ODD] + HalfLinesOfField(EVEN);
  for (const Field field : {ODD, EVEN})
    m_last_half_line[field] = m_first_half_line[field] + active - 1;

  UpdateRefreshRate();
  UpdateAspectRatio();
}

void VideoInterfaceManager::UpdateRefreshRate()
{
  const u32 numerator = 2 * m_system.GetSystemTimers().GetTicksPerSecond();
  const u32 denominator = std::max(TicksPerHalfLine() * HalfLinesOfFrame(), 1u);
  m_refresh_numerator = numerator;
  m_refresh_denominator = denominator;
  m_refresh_rate = double(numerator) / denominator;
}

void VideoInterfaceManager::UpdateAspectRatio()
{
  const u32 width = m_registers.horizontal_timing_0.HalfLineWidth();
  const HorizontalTiming1 blank = m_registers.horizontal_timing_1;
  const float ticks_per_second = m_system.GetSystemTimers().GetTicksPerSecond();
  const float half_line_seconds = TicksPerSample() * width / ticks_per_second;
  const float active_samples = s32(width + blank.BlankStart() - blank.BlankEnd());

  const float vertical = m_registers.vertical_timing.ActiveLines() * (2 * half_line_seconds) /
                         (HalfLinesOfField(EVEN) * half_line_seconds);
  const float horizontal =
      TicksPerSample() / ticks_per_second * active_samples / (2 * half_line_seconds);

  const bool is_pal = m_registers.display_config.Format() == VideoFormat::PAL;
  const Overscan overscan = is_pal ? PAL_OVERSCAN : NTSC_OVERSCAN;
  const float stretch = (overscan.horizontal * horizontal) / (overscan.vertical * vertical);
  m_aspect_ratio = (std::isnormal(stretch) && stretch > 0 ? stretch : 1) * STANDARD_ASPECT_RATIO;
}

// A FIFO log does not record the timing registers.
float VideoInterfaceManager::ComputeAspectRatio() const
{
  return m_system.GetFifoPlayer().IsPlaying() ? STANDARD_ASPECT_RATIO : m_aspect_ratio.load();
}

void VideoInterfaceManager::AdvanceHalfLine(u64 ticks)
{
  const bool starts_field = m_half_line == 0 || m_half_line == m_half_lines_of_odd_field;
  if (starts_field)
    m_system.GetMovie().CountFrame();
  RunFieldEvents(ticks);
  if (starts_field)
    Core::FinishFrameStep(m_system);

  if (m_half_line == m_next_poll_half_line)
    PollControllers(ticks);
  if (starts_field)
    m_next_poll_half_line = m_half_line + FIRST_POLL_HALF_LINE;

  // The guest may have shrunk the frame to less than the counter.
  if (++m_half_line >= m_half_lines_of_frame)
    m_half_line = 0;
  if (m_half_line % 2 == 0)
    m_line_start_ticks = ticks;

  if (!m_system.GetCoreTiming().ShouldSkipVideoInterrupts())
    MatchDisplayInterrupts();
}

void VideoInterfaceManager::RunFieldEvents(u64 ticks)
{
  if (m_half_line == m_first_half_line[ODD])
    BeginField(ODD, ticks);
  else if (m_half_line == m_first_half_line[EVEN])
    BeginField(EVEN, ticks);
  else if (m_half_line == m_last_half_line[ODD])
    FinishField(ODD, ticks);
  else if (m_half_line == m_last_half_line[EVEN])
    FinishField(EVEN, ticks);
}

// Presenting now saves a field of latency, but misses what the guest draws just ahead of the beam.
void VideoInterfaceManager::BeginField(Field field, u64 ticks)
{
  if (GetSetting(Config::Graphics::EarlyXFBOutput))
    PresentField(field, ticks);
}

void VideoInterfaceManager::FinishField(Field field, u64 ticks)
{
  if (!GetSetting(Config::Graphics::EarlyXFBOutput))
    PresentField(field, ticks);

  // With immediate XFB it is the presentation of each copy that keeps the pace.
  if (!g_video_config.ImmediateXFBEnable)
    m_system.GetCoreTiming().Throttle(ticks);

  m_system.GetPerformanceMetrics().CountVBlank();
  m_system.GetVideoEvents().end_of_field.Trigger();
}

FieldPicture VideoInterfaceManager::GetFieldPicture(Field field) const
{
  // The top field's register gives the unit of both addresses.
  const u32 unit = m_registers.xfb[ODD].CountsPages() ? XFBAddress::PAGE_SIZE_BYTES : 1;
  const PictureConfig config = m_registers.picture;
  FieldPicture picture{.address = m_registers.xfb[field].Address() * unit,
                       .width_in_pixels = config.Width() * PictureConfig::WIDTH_UNIT_PIXELS,
                       .stride_in_bytes = config.Stride() * PictureConfig::STRIDE_UNIT_BYTES,
                       .lines = m_registers.vertical_timing.ActiveLines()};

  // Where a field takes every other line of a whole picture, both can show all of that picture.
  const bool skips_lines = config.Width() != 0 && config.Stride() / config.Width() == 2;
  const bool is_interlaced = HalfLinesOfField(EVEN) % 2 != 0;
  if (skips_lines && is_interlaced && GetSetting(Config::Graphics::ForceProgressive))
  {
    picture.stride_in_bytes /= 2;
    picture.lines *= 2;
    const Field other = field == ODD ? EVEN : ODD;
    const bool is_lower =
        m_registers.blanking[field].Pre() == m_registers.blanking[other].Pre() + 1;
    if (is_lower && picture.address != 0)
      picture.address -= picture.stride_in_bytes;
  }
  return picture;
}

void VideoInterfaceManager::PresentField(Field field, u64 ticks)
{
  if (const auto [address, width, stride, lines] = GetFieldPicture(field); address != 0)
    g_video_backend->Video_OutputXFB(address, width, stride, lines, ticks);
}

// Waiting for real time first makes the input as fresh as it can be.
void VideoInterfaceManager::PollControllers(u64 ticks)
{
  m_system.GetCoreTiming().Throttle(ticks);
  Core::UpdateInputGate(!GetSetting(Config::Input::BackgroundInput),
                        GetSetting(Config::Interface::LockCursor));

  auto& serial = m_system.GetSerialInterface();
  serial.PollDevices();
  m_next_poll_half_line += 2 * serial.GetPollLines();
}

void VideoInterfaceManager::MatchDisplayInterrupts()
{
  for (std::size_t i = 0; i < m_registers.interrupts.size(); ++i)
  {
    if (m_interrupt_half_line[i] == m_half_line)
      m_registers.interrupts[i].SetStatus(true);
  }
  RefreshInterruptLine();
}

void VideoInterfaceManager::RefreshInterruptLine()
{
  const auto is_pending = [](DisplayInterrupt each) { return each.Enabled() && each.Status(); };
  m_system.GetProcessorInterface().SetInterrupt(
      ProcessorInterface::INT_CAUSE_VI, std::ranges::any_of(m_registers.interrupts, is_pending));
}
}  // namespace VideoInterface
