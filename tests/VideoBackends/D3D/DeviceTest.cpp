// The Direct3D 11 device with its state objects, textures and bindings, on the system's runtime.

#include <algorithm>
#include <array>
#include <barrier>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Host/LoadedLibrary.h"
#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/LogCapture.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3D/D3DPerfQuery.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3D/DXShader.h"
#include "VideoBackends/D3D/DXTexture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using namespace DX11;

// Each start gives a device on what there is, and each stop releases all of it.
TEST(D3D11Start, AMissingAdapterOrDebugLayerStillGivesADeviceThatIsReleasedWhole)
{
  const struct
  {
    const char* name;
    u32 adapter;
    bool debug_layer;
    const char* warning;
  } starts[] = {
      {"an adapter beyond the list", 99, false, "Adapter 99 not found, using default: "},
      // With the debug layer, or with the warning that it is missing.
      {"a debug layer", 0, true, nullptr},
  };
  for (const auto& start : starts)
  {
    Support::LogCapture log;
    ASSERT_TRUE(D3D::Create(start.adapter, start.debug_layer)) << start.name;
    EXPECT_NE(D3D::context, nullptr) << start.name;
    if (start.warning)
    {
      EXPECT_TRUE(log.Contains(start.warning)) << start.name;
    }
    D3D::Destroy();
    EXPECT_TRUE(log.Contains("Successfully released all device references!")) << start.name;
    EXPECT_FALSE(log.Contains("Unreleased references")) << start.name;
    EXPECT_EQ(D3D::device, nullptr) << start.name;
  }
}

TEST(D3D11Start, ItsInformationIsAskedOfATemporaryDeviceThatLeavesNothingBehind)
{
  Support::ScratchUserFolder folder;
  Support::ChosenBackend backend{"D3D"};
  VideoBackendBase::PopulateBackendInfo({});
  EXPECT_EQ(g_backend_info.DisplayName, "Direct3D 11");
  EXPECT_FALSE(g_backend_info.Adapters.empty());
  EXPECT_NE(std::ranges::find(g_backend_info.AAModes, 1u), g_backend_info.AAModes.end());
  // What no device has been asked about counts as there.
  EXPECT_TRUE(g_backend_info.bSupportsS3TCTextures);
  EXPECT_TRUE(g_backend_info.bSupportsBPTCTextures);
  EXPECT_EQ(D3D::device, nullptr);
  EXPECT_EQ(D3DCommon::d3d_compile, nullptr);
}

class D3D11Device : public testing::Test
{
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(D3D::Create(0, false)); }
  static void TearDownTestSuite() { D3D::Destroy(); }

  D3D11Device()
  {
    g_active_video_config = {};
    g_backend_info = {};
  }
};

TEST_F(D3D11Device, StateRecordsBecomeTheirDirect3DStates)
{
  StateCache cache;
  RasterizationState cull_all = {};
  cull_all.SetCullMode(CullMode::All);
  D3D11_RASTERIZER_DESC raster;
  cache.Get(cull_all)->GetDesc(&raster);
  EXPECT_EQ(raster.CullMode, D3D11_CULL_BACK);
  EXPECT_TRUE(raster.ScissorEnable);

  DepthState less = {};
  less.SetTestEnable(true);
  less.SetFunc(CompareMode::Less);
  D3D11_DEPTH_STENCIL_DESC depth;
  cache.Get(less)->GetDesc(&depth);
  EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_GREATER);
  EXPECT_EQ(depth.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);

  SamplerState anisotropic = {};
  anisotropic.SetAnisotropicFiltering(4);
  D3D11_SAMPLER_DESC sampler;
  cache.Get(anisotropic)->GetDesc(&sampler);
  EXPECT_EQ(sampler.Filter, D3D11_FILTER_ANISOTROPIC);
  EXPECT_EQ(sampler.MaxAnisotropy, 16u);

  BlendingState blend = {};
  blend.SetBlendEnable(true);
  blend.SetColorUpdate(true);
  // The logic-op approximation asks for a colour factor in the alpha slot.
  blend.SetAlphaFactors(SrcBlendFactor::DstColor, DstBlendFactor::SrcColor);
  ID3D11BlendState* const state = cache.Get(blend);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(cache.Get(blend), state);
  D3D11_BLEND_DESC description;
  state->GetDesc(&description);
  EXPECT_EQ(description.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);
  EXPECT_EQ(description.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_SRC_ALPHA);
}

