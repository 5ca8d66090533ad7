/*
 * Turns a portable vertex declaration into the vertex buffer binding and attribute list that a
 * Vulkan pipeline takes. The constructor walks the declaration once and keeps an entry for each
 * enabled attribute, with its shader location, format and offset. Pipeline creation then gets a
 * structure that points into the object.
 */
#include "VideoBackends/Vulkan/Resources/VKVertexFormat.h"

#include <algorithm>

#include "Common/Assert.h"

namespace Vulkan
{
namespace
{
// For one to four components.
using FormatRow = std::array<VkFormat, 4>;

// FORMAT_ROW(8, UNORM) gives R8, R8G8, R8G8B8 and R8G8B8A8, so the format for n components sits at
// index n - 1.
#define FORMAT_ROW(bits, kind)                                                                     \
  FormatRow                                                                                        \
  {                                                                                                \
    VK_FORMAT_R##bits##_##kind, VK_FORMAT_R##bits##G##bits##_##kind,                               \
        VK_FORMAT_R##bits##G##bits##B##bits##_##kind,                                              \
        VK_FORMAT_R##bits##G##bits##B##bits##A##bits##_##kind                                      \
  }

// By ComponentFormat. All that follow these are floats.
constexpr std::array NORMALIZED_FORMATS = {FORMAT_ROW(8, UNORM), FORMAT_ROW(8, SNORM),
                                           FORMAT_ROW(16, UNORM), FORMAT_ROW(16, SNORM)};
constexpr std::array INTEGER_FORMATS = {FORMAT_ROW(8, UINT), FORMAT_ROW(8, SINT),
                                        FORMAT_ROW(16, UINT), FORMAT_ROW(16, SINT)};
constexpr FormatRow FLOAT_FORMATS = FORMAT_ROW(32, SFLOAT);

// Type 2 with two components and no integer flag takes the 16-bit UNORM row and its entry 1,
// R16G16_UNORM. From type 4 on the result is a float format, whatever the integer flag says.
VkFormat GetAttributeFormat(const AttributeLayout& layout)
{
  ASSERT(layout.components > 0 && layout.components <= 4);
  const auto& rows = layout.integer ? INTEGER_FORMATS : NORMALIZED_FORMATS;
  const size_t type = size_t(layout.type);
  return (type < rows.size() ? rows[type] : FLOAT_FORMATS)[std::clamp(layout.components, 1, 4) - 1];
}
}  // namespace

VKVertexFormat::VKVertexFormat(const PortableVertexDeclaration& declaration)
    : NativeVertexFormat(declaration), m_binding{0, GetVertexStride(), VK_VERTEX_INPUT_RATE_VERTEX}
{
  const auto add_all = [this](ShaderAttrib first, const auto& layouts) {
    // Array elements take consecutive locations, so the second colour gets Color0 + 1.
    for (u32 i = 0; i < layouts.size(); ++i)
      AddAttribute(first + i, layouts[i]);
  };
  AddAttribute(ShaderAttrib::Position, m_decl.position);
  add_all(ShaderAttrib::Normal, m_decl.normals);
  add_all(ShaderAttrib::Color0, m_decl.colors);
  add_all(ShaderAttrib::TexCoord0, m_decl.texcoords);
  AddAttribute(ShaderAttrib::PositionMatrix, m_decl.posmtx);
}

void VKVertexFormat::AddAttribute(ShaderAttrib location, const AttributeLayout& layout)
{
  // A disabled attribute gets no entry, so the pipeline does not describe its location at all.
  if (layout.enable)
    m_attributes.push_back({u32(location), 0, GetAttributeFormat(layout), u32(layout.offset)});
}

// The result points at m_binding and into m_attributes, so it is valid only as long as this
// object.
VkPipelineVertexInputStateCreateInfo VKVertexFormat::GetVertexInputStateInfo() const
{
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
      .vertexBindingDescriptionCount = 1,
      .pVertexBindingDescriptions = &m_binding,
      .vertexAttributeDescriptionCount = u32(m_attributes.size()),
      .pVertexAttributeDescriptions = m_attributes.data(),
  };
}
}  // namespace Vulkan
