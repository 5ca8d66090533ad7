// A GPU FIFO log: its header, the registers it starts from, and each frame's commands and memory.

#include <memory>

#include "Common/Config/Config.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  // A log is checked against the console's memory, which has the sizes of a retail one, and the
  // header alone overrides them in the settings.
  static const bool memory_ready = [] {
    InitConfig();
    Core::System::GetInstance().GetMemory().Init();
    return true;
  }();
  (void)memory_ready;
  const std::string& path = Fuzz::AsFile({data, size}, ".gxl");
  FifoDataFile::Load(path, true);
  std::unique_ptr<FifoDataFile> log = FifoDataFile::Load(path, false);
  if (!log)
    return 0;
  log->GetGameID();
  for (u32 frame = 0; frame < log->GetFrameCount(); ++frame)
    log->GetFrame(frame);
  return 0;
}
