// A custom mesh's binary file, as the asset library hands it over whole.

#include "Fuzz/Support/FuzzInput.h"
#include "VideoCommon/Assets/MeshAsset.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  VideoCommon::MeshData mesh;
  VideoCommon::MeshData::FromBinary({data, size}, &mesh);
  return 0;
}
