// What a draw asks of the cache: the texture and the sampler of each stage.

#include <cmath>

#include "Common/Math/MathUtil.h"
#include "Core/System.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Resources/TextureDataResource.h"
#include "VideoCommon/Textures/HiresTextures.h"
#include "VideoCommon/Textures/TMEM.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// The replacement's file has loaded or reloaded since the entry was made.
bool HasNewerCustomData(const TCacheEntry& entry)
{
  return entry.custom_texture &&
         entry.custom_texture->LoadTexture()->GetLoadTime() > entry.custom_data_time;
}

// A stage that TMEM still caches keeps its texture even if guest memory has changed since.
// Otherwise the hash of guest memory decides, and it is computed last because the cheaper tests
// can spare it.
bool IsStillCurrent(u32 stage, const TCacheEntry& bound)
{
  if (TMEM::IsCached(stage))
    return true;
  return TMEM::IsValid(stage) && !bound.invalidated && bound.CalculateHash() == bound.base_hash;
}

void SetFilters(SamplerState& state, bool linear, bool linear_between_levels)
{
  state.SetMinLinear(linear);
  state.SetMagLinear(linear);
  state.SetMipmapLinear(linear_between_levels);
}

// A higher internal resolution would otherwise choose larger levels than the console does.
void ChooseLevelsAsAtNativeScale(SamplerState& state, float texture_scale)
{
  // At an EFB scale of 4, a texture at native scale gives 2 levels, and one that is itself scaled
  // by 4 gives 0.
  const float levels = std::log2(float(g_framebuffer_manager->GetEFBScale()) / texture_scale);
  // Held in 64 bits so that adding the old bias cannot overflow before the sum is clamped to 16
  // bits.
  const s64 steps = Common::SaturatingCast<s32>(levels / SamplerState::LOD_BIAS_STEP);
  state.SetLodBias(Common::SaturatingCast<s16>(state.LodBias() + steps));
  // Anisotropic filtering takes its level from the narrow side of a pixel's footprint, which would
  // bring the larger levels back.
  state.SetAnisotropicFiltering(0);
}
}  // namespace

// Several entries can share an address, so the entry is told apart by its identity. The loop ends
// at the match, since the iterator is spent once the entry is invalidated.
void TextureCacheBase::ForgetEntry(const TCacheEntry& entry)
{
  auto [it, end] = m_entries_by_address.equal_range(entry.address);
  for (; it != end; ++it)
  {
    if (it->second.get() == &entry)
    {
      InvalidateTexture(it);
      return;
    }
  }
}

TCacheEntry* TextureCacheBase::Load(u32 stage)
{
  // A reference to the slot itself: whatever the lookup yields becomes the stage's binding, and a
  // null makes BindTextures pass over the stage.
  TCacheEntryPtr& bound = m_bound_textures[stage];
  if (bound && IsStillCurrent(stage, *bound) && !HasNewerCustomData(*bound))
    return bound.get();

  const TextureInfo info = TextureInfo::FromStage(stage);
  bound = GetTexture(info);
  if (!bound)
    return nullptr;
  // The lookup may find an entry made before the replacement was reloaded. That one is invalidated
  // first, so that the second lookup does not settle on it again.
  if (HasNewerCustomData(*bound))
  {
    ForgetEntry(*bound);
    bound = GetTexture(info);
    if (!bound)
      return nullptr;
  }

  bound->last_used_frame = UNSTAMPED_FRAME;
  // The name doubles as a mark that the actions have run, so they run once for an entry. Copies
  // that were named when they were made do not get here.
  if (g_active_video_config.EnableMods && bound->texture_name.empty())
  {
    bound->texture_name = info.CalculateTextureName().GetFullName();
    TextureLoadArgs args = {.texture_name = bound->texture_name};
    for (GraphicsModAction* action :
         g_graphics_mod_manager->GetTextureLoadActions(bound->texture_name))
    {
      action->OnTextureLoad(&args);
    }
  }

  TMEM::Bind(stage, bound->NumBlocksX(), bound->NumBlocksY(), bound->texture->GetLevels() > 1,
             bound->format.texture_format == TextureFormat::RGBA8);
  return bound.get();
}

// Starts from the game's registers and lets each later step override the earlier ones. The order
// matters: anisotropy corrects the filters, and the level bias at the end switches anisotropy off
// again.
SamplerState TextureCacheBase::GetSamplerState(u32 stage, float texture_scale,
                                               bool is_custom_texture, bool has_arbitrary_mips)
{
  const VideoConfig& config = g_active_video_config;
  const TexMode0 mode = bpmem.GetTextureUnit(stage).mode0;
  SamplerState state = SamplerState::Generate(bpmem, stage);

  if (config.ForceTextureFiltering == TextureFilteringMode::Nearest)
    SetFilters(state, false, false);
  else if (config.ForceTextureFiltering == TextureFilteringMode::Linear)
    SetFilters(state, true, mode.UsesMipmaps());

  // It may have more levels than the texture that it replaces.
  if (is_custom_texture)
    state.SetMaxLod(0xFF);

  // Judged by the game's own filters, not the forced ones: a texture that the game samples without
  // any smoothing gets no anisotropy from the setting.
  if (config.MaxAnisotropy != AnisotropicFilteringMode::Default &&
      (mode.MinifiesLinearly() || mode.MagnifiesLinearly()))
  {
    state.SetAnisotropicFiltering(u32(config.MaxAnisotropy));
  }
  // Drivers disagree on what anisotropy means with any other filter.
  if (state.AnisotropicFiltering() != 0)
    SetFilters(state, true, mode.UsesMipmaps() || state.MipmapLinear());

  if (has_arbitrary_mips && mode.UsesMipmaps())
    ChooseLevelsAsAtNativeScale(state, texture_scale);
  return state;
}

// Hands the host GPU what Load left in the slots, so Load must have run for these stages. A stage
// without an entry keeps its earlier host texture and sampler.
void TextureCacheBase::BindTextures(Common::BitSet32 used_stages, const SamplerStates& samplers)
{
  PixelShaderManager& constants = Core::System::GetInstance().GetPixelShaderManager();
  for (const u32 stage : used_stages)
  {
    const TCacheEntry* const entry = m_bound_textures[stage].get();
    if (!entry)
      continue;

    const SamplerState& sampler = samplers[stage];
    g_gfx->SetTexture(stage, entry->texture.get());
    g_gfx->SetSamplerState(stage, sampler);
    // The shader gets the size that the game knows, since the host texture may be scaled or
    // replaced.
    constants.SetTexDims(stage, entry->native_width, entry->native_height);
    constants.SetSamplerState(stage, sampler.mode.hex, sampler.lod_range.hex);
  }
  TMEM::FinalizeBinds(used_stages);
}

// Afterwards a filled slot means that TMEM holds the texture. SaveState relies on this when it
// lists the stages.
void TextureCacheBase::DropStaleBinds()
{
  for (u32 stage = 0; stage < NUM_TEXTURE_UNITS; ++stage)
  {
    if (!TMEM::IsCached(stage))
      m_bound_textures[stage].reset();
  }
}
