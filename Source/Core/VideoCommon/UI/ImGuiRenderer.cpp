/*
 * Turns a finished Dear ImGui frame into draw calls and keeps the GPU textures behind it.
 * CreateVertexFormat has to succeed before CreatePipeline, which points the pipeline at that
 * format. UpdateImguiTexture answers the texture requests of a frame, and Draw, which comes after
 * it, uploads each list once and then sets a scissor, a texture and a draw for its commands. An
 * ImTextureID is the address of an AbstractTexture here, so a texture in m_textures must live for
 * as long as Dear ImGui may name it.
 */
#include "VideoCommon/UI/ImGuiRenderer.h"

#include <array>
#include <cstddef>
#include <span>

#include <imgui.h>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace VideoCommon
{
namespace
{
AbstractTexture* ToTexture(ImTextureID id)
{
  return reinterpret_cast<AbstractTexture*>(id);
}

// The alpha of the back buffer stays as it is.
BlendingState GetBlendingState()
{
  BlendingState state = RenderState::GetNoBlendingBlendState();
  state.SetBlendEnable(true);
  // A red of 200 at alpha 0.25 over a red of 100 gives 0.25 * 200 + 0.75 * 100 = 125.
  state.SetColorFactors(SrcBlendFactor::SrcAlpha, DstBlendFactor::InvSrcAlpha);
  state.SetAlphaFactors(SrcBlendFactor::Zero, DstBlendFactor::One);
  return state;
}

// Dear ImGui counts rows from the top. For a framebuffer that counts them from the bottom the
// rectangle has to be flipped: at a height of 720, rows 10 to 30 become 690 to 710.
void SetScissor(const Common::Rect& rect)
{
  g_gfx->SetScissorRect(g_gfx->ConvertFramebufferRectangle(rect, g_gfx->GetCurrentFramebuffer()));
}

void DrawList(const ImDrawList& list)
{
  if (list.VtxBuffer.empty() || list.IdxBuffer.empty())
    return;

  // The whole list is uploaded once, and the commands only pick ranges from it. The returned base
  // says where this list starts in the shared buffers.
  const VertexManagerBase::BatchBase base = g_vertex_manager->UploadUtilityVertices(
      list.VtxBuffer.Data, sizeof(ImDrawVert), list.VtxBuffer.Size,
      {list.IdxBuffer.begin(), list.IdxBuffer.end()});

  for (const ImDrawCmd& command : list.CmdBuffer)
  {
    if (command.UserCallback)
    {
      command.UserCallback(&list, &command);
      continue;
    }

    // ClipRect holds four edges, not a position and a size. The casts cut off fractions, so an
    // edge at 10.7 becomes 10.
    const auto [left, top, right, bottom] = command.ClipRect;
    SetScissor({s32(left), s32(top), s32(right), s32(bottom)});
    g_gfx->SetTexture(0, ToTexture(command.GetTexID()));
    // Both offsets count from the start of the list. With a base index of 300, an IdxOffset of 12
    // and 6 elements, indices 312 to 317 are drawn, and the sum of the vertex offsets is added to
    // each of them.
    g_gfx->DrawIndexed(base.index + command.IdxOffset, command.ElemCount,
                       base.vertex + command.VtxOffset);
  }
}

bool UploadRectangle(ImTextureData& tex, const ImTextureRect& part)
{
  const auto staging =
      g_gfx->CreateStagingTexture(StagingTextureType::Upload, {.width = part.w, .height = part.h});
  if (!staging)
    return false;

  // Row by row: a copy in one block would read past the atlas at its last row.
  for (int row = 0; row < part.h; ++row)
  {
    staging->WriteTexels({0, row, part.w, row + 1}, tex.GetPixelsAt(part.x, part.y + row),
                         part.w * tex.BytesPerPixel);
  }
  // For a part of 32 by 4 texels at (8, 16), rows 0 to 3 of the staging texture are copied to the
  // area from (8, 16) to (40, 20).
  staging->CopyToTexture(staging->GetRect(), ToTexture(tex.TexID),
                         staging->GetRect().Moved(part.x, part.y), 0, 0);
  return true;
}

void UploadChanges(ImTextureData& tex)
{
  if (tex.TexID == ImTextureID_Invalid)
  {
    ALERT_WARNING("ImGui texture not created before update");
    return;
  }

  for (const ImTextureRect& part : tex.Updates)
  {
    // After a failure the status stays at WantUpdates, so a later call can try the parts again.
    if (!UploadRectangle(tex, part))
      return;
  }
  tex.SetStatus(ImTextureStatus_OK);
}
}  // namespace

ImGuiRenderer::ImGuiRenderer() = default;
// Defined here because the unique_ptr members need complete types to destroy, and the header only
// declares them.
ImGuiRenderer::~ImGuiRenderer() = default;

bool ImGuiRenderer::CreateVertexFormat()
{
  PortableVertexDeclaration declaration;
  declaration.stride = sizeof(ImDrawVert);
  declaration.position = {ComponentFormat::Float, 2, offsetof(ImDrawVert, pos), true};
  declaration.texcoords[0] = {ComponentFormat::Float, 2, offsetof(ImDrawVert, uv), true};
  declaration.colors[0] = {ComponentFormat::UByte, 4, offsetof(ImDrawVert, col), true};

  m_vertex_format = g_gfx->CreateNativeVertexFormat(declaration);
  if (!m_vertex_format)
    ALERT_WARNING("Failed to create ImGui vertex format");
  return m_vertex_format != nullptr;
}

bool ImGuiRenderer::CreatePipeline(AbstractTextureFormat target_format)
{
  // An earlier pipeline stays in place here. If there has never been one, Draw does nothing.
  if (target_format == AbstractTextureFormat::Undefined)
    return true;

  const bool is_linear = target_format == AbstractTextureFormat::RGBA16F;
  const auto vertex_shader = g_gfx->CreateShaderFromSource(
      ShaderStage::Vertex, FramebufferShaderGen::GenerateImGuiVertexShader(), nullptr,
      "ImGui vertex shader");
  const auto pixel_shader = g_gfx->CreateShaderFromSource(
      ShaderStage::Pixel, FramebufferShaderGen::GenerateImGuiPixelShader(is_linear), nullptr,
      "ImGui pixel shader");
  if (!vertex_shader || !pixel_shader)
  {
    ALERT_WARNING("Failed to compile ImGui shaders");
    return false;
  }

  // Stays null unless the interface has to reach the stereo layers; the pipeline then gets no
  // geometry stage.
  std::unique_ptr<AbstractShader> geometry_shader;
  if (g_gfx->NeedsStereoLayersForUI())
  {
    geometry_shader = g_gfx->CreateShaderFromSource(
        ShaderStage::Geometry, FramebufferShaderGen::GeneratePassthroughGeometryShader(1, 1),
        nullptr, "ImGui passthrough geometry shader");
    if (!geometry_shader)
    {
      ALERT_WARNING("Failed to compile ImGui geometry shader");
      return false;
    }
  }

  m_pipeline = g_gfx->CreatePipeline({
      .vertex_format = m_vertex_format.get(),
      .vertex_shader = vertex_shader.get(),
      .geometry_shader = geometry_shader.get(),
      .pixel_shader = pixel_shader.get(),
      .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
      .depth_state = RenderState::GetNoDepthTestingDepthState(),
      .blending_state = GetBlendingState(),
      .framebuffer_state = RenderState::GetColorFramebufferState(target_format),
      .usage = AbstractPipelineUsage::Utility,
  });
  if (!m_pipeline)
    ALERT_WARNING("Failed to create imgui pipeline");
  return m_pipeline != nullptr;
}

void ImGuiRenderer::UpdateImguiTexture(ImTextureData* tex)
{
  if (tex->Status == ImTextureStatus_WantCreate)
  {
    ASSERT(tex->TexID == ImTextureID_Invalid);
    ASSERT(tex->Format == ImTextureFormat_RGBA32);
    CreateTexture(tex);
  }
  else if (tex->Status == ImTextureStatus_WantUpdates)
  {
    UploadChanges(*tex);
  }
  else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0)
  {
    // The last draw data may still point at a texture that is marked for destruction, so this
    // waits until a frame has gone by without it.
    DestroyTexture(tex);
  }
}

