// The transform unit's lighting of the two colour channels.

#include <algorithm>
#include <cmath>

#include "Common/Alert.h"
#include "Common/BitSet.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Geometry/TransformUnit.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace SW::TransformUnit
{
namespace
{
// How a light reaches a vertex.
struct Incidence
{
  Vec3f to_light;
  float attenuation;
};

Vec3f ToVector(const std::array<float, 3>& components)
{
  return {components[0], components[1], components[2]};
}

float Quadratic(const Vec3f& k, float x)
{
  return k.x + k.y * x + k.z * x * x;
}

float Attenuate(const Light& light, float cosine, float divisor)
{
  // A negative angle polynomial counts as 0, so attenuation by angle cannot turn a light into one
  // that subtracts.
  const float dividend = std::max(0.0f, Quadratic(ToVector(light.angle_attenuation), cosine));
  // A zero divisor is not divided by. A positive dividend then gives full strength, 1, and a
  // dividend of 0 gives 0, which keeps infinities and NaNs from this division out of the colour
  // sums.
  if (divisor != 0.0f)
    return dividend / divisor;
  return dividend > 0.0f ? 1.0f : 0.0f;
}

float AttenuateSpecular(const Light& light, LightingControl control, const Vec3f& to_light,
                        const Vec3f& normal)
{
  // A light behind the surface gets a cosine of 0. That leaves the constant terms of both
  // polynomials, so the light is not necessarily dark.
  const bool faces_light = to_light.Dot(normal) >= 0.0f;
  const float cosine = faces_light ? std::max(0.0f, normal.Dot(ToVector(light.direction))) : 0.0f;
  Vec3f k = ToVector(light.distance_attenuation);
  // With a diffuse function in use, just the ratio of the coefficients counts: (0, 3, 4) becomes
  // (0, 0.6, 0.8).
  if (control.GetDiffuseFunc() != DiffuseFunc::None)
    k = k.Normalized();
  return Attenuate(light, cosine, Quadratic(k, cosine));
}

float AttenuateSpot(const Light& light, const Vec3f& to_light, float distance_squared)
{
  const float cosine = std::max(0.0f, to_light.Dot(ToVector(light.direction)));
  // Unlike the specular case, the divisor here depends on the real distance, while the dividend
  // still depends on the cosine.
  const auto [k0, k1, k2] = light.distance_attenuation;
  return Attenuate(light, cosine, k0 + k1 * std::sqrt(distance_squared) + k2 * distance_squared);
}

Incidence GetIncidence(const Light& light, LightingControl control, const OutputVertex& vertex)
{
  const Vec3f& normal = vertex.normal[NORMAL];
  const Vec3f offset = ToVector(light.position) - vertex.view_position;
  const Vec3f to_light = offset.Normalized();
  switch (control.GetAttenuationFunc())
  {
  case AttenuationFunc::Point:
    return {to_light, AttenuateSpecular(light, control, to_light, normal)};
  case AttenuationFunc::Spot:
    return {to_light, AttenuateSpot(light, to_light, offset.LengthSquared())};
  default:
    // A zero direction has no angle to the surface, so the normal takes its place and the light
    // counts as shining straight down on it.
    return {to_light == Vec3f{} ? normal : to_light, 1.0f};
  }
}

float GetStrength(const Light& light, LightingControl control, const OutputVertex& vertex)
{
  const auto [to_light, attenuation] = GetIncidence(light, control, vertex);
  const float diffusion = to_light.Dot(vertex.normal[NORMAL]);
  // Sign lets a light behind the surface take brightness away, while Clamp stops at 0.
  switch (control.GetDiffuseFunc())
  {
  case DiffuseFunc::None:
    return attenuation;
  case DiffuseFunc::Sign:
    return attenuation * diffusion;
  case DiffuseFunc::Clamp:
    return attenuation * std::max(0.0f, diffusion);
  }
  ALERT_WARNING("Invalid diffusefunc: {}", control.GetDiffuseFunc());
  return 0.0f;
}

Color LightChannel(u32 channel, LightingControl control, const InputVertex& in,
                   const OutputVertex& vertex)
{
  const auto select = [&](ColorSource source, XFColor from_register) {
    return source == ColorSource::Vertex ? in.color[channel] : UnpackColor(from_register.hex);
  };
  Color color = select(control.MaterialSource(), xfmem.material_colors[channel]);
  if (!control.LightingEnabled())
    return color;

  // The sum stays in floating point and unclamped until the last light is added, because strengths
  // can be negative. For example, 200 + 100 - 80 gives 220, where clamping to 255 after each step
  // would give 175.
  std::array<float, 4> illumination;
  std::ranges::copy(select(control.AmbientSource(), xfmem.ambient_colors[channel]),
                    illumination.begin());
  for (const int index : Common::BitSet32::FromMask(control.LightMask()))
  {
    const Light& light = xfmem.lights[index];
    const float strength = GetStrength(light, control, vertex);
    for (const Component c : RGBA)
      illumination[c] += UnpackColor(light.color.hex)[c] * strength;
  }

  for (const Component c : RGBA)
    color[c] = u8(color[c] * ToWeight(ToByte(illumination[c])) >> 8);
  return color;
}
}  // namespace

void TransformColor(const InputVertex& in, OutputVertex& out)
{
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    Color& color = out.color[channel];
    color = LightChannel(channel, xfmem.color_controls[channel], in, out);
    // The first call also filled in an alpha, lit by the colour control. It is replaced here,
    // since alpha has a control of its own with its own lights and sources.
    color[ALPHA] = LightChannel(channel, xfmem.alpha_controls[channel], in, out)[ALPHA];
  }
}
}  // namespace SW::TransformUnit
