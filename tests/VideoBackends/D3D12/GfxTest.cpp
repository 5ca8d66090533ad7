// The Direct3D 12 graphics device as the video core drives it: in a window of the host and
// without one, and when the system lets it down.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/D3DShaders.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/D3D12PerfQuery.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3D12/DX12Pipeline.h"
#include "VideoBackends/D3D12/DX12Texture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
using namespace DX12;

class D3D12Device : public testing::Test
{
protected:
  static SwapChain& GetSwapChain() { return *GetD3D12Gfx()->GetSwapChain(); }

  // The back buffer's texel, as RGB10_A2.
  static u32 ReadBackBuffer(u32 x, u32 y)
  {
    DX12Texture& buffer = *GetSwapChain().GetCurrentTexture();
    const auto staging =
        DX12StagingTexture::Create(StagingTextureType::Readback, buffer.GetConfig());
    staging->CopyFromTexture(&buffer, buffer.GetRect(), 0, 0, staging->GetRect());
    u32 texel = 0;
    staging->ReadTexel(x, y, &texel);
    return texel;
  }

  // Binds the root signature and the descriptor tables, as a draw does, without a pipeline.
  static void Dispatch()
  {
    const auto shader = g_gfx->CreateShaderFromSource(
        ShaderStage::Compute, "layout(local_size_x = 1) in;\nvoid main() {}\n");
    ASSERT_NE(shader, nullptr);
    g_gfx->DispatchComputeShader(shader.get(), 1, 1, 1, 1, 1, 1);
    g_gfx->WaitForGPUIdle();
  }

  Support::ScratchUserFolder m_folder;
  // Before the back end, so that the swap chain goes first, as in the runner: a present still on
  // its way to a window that has gone can bring down the system's presenting thread.
  std::optional<Support::TestWindow> m_window;
  Support::ChosenBackend m_backend{"D3D12"};
};

TEST_F(D3D12Device, EachBufferOfTheSwapChainIsDrawnAndPresentedInTurn)
{
  Support::TestWindow& window = m_window.emplace(160, 90);
  ASSERT_TRUE(m_backend.Start(window.GetInfo()));
  EXPECT_FALSE(g_gfx->IsHeadless());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 160u);

  // Blue, then green, then red, as RGB10_A2.
  const std::array<std::pair<ClearColor, u32>, 3> frames = {{
      {{0.0f, 0.0f, 1.0f, 1.0f}, 0xFFF00000},
      {{0.0f, 1.0f, 0.0f, 1.0f}, 0xC00FFC00},
      {{1.0f, 0.0f, 0.0f, 1.0f}, 0xC00003FF},
  }};
  // Starting has presented already.
  const u32 first = GetSwapChain().GetCurrentBufferIndex();
  for (u32 frame = 0; frame < frames.size(); ++frame)
  {
    EXPECT_EQ(GetSwapChain().GetCurrentBufferIndex(), (first + frame) % 3);
    ASSERT_TRUE(g_gfx->BindBackbuffer(frames[frame].first));
    EXPECT_EQ(ReadBackBuffer(10, 80), frames[frame].second);
    g_gfx->PresentBackbuffer();
  }
  EXPECT_EQ(GetSwapChain().GetCurrentBufferIndex(), first);

  window.Resize(240, 100);
  g_presenter->ResizeSurface();
  ASSERT_TRUE(g_gfx->BindBackbuffer(frames[0].first));
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 240u);
  EXPECT_EQ(ReadBackBuffer(230, 90), frames[0].second);
  g_gfx->PresentBackbuffer();
}

