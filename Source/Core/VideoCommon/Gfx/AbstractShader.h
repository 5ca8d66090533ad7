// One compiled shader stage. It never changes after its creation.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"

enum class ShaderStage : u32
{
  Vertex,
  Geometry,
  Pixel,
  Compute,
};

class AbstractShader
{
public:
  explicit AbstractShader(ShaderStage stage) : m_stage(stage) {}
  virtual ~AbstractShader() = default;
  AbstractShader(const AbstractShader&) = delete;
  AbstractShader& operator=(const AbstractShader&) = delete;

  ShaderStage GetStage() const { return m_stage; }

  // What the same back end's CreateShaderFromBinary accepts; empty if there is nothing to store.
  virtual std::vector<u8> GetBinary() const { return {}; }

protected:
  const ShaderStage m_stage;
};
