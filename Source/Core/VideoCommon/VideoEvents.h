// The moments of a frame that other code can hook into, in the order in which they happen. Hooks
// run on the triggering thread: the CPU thread for the end of a field, else the one that runs GPU
// commands.

#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"

namespace Core
{
class System;
}

// What a configuration-changed event reports.
namespace ConfigChange
{
constexpr u32 HOST_CONFIG = 1 << 0;
constexpr u32 MULTISAMPLES = 1 << 1;
constexpr u32 STEREO_MODE = 1 << 2;
constexpr u32 TARGET_SIZE = 1 << 3;
constexpr u32 ANISOTROPY = 1 << 4;
constexpr u32 FORCE_TEXTURE_FILTERING = 1 << 5;
constexpr u32 VSYNC = 1 << 6;
constexpr u32 BBOX = 1 << 7;
constexpr u32 ASPECT_RATIO = 1 << 8;
constexpr u32 POST_PROCESSING_SHADER = 1 << 9;
constexpr u32 HDR = 1 << 10;

constexpr u32 AFFECTS_SHADERS = HOST_CONFIG | MULTISAMPLES;
constexpr u32 AFFECTS_EFB = MULTISAMPLES | STEREO_MODE | TARGET_SIZE | HDR;
}  // namespace ConfigChange

struct PresentInfo
{
  using TimePoint = std::chrono::steady_clock::time_point;

  enum class Reason : u32
  {
    // Straight from the XFB copy, without waiting for the video interface.
    Immediate,
    VideoInterface,
    VideoInterfaceDuplicate,
  };

  enum class TimeAccuracy : u32
  {
    // The time at which the frame was handed to the device.
    HandedToDevice = 2,
    Unknown = 3,
  };

  // The number of distinct frames since boot; a duplicate repeats the previous number.
  u64 frame_count = 0;
  // Only ever grows.
  u64 present_count = 0;
  Reason reason = Reason::Immediate;
  u64 emulated_ticks = 0;
  TimePoint target_present_time = {};
  // Zero until the frame has been presented, and for good if there is no window.
  TimePoint actual_present_time = {};
  TimeAccuracy time_accuracy = TimeAccuracy::Unknown;
  // The texture cache's names of the EFB copies that make up the frame.
  std::vector<std::string_view> xfb_copy_names = {};
};

struct VideoEvents
{
  // Carries ConfigChange bits.
  Common::HookableEvent<u32> config_changed;
  // At the first draw of a frame.
  Common::HookableEvent<> before_frame;
  // At each copy to the XFB.
  Common::HookableEvent<Core::System&> after_frame;
  // Also for a duplicate frame that is then not presented.
  Common::HookableEvent<const PresentInfo&> before_present;
  Common::HookableEvent<const PresentInfo&> after_present;
  Common::HookableEvent<> end_of_field;
};
