// How the vertex manager turns a batch into a draw.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/BitSet.h"
#include "Common/Logging/Log.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Shaders/CustomShaderCache.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/PipelineSelector.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
const PortableVertexDeclaration& GetCurrentDeclaration()
{
  return VertexLoaderManager::GetCurrentVertexFormat()->GetVertexDeclaration();
}

// Lines and points answer false. That keeps them from setting the depth plane, and makes them the
// case whose base vertex DrawWithPipeline may scale.
bool IsPolygon(PrimitiveType type)
{
  return type == PrimitiveType::Triangles || type == PrimitiveType::TriangleStrip;
}

// Whether the rasteriser expects what the transform unit sends it.
bool CheckStagesAgree()
{
  const u32 xf_texgens = xfmem.texgens.Count();
  const u32 bp_texgens = bpmem.gen_mode.TexGenCount();
  const u32 xf_colors = xfmem.color_channels.Count();
  const u32 bp_colors = bpmem.gen_mode.ColorChannelCount();
  if (xf_texgens == bp_texgens && xf_colors == bp_colors)
    return true;

  LOG_ERROR(Video,
            "Mismatched configuration between XF and BP stages - {}/{} texgens, {}/{} colors. "
            "Skipping draw. Please report on the issue tracker.",
            xf_texgens, bp_texgens, xf_colors, bp_colors);
  // The two counts are tested apart, so one draw can report both quirks.
  if (xf_texgens != bp_texgens)
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::MismatchedGPUTexGensBetweenXFAndBP);
  if (xf_colors != bp_colors)
    CorvaneAnalytics::Instance().ReportQuirk(QuirkId::MismatchedGPUColorsBetweenXFAndBP);
  return false;
}

// The hardware lights a vertex that brings no normal, or no tangents, with the last ones it saw.
void UpdateCachedNormals(VertexShaderManager& manager)
{
  // `cached` is a copy, so clearing its fourth component leaves g_vertex_caches as it was.
  const auto use_cached = [&manager](float4& constant, float4 cached) {
    cached[3] = 0;
    manager.Update(constant, cached);
  };

  const PortableVertexDeclaration& declaration = GetCurrentDeclaration();
  if (!declaration.normals[0].enable)
    use_cached(manager.constants.cnormal, g_vertex_caches.normals[0]);
  // The second normal stands for both: when it is absent, tangent and binormal are replaced
  // together.
  if (!declaration.normals[1].enable)
  {
    use_cached(manager.constants.ctangent, g_vertex_caches.normals[1]);
    use_cached(manager.constants.cbinormal, g_vertex_caches.normals[2]);
  }
}

// Gathers the units that direct and indirect stages sample. A unit that several stages share
// counts once: if stages 0 and 1 both sample map 2 and an active indirect stage reads map 5, the
// answer is {2, 5}.
Common::BitSet32 GetUsedTextureUnits()
{
  Common::BitSet32 used;
  for (u32 stage = 0; stage < bpmem.gen_mode.TevStageCount(); ++stage)
  {
    if (const TevOrder order = bpmem.GetTevOrder(stage); order.TextureEnabled())
      used.Set(order.TexMap());

    // A stage can name an indirect stage that is not switched on. With IndirectStageCount() at 1,
    // a reference to indirect stage 0 adds its map and one to stage 1 is ignored.
    const TevIndirect indirect = bpmem.tev_indirects[stage];
    if (indirect.IsActive() && indirect.IndirectStage() < bpmem.gen_mode.IndirectStageCount())
      used.Set(bpmem.indirect_references.TexMap(indirect.IndirectStage()));
  }
  return used;
}

// The textures of a draw with distinct names, in unit order, as graphics mods know them. They live
// as long as their entries stay bound.
struct DrawTextureNames
{
  // These arrays start uninitialised. Only their first `count` elements may be read, and one index
  // means the same texture in all three.
  std::array<const TCacheEntry*, 8> entries;
  std::array<const GraphicsModTextureActions*, 8> actions;
  std::array<u32, 8> units;
  u32 count = 0;

