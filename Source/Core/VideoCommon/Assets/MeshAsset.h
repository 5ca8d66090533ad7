// A custom mesh: chunks of vertices and indices from a binary file, and from its metadata the
// material asset that each of the mesh's materials stands for.

#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace VideoCommon
{
// Nothing reads the words and floats beyond the vertex bytes and indices; they are kept as read.
struct MeshDataChunk
{
  std::vector<u8> vertex_data;
  // In the file the second word comes first.
  u32 first_vertex_word = 0;
  u32 second_vertex_word = 0;
  std::vector<u16> indices;
  u32 num_indices = 0;
  PortableVertexDeclaration vertex_declaration = {};
  u32 primitive_word = 0;
  u32 component_word = 0;
  std::array<float, 3> first_bounds = {};
  std::array<float, 3> second_bounds = {};
  std::array<float, 16> transform = {};
  std::string material_name;
};

struct MeshData
{
  // Appends the chunks of a whole mesh file; false as soon as one would reach past its end.
  static bool FromBinary(std::span<const u8> bytes, MeshData* data);
  // The "material_mapping" of the metadata. Logs its reason and answers false at the first fault.
  static bool FromJson(std::string_view asset_id, const picojson::object& json, MeshData* data);

  std::vector<MeshDataChunk> mesh_chunks;
  std::map<std::string, std::string> mesh_material_to_material_asset_id;
};
}  // namespace VideoCommon
