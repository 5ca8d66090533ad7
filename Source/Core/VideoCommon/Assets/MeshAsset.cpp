/*
 * Copies a mesh file's bytes into chunks, and reads the table from material name to asset id out
 * of the metadata. FromBinary puts one Reader over the bytes and hands it to ReadChunk for each
 * chunk. The reader's offset is the only record of the position, so the fields have to be read in
 * the order of the file. Each length that the file gives is checked against the bytes left before
 * memory is sized by it. FromJson works apart from this and fills only the table.
 */
#include "VideoCommon/Assets/MeshAsset.h"

#include <cstring>
#include <type_traits>

#include "Common/Logging/Log.h"

namespace VideoCommon
{
namespace
{
// Every chunk holds at least its fixed fields.
constexpr u64 SMALLEST_CHUNK = 360;

class Reader
{
public:
  explicit Reader(std::span<const u8> bytes) : m_bytes(bytes) {}

  u64 Left() const { return m_bytes.size() - m_offset; }

  template <typename T>
  bool Read(T& value)
  {
    // The bytes are copied straight over the object, which the language allows only for such
    // types.
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadBytes(&value, sizeof(value));
  }

  bool ReadBytes(void* destination, u64 size)
  {
    if (size > Left())
      return false;
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (size == 0)
      return true;
    std::memcpy(destination, m_bytes.data() + m_offset, size);
    m_offset += size;
    return true;
  }

  // Sized only once the bytes are known to be there.
  template <typename T>
  bool ReadArray(std::vector<T>& elements, u64 count)
  {
    // Dividing avoids the overflow that count * sizeof(T) could have: with 10 bytes left, a count
    // of u16 may be 5 at most.
    if (count > Left() / sizeof(T))
      return false;
    elements.resize(count);
    return ReadBytes(elements.data(), count * sizeof(T));
  }

private:
  std::span<const u8> m_bytes;
  u64 m_offset = 0;
};

bool ReadChunk(Reader& reader, MeshDataChunk& chunk)
{
  if (!reader.Read(chunk.second_vertex_word) || !reader.Read(chunk.first_vertex_word))
    return false;
  // Widened first, since the product of two 32-bit words can need 64 bits.
  const u64 vertex_bytes = u64{chunk.first_vertex_word} * chunk.second_vertex_word;
  if (!reader.ReadArray(chunk.vertex_data, vertex_bytes) || !reader.Read(chunk.num_indices) ||
      !reader.ReadArray(chunk.indices, chunk.num_indices))
  {
    return false;
  }
  u64 name_length = 0;
  std::vector<char> name;
  if (!reader.Read(chunk.vertex_declaration) || !reader.Read(chunk.primitive_word) ||
      !reader.Read(chunk.component_word) || !reader.Read(chunk.first_bounds) ||
      !reader.Read(chunk.second_bounds) || !reader.Read(chunk.transform) ||
      !reader.Read(name_length) || !reader.ReadArray(name, name_length))
  {
    return false;
  }
  chunk.material_name.assign(name.begin(), name.end());
  return true;
}
}  // namespace

bool MeshData::FromBinary(std::span<const u8> bytes, MeshData* data)
{
  Reader reader(bytes);
  u64 count = 0;
  // Bounds the reserve below: with 720 bytes left, a count above 2 is refused.
  if (!reader.Read(count) || count > reader.Left() / SMALLEST_CHUNK)
    return false;
  data->mesh_chunks.reserve(data->mesh_chunks.size() + count);
  for (u64 i = 0; i < count; ++i)
  {
    MeshDataChunk chunk;
    if (!ReadChunk(reader, chunk))
      return false;
    data->mesh_chunks.push_back(std::move(chunk));
  }
  return true;
}

bool MeshData::FromJson(std::string_view asset_id, const picojson::object& json, MeshData* data)
{
  const auto mapping = json.find("material_mapping");
  if (mapping == json.end())
    return true;
  if (!mapping->second.is<picojson::object>())
  {
    LOG_ERROR(Video,
              "Asset '{}' failed to parse json, expected 'material_mapping' to be of type object",
              asset_id);
    return false;
  }
  for (const auto& [name, value] : mapping->second.get<picojson::object>())
  {
    if (!value.is<std::string>())
    {
      LOG_ERROR(Video,
                "Asset '{}' failed to parse json, material name '{}' linked to a non-string value",
                asset_id, name);
      return false;
    }
    data->mesh_material_to_material_asset_id[name] = value.get<std::string>();
  }
  return true;
}
}  // namespace VideoCommon
