/*
 * Condenses the current transform registers and the components of the vertices into the key for a
 * specialised vertex shader. The expansion and the fields that serve it are not set here.
 */
#include "VideoCommon/Shaders/GX/VertexShaderUid.h"

#include <algorithm>

#include "Common/Assert.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"

namespace
{
void DescribeTexGen(vertex_shader_uid_data& uid, u32 index)
{
  const TexGenControl control = xfmem.texgen_controls[index];
  vertex_shader_uid_data::TexGen& texgen = uid.texgens[index];
  texgen.SetSource(control.Source());
  texgen.SetType(control.Type());
  texgen.SetInputForm(control.InputForm());

  // The emboss fields and the projection are recorded only for types that use them, so registers
  // that have no effect do not multiply the shaders.
  switch (control.Type())
  {
  case TexGenType::EmbossMap:
    texgen.SetEmbossSource(control.EmbossSource());
    if (uid.Has(VB_HAS_TANGENT | VB_HAS_BINORMAL))
      texgen.SetEmbossLight(control.EmbossLight());
    break;
  case TexGenType::Color0:
  case TexGenType::Color1:
    break;
  default:
    uid.SetProjection(index, control.Projection());
    break;
  }

  if (uid.UsesPostTransform() && control.Type() == TexGenType::Regular)
  {
    const PostTransformControl post = xfmem.post_transform_controls[index];
    uid.post_transforms[index].SetFirstRow(post.MatrixIndex());
    uid.post_transforms[index].SetNormalizes(post.Normalizes());
  }
}
}  // namespace

VertexShaderUid GetVertexShaderUid(u32 components)
{
  ASSERT(bpmem.gen_mode.TexGenCount() == xfmem.texgens.Count());
  ASSERT(bpmem.gen_mode.ColorChannelCount() == xfmem.color_channels.Count());
  // The clamp keeps the loop below within the uid's arrays.
  const u32 texgen_count = std::min(xfmem.texgens.Count(), NUM_XF_TEXGENS);

  VertexShaderUid uid;
  // The components and the post transform flag must be set before the loop, because DescribeTexGen
  // asks the uid for both. Without texgens the flag stays off, whatever the register says.
  uid->SetComponents(components);
  uid->SetTexGenCount(texgen_count);
  uid->SetColorChannelCount(xfmem.color_channels.Count());
  uid->SetUsesPostTransform(texgen_count != 0 && xfmem.dual_tex_transform.Enabled());
  uid->lighting = GetLightingShaderUid();
  for (u32 i = 0; i < texgen_count; ++i)
    DescribeTexGen(*uid, i);
  return uid;
}

VertexShaderUid GetVertexShaderUid()
{
  return GetVertexShaderUid(VertexLoaderManager::GetCurrentComponents());
}
