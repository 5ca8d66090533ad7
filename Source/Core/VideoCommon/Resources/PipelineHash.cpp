/*
 * Feeds the contents of a pipeline uid, field by field in a fixed order, into an XXH3 state that
 * either HashPipelineUid sets up and finishes or a caller supplies to add more to the same key.
 */
#include "VideoCommon/Resources/PipelineHash.h"

#include <memory>

#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace VideoCommon
{
void HashPipelineUidInto(const PipelineUid& uid, XXH3_state_t* state)
{
  // Hashes what the vertex format declares, not its address, so the key does not depend on where
  // the format lives. A uid without a format counts as one with a default declaration.
  const PortableVertexDeclaration declaration =
      uid.vertex_format ? uid.vertex_format->GetVertexDeclaration() : PortableVertexDeclaration{};
  XXH3_64bits_update(state, &declaration, sizeof(declaration));
  XXH3_64bits_update(state, &uid.blending_state, sizeof(uid.blending_state));
  XXH3_64bits_update(state, &uid.depth_state, sizeof(uid.depth_state));
  XXH3_64bits_update(state, &uid.rasterization_state, sizeof(uid.rasterization_state));
  XXH3_64bits_update(state, &*uid.gs_uid, sizeof(*uid.gs_uid));
  XXH3_64bits_update(state, &*uid.ps_uid, sizeof(*uid.ps_uid));
  XXH3_64bits_update(state, &*uid.vs_uid, sizeof(*uid.vs_uid));
}

u64 HashPipelineUid(const PipelineUid& uid)
{
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  XXH3_64bits_reset_withSeed(state.get(), 1);
  HashPipelineUidInto(uid, state.get());
  return XXH3_64bits_digest(state.get());
}
}  // namespace VideoCommon