TEST_F(D3D11Device, ALogicOperationIsAskedForOnlyWhereTheDeviceHasThem)
{
  ASSERT_NE(D3D::device1, nullptr);
  BlendingState record = {};
  record.SetLogicOpEnable(true);
  record.SetLogicMode(LogicOp::Xor);
  record.SetColorUpdate(true);
  for (const bool supported : {false, true})
  {
    g_backend_info.bSupportsLogicOps = supported;
    StateCache cache;
    ComPtr<ID3D11BlendState1> state;
    ASSERT_TRUE(SUCCEEDED(cache.Get(record)->QueryInterface(IID_PPV_ARGS(state.GetAddressOf()))));
    D3D11_BLEND_DESC1 description;
    state->GetDesc1(&description);
    EXPECT_EQ(bool(description.RenderTarget[0].LogicOpEnable), supported);
    if (supported)
    {
      EXPECT_EQ(description.RenderTarget[0].LogicOp, D3D11_LOGIC_OP_XOR);
    }
    EXPECT_EQ(description.RenderTarget[0].RenderTargetWriteMask, 7);
  }
}

TEST_F(D3D11Device, AStateThatTheDeviceRefusesIsAskedForOnce)
{
  using CreateDepthStencilState = Support::MethodHook<&ID3D11Device::CreateDepthStencilState>;
  static u32 asked;
  asked = 0;
  const CreateDepthStencilState refused(
      D3D::device.Get(),
      [](ID3D11Device*, const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) -> HRESULT {
        ++asked;
        return E_INVALIDARG;
      });
  Support::AlertCapture alerts;
  StateCache cache;
  EXPECT_EQ(cache.Get(DepthState{}), nullptr);
  EXPECT_EQ(cache.Get(DepthState{}), nullptr);
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(alerts.Count("Creating D3D depth stencil state failed: "), 1u);
}

TEST_F(D3D11Device, AnAttributeThatTheInputAssemblerCannotReadIsTold)
{
  PortableVertexDeclaration declaration = {};
  declaration.stride = 3;
  declaration.colors[0] = {.type = ComponentFormat::Byte, .components = 3, .enable = true};
  Support::AlertCapture alerts;
  const D3DNativeVertexFormat format(declaration);
  EXPECT_EQ(alerts.Count("VarToD3D: Invalid type/size combo 1, 3, false"), 1u);
}

TEST_F(D3D11Device, CompilerThreadsThatAskForALayoutAtOnceGetTheSameOne)
{
  constexpr std::string_view SHADER = "float4 main(float4 position : TEXCOORD0) : SV_Position\n"
                                      "{ return position; }\n";
  ComPtr<ID3DBlob> code, errors;
  ASSERT_TRUE(SUCCEEDED(D3DCommon::d3d_compile(SHADER.data(), SHADER.size(), nullptr, nullptr,
                                               nullptr, "main", "vs_4_0", 0, 0, code.GetAddressOf(),
                                               errors.GetAddressOf())));
  PortableVertexDeclaration declaration = {};
  declaration.stride = 16;
  declaration.position = {.type = ComponentFormat::Float, .components = 4, .enable = true};
  D3DNativeVertexFormat format(declaration);

  constexpr size_t THREADS = 8;
  std::array<ID3D11InputLayout*, THREADS> layouts = {};
  std::barrier start(THREADS);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < THREADS; ++i)
  {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      layouts[i] = format.GetInputLayout(code->GetBufferPointer(), code->GetBufferSize());
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  ASSERT_NE(layouts[0], nullptr);
  for (ID3D11InputLayout* layout : layouts)
    EXPECT_EQ(layout, layouts[0]);
}

