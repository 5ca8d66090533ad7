// Saves and loads the state of a single part of the machine.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"
#include "Common/PointerWrap.h"

namespace Support
{
template <typename Part>
std::vector<u8> Save(Part& part)
{
  PointerWrap measure({}, PointerWrap::Mode::Measure);
  part.DoState(measure);
  std::vector<u8> state(measure.Position());
  PointerWrap writer(state, PointerWrap::Mode::Write);
  part.DoState(writer);
  return state;
}

// False if the part refuses the state or does not read all of it.
template <typename Part>
bool Load(Part& part, std::vector<u8> state)
{
  PointerWrap reader(state, PointerWrap::Mode::Read);
  part.DoState(reader);
  return reader.IsReading() && reader.BytesLeft() == 0;
}
}  // namespace Support
