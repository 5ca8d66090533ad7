// What the Direct3D 11 back end says when the system lets it down, and that it says it without
// falling over.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace
{
class D3D11Running : public testing::Test
{
protected:
  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Running, AShaderThatDoesNotCompileIsReportedAndTheBackEndGoesOn)
{
  ASSERT_TRUE(m_backend.Start());
  Support::AlertCapture alerts;
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, "void main() { no such thing; }"),
            nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to parse shader"));
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Geometry, "not HLSL at all"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to compile"));

  EXPECT_NE(g_gfx->CreateTexture({.width = 4, .height = 4}), nullptr);
}

TEST_F(D3D11Running, ARemovedDeviceNamesItsReason)
{
  ASSERT_TRUE(m_backend.Start());
  const std::string text = fmt::format("{}", DX11HResult{DXGI_ERROR_DEVICE_REMOVED});
  EXPECT_NE(text.find("(0x887a0005)\nDevice removal reason: "), std::string::npos) << text;
  EXPECT_EQ(fmt::format("{}", DX11HResult{E_OUTOFMEMORY}).find("removal"), std::string::npos);
}
}  // namespace
