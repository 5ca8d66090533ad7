#include "Common/X64/JitSymbolMapFile.h"

#include <process.h>

#include "Common/Text/Encoding.h"

namespace JitSymbolMap
{
u32 GetProcessNumber()
{
  return u32(_getpid());
}

std::FILE* CreateMapFile(const std::string& path)
{
  return _wfopen(UTF8ToWString(path).c_str(), L"wb");
}
}  // namespace JitSymbolMap
