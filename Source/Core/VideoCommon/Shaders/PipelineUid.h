// The keys under which the pipelines of the guest's draws are cached: a vertex format, the uids of
// three shaders, and the fixed-function state. Like shader uids they are compared as raw bytes.

#pragma once

#include <compare>
#include <cstring>

#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Shaders/GX/GeometryShaderGen.h"
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"
#include "VideoCommon/Shaders/GX/UberShaderVertex.h"
#include "VideoCommon/Shaders/GX/VertexShaderUid.h"

class NativeVertexFormat;

namespace VideoCommon
{
template <typename VertexUid, typename PixelUid>
struct BasicPipelineUid
{
  bool operator==(const BasicPipelineUid& other) const
  {
    return std::memcmp(this, &other, sizeof(other)) == 0;
  }

  std::strong_ordering operator<=>(const BasicPipelineUid& other) const
  {
    return std::memcmp(this, &other, sizeof(other)) <=> 0;
  }

  // Null where the vertex shader fetches its vertices itself.
  const NativeVertexFormat* vertex_format = nullptr;
  VertexUid vs_uid;
  GeometryShaderUid gs_uid;
  PixelUid ps_uid;
  RasterizationState rasterization_state;
  DepthState depth_state;
  BlendingState blending_state;
};

using PipelineUid = BasicPipelineUid<VertexShaderUid, PixelShaderUid>;
using UberPipelineUid = BasicPipelineUid<UberShader::VertexShaderUid, UberShader::PixelShaderUid>;

static_assert(sizeof(PipelineUid) == 456 && std::has_unique_object_representations_v<PipelineUid>);
static_assert(sizeof(UberPipelineUid) == 32 &&
              std::has_unique_object_representations_v<UberPipelineUid>);

// A uid describes what the guest asks for. This gives the nearest that the active back end and its
// driver can do, moving into the shaders what their fixed functions lack.
PipelineUid ApplyDriverBugs(const PipelineUid& requested);
}  // namespace VideoCommon
