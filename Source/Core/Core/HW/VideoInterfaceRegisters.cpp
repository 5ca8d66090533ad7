// The video interface as the guest programs it, and the programming done on a guest's behalf.

#include "Core/HW/VideoInterfaceRegisters.h"

#include <algorithm>
#include <span>

#include "Common/Logging/Log.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/WiiSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/VideoInterface.h"
#include "Core/System.h"
#include "DiscIO/Enums.h"

namespace VideoInterface
{
namespace
{
enum RegisterOffset : u32
{
  VERTICAL_TIMING = 0x00,
  DISPLAY_CONFIG = 0x02,
  HORIZONTAL_TIMING_0 = 0x04,
  HORIZONTAL_TIMING_1 = 0x08,
  BLANKING = 0x0C,
  BURST_BLANKING = 0x14,
  TOP_XFB = 0x1C,
  TOP_RIGHT_EYE_XFB = 0x20,
  BOTTOM_XFB = 0x24,
  BOTTOM_RIGHT_EYE_XFB = 0x28,
  VERTICAL_BEAM_POSITION = 0x2C,
  HORIZONTAL_BEAM_POSITION = 0x2E,
  DISPLAY_INTERRUPTS = 0x30,
  LATCHES = 0x40,
  PICTURE_CONFIG = 0x48,
  HORIZONTAL_SCALING = 0x4A,
  FILTER_COEFFICIENTS = 0x4C,
  UNKNOWN_ANTI_ALIASING = 0x68,
  CLOCK_SELECT = 0x6C,
  DIGITAL_VIDEO_STATUS = 0x6E,
  UNKNOWN_70 = 0x70,
  BORDER_BLANK_END = 0x72,
  BORDER_BLANK_START = 0x74,
  BLOCK_SIZE = 0x1000,
};

constexpr u32 NTSC_FIELD_LINES = 240;
constexpr u32 BYTES_PER_PIXEL = 2;

// A register that stores what is written and then calls `react`.
template <typename Function>
void SetWatchedRegister(MMIO::Mapping* mmio, u32 address, u16* variable, Function react)
{
  // The store comes first, as reactions recompute from the registers. The handler keeps a copy of
  // the pointer, so the variable must outlive it.
  mmio->SetHandlers(address, MMIO::DirectRead(variable), MMIO::OnWrite<u16>([=](u16 value) {
                      *variable = value;
                      react();
                    }));
}

// Reacts to the high half only; a write to the low half, two bytes further on, is just stored.
template <typename Function>
void SetWatchedHighHalf(MMIO::Mapping* mmio, u32 address, u32* variable, Function react)
{
  SetWatchedRegister(mmio, address, MMIO::HighHalf(variable), react);
  MMIO::SetPlainRegister(mmio, address + 2, MMIO::LowHalf(variable));
}

void SetPlainWords(MMIO::Mapping* mmio, u32 address, std::span<u32> words)
{
  for (u32 i = 0; i < words.size(); ++i)
    MMIO::SetPlainHalves(mmio, address + 4 * i, &words[i]);
}

void SetXFBRegister(MMIO::Mapping* mmio, u32 address, XFBAddress* xfb)
{
  // The check sees the new high half already in place. GetFieldPicture takes the unit of both
  // fields' addresses from the top one's flag, so clearing it there rescales the bottom address
  // too.
  SetWatchedHighHalf(mmio, address, &xfb->hex, [xfb] {
    if (xfb->ClearsPageMode())
      xfb->SetCountsPages(false);
  });
}

// Two NTSC fields of 525 half-lines, whatever the height of their picture.
void SetNTSCVerticalTiming(Registers& registers, u32 active_lines)
{
  // With the three equalisation phases the fields come to 3 * 6 + 502 + 5 and 3 * 6 + 503 + 4,
  // both 525, as the picture takes up what the blanking gives away. The even field's blanking is
  // one longer, by which GetFieldPicture knows it as the lower field. More than 251 active lines
  // would wrap the unsigned subtraction.
  registers.vertical_timing.Set(6, active_lines);
  registers.blanking[ODD].Set(502 - 2 * active_lines, 5);
  registers.blanking[EVEN].Set(503 - 2 * active_lines, 4);
}
}  // namespace

void VideoInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  RegisterTiming(mmio, base);
  RegisterBeamPosition(mmio, base);

  SetXFBRegister(mmio, base + TOP_XFB, &m_registers.xfb[ODD]);
  SetXFBRegister(mmio, base + BOTTOM_XFB, &m_registers.xfb[EVEN]);
  SetXFBRegister(mmio, base + TOP_RIGHT_EYE_XFB, &m_registers.right_eye_xfb[ODD]);
  SetXFBRegister(mmio, base + BOTTOM_RIGHT_EYE_XFB, &m_registers.right_eye_xfb[EVEN]);

