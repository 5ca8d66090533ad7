/*
 * Derives from a vertex format what can be known before any vertex is read: the size of the
 * guest's vertex, the host's layout and the component bits. The constructor stores all three for
 * the derived loaders, which must read and write in just that form. CreateVertexLoader picks the
 * loader by the settings and falls back on the table-driven one. The size and the bits come from
 * static functions, so they can be had without a loader.
 */
#include "VideoCommon/Vertices/VertexLoaderBase.h"

#include <bit>

#include "Common/Alert.h"
#include "VideoCommon/Vertices/VertexLoader.h"
#include "VideoCommon/Vertices/VertexLoaderTester.h"
#include "VideoCommon/Vertices/VertexLoaderX64.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// An indexed attribute takes up only its indices, whatever its format. `direct_size` counts just
// for one that lies in the vertex itself.
u32 GetSourceSize(VertexComponentFormat form, u32 direct_size, u32 indices = 1)
{
  if (IsIndexed(form))
    return GetIndexSize(form) * indices;
  return IsPresent(form) ? direct_size : 0;
}

u32 GetNormalSourceSize(VertexComponentFormat form, const VertexAttributeTable& table)
{
  // There is one vector for a normal alone, and three with its tangent and binormal. As direct
  // floats the three take 3 * 3 * 4 = 36 bytes; as 16-bit indices they take 6 bytes if each has
  // its own, and 2 if one index serves all.
  const u32 vectors = CountOf(table.NormalElements());
  return GetSourceSize(form, vectors * 3 * GetElementSize(table.NormalFormat()),
                       table.NormalThreeIndices() ? vectors : 1);
}

u32 GetColorSourceSize(VertexComponentFormat form, ColorFormat format)
{
  // An invalid format has no size to look up, so the colour adds nothing to the vertex.
  if (IsValid(format))
    return GetSourceSize(form, GetColorSize(format));
  ALERT_WARNING("Invalid color format {}", format);
  return 0;
}

// Attributes follow each other in the order of the guest's vertex, without padding. A texture
// matrix index becomes the third component of its coordinate. The table-driven loader also gives
// the disabled colours, and the disabled coordinates up to the first one after the last present
// coordinate, their type and place.
PortableVertexDeclaration Declare(const VertexDescriptor& descriptor,
                                  const VertexAttributeTable& table, bool describe)
{
  PortableVertexDeclaration declaration;
  const auto append = [&declaration](ComponentFormat type, u32 components) {
    // The stride so far is the offset of the new attribute. A position matrix index takes bytes 0
    // to 3, a position of three floats then starts at 4, and the stride becomes 16.
    const AttributeLayout layout = {type, s32(components), declaration.stride, true};
    declaration.stride += s32(components * GetElementSize(type));
    return layout;
  };

  const auto& [low, high] = descriptor;
  if (low.HasPosMatrixIndex())
  {
    declaration.posmtx = append(ComponentFormat::UByte, 4);
    declaration.posmtx.integer = true;
  }
  declaration.position = append(ComponentFormat::Float, CountOf(table.PosElements()));

  for (u32 i = 0; IsPresent(low.Normal()) && i < CountOf(table.NormalElements()); ++i)
    declaration.normals[i] = append(ComponentFormat::Float, 3);

  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
  {
    if (IsPresent(low.Color(i)))
      declaration.colors[i] = append(ComponentFormat::UByte, 4);
    else if (describe)
      declaration.colors[i].components = 4;
  }

  const auto has_coordinate = [&](u32 i) {
    return low.HasTexMatrixIndex(i) || IsPresent(high.TexCoord(i));
  };
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    // Three floats whatever the coordinate's own count is, because the index needs the third place
    // even behind one component or none.
    if (low.HasTexMatrixIndex(i))
      declaration.texcoords[i] = append(ComponentFormat::Float, 3);
    else if (IsPresent(high.TexCoord(i)))
      declaration.texcoords[i] = append(ComponentFormat::Float, CountOf(table.TexElements(i)));
    else if (describe)
      declaration.texcoords[i] = {ComponentFormat::Float, 0, declaration.stride, false};

    // The walk ends at the first missing coordinate that nothing follows.
    bool later = IsPresent(high.TexCoord(i));
    // A matrix index without a coordinate keeps the walk going too, or it would get no layout.
    // With only coordinate 0 and matrix index 3 in use, the walk goes on to entry 3 and ends
    // there.
    for (u32 j = i + 1; j < NUM_VERTEX_TEXCOORDS; ++j)
      later = later || has_coordinate(j);
    if (!later)
      break;
  }
  return declaration;
}
}  // namespace