  void Add(u32 unit, const TCacheEntry& entry)
  {
    const std::string& name = entry.texture_name;
    const auto known = entries.begin() + count;
    const auto same_name = [&name](const TCacheEntry* other) {
      return other->texture_name == name;
    };
    // Textures without a name are left out, and a repeated name keeps only its first unit, so its
    // actions run once per draw. With "a" on units 0 and 3 and "b" on unit 5, the units are {0, 5}
    // and `count` is 2. The search ends at `count`, since the pointers beyond it are not set.
    if (name.empty() || count == entries.size() || std::any_of(entries.begin(), known, same_name))
      return;
    g_graphics_mod_manager->LookUpTextureActions(name, entry.mod_actions);
    entries[count] = &entry;
    actions[count] = &entry.mod_actions;
    units[count++] = unit;
  }
  std::span<const GraphicsModTextureActions* const> Actions() const
  {
    return {actions.data(), count};
  }
  std::span<const u32> Units() const { return {units.data(), count}; }
};

// Loads each unit and works out its sampler. A unit whose load gives null keeps the initial
// sampler state and adds no name. Names are gathered only while mods are enabled, so otherwise
// `names` stays as it came.
SamplerStates LoadTextures(Common::BitSet32 units, DrawTextureNames& names)
{
  SamplerStates samplers;
  for (const u32 unit : units)
  {
    const TCacheEntry* const entry = g_texture_cache->Load(unit);
    if (!entry)
      continue;
    if (g_active_video_config.EnableMods)
      names.Add(unit, *entry);
    // How much wider the loaded texture is than the one the game supplied: 1024 texels in place of
    // 256 give 4.0. Both sides are converted first, so that 640 over 256 gives 2.5 and not 2.
    const float scale = float(entry->texture->GetWidth()) / float(entry->native_width);
    samplers[unit] = TextureCacheBase::GetSamplerState(unit, scale, entry->is_custom_texture,
                                                       entry->has_arbitrary_mips);
  }
  return samplers;
}

// Asks the mods' actions about a draw of these textures, and collects the shader pieces that they
// hand it. Answers false when one of them skips it.
bool RunDrawStartedActions(const DrawTextureNames& textures, PixelShaderManager& pixel_shaders,
                           std::vector<ActionPixelShader>& custom_shaders)
{
  bool skip = false;
  std::optional<ActionPixelShader> pixel_shader;
  std::span<const u8> uniforms;
  // All actions get the same arguments, which point at the locals above. These must outlive the
  // loop, and what one action writes to `skip` or `uniforms` is still there for the next.
  DrawStartedArgs args = {.texture_units = textures.Units(),
                          .skip = &skip,
                          .pixel_shader = &pixel_shader,
                          .uniform_buffer = &uniforms};
  // A request to skip does not end the loop, so the remaining actions still run and can still hand
  // over shaders and uniforms.
  for (const GraphicsModTextureActions* texture : textures.Actions())
  {
    for (GraphicsModAction* action : *texture->draw_started)
    {
      action->OnDrawStarted(&args);
      if (pixel_shader)
      {
        // Moving out of an optional leaves it engaged. Without the reset the next action would
        // find a shader it did not supply, and a moved-from piece would be collected again.
        custom_shaders.push_back(std::move(*pixel_shader));
        pixel_shader.reset();
      }
    }
  }

  // The actions share one span, so the last to set it decides. When none sets it, the constants of
  // an earlier draw stay in place.
  if (!uniforms.empty() && uniforms.data() != pixel_shaders.custom_constants.data())
  {
    pixel_shaders.custom_constants = uniforms;
    pixel_shaders.custom_constants_dirty = true;
  }
  return !skip;
}

struct ScreenPoint
{
  float x, y, z;
};

