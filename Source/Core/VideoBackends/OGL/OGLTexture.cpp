/*
 * Creates textures, fills them and copies between them. The constructor picks one target for the
 * texture's life and allocates its storage, immutable where the driver can. Load and the staging
 * textures write texels through Upload, while compressed data takes its own path. Copies go
 * straight from image to image if possible; otherwise, and for resolves, both textures are
 * attached to scratch framebuffers and blitted. Updates and blits borrow bindings of the device,
 * so they use a scratch texture unit and rebind the current framebuffer at the end.
 */
#include "VideoBackends/OGL/OGLTexture.h"

#include "Common/Align.h"
#include "Common/Assert.h"
#include "VideoBackends/OGL/DebugOutput.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLGfx.h"

namespace OGL
{
namespace
{
// The faces are addressed as layers 0 to 5.
constexpr u32 CUBE_FACES = 6;

// Indexed by AbstractTextureFormat.
// clang-format off
constexpr GLFormat FORMATS[] = {
    {GL_RGBA8,              GL_RGBA,            GL_UNSIGNED_BYTE},
    {GL_RGBA8,              GL_BGRA,            GL_UNSIGNED_BYTE},
    {GL_RGB10_A2,           GL_RGBA,            GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA16F,            GL_RGBA,            GL_HALF_FLOAT},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {GL_COMPRESSED_RGBA_BPTC_UNORM},
    {GL_R16,                GL_RED,             GL_UNSIGNED_SHORT},
    {GL_DEPTH_COMPONENT16,  GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_DEPTH24_STENCIL8,   GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8},
    {GL_R32F,               GL_RED,             GL_FLOAT},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {GL_DEPTH32F_STENCIL8,  GL_DEPTH_STENCIL,   GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
};
// clang-format on
static_assert(std::size(FORMATS) == size_t(AbstractTextureFormat::Undefined));

// A cube map ignores the sample count. Arrays keep their array target even with one layer, and the
// choice between the 2D and 3D calls in the other methods has to agree with this.
GLenum GetTarget(const TextureConfig& config)
{
  if (config.type == AbstractTextureType::CubeMap)
    return GL_TEXTURE_CUBE_MAP;
  if (config.type == AbstractTextureType::Texture2D)
    return config.IsMultisampled() ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  return config.IsMultisampled() ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
}

GLsizei GetCompressedSize(AbstractTextureFormat format, u32 width, u32 height)
{
  const u32 block = AbstractTexture::GetBlockSizeForFormat(format);
  // Partial blocks count as whole ones. A 10x6 level in DXT5, with 4x4 blocks of 16 bytes, takes 3
  // * 2 * 16 = 96 bytes.
  return GLsizei(Common::DivideRoundingUp(width, block) * Common::DivideRoundingUp(height, block) *
                 AbstractTexture::GetTexelSizeForFormat(format));
}
}  // namespace

const GLFormat& GetGLFormat(AbstractTextureFormat format)
{
  // The table has one row for each value below Undefined. Anything else warns and is treated as
  // RGBA8, so callers get a usable row in any case. Compressed rows leave format and type at zero,
  // as their uploads need just the internal format.
  if (format < AbstractTextureFormat::Undefined)
    return FORMATS[u32(format)];

  ALERT_WARNING("Unhandled texture format.");
  return FORMATS[u32(AbstractTextureFormat::RGBA8)];
}

OGLTexture::OGLTexture(const TextureConfig& config, std::string_view name)
    : AbstractTexture(config), m_target(GetTarget(config))
{
  if (m_config.IsRenderTarget())
    ASSERT(!IsCompressedFormat(m_config.format));

  glGenTextures(1, &m_texture);
  // A generated name becomes a texture only when it is first bound, so this must precede the
  // naming. The parameter call and the allocations below also act on this binding.
  BindForUpdate();
  SetObjectName(GL_TEXTURE, m_texture, name);
  // By default OpenGL expects a chain of mip levels down to 1x1 and treats a texture with fewer as
  // incomplete.
  glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, GLint(config.levels - 1));

