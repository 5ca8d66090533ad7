// A vertex declaration as a vertex array over the vertex manager's streams. Contexts do not share
// vertex arrays, so it belongs to the video thread.

#pragma once

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Shaders/ShaderAttrib.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace OGL
{
class OGLNativeVertexFormat final : public NativeVertexFormat
{
public:
  explicit OGLNativeVertexFormat(const PortableVertexDeclaration& declaration);
  ~OGLNativeVertexFormat() override;

  GLuint GetVAO() const { return m_vao; }

private:
  void SetPointer(ShaderAttrib attribute, const AttributeLayout& layout) const;

  GLuint m_vao = 0;
};
}  // namespace OGL
