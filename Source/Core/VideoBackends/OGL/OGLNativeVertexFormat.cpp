/*
 * Records in a vertex array where the shader inputs find their data, so that a draw can bind them
 * all at once. The constructor binds the vertex manager's index and vertex buffers and then passes
 * the parts of the declaration through SetPointer. This replaces the current vertex array, so
 * ProgramShaderCache restores it afterwards.
 */
#include "VideoBackends/OGL/OGLNativeVertexFormat.h"

#include "Common/Alert.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/OGLVertexManager.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"

namespace OGL
{
namespace
{
GLenum GetGLType(ComponentFormat format)
{
  // The format's value is the index, so 2 gives GL_UNSIGNED_SHORT. Float and anything after it do
  // not reach the table.
  constexpr GLenum INTEGER_TYPES[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT};
  return format < ComponentFormat::Float ? INTEGER_TYPES[u32(format)] : GL_FLOAT;
}
}  // namespace

OGLNativeVertexFormat::OGLNativeVertexFormat(const PortableVertexDeclaration& declaration)
    : NativeVertexFormat(declaration)
{
  if (declaration.stride % 4 != 0)
    ALERT_WARNING("Uneven vertex stride: {}", declaration.stride);

  const auto& vertex_manager = static_cast<const OGLVertexManager&>(*g_vertex_manager);
  glGenVertexArrays(1, &m_vao);
  glBindVertexArray(m_vao);
  // A vertex array holds the index buffer binding itself. The GL_ARRAY_BUFFER binding is instead
  // copied into an attribute when its pointer is set, so it has to be in place before the first
  // SetPointer.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vertex_manager.GetIndexBufferName());
  glBindBuffer(GL_ARRAY_BUFFER, vertex_manager.GetVertexBufferName());

  SetPointer(ShaderAttrib::Position, declaration.position);
  for (u32 i = 0; i < declaration.normals.size(); ++i)
    SetPointer(ShaderAttrib::Normal + i, declaration.normals[i]);
  for (u32 i = 0; i < declaration.colors.size(); ++i)
    SetPointer(ShaderAttrib::Color0 + i, declaration.colors[i]);
  for (u32 i = 0; i < declaration.texcoords.size(); ++i)
    SetPointer(ShaderAttrib::TexCoord0 + i, declaration.texcoords[i]);
  SetPointer(ShaderAttrib::PositionMatrix, declaration.posmtx);

  ProgramShaderCache::RestoreVertexArray();
}

OGLNativeVertexFormat::~OGLNativeVertexFormat()
{
  // Must come before the deletion, since OpenGL may give the freed name to a new vertex array.
  ProgramShaderCache::ForgetVertexArray(m_vao);
  glDeleteVertexArrays(1, &m_vao);
}

void OGLNativeVertexFormat::SetPointer(ShaderAttrib attribute, const AttributeLayout& layout) const
{
  if (!layout.enable)
    return;

  const GLuint location = GLuint(attribute);
  const GLenum type = GetGLType(layout.type);
  const void* const offset = GLHelpers::BufferOffset(layout.offset);
  glEnableVertexAttribArray(location);
  // Here the shader receives whole numbers. In the other branch GL_TRUE normalizes integer data,
  // so that an unsigned byte of 255 arrives as 1.0.
  if (layout.integer)
    glVertexAttribIPointer(location, layout.components, type, m_decl.stride, offset);
  else
    glVertexAttribPointer(location, layout.components, type, GL_TRUE, m_decl.stride, offset);
}
}  // namespace OGL