// The context's fence is shown two frames behind while the GPU itself finishes every frame: the
// lists in flight cover that lag, so a frame may wait for nothing, and any wait is one it chose.
TEST_F(D3D12Device, AnOrdinaryFrameWaitsForNoGPUThatIsTwoFramesBehind)
{
  Support::TestWindow& window = m_window.emplace(160, 90);
  ASSERT_TRUE(m_backend.Start(window.GetInfo()));

  using Signal = Support::MethodHook<&ID3D12CommandQueue::Signal>;
  using Completed = Support::MethodHook<&ID3D12Fence::GetCompletedValue>;
  using Waited = Support::MethodHook<&ID3D12Fence::SetEventOnCompletion>;
  static ID3D12Fence* fence;
  static u32 waits;
  fence = nullptr;
  waits = 0;
  {
    // The one signal of a list's submission is the context's own.
    const Signal found(g_dx_context->GetCommandQueue(),
                       [](ID3D12CommandQueue* self, ID3D12Fence* signalled, UINT64 value) {
                         fence = signalled;
                         return Signal::Original()(self, signalled, value);
                       });
    D3D12Gfx::ExecuteCommandList(false);
  }
  ASSERT_NE(fence, nullptr);

  const Completed behind(fence, [](ID3D12Fence* self) -> UINT64 {
    const UINT64 done = Completed::Original()(self);
    const u64 current = g_dx_context->GetCurrentFenceValue();
    return self != fence ? done : std::min<UINT64>(done, current < 3 ? 0 : current - 3);
  });
  const Waited counted(fence, [](ID3D12Fence* self, UINT64 value, HANDLE event) {
    waits += self == fence;
    return Waited::Original()(self, value, event);
  });
  const HANDLE finished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(finished, nullptr);
  const auto wait_for_the_gpu = [finished] {
    ASSERT_TRUE(
        SUCCEEDED(Waited::Original()(fence, g_dx_context->GetCurrentFenceValue() - 1, finished)));
    WaitForSingleObject(finished, INFINITE);
  };

  for (u32 frame = 0; frame < 12; ++frame)
  {
    ASSERT_TRUE(g_gfx->BindBackbuffer({0.0f, 0.0f, 1.0f, 1.0f}));
    g_gfx->PresentBackbuffer();
    wait_for_the_gpu();
  }
  EXPECT_EQ(waits, 0u);

  // A wait for the work just submitted is seen.
  g_gfx->WaitForGPUIdle();
  EXPECT_EQ(waits, 1u);
  CloseHandle(finished);
}

