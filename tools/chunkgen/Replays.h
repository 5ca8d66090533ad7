// The exact ways of a chunk's runs of floating-point arithmetic, which a run takes only where its
// plain way has met something unusual. Each is a function of its own that works on the state
// block: the run puts the registers that it names there, calls it, and takes back what it writes.
// Runs that do the same to the same registers, such as those of a kernel's copies, share one.

#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Passes/FloatRegisters.h"

namespace ChunkGen
{
class Replays
{
public:
  explicit Replays(u32 chunk) : m_chunk(chunk) {}

  // The name of the function that runs these statements, which name the registers of `named` as
  // the locals do and write those of `written`.
  std::string Use(const std::vector<std::string>& statements, FloatRegisters named,
                  FloatRegisters written);
  // Those that `text` calls.
  std::string Write(std::string_view text) const;

private:
  struct Shared
  {
    std::string name;
    std::string body;
  };

  u32 m_chunk;
  std::map<std::string, Shared, std::less<>> m_shared;
};
}  // namespace ChunkGen