TEST_F(D3D11Device, DepthTexturesAreStoredTypeless)
{
  for (const AbstractTextureFormat format :
       {AbstractTextureFormat::D16, AbstractTextureFormat::D32F, AbstractTextureFormat::D32F_S8})
  {
    const auto texture = DXTexture::Create(
        {.width = 8, .height = 8, .format = format, .flags = TextureConfig::RENDER_TARGET},
        "depth");
    ASSERT_NE(texture, nullptr) << u32(format);
    D3D11_TEXTURE2D_DESC description;
    texture->GetD3DTexture()->GetDesc(&description);
    EXPECT_EQ(description.BindFlags, UINT(D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
    const auto framebuffer = DXFramebuffer::Create(nullptr, texture.get(), {});
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_NE(framebuffer->GetDSV(), nullptr);
    EXPECT_EQ(framebuffer->GetNumRTVs(), 1u);
  }
}

TEST_F(D3D11Device, ForLogicOperationsTheIntegerViewComesFirstAndTheOtherAttachmentsStay)
{
  g_backend_info.bSupportsLogicOps = true;
  const TextureConfig config = {.width = 4, .height = 4, .flags = TextureConfig::RENDER_TARGET};
  const auto color = DXTexture::Create(config, "colour");
  const auto additional = DXTexture::Create(config, "additional");
  const auto framebuffer = DXFramebuffer::Create(color.get(), nullptr, {additional.get()});
  ASSERT_NE(framebuffer, nullptr);
  ASSERT_EQ(framebuffer->GetNumRTVs(), 2u);

  StateManager& state = *D3D::stateman;
  state.SetFramebuffer(framebuffer.get());
  state.SetIntegerRTV(true);
  state.Apply();

  std::array<ID3D11RenderTargetView*, 2> views = {};
  D3D::context->OMGetRenderTargets(UINT(views.size()), views.data(), nullptr);
  std::array<DXGI_FORMAT, 2> formats = {};
  for (size_t i = 0; i < views.size(); ++i)
  {
    ASSERT_NE(views[i], nullptr) << i;
    D3D11_RENDER_TARGET_VIEW_DESC description;
    views[i]->GetDesc(&description);
    formats[i] = description.Format;
    views[i]->Release();
  }
  EXPECT_EQ(formats[0], DXGI_FORMAT_R8G8B8A8_UINT);
  EXPECT_EQ(formats[1], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(framebuffer->GetIntegerRTVArray()[1], framebuffer->GetRTVArray()[1]);

  state.SetIntegerRTV(false);
  state.SetFramebuffer(nullptr);
  state.Apply();
}

TEST_F(D3D11Device, TexelsTravelThroughStagingTexturesByTheirRectangles)
{
  const TextureConfig config = {.width = 4, .height = 4};
  const auto texture = DXTexture::Create(config, "");
  ASSERT_NE(texture, nullptr);
  std::array<u32, 16> texels;
  for (u32 i = 0; i < texels.size(); ++i)
    texels[i] = 0x01010101 * i;
  texture->Load(0, 4, 4, 4, std::span(reinterpret_cast<const u8*>(texels.data()), 64));

  const auto whole = DXStagingTexture::Create(StagingTextureType::Readback, config);
  whole->CopyFromTexture(texture.get(), texture->GetRect(), 0, 0, whole->GetRect());
  u32 texel = 0;
  whole->ReadTexel(3, 2, &texel);
  EXPECT_EQ(texel, texels[2 * 4 + 3]);

  // A rectangle that has the width of the smaller side only is no whole copy.
  const auto narrow =
      DXStagingTexture::Create(StagingTextureType::Readback, {.width = 2, .height = 4});
  narrow->CopyFromTexture(texture.get(), {2, 1, 4, 3}, 0, 0, {0, 1, 2, 3});
  narrow->ReadTexel(1, 2, &texel);
  EXPECT_EQ(texel, texels[2 * 4 + 3]);
}

TEST_F(D3D11Device, ATextureThatGoesLeavesNoBindingBehind)
{
  StateManager& state = *D3D::stateman;
  auto bound = DXTexture::Create({.width = 4, .height = 4}, "");
  auto pending = DXTexture::Create({.width = 4, .height = 4}, "");
  state.SetTexture(5, bound->GetD3DSRV());
  state.SetTexture(2, bound->GetD3DSRV());
  state.Apply();
  state.SetTexture(3, pending->GetD3DSRV());

  EXPECT_EQ(state.UnsetTexture(bound->GetD3DSRV()), 0x24u);
  EXPECT_EQ(state.UnsetTexture(pending->GetD3DSRV()), 0u);
  bound.reset();
  pending.reset();
  state.ApplyTextures();

  std::array<ID3D11ShaderResourceView*, 6> views = {};
  D3D::context->PSGetShaderResources(0, UINT(views.size()), views.data());
  for (ID3D11ShaderResourceView* view : views)
  {
    EXPECT_EQ(view, nullptr);
    if (view)
      view->Release();
  }
}

// The context keeps a bound view's texture alive, and DXGI resizes no swap chain whose buffers
// are bound.
TEST_F(D3D11Device, AFramebufferThatGoesLeavesNoBindingBehind)
{
  StateManager& state = *D3D::stateman;
  const TextureConfig config = {.width = 4, .height = 4, .flags = TextureConfig::RENDER_TARGET};
  const auto bound_target = DXTexture::Create(config, "bound");
  const auto pending_target = DXTexture::Create(config, "pending");
  auto bound = DXFramebuffer::Create(bound_target.get(), nullptr, {});
  auto pending = DXFramebuffer::Create(pending_target.get(), nullptr, {});
  state.SetFramebuffer(bound.get());
  state.Apply();
  state.SetFramebuffer(pending.get());

  pending.reset();
  bound.reset();
  ID3D11RenderTargetView* view = nullptr;
  D3D::context->OMGetRenderTargets(1, &view, nullptr);
  EXPECT_EQ(view, nullptr);
  if (view)
    view->Release();
  // Nothing of either is bound later.
  state.Apply();
  D3D::context->OMGetRenderTargets(1, &view, nullptr);
  EXPECT_EQ(view, nullptr);
  if (view)
    view->Release();
}

// Values set on the CPU reach the buffer that the pixel shaders keep the box in, and come back
// from it, each where it was set: the run of two lands between the untouched ends.
TEST_F(D3D11Device, TheBoundingBoxBufferKeepsWhatIsWrittenToIt)
{
  g_active_video_config.BBoxEnable = true;
  g_backend_info.bSupportsBBox = true;
  D3DBoundingBox box;
  ASSERT_TRUE(box.Initialize());
  box.Set(1, 300);
  box.Set(2, 20);
  box.Flush();
  const std::array<u16, NUM_BBOX_VALUES> expected = {0, 300, 20, 0};
  for (u32 index = 0; index < NUM_BBOX_VALUES; ++index)
    EXPECT_EQ(box.Get(index), expected[index]) << "value " << index;
}

// What the system says of its logic operations, in place of what it has.
bool s_logic_operations = false;

TEST(D3D11Start, LogicOperationsAreOfferedWhereTheSystemHasThemAndWarnedOfWhereNot)
{
  Support::ScratchUserFolder folder;
  Support::ChosenBackend backend{"D3D"};
  // The devices that the back end asks are of this one's class, in the same library, which stays.
  const LoadedLibrary d3d11("d3d11.dll");
  ASSERT_TRUE(D3D::Create(0, false));
  using CheckFeatureSupport = Support::MethodHook<&ID3D11Device::CheckFeatureSupport>;
  const CheckFeatureSupport told(
      D3D::device.Get(),
      [](ID3D11Device* device, D3D11_FEATURE feature, void* data, UINT size) -> HRESULT {
        const HRESULT hr = CheckFeatureSupport::Original()(device, feature, data, size);
        if (SUCCEEDED(hr) && feature == D3D11_FEATURE_D3D11_OPTIONS)
          static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS*>(data)->OutputMergerLogicOp =
              s_logic_operations;
        return hr;
      });
  D3D::Destroy();

  for (const bool logic_operations : {false, true})
  {
    s_logic_operations = logic_operations;
    const std::optional<std::string> warning = g_video_backend->GetWarningMessage();
    EXPECT_EQ(warning.has_value(), !logic_operations);
    if (warning)
    {
      EXPECT_TRUE(warning->starts_with("The Direct3D 11 renderer requires support for features"));
    }
    EXPECT_EQ(D3DCommon::d3d_compile, nullptr);

    ASSERT_TRUE(backend.Start());
    EXPECT_EQ(g_backend_info.bSupportsLogicOps, logic_operations);
    {
      const auto color =
          g_gfx->CreateTexture({.width = 4, .height = 4, .flags = TextureConfig::RENDER_TARGET});
      const auto framebuffer = g_gfx->CreateFramebuffer(color.get(), nullptr);
      const DXFramebuffer& dx = static_cast<const DXFramebuffer&>(*framebuffer);
      EXPECT_EQ(dx.GetIntegerRTVArray() != dx.GetRTVArray(), logic_operations);
    }
    backend.Stop();
  }
}

class D3D11Gfx : public testing::Test
{
protected:
  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Gfx, AFramebufferTakesItsTargetFromEveryShaderSlotBeforeItIsBound)
{
  ASSERT_TRUE(m_backend.Start());
  const auto color = g_gfx->CreateTexture(
      {.width = 4, .height = 4, .flags = TextureConfig::RENDER_TARGET}, "target");
  const auto framebuffer = g_gfx->CreateFramebuffer(color.get(), nullptr);
  const auto read = [](u32 slot) {
    ComPtr<ID3D11ShaderResourceView> view;
    D3D::context->PSGetShaderResources(slot, 1, view.GetAddressOf());
    return view.Get();
  };
  ID3D11ShaderResourceView* const view = static_cast<DXTexture*>(color.get())->GetD3DSRV();
  g_gfx->SetTexture(3, color.get());
  g_gfx->SetTexture(5, color.get());
  D3D::stateman->Apply();
  ASSERT_EQ(read(3), view);
  ASSERT_EQ(read(5), view);

  g_gfx->SetFramebuffer(framebuffer.get());
  EXPECT_EQ(read(3), nullptr);
  EXPECT_EQ(read(5), nullptr);
  D3D::stateman->Apply();
  ComPtr<ID3D11RenderTargetView> target;
  D3D::context->OMGetRenderTargets(1, target.GetAddressOf(), nullptr);
  EXPECT_EQ(target.Get(), static_cast<DXFramebuffer*>(framebuffer.get())->GetRTVArray()[0]);
}
}  // namespace
