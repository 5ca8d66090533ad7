// The video interface's registers. Vertical counts are in half-lines unless they say lines.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/Register.h"

namespace VideoInterface
{
// Gives the video registers typed views: each getter and setter names a bit field by its first bit
// and its width, over one raw integer. The views compute no timing and check no ranges, so callers
// must pass values that fit. The closing struct strings the views into one block that is saved as
// it lies in memory, so the order and width of its members are part of the saved format.
struct VerticalTiming : Register16
{
  constexpr u32 Equalization() const { return Bits<0, 4>(); }
  constexpr u32 ActiveLines() const { return Bits<4, 10>(); }

  // From a cleared register, Set(6, 240) gives 6 | 240 << 4 = 0x0F06.
  constexpr void Set(u32 equalization, u32 active_lines)
  {
    SetBits<0, 4>(equalization);
    SetBits<4, 10>(active_lines);
  }
};

enum class VideoFormat : u16
{
  NTSC = 0,
  PAL = 1,
};

struct DisplayConfig : Register16
{
  static constexpr u16 ENABLE = 0x0001;
  static constexpr u16 RESET = 0x0002;
  // Store takes only these bits from the written value and keeps the others as they were. From
  // zero, storing 0xFFFF leaves 0x03FD, because the reset bit is dropped.
  static constexpr u16 DEFINED_BITS = 0x03FF;

  // The field is two bits wide, so a guest can store 2 or 3, which have no enumerator. A switch on
  // the result must allow for them.
  constexpr VideoFormat Format() const { return VideoFormat(Bits<8, 2>()); }
  constexpr void SetFormat(VideoFormat format) { SetBits<8, 2>(format); }

  // The reset bit only acts; it always reads as clear.
  constexpr void Store(u16 value) { hex = (hex & ~DEFINED_BITS) | (value & DEFINED_BITS & ~RESET); }
};

struct HorizontalTiming0 : Register32
{
  constexpr u32 HalfLineWidth() const { return Bits<0, 10>(); }

  constexpr void Set(u32 half_line_width, u32 burst_end, u32 burst_start)
  {
    SetBits<0, 10>(half_line_width);
    SetBits<16, 7>(burst_end);
    SetBits<24, 7>(burst_start);
  }
};

struct HorizontalTiming1 : Register32
{
  constexpr u32 BlankEnd() const { return Bits<7, 10>(); }
  constexpr u32 BlankStart() const { return Bits<17, 10>(); }

  constexpr void Set(u32 sync_width, u32 blank_end, u32 blank_start)
  {
    SetBits<0, 7>(sync_width);
    SetBits<7, 10>(blank_end);
    SetBits<17, 10>(blank_start);
  }
};

struct VerticalBlanking : Register32
{
  constexpr u32 Pre() const { return Bits<0, 10>(); }
  constexpr u32 Post() const { return Bits<16, 10>(); }

  constexpr void Set(u32 pre, u32 post)
  {
    SetBits<0, 10>(pre);
    SetBits<16, 10>(post);
  }
};

struct XFBAddress : Register32
{
  // A 24-bit count of bytes reaches 16 MiB, while the same count in pages of 32 bytes reaches 512
  // MiB.
  static constexpr u32 PAGE_SIZE_BYTES = 32;

  constexpr u32 Address() const { return Bits<0, 24>(); }
  constexpr bool CountsPages() const { return Bit<28>(); }
  // One set bit among bits 29 to 31 is enough.
  constexpr bool ClearsPageMode() const { return Bits<29, 3>() != 0; }

  constexpr void SetAddress(u32 address) { SetBits<0, 24>(address); }
  constexpr void SetCountsPages(bool value) { SetBit<28>(value); }
};

struct DisplayInterrupt : Register32
{
  constexpr u32 HorizontalPosition() const { return Bits<0, 11>(); }
  constexpr u32 Line() const { return Bits<16, 11>(); }
  constexpr bool Enabled() const { return Bit<28>(); }
  constexpr bool Status() const { return Bit<31>(); }

  constexpr void SetStatus(bool value) { SetBit<31>(value); }
  // Clears the status along with setting the new position, so a match left from the old position
  // is not taken for one at the new.
  constexpr void Arm(u32 horizontal_position, u32 line)
  {
    SetBits<0, 11>(horizontal_position);
    SetBits<16, 11>(line);
    SetBit<28>(true);
    SetStatus(false);
  }
};

struct PictureConfig : Register16
{
  // At two bytes a pixel, a 640-pixel line is 1280 bytes, so its stride is 40, and its width is
  // also 40 units of 16 pixels.
  static constexpr u32 STRIDE_UNIT_BYTES = 32;
  static constexpr u32 WIDTH_UNIT_PIXELS = 16;

  constexpr u32 Stride() const { return Bits<0, 8>(); }
  constexpr u32 Width() const { return Bits<8, 7>(); }

  constexpr void Set(u32 stride, u32 width)
  {
    SetBits<0, 8>(stride);
    SetBits<8, 7>(width);
  }
};

struct ClockSelect : Register16
{
  constexpr u32 Frequency() const { return Bit<0>() ? 54'000'000 : 27'000'000; }
};

struct DigitalVideoStatus : Register16
{
  constexpr void SetComponentCable(bool value) { SetBit<0>(value); }
  constexpr void SetJapanese(bool value) { SetBit<1>(value); }
};

// The odd field shows the picture's top line.
enum Field
{
  ODD,
  EVEN,
};

// Saved byte for byte.
struct Registers
{
  VerticalTiming vertical_timing;
  DisplayConfig display_config;
  HorizontalTiming0 horizontal_timing_0;
  HorizontalTiming1 horizontal_timing_1;
  std::array<VerticalBlanking, 2> blanking;
  std::array<u32, 2> burst_blanking{};
  std::array<XFBAddress, 2> xfb;
  std::array<XFBAddress, 2> right_eye_xfb;
  std::array<DisplayInterrupt, 4> interrupts;
  std::array<u32, 2> latches{};
  PictureConfig picture;
  u16 horizontal_scaling = 0;
  std::array<u32, 7> filter_coefficients{};
  u32 unknown_anti_aliasing = 0;
  ClockSelect clock;
  DigitalVideoStatus digital_status;
  u16 unknown_70 = 0;
  u16 border_blank_end = 0;
  u16 border_blank_start = 0;
  // Rounds the six 16-bit members from clock onwards up to 12 bytes. The struct then ends on a
  // 32-bit boundary without hidden padding, whose bytes would be saved with unpredictable values.
  u16 padding = 0;
};
}  // namespace VideoInterface