// Of the vertex that was followed by `age` others.
ScreenPoint ProjectCachedVertex(u32 age)
{
  const PortableVertexDeclaration& declaration = GetCurrentDeclaration();
  float4 position = g_vertex_caches.positions[age];
  // A position of two components brings no z, so whatever the cache holds in that slot must not
  // reach the transform.
  if (declaration.position.components == 2)
    position[2] = 0;
  // The matrix index comes with the vertex if its format carries one, and otherwise from the
  // current CP state.
  const u32 matrix = declaration.posmtx.enable ? g_vertex_caches.position_matrix_indices[age]
                                               : g_main_cp_state.matrix_index_a.PositionNormal();
  const auto [x, y, z, w] =
      Core::System::GetInstance().GetVertexShaderManager().TransformToClipSpace(position, matrix);

  // Divides by w, then applies the viewport less the scissor offset. With x / w = 0.5, wd = 320,
  // xOrig = 662 and an offset of 342, x is 0.5 * 320 + 320 = 480. With z / w = -0.25 and both
  // zRange and farZ at 1000, z is 750.
  const Viewport& viewport = xfmem.viewport;
  return {x / w * viewport.wd + (viewport.xOrig - float(bpmem.scissor_offset.X())),
          y / w * viewport.ht + (viewport.yOrig - float(bpmem.scissor_offset.Y())),
          z / w * viewport.zRange + viewport.farZ};
}
}  // namespace

// Checks the batch, loads its textures, asks the mods, updates the constants and the depth plane,
// and only then decides whether to draw. A batch that is culled, empty or skipped by a mod still
// does the work before that decision, because later batches can depend on it.
void VertexManagerBase::FlushBatch()
{
  // Set ahead of the early returns, so a batch that is dropped counts as flushed too.
  m_is_flushed = true;

  Core::System& system = Core::System::GetInstance();
  if (m_submit_scheduler.IsFirstDrawOfFrame())
    system.GetVideoEvents().before_frame.Trigger();
  if (!CheckStagesAgree())
    return;

  if (!system.IsWii())
    m_flush_statistics.CountFlush(m_index_generator.GetIndexCount());
  if (g_active_video_config.EnableMods)
  {
    // At 486000000 ticks per second a millisecond has 486000 ticks, so 972000000 elapsed ticks
    // give a time of 2000.
    const u32 ticks_per_ms = system.GetSystemTimers().GetTicksPerSecond() / 1000;
    system.GetPixelShaderManager().constants.time_ms = u32(m_ticks_elapsed / ticks_per_ms);
  }

  // Loading a texture may draw, so it comes before anything of this batch's is set up.
  const Common::BitSet32 texture_units = m_cull_all ? Common::BitSet32() : GetUsedTextureUnits();
  DrawTextureNames texture_names;
  const SamplerStates samplers = LoadTextures(texture_units, texture_names);
  std::vector<ActionPixelShader> custom_shaders;
  // With mods disabled the second operand is not evaluated, so no action runs and `custom_shaders`
  // stays empty.
  const bool mods_allow_draw =
      !g_active_video_config.EnableMods ||
      RunDrawStartedActions(texture_names, system.GetPixelShaderManager(), custom_shaders);

  UpdateCachedNormals(system.GetVertexShaderManager());
  system.GetVertexShaderManager().SetConstants(system.GetXFStateManager(), texture_names.Actions());
  UpdateDepthSlope();
  // This test has to follow UpdateDepthSlope: a culled batch can still supply the plane that a
  // later batch with frozen depth uses.
  if (m_cull_all || m_index_generator.GetIndexCount() == 0 || !mods_allow_draw)
    return;

  g_texture_cache->BindTextures(texture_units, samplers);
  // Without a pipeline nothing is drawn, but the steps after this block still run.
  if (const AbstractPipeline* pipeline = m_pipeline_selector->Select(m_current_primitive_type))
  {
    if (!custom_shaders.empty())
      pipeline =
          m_pipeline_selector->SelectCustom(pipeline, custom_shaders, *m_custom_shader_cache);
    DrawWithPipeline(pipeline);
  }

  // Asked after the draw has been issued, so a flush takes this batch along.
  if (m_submit_scheduler.OnDraw())
    g_gfx->Flush();
  // The draw may have changed pixels that the peek cache holds.
  g_framebuffer_manager->FlagPeekCacheAsOutOfDate();
}

