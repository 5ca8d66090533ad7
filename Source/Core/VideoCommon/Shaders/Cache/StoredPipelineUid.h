// Pipeline uids as cache files hold them: with the vertex declaration in place of a pointer.

#pragma once

#include <optional>

#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace VideoCommon
{
template <typename Uid>
struct StoredUid
{
  static StoredUid From(const Uid& uid);
  // Creates the vertex format if it is new. Empty for a record that no draw can have written.
  std::optional<Uid> Load() const;

  PortableVertexDeclaration declaration;
  decltype(Uid::vs_uid) vs_uid;
  GeometryShaderUid gs_uid;
  decltype(Uid::ps_uid) ps_uid;
  RasterizationState rasterization_state;
  DepthState depth_state;
  BlendingState blending_state;
};

using StoredPipelineUid = StoredUid<PipelineUid>;
using StoredUberPipelineUid = StoredUid<UberPipelineUid>;

static_assert(sizeof(StoredPipelineUid) == 692 && sizeof(StoredUberPipelineUid) == 268);
}  // namespace VideoCommon
