#include "Common/X64/JitSymbolMapFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace JitSymbolMap
{
u32 GetProcessNumber()
{
  return u32(getpid());
}

std::FILE* CreateMapFile(const std::string& path)
{
  // The name is predictable and the folder may be shared, so a link planted there is refused.
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0)
    return nullptr;

  std::FILE* const stream = fdopen(descriptor, "w");
  if (!stream)
    close(descriptor);
  return stream;
}
}  // namespace JitSymbolMap
