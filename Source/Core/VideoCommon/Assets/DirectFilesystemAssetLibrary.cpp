/*
 * Turns an asset id into texture, shader, material or mesh data by looking up the files registered
 * for it and reading them. Registration fills two tables: one from asset id to files by role,
 * which the loaders read, and one from path to asset id, which the file watcher callbacks use to
 * mark an asset dirty. Each loader copies the file map, checks its entries, reads and parses, then
 * returns the byte size of what it loaded. A failure at any step returns an empty LoadInfo, and
 * the caller's data may by then be partly filled.
 */
#include "VideoCommon/Assets/DirectFilesystemAssetLibrary.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <picojson.h>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/JsonUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/System.h"
#include "VideoCommon/Assets/CustomTextureData.h"
#include "VideoCommon/Assets/MaterialAsset.h"
#include "VideoCommon/Assets/MeshAsset.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/Assets/TextureAsset.h"
#include "VideoCommon/Assets/TextureAssetUtils.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"
#include "VideoCommon/Resources/CustomResourceManager.h"

namespace VideoCommon
{
namespace
{
// Both erasing and adding index entries go through this, so that they agree on the spelling of a
// path. With backslash separators, mods\a.png is stored as mods/a.png.
std::string IndexKey(const std::filesystem::path& path)
{
  return WithForwardSlashes(PathToString(path));
}

// Gives the category and number instead of the system's message: value 2 in the category "system"
// becomes "system:2".
std::string ErrorText(const std::error_code& error)
{
  return fmt::format("{}:{}", error.category().name(), error.value());
}

// The size of a file, or nothing after logging the message with the asset id and the error.
std::optional<u64> FileSize(const CustomAssetLibrary::AssetID& asset_id,
                            const std::filesystem::path& path, std::string_view message)
{
  // The overload that takes an error code reports a missing or unreadable file through it, where
  // the other one throws std::filesystem::filesystem_error.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error)
  {
    // The message is not a constant here, so its placeholders are not checked while building: it
    // must take the asset id first and the error second.
    LOG_ERROR(Video, fmt::runtime(message), asset_id, ErrorText(error));
    return std::nullopt;
  }
  return size;
}

// The root object of a JSON file, or nothing after logging why.
std::optional<picojson::object> ReadJsonObject(const CustomAssetLibrary::AssetID& asset_id,
                                               const std::filesystem::path& path)
{
  const std::string text_path = PathToString(path);
  picojson::value root;
  std::string error;
  // A reported error text counts as a failure even when the call itself returns true.
  if (!ReadJsonFile(text_path, &root, &error) || !error.empty())
  {
    LOG_ERROR(Video,
              "Asset '{}' error -  failed to load the json file '{}', due to parse error: {}",
              asset_id, text_path, error);
    return std::nullopt;
  }
  if (!root.is<picojson::object>())
  {
    LOG_ERROR(Video,
              "Asset '{}' error -  failed to load the json file '{}', due to root not being an "
              "object!",
              asset_id, text_path);
    return std::nullopt;
  }
  return root.get<picojson::object>();
}

// Null when the role has no file. The pointer leads into the map passed in, so that map, in the
// loaders a local copy, must outlive it.
const std::filesystem::path* Find(const AssetMap& files, const char* role)
{
  const auto found = files.find(role);
  return found == files.end() ? nullptr : &found->second;
}

// The file of a role that the asset must have, or null after logging the message with its id.
const std::filesystem::path* FindRequired(const AssetMap& files, const char* role,
                                          const CustomAssetLibrary::AssetID& asset_id,
                                          std::string_view message)
{
  const std::filesystem::path* const path = Find(files, role);
  if (!path)
    LOG_ERROR(Video, fmt::runtime(message), asset_id);
  return path;
}

// Sums over all slices and levels: one slice with levels of 64, 16 and 4 bytes gives 84, and six
// such slices give 504.
u64 TextureBytes(const CustomTextureData& data)
{
  u64 bytes = 0;
  for (const CustomTextureData::ArraySlice& slice : data.slices)
  {
    for (const CustomTextureData::Level& level : slice.levels)
      bytes += level.data.size();
  }
  return bytes;
}

// The folder of a file, without the separators that end it.
std::string ParentFolder(const std::string& path)
{
  // Cutting at the last separator can leave others before it: "mods/a//p.glsl" is cut to
  // "mods/a/", and the loop then makes it "mods/a". A path without a separator gives an empty
  // folder.
  const size_t separator = path.find_last_of("\\/");
  std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
    folder.pop_back();
  return folder;
}
}  // namespace

DirectFilesystemAssetLibrary::~DirectFilesystemAssetLibrary()
{
  // A watch thread could otherwise look paths up while the tables are destroyed.
  StopWatching();
}

AssetMap DirectFilesystemAssetLibrary::GetAssetFiles(const AssetID& asset_id) const
{
  // An unknown id gives an empty map, just like an id registered with no files; the loaders refuse
  // both through their count checks.
  const std::lock_guard lock(m_asset_map_lock);
  const auto found = m_assets.find(asset_id);
  return found == m_assets.end() ? AssetMap() : found->second;
}

void DirectFilesystemAssetLibrary::SetAssetIDMapData(const AssetID& asset_id, AssetMap asset_files)
{
  AssetMap old_files;
  {
    // The old files are copied out and this lock is released before the path lock is taken, so no
    // thread holds one while it waits for the other. For a new id the lookup inserts an empty
    // entry, which leaves nothing to erase below.
    const std::lock_guard lock(m_asset_map_lock);
    old_files = m_assets[asset_id];
  }
  {
    const std::lock_guard lock(m_path_lock);
    for (const auto& [role, path] : old_files)
      m_path_to_asset.erase(IndexKey(path));
    // Must follow the erasing: a path that is in both the old and the new set would otherwise be
    // dropped from the index. A path that is already there is handed over to this asset.
    for (const auto& [role, path] : asset_files)
      m_path_to_asset[IndexKey(path)] = asset_id;
  }
  const std::lock_guard lock(m_asset_map_lock);
  // Moved from only here, since the loop above still reads the map.
  m_assets[asset_id] = std::move(asset_files);
}

void DirectFilesystemAssetLibrary::PathModified(std::string_view path)
{
  // The lock covers the call below too, because found->second lives in the table and a
  // registration on another thread could erase it. The called code must therefore not register
  // files on this thread, which would lock the same mutex twice. A path that no asset registered
  // is ignored.
  const std::lock_guard lock(m_path_lock);
  const auto found = m_path_to_asset.find(path);
  if (found != m_path_to_asset.end())
    Core::System::GetInstance().GetCustomResourceManager().MarkAssetDirty(found->second);
}

// Many editors save a file by writing another and renaming it over the first, and a file may be
// moved in from elsewhere: either way the registered path holds new contents.
void DirectFilesystemAssetLibrary::PathAdded(std::string_view path)
{
  PathModified(path);
}

void DirectFilesystemAssetLibrary::PathRenamed(std::string_view, std::string_view new_path)
{
  PathModified(new_path);
}

// Reads just the texture file, always as a 2D texture; a metadata entry in the map is not looked
// at. The returned size counts texel bytes alone.
CustomAssetLibrary::LoadInfo DirectFilesystemAssetLibrary::LoadRawTexture(const AssetID& asset_id,
                                                                          CustomTextureData* data)
{
  const AssetMap files = GetAssetFiles(asset_id);
  if (files.empty())
  {
    LOG_ERROR(Video, "Asset '{}' error - raw texture expected to have one or two files mapped!",
              asset_id);
    return {};
  }
  const std::filesystem::path* const texture = FindRequired(
      files, "texture", asset_id, "Asset '{}' expected to have a texture entry mapped!");
  if (!texture)
    return {};
  if (!LoadTextureDataFromFile(asset_id, PathToString(*texture), TextureDataType::Texture2D,
                               *data) ||
      !ValidateMipLevels(asset_id, *data))
  {
    return {};
  }
  return {TextureBytes(*data)};
}

CustomAssetLibrary::LoadInfo DirectFilesystemAssetLibrary::LoadTexture(const AssetID& asset_id,
                                                                       TextureData* data)
{
  const AssetMap files = GetAssetFiles(asset_id);
  // One entry is the texture, a second one its optional metadata. The count does not prove the
  // roles, so each is still looked up by name.
  if (files.empty() || files.size() > 2)
  {
    LOG_ERROR(Video, "Asset '{}' error - raw texture expected to have one or two files mapped!",
              asset_id);
    return {};
  }
  const std::filesystem::path* const texture = FindRequired(
      files, "texture", asset_id, "Asset '{}' expected to have a texture entry mapped!");
  if (!texture)
    return {};

  // The metadata comes before the texture file because the texture loader below is given
  // data->type, which must be settled by then. Metadata is optional, but once registered it must
  // be readable: a missing or malformed file fails the whole load instead of falling back to the
  // defaults.
  u64 metadata_size = 0;
  if (const std::filesystem::path* const metadata = Find(files, "metadata"))
  {
    const std::optional<u64> size =
        FileSize(asset_id, *metadata,
                 "Asset '{}' error - failed to get texture metadata file size with error '{}'!");
    if (!size)
      return {};
    const std::optional<picojson::object> json = ReadJsonObject(asset_id, *metadata);
    if (!json || !TextureData::FromJson(asset_id, *json, data))
      return {};
    metadata_size = *size;
  }
  else
  {
    data->type = TextureDataType::Texture2D;
    data->sampler = RenderState::GetLinearSamplerState();
  }

  if (!LoadTextureDataFromFile(asset_id, PathToString(*texture), data->type, data->texture_data) ||
      !ValidateMipLevels(asset_id, data->texture_data))
  {
    return {};
  }
  // A metadata file of 120 bytes with levels of 64, 16 and 4 bytes gives 204. Without metadata the
  // first term is 0.
  return {metadata_size + TextureBytes(data->texture_data)};
}

CustomAssetLibrary::LoadInfo DirectFilesystemAssetLibrary::LoadShader(const AssetID& asset_id,
                                                                      ShaderData* data)
{
  const AssetMap files = GetAssetFiles(asset_id);
  // Exactly three entries, together with three lookups that must all succeed, leave no room for an
  // entry with an unknown role.
  if (files.size() != 3)
  {
    LOG_ERROR(Video, "Asset '{}' expected to have three files mapped!", asset_id);
    return {};
  }
  const std::filesystem::path* const metadata = FindRequired(
      files, "metadata", asset_id, "Asset '{}' expected to have a metadata entry mapped!");
  if (!metadata)
    return {};
  const std::filesystem::path* const vertex =
      FindRequired(files, "vertex_shader", asset_id,
                   "Asset '{}' expected to have a vertex shader entry mapped!");
  if (!vertex)
    return {};
  const std::filesystem::path* const pixel = FindRequired(
      files, "pixel_shader", asset_id, "Asset '{}' expected to have a pixel shader entry mapped!");
  if (!pixel)
    return {};

  // All three sizes are taken before a source is read, so a missing file ends the load while data
  // is still untouched.
  const std::optional<u64> metadata_size =
      FileSize(asset_id, *metadata,
               "Asset '{}' error - failed to get shader metadata file size with error '{}'!");
  if (!metadata_size)
    return {};
  const std::optional<u64> vertex_size =
      FileSize(asset_id, *vertex,
               "Asset '{}' error - failed to get vertex shader source file size with error '{}'!");
  if (!vertex_size)
    return {};
  const std::optional<u64> pixel_size =
      FileSize(asset_id, *pixel,
               "Asset '{}' error - failed to get pixel shader source file size with error '{}'!");
  if (!pixel_size)
    return {};

  const std::string vertex_path = PathToString(*vertex);
  if (!File::ReadFileToString(vertex_path, data->vertex_source))
  {
    LOG_ERROR(Video, "Asset '{}' error -  failed to load the vertex shader file '{}',", asset_id,
              vertex_path);
    return {};
  }
  const std::string pixel_path = PathToString(*pixel);
  if (!File::ReadFileToString(pixel_path, data->pixel_source))
  {
    LOG_ERROR(Video, "Asset '{}' error -  failed to load the pixel shader file '{}',", asset_id,
              pixel_path);
    return {};
  }

  // By now data holds both sources, and a failure here leaves them there, so callers must go by
  // the returned value and not by what data contains.
  const std::optional<picojson::object> json = ReadJsonObject(asset_id, *metadata);
  if (!json || !ShaderData::FromJson(asset_id, *json, data))
    return {};

  // The first folder is that of the pixel shader; a vertex shader kept in another folder does not
  // add its own.
  data->shader_includer = std::make_shared<ShaderIncluder>(
      ParentFolder(pixel_path), File::GetSysDirectory() + "GraphicMods" + "/Builtin" + "/Shaders");
  return {*metadata_size + *vertex_size + *pixel_size};
}

CustomAssetLibrary::LoadInfo DirectFilesystemAssetLibrary::LoadMaterial(const AssetID& asset_id,
                                                                        MaterialData* data)
{
  const AssetMap files = GetAssetFiles(asset_id);
  if (files.size() != 1)
  {
    LOG_ERROR(Video, "Asset '{}' error - material expected to have one file mapped!", asset_id);
    return {};
  }
  // The single file is taken whatever role it is registered under, unlike in the other loaders.
  // The reference leads into the local copy of the map, which outlives it.
  const std::filesystem::path& path = files.begin()->second;
  const std::optional<u64> size = FileSize(
      asset_id, path, "Asset '{}' error - failed to get material file size with error '{}'!");
  if (!size)
    return {};

  // Makes the same two checks as ReadJsonObject, with messages that name the material.
  const std::string text_path = PathToString(path);
  picojson::value root;
  std::string error;
  if (!ReadJsonFile(text_path, &root, &error) || !error.empty())
  {
    LOG_ERROR(Video,
              "Asset '{}' error -  material failed to load the json file '{}', due to parse "
              "error: {}",
              asset_id, text_path, error);
    return {};
  }
  if (!root.is<picojson::object>())
  {
    LOG_ERROR(Video,
              "Asset '{}' error - material failed to load the json file '{}', due to root not "
              "being an object!",
              asset_id, text_path);
    return {};
  }
  if (!MaterialData::FromJson(asset_id, root.get<picojson::object>(), data))
  {
    LOG_ERROR(Video,
              "Asset '{}' error -  material failed to load the json file '{}', as material json "
              "could not be parsed!",
              asset_id, text_path);
    return {};
  }
  return {*size};
}

CustomAssetLibrary::LoadInfo DirectFilesystemAssetLibrary::LoadMesh(const AssetID& asset_id,
                                                                    MeshData* data)
{
  const AssetMap files = GetAssetFiles(asset_id);
  if (files.size() != 2)
  {
    LOG_ERROR(Video, "Asset '{}' expected to have two files mapped!", asset_id);
    return {};
  }
  const std::filesystem::path* const metadata = FindRequired(
      files, "metadata", asset_id, "Asset '{}' expected to have a metadata entry mapped!");
  if (!metadata)
    return {};
  const std::filesystem::path* const mesh =
      FindRequired(files, "mesh", asset_id, "Asset '{}' expected to have a mesh entry mapped!");
  if (!mesh)
    return {};
  const std::optional<u64> metadata_size =
      FileSize(asset_id, *metadata,
               "Asset '{}' error - failed to get mesh metadata file size with error '{}'!");
  if (!metadata_size)
    return {};
  const std::optional<u64> mesh_size =
      FileSize(asset_id, *mesh, "Asset '{}' error - failed to get mesh file size with error '{}'!");
  if (!mesh_size)
    return {};

  const std::string mesh_path = PathToString(*mesh);
  File::IOFile file(mesh_path, "rb");
  if (!file.IsOpen())
  {
    LOG_ERROR(Video, "Asset '{}' error - failed to open mesh file '{}'!", asset_id, mesh_path);
    return {};
  }
  // The read asks for exactly the size measured above, so bytes appended to the file since then
  // are not read. An empty file skips the read, as there is no buffer to fill, and is left to
  // FromBinary to accept or refuse.
  std::vector<u8> bytes(*mesh_size);
  if ((!bytes.empty() && !file.ReadArray(bytes.data(), bytes.size())) ||
      !MeshData::FromBinary(bytes, data))
  {
    LOG_ERROR(Video, "Asset '{}' error -  failed to load the mesh file '{}'!", asset_id, mesh_path);
    return {};
  }

  // Parsed after the binary part has been handed to data, so a failure here does not undo that
  // part.
  const std::optional<picojson::object> json = ReadJsonObject(asset_id, *metadata);
  if (!json || !MeshData::FromJson(asset_id, *json, data))
    return {};
  return {*mesh_size + *metadata_size};
}
}  // namespace VideoCommon
