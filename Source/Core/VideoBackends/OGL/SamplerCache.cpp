/*
 * Gives a texture unit the sampler object for a wanted state. A request is checked first against
 * the record of what the unit has, then against the map of finished objects, and an object is
 * built only if both miss. Objects stay until Clear, so the map grows with each distinct state.
 */
#include "VideoBackends/OGL/SamplerCache.h"

#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/BackendInfo.h"

namespace OGL
{
std::unique_ptr<SamplerCache> g_sampler_cache;

namespace
{
// Indexed by WrapMode.
constexpr GLint WRAP_MODES[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE};

GLint GetMinFilter(const SamplerState& state)
{
  if (state.MipmapLinear())
    return state.MinLinear() ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  return state.MinLinear() ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
}

GLuint CreateSampler(const SamplerState& state)
{
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GetMinFilter(state));
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, state.MagLinear() ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, WRAP_MODES[u32(state.WrapU())]);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, WRAP_MODES[u32(state.WrapV())]);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, state.MinLod() * SamplerState::LOD_STEP);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, state.MaxLod() * SamplerState::LOD_STEP);

  if (g_backend_info.bSupportsLodBiasInSampler)
  {
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS,
                        state.LodBias() * SamplerState::LOD_BIAS_STEP);
  }
  // The state holds an exponent: 2 gives 1 << 2, a limit of 4. For 0, GL's default stays.
  if (state.AnisotropicFiltering() != 0 && g_ogl_config.bSupportsAnisotropicFiltering)
  {
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                        float(1u << state.AnisotropicFiltering()));
  }
  return sampler;
}
}  // namespace

void SamplerCache::SetSamplerState(u32 unit, const SamplerState& state)
{
  ActiveSampler& active = m_active_samplers[unit];
  // A default state may equal the wanted one before anything is bound, so the id is tested too.
  if (active.sampler != 0 && active.state == state)
    return;

  // A new state is inserted with id 0, which marks it as still to be created.
  GLuint& sampler = m_cache[state];
  if (sampler == 0)
    sampler = CreateSampler(state);
  active = {state, sampler};
  glBindSampler(unit, sampler);
}

void SamplerCache::Clear()
{
  for (const auto& [state, sampler] : m_cache)
    glDeleteSamplers(1, &sampler);
  m_cache.clear();
  // A record left behind would match its state and skip the bind, though its sampler is gone.
  m_active_samplers = {};
}
}  // namespace OGL