  // Both halves move the position at which an interrupt matches.
  for (u32 i = 0; i < m_registers.interrupts.size(); ++i)
  {
    u32* const interrupt = &m_registers.interrupts[i].hex;
    const u32 address = base + DISPLAY_INTERRUPTS + 4 * i;
    // The enable and status bits lie in the high half, so a write there can also raise or drop the
    // interrupt line.
    SetWatchedRegister(mmio, address, MMIO::HighHalf(interrupt), [this] {
      UpdateInterruptHalfLines();
      RefreshInterruptLine();
    });
    SetWatchedRegister(mmio, address + 2, MMIO::LowHalf(interrupt),
                       [this] { UpdateInterruptHalfLines(); });
  }

  u32* const anti_aliasing = &m_registers.unknown_anti_aliasing;
  SetWatchedRegister(mmio, base + UNKNOWN_ANTI_ALIASING, MMIO::HighHalf(anti_aliasing),
                     [] { LOG_WARNING(VI, "Writing to the unknown AA register (hi)"); });
  SetWatchedRegister(mmio, base + UNKNOWN_ANTI_ALIASING + 2, MMIO::LowHalf(anti_aliasing),
                     [] { LOG_WARNING(VI, "Writing to the unknown AA register (lo)"); });

  // No cached value depends on the registers from here on, so a plain store is enough;
  // GetFieldPicture reads the picture register afresh each time.
  SetPlainWords(mmio, base + BURST_BLANKING, m_registers.burst_blanking);
  SetPlainWords(mmio, base + LATCHES, m_registers.latches);
  SetPlainWords(mmio, base + FILTER_COEFFICIENTS, m_registers.filter_coefficients);
  MMIO::SetPlainRegister(mmio, base + PICTURE_CONFIG, &m_registers.picture.hex);
  MMIO::SetPlainRegister(mmio, base + HORIZONTAL_SCALING, &m_registers.horizontal_scaling);
  MMIO::SetPlainRegister(mmio, base + DIGITAL_VIDEO_STATUS, &m_registers.digital_status.hex);
  MMIO::SetPlainRegister(mmio, base + UNKNOWN_70, &m_registers.unknown_70);
  MMIO::SetPlainRegister(mmio, base + BORDER_BLANK_END, &m_registers.border_blank_end);
  MMIO::SetPlainRegister(mmio, base + BORDER_BLANK_START, &m_registers.border_blank_start);

  MMIO::PairRegisters(mmio, base, BLOCK_SIZE);
  MMIO::SplitRegisterReads<u8>(mmio, base, BLOCK_SIZE);
}

void VideoInterfaceManager::RegisterTiming(MMIO::Mapping* mmio, u32 base)
{
  // A 32-bit register changes one half at a time, so UpdateTiming may run on a mix of old and new
  // halves. Its clamps keep the ticks of a half-line and the refresh denominator at 1 or more
  // meanwhile.
  const auto add_half = [&](u32 offset, u16* variable) {
    SetWatchedRegister(mmio, base + offset, variable, [this] { UpdateTiming(); });
  };
  const auto add_word = [&](u32 offset, u32* variable) {
    add_half(offset, MMIO::HighHalf(variable));
    add_half(offset + 2, MMIO::LowHalf(variable));
  };

  add_half(VERTICAL_TIMING, &m_registers.vertical_timing.hex);
  add_word(HORIZONTAL_TIMING_0, &m_registers.horizontal_timing_0.hex);
  add_word(HORIZONTAL_TIMING_1, &m_registers.horizontal_timing_1.hex);
  for (const Field field : {ODD, EVEN})
    add_word(BLANKING + 4 * field, &m_registers.blanking[field].hex);
  add_half(CLOCK_SELECT, &m_registers.clock.hex);

  mmio->SetHandlers(base + DISPLAY_CONFIG, MMIO::DirectRead(&m_registers.display_config.hex),
                    MMIO::OnWrite<u16>([this](u16 value) { WriteDisplayConfig(value); }));
}

void VideoInterfaceManager::RegisterBeamPosition(MMIO::Mapping* mmio, u32 base)
{
  const auto log_write = [](const char* direction) {
    return MMIO::OnWrite<u16>([direction](u16 value) {
      LOG_WARNING(VI, "Changing {} beam position to {:#06x} - not documented or implemented yet",
                  direction, value);
    });
  };

  mmio->SetHandlers(base + VERTICAL_BEAM_POSITION,
                    MMIO::OnRead<u16>([this] { return CurrentLine(); }), log_write("vertical"));
  mmio->SetHandlers(base + HORIZONTAL_BEAM_POSITION,
                    MMIO::OnRead<u16>([this] { return ReadHorizontalBeamPosition(); }),
                    log_write("horizontal"));
}

