/*
 * Applies the guest's matrices and texture generation to one vertex at a time, reading its
 * settings from the transform registers. A position goes through view space to clip space, without
 * the division by w. The view position and the normals stay in the output vertex, where lighting
 * and embossing read them. Texture coordinates come last, since they can be made from lit colours
 * or from a coordinate with a lower number, and they leave here in texels with q still undivided.
 */
#include "VideoBackends/Software/Geometry/TransformUnit.h"

#include <algorithm>
#include <cmath>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/Software/UnitCounts.h"

namespace SW::TransformUnit
{
namespace
{
// Keeps a vertex on the near plane from being rounded out of the view volume.
constexpr float DEPTH_MARGIN = 0.9999999f;

Vec3f Multiply(const XFMemory::Matrix3x4& m, const Vec3f& v)
{
  // Rows lie one after another with four values each, the fourth being the translation.
  const auto row = [&](u32 at) {
    return m[at] * v.x + m[at + 1] * v.y + m[at + 2] * v.z + m[at + 3];
  };
  return {row(0), row(4), row(8)};
}

Vec3f Multiply(const XFMemory::Matrix3x3& m, const Vec3f& v)
{
  const auto row = [&](u32 at) { return m[at] * v.x + m[at + 1] * v.y + m[at + 2] * v.z; };
  return {row(0), row(3), row(6)};
}

Vec4f Project(const Vec3f& v)
{
  const auto& p = xfmem.projection.parameters;
  // An orthographic projection keeps w at 1, so the later divide changes nothing. In perspective w
  // is -z, which is positive in front of the eye because the view looks along negative z.
  if (xfmem.projection.type != ProjectionType::Perspective)
    return {p[0] * v.x + p[1], p[2] * v.y + p[3], p[4] * v.z + p[5], 1.0f};
  return {p[0] * v.x + p[1] * v.z, p[2] * v.y + p[3] * v.z, (p[4] * v.z + p[5]) * DEPTH_MARGIN,
          -v.z};
}

Vec3f GetSourceRow(SourceRow row, const InputVertex& in)
{
  switch (row)
  {
  case SourceRow::Geom:
    return in.position;
  case SourceRow::Normal:
    return in.normal[NORMAL];
  case SourceRow::BinormalT:
    return in.normal[TANGENT];
  case SourceRow::BinormalB:
    return in.normal[BINORMAL];
  default:
    // The report names the fields of the texture-generation record as the check reads them.
    if (row < SourceRow::Tex0 || row > SourceRow::Tex7) [[unlikely]]
    {
      Common::detail::AssertionFailed(
          "texinfo.sourcerow >= SourceRow::Tex0 && texinfo.sourcerow <= SourceRow::Tex7", __FILE__,
          __LINE__, __func__);
    }
    // The subtraction is unsigned, so a row below Tex0 wraps to a huge index. The one test below
    // thus catches rows on both sides of the range and falls back to the position.
    const u32 index = u32(row) - u32(SourceRow::Tex0);
    if (index >= in.tex_coord.size())
      return in.position;
    return {in.tex_coord[index].x, in.tex_coord[index].y, 1.0f};
  }
}

Vec3f PostTransform(PostTransformControl control, const Vec3f& coordinate)
{
  // The vector is normalised before the second matrix is applied, so that matrix's scale and
  // translation still take effect.
  return Multiply(xfmem.PostMatrix(control.MatrixIndex()),
                  control.Normalizes() ? coordinate.Normalized() : coordinate);
}

Vec3f TransformTexCoordRegular(TexGenControl control, u32 index, const InputVertex& in)
{
  // The source is the vertex as it was read, before the position and normal matrices.
  Vec3f source = GetSourceRow(control.Source(), in);
  // A NaN would spread through the matrix product to the whole coordinate, so it becomes 1 first.
  for (float* const component : {&source.x, &source.y, &source.z})
    *component = std::isnan(*component) ? 1.0f : *component;
  if (control.InputForm() == TexInputForm::AB11)
    source.z = 1.0f;

  // Texture matrices are fetched through the same accessor as position matrices, with an index
  // that may differ for each coordinate.
  Vec3f result = Multiply(xfmem.PositionMatrix(in.tex_matrix_index[index]), source);
  // An ST coordinate has its q set to 1 before the second transform, which may change it again.
  if (control.Projection() == TexSize::ST)
    result.z = 1.0f;
  if (xfmem.dual_tex_transform.Enabled())
    result = PostTransform(xfmem.post_transform_controls[index], result);

  // This is what the hardware makes of a division by zero.
  if (result.z == 0.0f)
  {
    // With q at 0 the rasteriser leaves s and t undivided. An s of 3 becomes 1.5 and is clamped to
    // 1, while 0.5 becomes 0.25.
    result.x = std::clamp(result.x * 0.5f, -1.0f, 1.0f);
    result.y = std::clamp(result.y * 0.5f, -1.0f, 1.0f);
  }
  return result;
}

Vec3f Emboss(TexGenControl control, const OutputVertex& vertex)
{
  const auto [x, y, z] = xfmem.lights[control.EmbossLight()].position;
  const Vec3f to_light = (Vec3f{x, y, z} - vertex.view_position).Normalized();
  // The source is read from the output vertex, so it must have a lower number than the coordinate
  // being made. Otherwise it has not been generated yet.
  const Vec3f source = vertex.tex_coord[control.EmbossSource()];
  // The shift is the light's direction measured along the tangent and the binormal. A light
  // straight above the surface, at right angles to both, shifts nothing.
  return {source.x + vertex.normal[TANGENT].Dot(to_light),
          source.y + vertex.normal[BINORMAL].Dot(to_light), source.z};
}

Vec3f FromColor(TexGenControl control, const Color& color)
{
  if (control.InputForm() != TexInputForm::AB11) [[unlikely]]
  {
    Common::detail::AssertionFailed("texinfo.inputform == TexInputForm::AB11", __FILE__, __LINE__,
                                    __func__);
  }
  // Red and green become s and t from 0 to 1: a red of 51 gives 0.2.
  return {color[RED] / 255.0f, color[GREEN] / 255.0f, 1.0f};
}

Vec3f GenerateTexCoord(u32 index, const InputVertex& in, const OutputVertex& out)
{
  const TexGenControl control = xfmem.texgen_controls[index];
  switch (control.Type())
  {
  case TexGenType::Regular:
    return TransformTexCoordRegular(control, index, in);
  case TexGenType::EmbossMap:
    return Emboss(control, out);
  case TexGenType::Color0:
    return FromColor(control, out.color[0]);
  case TexGenType::Color1:
    return FromColor(control, out.color[1]);
  }
  LOG_ERROR(Video, "Bad tex gen type {}", control.Type());
  // An unknown type leaves the coordinate as it stands in the output vertex.
  return out.tex_coord[index];
}
}  // namespace

void TransformPosition(const InputVertex& in, OutputVertex& out)
{
  out.view_position = Multiply(xfmem.PositionMatrix(in.pos_matrix_index), in.position);
  out.projected = Project(out.view_position);
}

// Tangent and binormal keep their length, which sets the depth of an embossing.
void TransformNormal(const InputVertex& in, OutputVertex& out)
{
  const XFMemory::Matrix3x3 matrix = xfmem.NormalMatrix(in.pos_matrix_index);
  for (u32 i = 0; i < NUM_NORMAL_VECTORS; ++i)
    out.normal[i] = Multiply(matrix, in.normal[i]);
  // Lighting takes dot products with this vector as cosines, so the scale of the matrix must not
  // remain in it.
  out.normal[NORMAL] = out.normal[NORMAL].Normalized();
}

// An embossing reads its source before that is scaled to texels.
void TransformTexCoord(const InputVertex& in, OutputVertex& out)
{
  const u32 count = CountTransformedTexCoords();
  for (u32 i = 0; i < count; ++i)
    out.tex_coord[i] = GenerateTexCoord(i, in, out);

  for (u32 i = 0; i < count; ++i)
  {
    // Scaling s and t but not q is enough, because the rasteriser's division by q carries the
    // scale through.
    out.tex_coord[i].x *= float(bpmem.texcoord_scales[i].s.Scale());
    out.tex_coord[i].y *= float(bpmem.texcoord_scales[i].t.Scale());
  }
}
}  // namespace SW::TransformUnit
