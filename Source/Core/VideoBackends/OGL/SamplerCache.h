// One sampler object for each sampler state that has been asked for, and which of them each
// texture unit has.

#pragma once

#include <array>
#include <memory>
#include <unordered_map>

#include "VideoBackends/OGL/OGLGfx.h"

namespace OGL
{
class SamplerCache
{
public:
  SamplerCache() = default;
  ~SamplerCache() { Clear(); }
  SamplerCache(const SamplerCache&) = delete;
  SamplerCache& operator=(const SamplerCache&) = delete;

  void SetSamplerState(u32 unit, const SamplerState& state);
  void Clear();

private:
  struct ActiveSampler
  {
    SamplerState state;
    // 0 while the unit has none of ours.
    GLuint sampler = 0;
  };

  std::unordered_map<SamplerState, GLuint> m_cache;
  std::array<ActiveSampler, OGLGfx::TEXTURE_UNITS> m_active_samplers = {};
};

extern std::unique_ptr<SamplerCache> g_sampler_cache;
}  // namespace OGL
