// A point in the command stream that the CPU can wait for the GPU to pass.

#pragma once

#include <memory>

#include "Common/GL/GLEntryPoints.h"

namespace OGL
{
class Fence
{
public:
  // Behind the commands issued so far, in place of any earlier point.
  void Place() { m_sync.reset(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)); }

  // Returns at once unless the fence has been placed since the last wait.
  void Wait()
  {
    if (m_sync)
      glClientWaitSync(m_sync.get(), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    m_sync.reset();
  }

private:
  struct Deleter
  {
    void operator()(GLsync sync) const { glDeleteSync(sync); }
  };

  std::unique_ptr<std::remove_pointer_t<GLsync>, Deleter> m_sync;
};
}  // namespace OGL