TEST_F(D3D12Device, AResizeThatGetsNotAllBuffersDrawsAndPresentsNothingUntilTheNextOne)
{
  Support::TestWindow& window = m_window.emplace(160, 90);
  ASSERT_TRUE(m_backend.Start(window.GetInfo()));
  // At the first buffer, the one that the failing resize still gets.
  while (GetSwapChain().GetCurrentBufferIndex() != 0)
  {
    ASSERT_TRUE(g_gfx->BindBackbuffer({}));
    g_gfx->PresentBackbuffer();
  }
  using Present = Support::MethodHook<&IDXGISwapChain::Present>;
  using GetBuffer = Support::MethodHook<&IDXGISwapChain::GetBuffer>;
  static u32 presents;
  presents = 0;
  IDXGISwapChain* const swap_chain = GetSwapChain().GetDXGISwapChain();
  const Present counted(swap_chain, [](IDXGISwapChain* self, UINT interval, UINT flags) {
    ++presents;
    return Present::Original()(self, interval, flags);
  });
  {
    const GetBuffer refused(
        swap_chain, [](IDXGISwapChain* self, UINT index, REFIID id, void** buffer) -> HRESULT {
          return index == 0 ? GetBuffer::Original()(self, index, id, buffer) : E_FAIL;
        });
    Support::AlertCapture alerts;
    window.Resize(240, 100);
    g_presenter->ResizeSurface();
    EXPECT_FALSE(g_gfx->BindBackbuffer({}));
    EXPECT_TRUE(alerts.Contains("Failed to get swap chain buffer 1"));
    const u64 fence = g_dx_context->GetCurrentFenceValue();
    g_gfx->PresentBackbuffer();
    EXPECT_EQ(g_dx_context->GetCurrentFenceValue(), fence + 1);
    EXPECT_EQ(presents, 0u);
  }

  window.Resize(320, 120);
  g_presenter->ResizeSurface();
  ASSERT_TRUE(g_gfx->BindBackbuffer({0.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(ReadBackBuffer(310, 110), 0xFFF00000u);
  g_gfx->PresentBackbuffer();
  EXPECT_EQ(presents, 1u);
}

TEST_F(D3D12Device, WithoutAWindowItDrawsHeadless)
{
  ASSERT_TRUE(m_backend.Start());
  EXPECT_TRUE(g_gfx->IsHeadless());
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 0u);
  EXPECT_EQ(g_gfx->GetSurfaceInfo().format, AbstractTextureFormat::Undefined);
  EXPECT_FALSE(g_gfx->BindBackbuffer({}));
  // Presenting nothing still submits what was recorded.
  const u64 fence = g_dx_context->GetCurrentFenceValue();
  g_gfx->PresentBackbuffer();
  EXPECT_EQ(g_dx_context->GetCurrentFenceValue(), fence + 1);
}

TEST_F(D3D12Device, AShaderThatDoesNotCompileIsReportedAndTheBackEndGoesOn)
{
  ASSERT_TRUE(m_backend.Start());
  Support::AlertCapture alerts;
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, "void main() { nothing; }"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to parse shader"));
  EXPECT_EQ(g_gfx->CreateShaderFromSource(ShaderStage::Geometry, "not HLSL"), nullptr);
  EXPECT_TRUE(alerts.Contains("Failed to compile"));
  EXPECT_NE(g_gfx->CreateTexture({.width = 4, .height = 4}), nullptr);

  const std::string removed = fmt::format("{}", DX12HResult{DXGI_ERROR_DEVICE_REMOVED});
  EXPECT_NE(removed.find("Device removal reason: "), std::string::npos) << removed;
}

// A slot given no texture, and a slot whose texture has gone, whose view may be given to the
// next texture made.
TEST_F(D3D12Device, ASlotGivenNoTextureOrAGoneOneReadsTheNullView)
{
  ASSERT_TRUE(m_backend.Start());
  const auto texture = g_gfx->CreateTexture({.width = 4, .height = 4});
  g_gfx->SetTexture(2, texture.get());
  g_gfx->SetTexture(2, nullptr);
  auto gone = g_gfx->CreateTexture({.width = 4, .height = 4});
  g_gfx->SetTexture(5, gone.get());
  gone.reset();

  using CopyDescriptors = Support::MethodHook<&ID3D12Device::CopyDescriptors>;
  static std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> copied;
  copied.clear();
  const CopyDescriptors watch(
      g_dx_context->GetDevice(),
      [](ID3D12Device* device, UINT ranges, const D3D12_CPU_DESCRIPTOR_HANDLE* destinations,
         const UINT* destination_sizes, UINT source_ranges,
         const D3D12_CPU_DESCRIPTOR_HANDLE* sources, const UINT* source_sizes,
         D3D12_DESCRIPTOR_HEAP_TYPE type) {
        // The first table of views is the pixel shaders' textures.
        if (type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV && copied.empty())
          copied.assign(sources, sources + source_ranges);
        CopyDescriptors::Original()(device, ranges, destinations, destination_sizes, source_ranges,
                                    sources, source_sizes, type);
      });
  Dispatch();
  ASSERT_GT(copied.size(), 5u);
  EXPECT_EQ(copied[2].ptr, g_dx_context->GetNullSRVDescriptor().cpu_handle.ptr);
  EXPECT_EQ(copied[5].ptr, g_dx_context->GetNullSRVDescriptor().cpu_handle.ptr);
}

constexpr const char* COVERING_TRIANGLE =
    "void main() { gl_Position = vec4(gl_VertexID / 2 * 4 - 1, gl_VertexID % 2 * 4 - 1, 0, 1); }";

// The shader cache makes the pipelines of a new configuration before the graphics device hears
// of the change; they and the draws after it all take the new signature.
TEST_F(D3D12Device, PipelinesOfANewConfigurationAndTheDeviceShareItsRootSignature)
{
  ASSERT_TRUE(m_backend.Start());
  Dispatch();
  // Kept, so that the new one cannot take its address.
  const ComPtr<ID3D12RootSignature> old_signature = g_dx_context->GetGXRootSignature();

  g_active_video_config.EnablePixelLighting = !g_active_video_config.EnablePixelLighting;
  const auto vertex = g_gfx->CreateShaderFromSource(ShaderStage::Vertex, COVERING_TRIANGLE);
  const auto pixel = g_gfx->CreateShaderFromSource(
      ShaderStage::Pixel,
      "FRAGMENT_OUTPUT_LOCATION(0) out vec4 ocol0;\nvoid main() { ocol0 = vec4(1, 0, 0, 1); }\n");
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  const auto pipeline = g_gfx->CreatePipeline({
      .vertex_shader = vertex.get(),
      .pixel_shader = pixel.get(),
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(AbstractTextureFormat::RGBA8),
      .usage = AbstractPipelineUsage::GX,
  });
  ASSERT_NE(pipeline, nullptr);

  using SetRootSignature =
      Support::MethodHook<&ID3D12GraphicsCommandList::SetGraphicsRootSignature>;
  static std::vector<ID3D12RootSignature*> bound;
  bound.clear();
  const SetRootSignature watch(g_dx_context->GetCommandList(),
                               [](ID3D12GraphicsCommandList* list, ID3D12RootSignature* signature) {
                                 bound.push_back(signature);
                                 SetRootSignature::Original()(list, signature);
                               });
  g_gfx->OnConfigChanged(ConfigChange::HOST_CONFIG);
  const ComPtr<ID3D12RootSignature> signature = g_dx_context->GetGXRootSignature();
  EXPECT_NE(signature.Get(), old_signature.Get());
  EXPECT_EQ(static_cast<const DX12Pipeline*>(pipeline.get())->GetRootSignature(), signature.Get());
  Dispatch();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.back(), signature.Get());
}

// Bytecode from the shader cache takes the road of bytecode just compiled: Wine's device would
// copy r8.x into r1.x as well.
TEST_F(D3D12Device, ShaderBinariesHaveTheirPartialMovesSpelledOut)
{
  using namespace Support::Bytecode;
  ASSERT_TRUE(m_backend.Start());
  const auto program = [](std::string_view swizzle) {
    return Container(std::vector<u32>{Instruction(Opcode::Mov, 5),
                                      Written(Operand::Temp, Y | Z | W), 1,
                                      Read(Operand::Temp, swizzle), 8});
  };
  const auto shader = g_gfx->CreateShaderFromBinary(ShaderStage::Vertex, program("xyzw"));
  ASSERT_NE(shader, nullptr);
  const std::span<const u8> bytecode = static_cast<const DX12Shader&>(*shader).GetByteCode();
  EXPECT_TRUE(std::ranges::equal(bytecode, program("yyzw")));
}

// A draw that reads no vertex view, between a dispatch and an uber draw, leaves the vertex view's
// table for the uber draw to bind.
TEST_F(D3D12Device, AnUberDrawAfterASpecialisedDrawBindsTheVertexView)
{
  ASSERT_TRUE(m_backend.Start());
  // With geometry shaders, only the uber pipeline reads the vertex view. The next start fills the
  // back end's description anew.
  g_backend_info.bSupportsGeometryShaders = true;
  ASSERT_FALSE(g_active_video_config.UsesVSForLinePointExpansion());

  const TextureConfig target_config = {
      .width = 4, .height = 4, .flags = TextureConfig::RENDER_TARGET};
  const auto target = g_gfx->CreateTexture(target_config);
  const auto framebuffer = g_gfx->CreateFramebuffer(target.get(), nullptr);
  const auto vertex = g_gfx->CreateShaderFromSource(ShaderStage::Vertex, COVERING_TRIANGLE);
  const auto pixel = g_gfx->CreateShaderFromSource(
      ShaderStage::Pixel,
      "FRAGMENT_OUTPUT_LOCATION(0) out vec4 ocol0;\nvoid main() { ocol0 = vec4(1, 0, 0, 1); }\n");
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  AbstractPipelineConfig config = {
      .vertex_shader = vertex.get(),
      .pixel_shader = pixel.get(),
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = RenderState::GetNoBlendingBlendState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(target_config.format),
      .usage = AbstractPipelineUsage::GX,
  };
  const auto specialised = g_gfx->CreatePipeline(config);
  config.usage = AbstractPipelineUsage::GXUber;
  const auto uber = g_gfx->CreatePipeline(config);
  ASSERT_NE(specialised, nullptr);
  ASSERT_NE(uber, nullptr);
  const auto compute = g_gfx->CreateShaderFromSource(
      ShaderStage::Compute, "layout(local_size_x = 1) in;\nvoid main() {}\n");
  ASSERT_NE(compute, nullptr);

  // A view of the vertex stream, as the vertex manager gives it.
  DescriptorHandle vertex_view;
  ASSERT_TRUE(g_dx_context->GetDescriptorHeapManager().Allocate(&vertex_view));
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R32_UINT;
  view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Buffer.NumElements = 64;
  g_dx_context->GetDevice()->CreateShaderResourceView(nullptr, &view, vertex_view.cpu_handle);
  D3D12Gfx& gfx = *GetD3D12Gfx();
  gfx.SetVertexBuffer(0, vertex_view.cpu_handle, 4, 256);

  using SetTable = Support::MethodHook<&ID3D12GraphicsCommandList::SetGraphicsRootDescriptorTable>;
  static u32 vertex_view_binds;
  vertex_view_binds = 0;
  {
    const SetTable watch(
        g_dx_context->GetCommandList(),
        [](ID3D12GraphicsCommandList* list, UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) {
          vertex_view_binds += parameter == ROOT_PARAMETER_VS_SRV;
          SetTable::Original()(list, parameter, table);
        });
    g_gfx->SetFramebuffer(framebuffer.get());
    g_gfx->SetViewportAndScissor(target->GetRect());
    g_gfx->SetPipeline(uber.get());
    // Builds the vertex view's table on the way, but binds no table of a draw.
    g_gfx->DispatchComputeShader(compute.get(), 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(vertex_view_binds, 0u);
    g_gfx->SetPipeline(specialised.get());
    g_gfx->Draw(0, 3);
    EXPECT_EQ(vertex_view_binds, 0u);
    g_gfx->SetPipeline(uber.get());
    g_gfx->Draw(0, 3);
    EXPECT_EQ(vertex_view_binds, 1u);
  }
  g_gfx->WaitForGPUIdle();
  g_dx_context->GetDescriptorHeapManager().Free(vertex_view);
}

TEST_F(D3D12Device, APaletteBeginsOnAWholeEntryWhereverTheStreamStood)
{
  ASSERT_TRUE(m_backend.Start());
  const std::array<u8, 5> texels = {1, 2, 3, 4, 5};
  const std::array<u8, 4> palette = {6, 7, 8, 9};
  u32 offset = 0, palette_offset = 0;
  ASSERT_TRUE(g_vertex_manager->UploadTexelBuffer(texels, TexelBufferFormat::R8, &offset));
  ASSERT_TRUE(g_vertex_manager->UploadTexelBufferPair(
      texels, TexelBufferFormat::R8, &offset, palette, TexelBufferFormat::R16, &palette_offset));
  // The palette was written after the texels, at their size rounded up to a whole entry; the
  // shader finds it by its offset in entries.
  EXPECT_EQ(palette_offset * 2, offset + 6);
}

// A query begins and ends in one command list, and one that runs while its list goes is ended
// there and begun again in the next.
TEST_F(D3D12Device, AQueryRunningWhenItsListGoesIsSplitBetweenTheLists)
{
  ASSERT_TRUE(m_backend.Start());
  using Begin = Support::MethodHook<&ID3D12GraphicsCommandList::BeginQuery>;
  using End = Support::MethodHook<&ID3D12GraphicsCommandList::EndQuery>;
  using Query = std::pair<ID3D12GraphicsCommandList*, UINT>;
  static std::vector<Query> begun, ended;
  begun.clear();
  ended.clear();
  PerfQuery& queries = *PerfQuery::GetInstance();
  {
    const Begin begins(g_dx_context->GetCommandList(),
                       [](ID3D12GraphicsCommandList* list, ID3D12QueryHeap* heap,
                          D3D12_QUERY_TYPE type, UINT index) {
                         begun.emplace_back(list, index);
                         Begin::Original()(list, heap, type, index);
                       });
    const End ends(g_dx_context->GetCommandList(),
                   [](ID3D12GraphicsCommandList* list, ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type,
                      UINT index) {
                     ended.emplace_back(list, index);
                     End::Original()(list, heap, type, index);
                   });
    queries.EnableQuery(PerfQueryGroup::EarlyZ);
    D3D12Gfx::ExecuteCommandList(false);
    queries.DisableQuery(PerfQueryGroup::EarlyZ);
  }
  ASSERT_EQ(begun.size(), 2u);
  EXPECT_EQ(begun, ended);
  EXPECT_NE(begun[0].first, begun[1].first);
  queries.FlushResults();
  EXPECT_TRUE(queries.IsFlushed());
}

// Enough failures to show a flush that waits for the readback; the real one then ends a flush
// that would otherwise go on forever.
constexpr u32 FAILURES_BEFORE_THE_READBACK = 100;

TEST_F(D3D12Device, QueriesWhoseResultsCannotBeMappedAreGivenUpAtOnce)
{
  ASSERT_TRUE(m_backend.Start());
  PerfQuery& queries = *PerfQuery::GetInstance();
  queries.EnableQuery(PerfQueryGroup::EarlyZ);
  queries.DisableQuery(PerfQueryGroup::EarlyZ);
  const auto texture = g_gfx->CreateTexture({.width = 4, .height = 4});

  using Map = Support::MethodHook<&ID3D12Resource::Map>;
  static u32 maps;
  maps = 0;
  Support::AlertCapture alerts;
  {
    const Map failing(static_cast<DX12Texture*>(texture.get())->GetResource(),
                      [](ID3D12Resource* resource, UINT subresource, const D3D12_RANGE* range,
                         void** data) -> HRESULT {
                        if (++maps < FAILURES_BEFORE_THE_READBACK)
                          return E_OUTOFMEMORY;
                        return Map::Original()(resource, subresource, range, data);
                      });
    queries.FlushResults();
  }
  EXPECT_EQ(maps, 1u);
  EXPECT_TRUE(queries.IsFlushed());
  EXPECT_TRUE(alerts.Contains("Failed to map query readback buffer"));
}

// Values set on the CPU reach the buffer that the pixel shaders keep the box in, and come back
// from it, each where it was set: the run of two lands between the untouched ends.
TEST_F(D3D12Device, TheBoundingBoxBufferKeepsWhatIsWrittenToIt)
{
  ASSERT_TRUE(m_backend.Start());
  g_active_video_config.BBoxEnable = true;
  g_bounding_box->Set(1, 300);
  g_bounding_box->Set(2, 20);
  g_bounding_box->Flush();
  const std::array<u16, NUM_BBOX_VALUES> expected = {0, 300, 20, 0};
  for (u32 index = 0; index < NUM_BBOX_VALUES; ++index)
    EXPECT_EQ(g_bounding_box->Get(index), expected[index]) << "value " << index;
}

// The pixel shaders read and update the box as a buffer of bytes, which Direct3D 12 reaches only
// through a raw view: a typed one leaves what they see to the driver.
TEST_F(D3D12Device, TheBoundingBoxIsSeenThroughARawView)
{
  ASSERT_TRUE(m_backend.Start());
  using CreateView = Support::MethodHook<&ID3D12Device::CreateUnorderedAccessView>;
  static std::vector<D3D12_UNORDERED_ACCESS_VIEW_DESC> views;
  views.clear();
  {
    const CreateView recording(
        g_dx_context->GetDevice(),
        [](ID3D12Device* device, ID3D12Resource* resource, ID3D12Resource* counter,
           const D3D12_UNORDERED_ACCESS_VIEW_DESC* view, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
          views.push_back(*view);
          CreateView::Original()(device, resource, counter, view, handle);
        });
    g_bounding_box = std::make_unique<D3D12BoundingBox>();
    ASSERT_TRUE(g_bounding_box->Initialize());
  }
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].Format, DXGI_FORMAT_R32_TYPELESS);
  EXPECT_EQ(views[0].ViewDimension, D3D12_UAV_DIMENSION_BUFFER);
  EXPECT_EQ(views[0].Buffer.NumElements, NUM_BBOX_VALUES);
  EXPECT_EQ(views[0].Buffer.Flags, D3D12_BUFFER_UAV_FLAG_RAW);
}
}  // namespace