  if (config.IsMultisampled() && m_target != GL_TEXTURE_CUBE_MAP)
  {
    AllocateMultisampled();
  }
  else if (g_ogl_config.bSupportsTextureStorage)
  {
    AllocateImmutable();
  }
  else
  {
    for (u32 level = 0; level < config.levels; ++level)
      AllocateLevel(level);
  }
}

OGLTexture::~OGLTexture()
{
  // The device must let go of the texture before its name is freed, since OpenGL may use the name
  // again for another one.
  GetOGLGfx().UnbindTexture(this);
  glDeleteTextures(1, &m_texture);
}

GLenum OGLTexture::GetImageTarget(u32 layer) const
{
  // The faces have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so layer 3 is -Y. For
  // other targets the layer is ignored.
  return m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer : m_target;
}

void OGLTexture::BindForUpdate() const
{
  // The scratch unit keeps updates from replacing a texture that is bound for drawing.
  GetOGLGfx().BindUntrackedTexture(OGLGfx::SCRATCH_TEXTURE_UNIT, m_target, m_texture);
}

void OGLTexture::AllocateMultisampled()
{
  const bool immutable = g_ogl_config.eMultisampleTextureStorage != FeatureSource::None;
  // OpenGL ES has only the immutable multisample calls, so there the feature depends on them;
  // desktop OpenGL can fall back to glTexImage. If neither works, the texture is left without
  // storage.
  const bool supported = g_ogl_config.bSupportsMSAA && (immutable || !g_ogl_config.bIsES);
  ASSERT(supported);
  if (!supported)
    return;

  const GLenum format = GetGLFormat(GetFormat()).internal_format;
  if (IsArray())
  {
    const auto allocate = immutable ? glTexStorage3DMultisample : glTexImage3DMultisample;
    allocate(m_target, GetSamples(), format, GetWidth(), GetHeight(), GetLayers(), GL_FALSE);
  }
  else
  {
    const auto allocate = immutable ? glTexStorage2DMultisample : glTexImage2DMultisample;
    allocate(m_target, GetSamples(), format, GetWidth(), GetHeight(), GL_FALSE);
  }
}

void OGLTexture::AllocateImmutable()
{
  const GLenum format = GetGLFormat(GetFormat()).internal_format;
  if (IsArray())
    glTexStorage3D(m_target, GetLevels(), format, GetWidth(), GetHeight(), GetLayers());
  else
    glTexStorage2D(m_target, GetLevels(), format, GetWidth(), GetHeight());
}

void OGLTexture::AllocateLevel(u32 level)
{
  const auto [internal, format, type] = GetGLFormat(GetFormat());
  const u32 width = m_config.GetMipWidth(level);
  const u32 height = m_config.GetMipHeight(level);
  const bool compressed = IsCompressedFormat(GetFormat());
  // OpenGL rejects a compressed image whose size does not match its dimensions, even if no data is
  // given. The array branch therefore multiplies it by the number of layers.
  const GLsizei size = compressed ? GetCompressedSize(GetFormat(), width, height) : 0;

  if (IsArray())
  {
    const u32 layers = GetLayers();
    if (compressed)
    {
      glCompressedTexImage3D(m_target, level, internal, width, height, layers, 0, size * layers,
                             nullptr);
    }
    else
    {
      glTexImage3D(m_target, level, internal, width, height, layers, 0, format, type, nullptr);
    }
    return;
  }

  // Textures other than cube maps run through this once, with their own target.
  for (u32 face = 0; face < (m_target == GL_TEXTURE_CUBE_MAP ? CUBE_FACES : 1); ++face)
  {
    const GLenum target = GetImageTarget(face);
    if (compressed)
      glCompressedTexImage2D(target, level, internal, width, height, 0, size, nullptr);
    else
      glTexImage2D(target, level, internal, width, height, 0, format, type, nullptr);
  }
}

void OGLTexture::Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                      u32 layer)
{
  CheckLoad(level, width, height, layer);
  // Compressed data is taken to be tightly packed, so row_length has no effect on it. For the rest
  // it is counted in texels.
  if (IsCompressedFormat(GetFormat()))
    UploadCompressed(width, height, layer, level, data);
  else
    Upload(Common::Rect::FromSize(width, height), layer, level, row_length, data.data());
}

void OGLTexture::CheckLoad(u32 level, u32 width, u32 height, u32 layer) const
{
  if (level >= GetLevels())
    ALERT_WARNING("Texture only has {} levels, can't update level {}", GetLevels(), level);
  if (layer >= GetLayers())
    ALERT_WARNING("Texture only has {} layer, can't update layer {}", GetLayers(), layer);
  // A load replaces a whole level, so its size must be exactly that of the mip level. These checks
  // warn but do not stop the load.
  if (Common::Rect::FromSize(width, height) != GetMipRect(level))
  {
    ALERT_WARNING("Size of level {} must be {}x{}, but {}x{} requested", level,
                  m_config.GetMipWidth(level), m_config.GetMipHeight(level), width, height);
  }
}

