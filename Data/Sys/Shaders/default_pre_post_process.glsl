// Runs before the player's post-processing shader, or in its place, whenever the picture needs
// resampling, colour or gamma correction, or conversion for an HDR display.

// From the game's colour spaces to BT.709, in linear light. Each line gives one output channel.
// SMPTE C primaries.
const mat3 FROM_NTSC_M = mat3(0.93954, 0.05018, 0.01028,
                              0.01777, 0.96579, 0.01643,
                              -0.00162, -0.00437, 1.00599);
// The same with a white of 9300 K, dimmed until that white fits.
const mat3 FROM_NTSC_J = mat3(0.58244, 0.03771, 0.01026,
                              0.01102, 0.72572, 0.01641,
                              -0.00101, -0.00328, 1.00429);
// EBU primaries.
const mat3 FROM_PAL = mat3(1.04404, -0.04404, 0.00000,
                           0.00000, 1.00000, 0.00000,
                           0.00000, 0.01179, 0.98821);

float3 Power(float3 color, float exponent)
{
  return pow(max(color, 0.0), float3(exponent, exponent, exponent));
}

float3 DecodeForDisplay(float3 color)
{
  if (sdr_display_gamma_sRGB == 0)
    return Power(color, sdr_display_custom_gamma);
  return mix(color / 12.92, Power((color + 0.055) / 1.055, 2.4), step(0.04045, color));
}

float3 EncodeForDisplay(float3 color)
{
  if (sdr_display_gamma_sRGB == 0)
    return Power(color, 1.0 / sdr_display_custom_gamma);
  return mix(color * 12.92, 1.055 * Power(color, 1.0 / 2.4) - 0.055, step(0.0031308, color));
}

// Without gamma correction the game's values mean what the display takes them to mean.
float4 ToLinear(float4 color)
{
  return float4(correct_gamma != 0 ? Power(color.rgb, game_gamma) : DecodeForDisplay(color.rgb),
                color.a);
}

// Stays inside the source rectangle, so that what is cropped away does not bleed in.
float4 FetchLinear(float2 texel)
{
  float2 first = src_rect.xy * GetResolution() + 0.5;
  float2 last = (src_rect.xy + src_rect.zw) * GetResolution() - 0.5;
  float2 location = clamp(texel + 0.5, first, last) * GetInvResolution();
  return ToLinear(texture(samp1, float3(location, GetLayer())));
}

// Blending in linear light keeps thin bright lines from darkening.
float4 SampleBilinear()
{
  float2 position = GetCoordinates() * GetResolution() - 0.5;
  float2 texel = floor(position);
  float2 weight = position - texel;
  float4 top = mix(FetchLinear(texel), FetchLinear(texel + float2(1.0, 0.0)), weight.x);
  float4 bottom =
      mix(FetchLinear(texel + float2(0.0, 1.0)), FetchLinear(texel + float2(1.0, 1.0)), weight.x);
  return mix(top, bottom, weight.y);
}

float3 ToDisplayPrimaries(float3 color)
{
  if (game_color_space == 0)
    return color * FROM_NTSC_M;
  if (game_color_space == 1)
    return color * FROM_NTSC_J;
  return game_color_space == 2 ? color * FROM_PAL : color;
}

void main()
{
  float4 color = resampling_method > 0 ? SampleBilinear() : ToLinear(Sample());
  if (correct_color_space != 0)
    color.rgb = ToDisplayPrimaries(color.rgb);
  if (hdr_output != 0)
    color.rgb *= hdr_paper_white_nits / hdr_sdr_white_nits;
  if (linear_space_output == 0)
    color.rgb = EncodeForDisplay(color.rgb);
  SetOutput(color);
}