// A batch that does not freeze depth records its plane, and one that does uses the last recorded
// plane. The dirty flag is cleared only by a batch that is not culled: after a recorded plane, a
// frozen but culled batch leaves the flag set, the next frozen batch that is not culled sends the
// plane, and those after it send nothing until a new plane is recorded.
void VertexManagerBase::UpdateDepthSlope()
{
  if (!bpmem.gen_mode.FreezesDepth())
  {
    CalculateZSlope();
  }
  else if (!m_cull_all && std::exchange(m_zslope.dirty, false))
  {
    Core::System::GetInstance().GetPixelShaderManager().SetZSlope(m_zslope.dfdx, m_zslope.dfdy,
                                                                  m_zslope.f0);
  }
}

// The plane through the last three vertices, from the cross product of two edges. A triangle
// without area leaves the previous plane in place.
void VertexManagerBase::CalculateZSlope()
{
  if (!IsPolygon(m_current_primitive_type) || m_index_generator.GetVertexCount() < 3)
    return;

  // Age 2 is the oldest of the three vertices and age 0 the newest.
  const ScreenPoint origin = ProjectCachedVertex(2);
  const auto edge_to = [&origin](const ScreenPoint& point) {
    return ScreenPoint{point.x - origin.x, point.y - origin.y, point.z - origin.z};
  };
  const ScreenPoint u = edge_to(ProjectCachedVertex(1));
  const ScreenPoint v = edge_to(ProjectCachedVertex(0));
  const ScreenPoint normal = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  // The divisions below need a nonzero z. It is also zero for a triangle seen exactly edge-on.
  if (normal.z == 0)
    return;

  // For the points (1, 1, 10), (5, 1, 18) and (1, 3, 16) the edges are (4, 0, 8) and (0, 2, 6) and
  // the normal is (-16, -24, 8), so depth grows by 2 per step in x and by 3 per step in y.
  const float dfdx = -normal.x / normal.z;
  const float dfdy = -normal.y / normal.z;
  // The third value is the depth at screen position (0, 0): 10 - (1 * 2 + 1 * 3) = 5 in the
  // example above. The last one marks the plane as not yet sent.
  m_zslope = {dfdx, dfdy, origin.z - (origin.x * dfdx + origin.y * dfdy), true};
}

// Expects a pipeline that is not null. Both managers set their constants before UploadUniforms, so
// that the upload carries the values of this batch.
void VertexManagerBase::DrawWithPipeline(const AbstractPipeline* pipeline)
{
  Core::System& system = Core::System::GetInstance();
  system.GetGeometryShaderManager().SetConstants(m_current_primitive_type);
  system.GetPixelShaderManager().SetConstants();
  UploadUniforms();
  g_gfx->SetPipeline(pipeline);

  const u32 index_count = m_index_generator.GetIndexCount();
  BatchBase base = CommitBuffer(m_index_generator.GetVertexCount(),
                                u32(GetCurrentDeclaration().stride), index_count);

  // Expanded indices count corners. Direct3D does not add the base to the index that a shader sees.
  if (m_index_generator.ExpandsLinesAndPoints() && !IsPolygon(m_current_primitive_type) &&
      g_backend_info.api_type != APIType::D3D)
  {
    // There are four corners to a vertex, so a batch whose vertices start at 10 starts at corner
    // 40.
    base.vertex *= 4;
  }

  // Asked once and kept, so that a query is ended exactly when it was begun, and in the same
  // group.
  const bool counts_pixels = PerfQueryBase::ShouldEmulate();
  const PerfQueryGroup group =
      bpmem.pe_control.TestsDepthEarly() ? PerfQueryGroup::EarlyZ : PerfQueryGroup::LateZ;
  if (counts_pixels)
    g_perf_query->EnableQuery(group);
  DrawCurrentBatch(base.index, index_count, base.vertex);
  if (counts_pixels)
    g_perf_query->DisableQuery(group);
  ++g_video_stats.frame_counters.num_draw_calls;
}

void VertexManagerBase::DrawCurrentBatch(u32 base_index, u32 index_count, u32 base_vertex)
{
  if (g_bounding_box->IsEnabled())
    g_bounding_box->Flush();
  g_gfx->DrawIndexed(base_index, index_count, base_vertex);
}
