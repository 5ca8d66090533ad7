// Lets a test drive the software renderer's units by their registers, without a machine.

#pragma once

#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

// Addresses and values.
using Writes = std::initializer_list<std::pair<u8, u32>>;

inline void SetBP(Writes writes)
{
  for (const auto& [address, value] : writes)
    bpmem.SetWord(address, value);
}

class RegisterTest : public testing::Test
{
protected:
  RegisterTest() { Reset(); }

  // A cleared RGB8 framebuffer that takes every pixel's colour and depth.
  static void Reset()
  {
    bpmem = {};
    xfmem = {};
    g_active_video_config.DisableCopyFilter = true;
    SetBP(
        {{0x40, 0x1F}, {0x41, 0x18}, {0xF3, 0x3F0000}, {0xF6, 0x4}, {0xF7, 0xE}, {0x4A, 0xFFFFF}});
    SW::SWEfb::ClearRect();
  }
};
