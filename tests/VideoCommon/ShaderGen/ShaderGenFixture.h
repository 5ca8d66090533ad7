// Starts each test with blank registers, default settings, no capabilities and a faultless driver.

#pragma once

#include <gtest/gtest.h>

#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

class ShaderGenTest : public testing::Test
{
protected:
  ShaderGenTest() { Reset(); }

  static void Reset()
  {
    bpmem = {};
    xfmem = {};
    g_active_video_config = {};
    g_backend_info = {};
    UseDriver(DriverAPI::OpenGL, DriverVendor::Unknown, DriverKind::Unknown);
  }

  static void UseDriver(DriverAPI api, DriverVendor vendor, DriverKind kind)
  {
    InitDriverInfo(api, vendor, kind, 0.0, DriverFamily::Any, "");
  }
};
