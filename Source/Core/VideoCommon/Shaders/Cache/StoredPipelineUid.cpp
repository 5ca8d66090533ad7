/*
 * Turns pipeline uids into a form that can be written to disk and back. A pointer means nothing in
 * another run, so From stores the declaration behind the vertex format, and Load asks
 * VertexLoaderManager for a format again. Load tests the record first, so one that is rejected
 * creates no format.
 */
#include "VideoCommon/Shaders/Cache/StoredPipelineUid.h"

#include <algorithm>
#include <cstring>

#include "VideoCommon/Vertices/VertexLoaderManager.h"

namespace VideoCommon
{
namespace
{
// Well above the largest vertex that a loader writes.
constexpr s32 MAX_STRIDE = 1024;

// A bool read from a file may hold a byte other than 0 or 1, and using it as a bool would be
// undefined, so the byte is copied out and tested.
bool IsBoolean(const bool& flag)
{
  u8 byte;
  std::memcpy(&byte, &flag, sizeof(byte));
  return byte <= 1;
}

// The back ends index their tables of formats with these fields.
bool IsSound(const PortableVertexDeclaration& declaration)
{
  // A disabled attribute may have no components, while an enabled one needs 1 to 4.
  const auto is_sound = [&declaration](const AttributeLayout& attribute) {
    return IsBoolean(attribute.enable) && IsBoolean(attribute.integer) &&
           attribute.type <= ComponentFormat::Float &&
           attribute.components >= (attribute.enable ? 1 : 0) && attribute.components <= 4 &&
           attribute.offset >= 0 && attribute.offset <= declaration.stride;
  };
  return declaration.stride <= MAX_STRIDE && is_sound(declaration.position) &&
         is_sound(declaration.posmtx) && std::ranges::all_of(declaration.normals, is_sound) &&
         std::ranges::all_of(declaration.colors, is_sound) &&
         std::ranges::all_of(declaration.texcoords, is_sound);
}
}  // namespace

template <typename Uid>
StoredUid<Uid> StoredUid<Uid>::From(const Uid& uid)
{
  return {uid.vertex_format->GetVertexDeclaration(),
          uid.vs_uid,
          uid.gs_uid,
          uid.ps_uid,
          uid.rasterization_state,
          uid.depth_state,
          uid.blending_state};
}

template <typename Uid>
std::optional<Uid> StoredUid<Uid>::Load() const
{
  const u32 texgens =
      std::max({vs_uid->TexGenCount(), gs_uid->TexGenCount(), ps_uid->TexGenCount()});
  if (texgens > NUM_VERTEX_TEXCOORDS || !IsSound(declaration))
    return std::nullopt;

  return Uid{VertexLoaderManager::GetNativeFormat(declaration),
             vs_uid,
             gs_uid,
             ps_uid,
             rasterization_state,
             depth_state,
             blending_state};
}

// The template bodies are visible in this file alone, so both kinds are instantiated here.
template struct StoredUid<PipelineUid>;
template struct StoredUid<UberPipelineUid>;
}  // namespace VideoCommon
