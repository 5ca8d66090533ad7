// A save state's stream, loaded into a running machine: each part's DoState, and the checks that
// keep from the machine what no running one could hold. The input is a list of changes to the
// stream of an idle machine, so that a mutation reaches the part whose bytes it changes. A change
// is an offset into the stream (32 bits, little-endian, wrapped at its size), a count, and that
// many bytes.

#include <cstring>
#include <memory>
#include <vector>

#include "Core/State.h"
#include "Fuzz/Support/FuzzInput.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

namespace
{
struct IdleMachine
{
  IdleMachine() { Fuzz::IgnoreAlerts(); }

  const Support::ScratchUserFolder user_folder;
  const GuestRun::Environment environment;
  Support::Machine machine;
  const std::vector<u8> stream = State::SaveToBuffer(machine.GetSystem());
};

std::vector<u8> Changed(const std::vector<u8>& stream, std::span<const u8> changes)
{
  std::vector<u8> changed = stream;
  while (changes.size() > sizeof(u32))
  {
    u32 offset;
    std::memcpy(&offset, changes.data(), sizeof(offset));
    const size_t count = std::min<size_t>(changes[sizeof(u32)], changes.size() - sizeof(u32) - 1);
    changes = changes.subspan(sizeof(u32) + 1);
    offset %= changed.size();
    const size_t fitting = std::min(count, changed.size() - offset);
    std::memcpy(&changed[offset], changes.data(), fitting);
    changes = changes.subspan(count);
  }
  return changed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static IdleMachine idle;
  State::LoadFromBuffer(idle.machine.GetSystem(), Changed(idle.stream, {data, size}));
  return 0;
}
