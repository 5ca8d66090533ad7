// Beside this program lies a d3d12.dll without the device's entry points, as on a system without
// Direct3D 12; Wine is told to prefer it to its own.

#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"

TEST(D3D12Failures, ASystemWithoutTheDeviceIsToldSoAndLeftAsItWas)
{
  Support::AlertCapture alerts;
  EXPECT_FALSE(DX12::DX12Context::Create(0, false));
  EXPECT_TRUE(alerts.Contains("d3d12.dll could not be loaded."));
  EXPECT_EQ(DX12::g_dx_context, nullptr);
  EXPECT_EQ(D3DCommon::d3d_compile, nullptr);

  // As the back end's information is filled before it starts.
  ASSERT_TRUE(D3DCommon::LoadLibraries());
  EXPECT_TRUE(DX12::DX12Context::GetAAModes(0).empty());
  D3DCommon::UnloadLibraries();
}