u16 VideoInterfaceManager::ReadHorizontalBeamPosition() const
{
  const u32 width = m_registers.horizontal_timing_0.HalfLineWidth();
  const u64 ticks_in_line = m_system.GetCoreTiming().GetTicks() - m_line_start_ticks;
  // The line's start is noted at even half-lines only, so the count runs through both halves: with
  // a width of 429 it is 215 midway through the first half and 430 at the start of the second.
  const u16 sample = u16(ticks_in_line * width / TicksPerHalfLine() + 1);
  // If the next step comes late, the position stops at the end of the line. The inner maximum
  // keeps the clamp's bounds in order when the width is 0.
  return u16(std::clamp<u32>(sample, 1, std::max(2 * width, 1u)));
}

void VideoInterfaceManager::WriteDisplayConfig(u16 value)
{
  m_registers.display_config.Store(value);
  // Interrupts are cleared before UpdateTiming, which then works out their half-lines anew.
  if (value & DisplayConfig::RESET)
  {
    m_registers.interrupts = {};
    RefreshInterruptLine();
  }
  UpdateTiming();
}

void VideoInterfaceManager::ApplyPreset(bool ntsc)
{
  Registers& registers = m_registers;
  // With no active lines, blanking fills both fields, yet each still lasts 525 half-lines.
  SetNTSCVerticalTiming(registers, 0);
  registers.display_config.Store(DisplayConfig::ENABLE);
  registers.display_config.SetFormat(ntsc ? VideoFormat::NTSC : VideoFormat::PAL);
  registers.horizontal_timing_0.Set(429, 105, 71);
  registers.horizontal_timing_1.Set(64, 162, 373);
  registers.burst_blanking = {0x410C'410C, 0x40ED'40ED};

  // One interrupt at the start of each field.
  registers.interrupts[0].Arm(430, 263);
  registers.interrupts[1].Arm(1, 1);
  registers.interrupts[2] = registers.interrupts[3] = {};

  // Address 0 keeps PresentField from showing anything until a framebuffer is set.
  registers.xfb = registers.right_eye_xfb = {};
  registers.picture.Set(40, 40);
  registers.latches = {};
  registers.horizontal_scaling = 0;
  registers.filter_coefficients = {};
  registers.unknown_anti_aliasing = 0;
  registers.unknown_70 = 0;
  registers.border_blank_end = registers.border_blank_start = 0;

  const DiscIO::Region region = ConfigManager::GetInstance().GetRegion();
  // The clock follows the configured region and not the argument, which decides only the format.
  registers.clock.hex = DiscIO::IsNTSC(region);
  registers.digital_status.SetComponentCable(GetSetting(Config::SYSCONF::PGS));
  registers.digital_status.SetJapanese(m_system.IsTriforce() || region == DiscIO::Region::NTSC_J);

  m_line_start_ticks = 0;
  m_half_line = 0;
  m_next_poll_half_line = FIRST_POLL_HALF_LINE;
  // Comes last, as it derives the cached timing from the registers set above, the clock included.
  UpdateTiming();
}

void VideoInterfaceManager::SimulateFieldSetup(u32 xfb_address, u32 width, u32 stride, u32 height)
{
  // A picture too tall for one field is split over two: 480 lines become 240 a field, with the
  // stride doubled to skip the other field's lines.
  const bool interlaced = height > NTSC_FIELD_LINES;
  const u32 line_step = interlaced ? 2 : 1;
  SetNTSCVerticalTiming(m_registers, height / line_step);
  m_registers.picture.Set(stride * line_step / PictureConfig::STRIDE_UNIT_BYTES,
                          width / PictureConfig::WIDTH_UNIT_PIXELS);
  // The address below is stored in pages, and GetFieldPicture reads the unit from the top field
  // alone, so both flags are set whichever address changes.
  for (XFBAddress& xfb : m_registers.xfb)
    xfb.SetCountsPages(true);
  // Must precede the comparison below, which reads the first half-lines that this updates.
  UpdateTiming();

  const auto distance = [this](Field field) {
    return (m_half_line - m_first_half_line[field]) % HalfLinesOfFrame();
  };
  const Field next = distance(EVEN) < distance(ODD) ? EVEN : ODD;
  // The even field shows the lines in between, so it starts one line further on: 1280 bytes for
  // 640 pixels.
  if (next == EVEN && interlaced)
    xfb_address += width * BYTES_PER_PIXEL;
  // Rounds down to a whole page. The other field's register keeps its address.
  m_registers.xfb[next].SetAddress(xfb_address / XFBAddress::PAGE_SIZE_BYTES);
}
}  // namespace VideoInterface
