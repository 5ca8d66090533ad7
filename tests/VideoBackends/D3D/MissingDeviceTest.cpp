// Beside this program lies a d3d11.dll that cannot make a device, as on a system without
// Direct3D 11; Wine is told to prefer it to its own.

#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "VideoBackends/D3D/D3DBase.h"

TEST(D3D11Failures, ASystemWithoutTheDeviceIsToldSoAndLeftAsItWas)
{
  Support::AlertCapture alerts;
  EXPECT_FALSE(D3D::Create(0, false));
  EXPECT_TRUE(alerts.Contains("Failed to load d3d11.dll"));
  EXPECT_EQ(D3D::device, nullptr);
  EXPECT_EQ(D3D::stateman, nullptr);
  EXPECT_EQ(D3DCommon::d3d_compile, nullptr);
}
