/*
 * Turns a quirk into the text that reports carry, by indexing a table with the enumerator's value.
 */
#include "Core/Analytics/Quirks.h"

#include <iterator>

std::string_view GetQuirkName(QuirkId quirk)
{
  // In the order of QuirkId: the first enumerator, 0, picks uses-DVDLowStopLaser, and the last,
  // 32, picks invalid-color-component-format. An entry out of place would report one quirk under
  // another's name.
  static constexpr std::string_view NAMES[] = {
      "uses-DVDLowStopLaser",
      "uses-DVDLowOffset",
      "uses-DVDLowReadDiskBca",
      "uses-DVDLowRequestDiscStatus",
      "uses-DVDLowRequestRetryNumber",
      "uses-DVDLowSerMeasControl",
      "uses-different-partition-command",
      "uses-di-interrupt-command",
      "mismatched-gpu-texgens-between-xf-and-bp",
      "mismatched-gpu-colors-between-xf-and-bp",
      "uses-uncommon-wd-mode",
      "uses-wd-unimplemented-ioctl",
      "uses-unknown-bp-command",
      "uses-unknown-cp-command",
      "uses-unknown-xf-command",
      "uses-maybe-invalid-cp-command",
      "uses-cp-perf-command",
      "uses-unimplemented-ax-command",
      "uses-ax-initial-time-delay",
      "uses-ax-wiimote-lowpass",
      "uses-ax-wiimote-biquad",
      "sets-xf-clipdisable-bit-0",
      "sets-xf-clipdisable-bit-1",
      "sets-xf-clipdisable-bit-2",
      "mismatched-gpu-colors-between-cp-and-xf",
      "mismatched-gpu-normals-between-cp-and-xf",
      "mismatched-gpu-tex-coords-between-cp-and-xf",
      "mismatched-gpu-matrix-indices-between-cp-and-xf",
      "reads-bounding-box",
      "invalid-position-component-format",
      "invalid-normal-component-format",
      "invalid-texture-coordinate-component-format",
      "invalid-color-component-format",
  };
  // Catches a missing or surplus name, but not two that are swapped.
  static_assert(std::size(NAMES) == NUM_QUIRKS);
  // There is no range check: the value must be below NUM_QUIRKS.
  return NAMES[std::size_t(quirk)];
}