void ImGuiRenderer::CreateTexture(ImTextureData* tex)
{
  const u32 width = tex->Width;
  const u32 height = tex->Height;
  auto texture = g_gfx->CreateTexture({.width = width, .height = height}, "ImGui font texture");
  if (!texture)
  {
    // The status stays at WantCreate, so a later call can try again.
    ALERT_WARNING("Failed to create ImGui texture");
    return;
  }

  texture->Load(0, width, height, width, {tex->Pixels, size_t(tex->GetSizeInBytes())});
  // The address has to be taken before the move below, which leaves texture null.
  tex->SetTexID(reinterpret_cast<ImTextureID>(texture.get()));
  tex->SetStatus(ImTextureStatus_OK);
  m_textures.push_back(std::move(texture));
}

void ImGuiRenderer::DestroyTexture(ImTextureData* tex)
{
  // The ID finds the texture, so it may only be cleared after this.
  std::erase_if(m_textures,
                [tex](const auto& texture) { return texture.get() == ToTexture(tex->TexID); });
  tex->SetTexID(ImTextureID_Invalid);
  tex->SetStatus(ImTextureStatus_Destroyed);
}

void ImGuiRenderer::Draw(const ImDrawData& data, u32 width, u32 height) const
{
  if (!m_pipeline || width == 0 || height == 0)
    return;

  g_gfx->SetViewport(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
  g_gfx->SetPipeline(m_pipeline.get());
  // Clip space is 2 units wide. At a width of 1920, pixel 960 gives 960 * 2 / 1920 = 1, which is
  // half the way across. The last two floats are zero.
  const std::array<float, 4> clip_space_per_pixel = {2.0f / float(width), 2.0f / float(height)};
  g_vertex_manager->UploadUtilityUniforms(&clip_space_per_pixel, sizeof(clip_space_per_pixel));
  g_gfx->SetSamplerState(0, RenderState::GetPointSamplerState());

  for (const ImDrawList* list : data.CmdLists)
    DrawList(*list);

  // The commands leave their own scissor behind, and without this it would also cut whatever is
  // drawn next.
  SetScissor(Common::Rect::FromSize(width, height));
}
}  // namespace VideoCommon
