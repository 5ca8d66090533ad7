// The slow paths of a chunk's loads and stores, each a body after the end of the function's text,
// which the access reaches by a jump and which jumps back. Straight code often stores several
// registers in a row with nothing but the addresses worked out between them, and the slow paths of
// such stores would store the same registers, halves and fields into the state block: they share
// one body, which tells them apart by a number that each hands it, and the compiler works through
// it once instead of once at each store. Nothing that it stores has changed between them.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace ChunkGen
{
// A plain load or store of the window in an instruction's text, whose write-back is the hook.
struct SharableAccess
{
  bool is_store = false;
  std::string type;
  // What a store stores.
  std::string value;
  std::string pc;
  // Where the call lies in the instruction's text, the hook included.
  size_t start = 0;
  size_t end = 0;
};

// The access of `text` whose write-back hook lies at `hook`, where it is a `Load<T>` or, as the
// whole of `text`, a `Store<T>` of `ea`.
std::optional<SharableAccess> FindSharableAccess(std::string_view text, size_t hook,
                                                 std::string_view hook_name);

class SharedSlowPaths
{
public:
  // What the access's instruction takes in place of its call, where `text` is the function's text
  // up to the instruction and `shared_use` the access's write-back taking its cycles from
  // `slow_cycles`: the access reaches a body, and what it loads is `loaded32` or `loaded64`. A
  // store shares the body of the last store where nothing but addresses lies between them and it
  // would store the same into the block; any other access has a body of its own.
  struct Taken
  {
    // For a load, a statement before the instruction's; for a store, the instruction's statement.
    std::string statement;
    // For a load, what stands for the call.
    std::string value;
  };
  Taken Take(std::string_view text, const SharableAccess& access, std::string shared_use,
             u32 cycles);
  // Where the access's instruction has ended in the text.
  void Passed(size_t end) { m_end = end; }
  // The bodies, after the end of the function's text, and the locals that the accesses hand them,
  // at `locals` of it.
  void Finish(std::string& text, size_t locals) const;

  static constexpr std::string_view CYCLES = "slow_cycles";

private:
  struct Body
  {
    std::string use;
    bool is_store = false;
    std::string type;
    u32 accesses = 0;
  };

  std::string m_key;
  // Where the last access's instruction ends.
  size_t m_end = 0;
  std::vector<Body> m_bodies;
};
}  // namespace ChunkGen
