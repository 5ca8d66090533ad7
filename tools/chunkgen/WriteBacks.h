// The write-backs of a chunk's slow paths. An access that leaves the RAM window first stores what
// the state block lacks. The accesses that store the same registers, halves and fields share one
// write-back: a type whose object carries the values to the slow path, which stores them there. The
// compiler works out the code of each such type once, however many accesses take it.

#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace ChunkGen
{
// A value that a write-back takes, under the name of the local that holds it, or the value of an
// expression where one is given.
struct WriteBackValue
{
  std::string_view type;
  std::string name;
  std::string value = {};
};

class WriteBacks
{
public:
  explicit WriteBacks(u32 chunk) : m_chunk(chunk) {}

  // What an access passes as its write-back: the one of these statements, which name the values
  // as the locals do and take the floating-point registers of `registers` whole, with `budget`,
  // what the path finds of the budget there (in a round whose cycles were taken at its head, what
  // the count leaves of it), and the cycles that the path has spent since it last took them from
  // it, which the text `uncounted` gives.
  std::string Use(const std::string& statements, const std::vector<WriteBackValue>& values,
                  const std::vector<int>& registers, std::string_view budget,
                  std::string_view uncounted);
  // Those that `text` uses.
  std::string Write(std::string_view text) const;

private:
  struct Shared
  {
    std::string name;
    std::vector<WriteBackValue> values;
    std::vector<int> registers;
    std::string statements;
  };

  u32 m_chunk;
  std::map<std::string, Shared, std::less<>> m_shared;
};
}  // namespace ChunkGen