// The declaration, the size and the bits are computed from the arguments and not from the members,
// so they do not depend on the order in which the members are initialized.
VertexLoaderBase::VertexLoaderBase(const VertexDescriptor& descriptor,
                                   const VertexAttributeTable& table, DisabledEntries disabled)
    : m_VtxDesc(descriptor), m_VtxAttr(table),
      m_native_vtx_decl(Declare(descriptor, table, disabled == DisabledEntries::Described)),
      m_vertex_size(GetVertexSize(descriptor, table)),
      m_native_components(GetVertexComponents(descriptor, table))
{
}

std::unique_ptr<VertexLoaderBase>
VertexLoaderBase::CreateVertexLoader(const VertexDescriptor& descriptor,
                                     const VertexAttributeTable& table)
{
  // The pre-decoder of deterministic dual core creates loaders on the CPU thread, while the GPU
  // thread may be copying the active configuration. The settings are written only while the GPU
  // thread is paused.
  const VertexLoaderType type = g_video_config.VertexLoaderType;
  std::unique_ptr<VertexLoaderBase> generated;
  if (type != VertexLoaderType::Software)
    generated = VertexLoaderX64::Create(descriptor, table);
  // A comparison needs both loaders. Where there is no generated one, the table-driven loader
  // serves alone, even if the settings ask for a comparison.
  if (generated && type != VertexLoaderType::Compare)
    return generated;

  auto table_driven = std::make_unique<VertexLoader>(descriptor, table);
  if (!generated)
    return table_driven;
  return std::make_unique<VertexLoaderTester>(descriptor, table, std::move(table_driven),
                                              std::move(generated));
}

u32 VertexLoaderBase::GetVertexSize(const VertexDescriptor& descriptor,
                                    const VertexAttributeTable& table)
{
  const auto& [low, high] = descriptor;
  // Each matrix index takes one byte: one for the position and two for textures make 3.
  u32 size = std::popcount(low.MatrixIndices());
  size += GetSourceSize(low.Position(),
                        CountOf(table.PosElements()) * GetElementSize(table.PosFormat()));
  size += GetNormalSourceSize(low.Normal(), table);
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    size += GetColorSourceSize(low.Color(i), table.GetColorFormat(i));
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    size += GetSourceSize(high.TexCoord(i),
                          CountOf(table.TexElements(i)) * GetElementSize(table.TexFormat(i)));
  }
  return size;
}

u32 VertexLoaderBase::GetVertexComponents(const VertexDescriptor& descriptor,
                                          const VertexAttributeTable& table)
{
  u32 components = 0;
  const auto add = [&components](bool present, u32 flags) { components |= present ? flags : 0; };

  const auto& [low, high] = descriptor;
  add(low.HasPosMatrixIndex(), VB_HAS_POSMTXIDX);
  add(IsPresent(low.Normal()), VB_HAS_NORMAL);
  // The element count says nothing about a vertex without normals, so the presence of the normal
  // is tested again here.
  add(IsPresent(low.Normal()) && table.NormalElements() == NormalComponentCount::NTB,
      VB_HAS_TANGENT | VB_HAS_BINORMAL);
  // The bits of the colours are adjacent, and so are those of the matrix indices and of the
  // coordinates below, so a shift by the number of the attribute finds each.
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    add(IsPresent(low.Color(i)), VB_HAS_COL0 << i);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    add(low.HasTexMatrixIndex(i), VB_HAS_TEXMTXIDX0 << i);
    add(IsPresent(high.TexCoord(i)), VB_HAS_UV0 << i);
  }
  return components;
}