void OGLTexture::Upload(const Common::Rect& rect, u32 layer, u32 level, u32 row_length,
                        const void* texels)
{
  const GLFormat& gl = GetGLFormat(GetFormat());
  const s32 width = rect.GetWidth();
  const s32 height = rect.GetHeight();
  // With a width of 60 and a row length of 64, four texels are skipped after each row.
  const bool has_gaps = row_length != u32(width);

  BindForUpdate();
  if (has_gaps)
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(row_length));
  if (IsArray())
  {
    glTexSubImage3D(m_target, level, rect.left, rect.top, layer, width, height, 1, gl.format,
                    gl.type, texels);
  }
  else
  {
    // The texels are an address in memory or, if a staging texture has bound its unpack buffer, an
    // offset into that.
    glTexSubImage2D(GetImageTarget(layer), level, rect.left, rect.top, width, height, gl.format,
                    gl.type, texels);
  }
  // The setting is global to the context, and other uploads expect rows as long as their own
  // width.
  if (has_gaps)
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void OGLTexture::UploadCompressed(u32 width, u32 height, u32 layer, u32 level,
                                  std::span<const u8> data)
{
  const GLenum format = GetGLFormat(GetFormat()).internal_format;
  // Passed on as given, so the data must hold exactly the blocks of the level.
  const GLsizei size = GLsizei(data.size());

  BindForUpdate();
  if (IsArray())
  {
    glCompressedTexSubImage3D(m_target, level, 0, 0, layer, width, height, 1, format, size,
                              data.data());
  }
  else
  {
    glCompressedTexSubImage2D(GetImageTarget(layer), level, 0, 0, width, height, format, size,
                              data.data());
  }
}

void OGLTexture::CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                          u32 src_layer, u32 src_level,
                                          const Common::Rect& dst_rect, u32 dst_layer,
                                          u32 dst_level)
{
  ASSERT(src_rect.GetWidth() == dst_rect.GetWidth() &&
         src_rect.GetHeight() == dst_rect.GetHeight());

  const auto& source = static_cast<const OGLTexture&>(*src);
  // glCopyImageSubData needs no bindings and takes the layer as a z coordinate, which picks the
  // face of a cube map. The blit gives the same rectangle without scaling, as both sizes are
  // equal.
  if (!g_ogl_config.bSupportsCopyImage)
  {
    BlitFramebuffer(source, src_rect, src_layer, src_level, dst_rect, dst_layer, dst_level);
    return;
  }
  glCopyImageSubData(source.m_texture, source.m_target, src_level, src_rect.left, src_rect.top,
                     src_layer, m_texture, m_target, dst_level, dst_rect.left, dst_rect.top,
                     dst_layer, dst_rect.GetWidth(), dst_rect.GetHeight(), 1);
}

void OGLTexture::ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                                    u32 level)
{
  // A direct image copy needs equal sample counts, while a blit from a multisampled colour texture
  // to a plain one combines the samples. OpenGL wants equal rectangles for that, so one serves
  // both sides.
  BlitFramebuffer(static_cast<const OGLTexture&>(*src), rect, layer, level, rect, layer, level);
}

void OGLTexture::BlitFramebuffer(const OGLTexture& src, const Common::Rect& src_rect, u32 src_layer,
                                 u32 src_level, const Common::Rect& dst_rect, u32 dst_layer,
                                 u32 dst_level)
{
  OGLGfx& gfx = GetOGLGfx();
  gfx.BindScratchReadFramebuffer();
  src.AttachAlone(GL_READ_FRAMEBUFFER, src_layer, src_level);
  gfx.BindScratchDrawFramebuffer();
  AttachAlone(GL_DRAW_FRAMEBUFFER, dst_layer, dst_level);

  // The scissor rectangle would cut off the blit. The test is switched on again without asking,
  // which relies on it being enabled everywhere else.
  glDisable(GL_SCISSOR_TEST);
  // The destination's format decides what is copied, so both textures must be depth or both
  // colour. A stencil part is not copied. Depth blits also require GL_NEAREST.
  glBlitFramebuffer(src_rect.left, src_rect.top, src_rect.right, src_rect.bottom, dst_rect.left,
                    dst_rect.top, dst_rect.right, dst_rect.bottom,
                    IsDepthFormat(GetFormat()) ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  gfx.RebindCurrentFramebuffer();
}

void OGLTexture::Attach(GLenum target, GLenum attachment, u32 layer, u32 level) const
{
  if (IsArray())
    glFramebufferTextureLayer(target, attachment, m_texture, level, layer);
  else
    glFramebufferTexture2D(target, attachment, GetImageTarget(layer), m_texture, level);
}

void OGLTexture::AttachAlone(GLenum target, u32 layer, u32 level) const
{
  const bool is_depth = IsDepthFormat(GetFormat());
  // The scratch framebuffers are reused, and an attachment left from an earlier copy could make
  // them incomplete or shrink the usable area. Texture 0 detaches it.
  glFramebufferTextureLayer(target, is_depth ? GL_COLOR_ATTACHMENT0 : GL_DEPTH_ATTACHMENT, 0, 0, 0);
  Attach(target, is_depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, layer, level);
}
}  // namespace OGL
