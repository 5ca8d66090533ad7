// Counts the pixels of each draw with an occlusion query. The queries form a ring, so that the GPU
// may run many draws behind.

#pragma once

#include <array>
#include <memory>

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace OGL
{
class OGLPerfQuery : public PerfQueryBase
{
public:
  static std::unique_ptr<PerfQueryBase> Create(bool is_gles);

  void EnableQuery(PerfQueryGroup group) final;
  void DisableQuery(PerfQueryGroup group) final;
  void FlushResults() final;

protected:
  static constexpr u32 RING_SIZE = 512;

  virtual void Begin(GLuint query) = 0;
  virtual void End() = 0;
  virtual bool IsAvailable(GLuint query) = 0;
  // Waits for the count, and gives it in pixels of the console's EFB.
  virtual u64 ReadPixels(GLuint query) = 0;

  std::array<GLuint, RING_SIZE> m_queries = {};

private:
  void FlushOne();

  std::array<PerfQueryGroup, RING_SIZE> m_groups = {};
  u32 m_read_position = 0;
};
}  // namespace OGL
