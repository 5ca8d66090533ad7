// The metadata of a custom asset, as the asset library reads it once the file is known to hold a
// JSON object: a texture's type and sampler, a material, a shader's properties and samplers, and a
// mesh's material mapping.

#include <vector>

#include <picojson.h>

#include "Common/JsonUtil.h"
#include "Fuzz/Support/FuzzInput.h"
#include "VideoCommon/Assets/MaterialAsset.h"
#include "VideoCommon/Assets/MeshAsset.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/Assets/TextureAsset.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::string& path = Fuzz::AsFile({data, size}, ".json");
  picojson::value root;
  std::string error;
  if (!ReadJsonFile(path, &root, &error) || !root.is<picojson::object>())
    return 0;
  const picojson::object& object = root.get<picojson::object>();

  VideoCommon::TextureData texture;
  VideoCommon::TextureData::FromJson("fuzz", object, &texture);
  VideoCommon::MaterialData material;
  if (VideoCommon::MaterialData::FromJson("fuzz", object, &material))
  {
    std::vector<u8> uniforms(material.properties.size() * 16);
    u8* cursor = uniforms.data();
    for (const VideoCommon::MaterialProperty& property : material.properties)
      VideoCommon::MaterialProperty::WriteToMemory(cursor, property);
  }
  VideoCommon::ShaderData shader;
  VideoCommon::ShaderData::FromJson("fuzz", object, &shader);
  std::string declarations;
  for (const VideoCommon::ShaderProperty& property : shader.properties)
    VideoCommon::ShaderProperty::WriteAsShaderCode(declarations, property);
  VideoCommon::MeshData mesh;
  VideoCommon::MeshData::FromJson("fuzz", object, &mesh);
  return 0;
}
