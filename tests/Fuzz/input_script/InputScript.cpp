// An input script for a scripted controller: the steps that it plays, or the line that is wrong.

#include "InputCommon/ControllerInterface/Script/InputScript.h"
#include "Common/CommonTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  ciface::Script::ParseInputScript({reinterpret_cast<const char*>(data), size});
  return 0;
}
