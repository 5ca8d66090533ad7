// The pipelines with which the framebuffer manager works on the EFB.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

struct EFBPokeVertex
{
  // In clip space. The last is the size of a point, or w for a triangle.
  std::array<float, 4> position;
  u32 color;
};
static_assert(sizeof(EFBPokeVertex) == 20);

struct EFBPipelines
{
  using Pipeline = std::unique_ptr<AbstractPipeline>;

  EFBPipelines(FramebufferState efb_state, u32 layers) : m_efb_state(efb_state), m_layers(layers) {}

  bool CompileReadbackPipelines();
  bool CompileConversionPipelines();
  bool CompileClearPipelines();
  bool CompilePokePipelines();

  // Otherwise each is two triangles, the only primitive that can be copied to the second eye.
  bool PokesArePoints() const;

  Pipeline color_copy;
  Pipeline depth_copy;
  Pipeline color_resolve;
  Pipeline depth_resolve;
  Pipeline restore;
  // By EFBConversionType.
  std::array<Pipeline, 6> conversions;
  // By whether colour, alpha and depth are written.
  Pipeline clears[2][2][2];

  std::unique_ptr<NativeVertexFormat> poke_vertex_format;
  Pipeline color_poke;
  Pipeline depth_poke;

private:
  AbstractPipelineConfig Describe(const AbstractShader* vertex_shader,
                                  const AbstractShader* layer_shader,
                                  const AbstractShader* pixel_shader) const;
  Pipeline CompileCopy(const AbstractShader* pixel_shader, AbstractTextureFormat format) const;

  FramebufferState m_efb_state;
  u32 m_layers;
};
