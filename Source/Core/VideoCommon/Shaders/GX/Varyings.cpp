/*
 * Writes the declarations and copies that carry a vertex from one shader stage to the next.
 * ListMembers is the single source of names, types and order, and the other functions walk it to
 * write a record, an interface block, separate variables or assignments. Stages match only if they
 * are generated with the same texgens and host flags, since locations follow from a member's place
 * in the list.
 */
#include "VideoCommon/Shaders/GX/Varyings.h"

#include <string>
#include <vector>

#include "VideoCommon/Shaders/ShaderHelpers.h"

using enum ShaderHostConfig::Flag;

namespace
{
struct Member
{
  // A view is enough here because the types are string literals, whereas names such as tex3 are
  // put together at run time.
  std::string_view type;
  std::string name;
};

// The position is of use only to a geometry shader.
std::vector<Member> ListMembers(u32 texgens, ShaderHostConfig host, bool with_position = true)
{
  std::vector<Member> members;
  if (with_position)
    members.push_back({"float4", "pos"});
  members.push_back({"float4", "colors_0"});
  members.push_back({"float4", "colors_1"});
  // A geometry shader has to write the clip distances anew for the vertices it emits, so they
  // travel to it as members.
  if (host.Has(gpu_geometry_shaders))
  {
    members.push_back({"float", "clipDist0"});
    members.push_back({"float", "clipDist1"});
  }
  for (u32 i = 0; i < texgens; ++i)
    members.push_back({"float3", fmt::format("tex{}", i)});
  if (!host.Has(fast_depth))
    members.push_back({"float4", "clipPos"});
  if (host.Has(pixel_lighting))
  {
    members.push_back({"float3", "Normal"});
    members.push_back({"float3", "WorldPos"});
  }
  return members;
}

std::string_view Keyword(VaryingDirection direction)
{
  return direction == VaryingDirection::In ? "in" : "out";
}
}  // namespace

void WriteVertexOutputRecord(ShaderCode& out, APIType api, u32 texgens, ShaderHostConfig host,
                             ShaderStage stage)
{
  const bool is_hlsl = api == APIType::D3D && stage == ShaderStage::Geometry;

  out.Append("\nstruct VS_OUTPUT\n{\n");
  for (u32 index = 0; const Member& member : ListMembers(texgens, host))
  {
    out.Write("  {} {}", member.type, member.name);
    // HLSL wants a semantic on the members that pass between stages. Counting in list order gives
    // each member a number of its own.
    if (is_hlsl)
      out.Write(" : TEXCOORD{}", index++);
    out.Append(";\n");
  }
  out.Append("};\n");
}

void WriteVaryings(ShaderCode& out, u32 texgens, ShaderHostConfig host, VaryingDirection direction,
                   std::string_view instance)
{
  const bool is_block = host.Has(gpu_geometry_shaders);
  const std::string_view qualifier = InterpolationQualifier(
      host.Has(msaa), host.Has(ssaa), is_block, direction == VaryingDirection::In);

  if (is_block)
  {
    // The block starts at location 0 and its members take one location each, in list order.
    out.Write("\nVARYING_LOCATION(0) {} VertexData\n{{\n", Keyword(direction));
    for (const Member& member : ListMembers(texgens, host))
      out.Write("  {} {} {};\n", qualifier, member.type, member.name);
    out.Write("}} {};\n", instance);
    return;
  }

  // Here the position travels in gl_Position alone. The colours get locations 0 and 1, and tex0
  // follows at 2; with three texgens clipPos, if present, is at 5.
  for (u32 location = 0; const Member& member : ListMembers(texgens, host, false))
  {
    out.Write("VARYING_LOCATION({}) {} {} {} {};\n", location++, qualifier, Keyword(direction),
              member.type, member.name);
  }
}

bool PassesLayerAsVarying(ShaderHostConfig host)
{
  return host.Has(gpu_geometry_shaders) && host.Has(stereo) && !host.Has(gpu_layer_in_fragment);
}

void WriteLayerVarying(ShaderCode& out, u32 texgens, ShaderHostConfig host,
                       VaryingDirection direction)
{
  if (!PassesLayerAsVarying(host))
    return;
  // The first location behind the block. With two texgens, clipPos and no pixel lighting the list
  // has 3 + 2 + 2 + 1 = 8 members, which fill 0 to 7, so the layer gets 8. PassesLayerAsVarying
  // implies geometry shaders, so counting the position is right.
  out.Write("VARYING_LOCATION({}) flat {} int layer;\n", ListMembers(texgens, host).size(),
            Keyword(direction));
}

void CopyVertexOutputMembers(ShaderCode& out, std::string_view destination, std::string_view source,
                             u32 texgens, ShaderHostConfig host)
{
  for (const Member& member : ListMembers(texgens, host))
    out.Write("  {0}.{2} = {1}.{2};\n", destination, source, member.name);
}

void WriteStoreToVaryings(ShaderCode& out, std::string_view instance, std::string_view source,
                          u32 texgens, ShaderHostConfig host)
{
  if (host.Has(gpu_geometry_shaders))
  {
    CopyVertexOutputMembers(out, instance, source, texgens, host);
    return;
  }
  // Separate variables bear the bare member names, so the instance name is not used.
  for (const Member& member : ListMembers(texgens, host, false))
    out.Write("  {1} = {0}.{1};\n", source, member.name);
}

// Vulkan's clip space has y pointing down.
void WriteStorePosition(ShaderCode& out, APIType api, std::string_view source)
{
  // Only gl_Position is flipped; the record keeps its y.
  if (api == APIType::Vulkan)
    out.Write("  gl_Position = float4({0}.pos.x, -{0}.pos.y, {0}.pos.zw);\n", source);
  else
    out.Write("  gl_Position = {}.pos;\n", source);
}
