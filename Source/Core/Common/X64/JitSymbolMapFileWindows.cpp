#include "Common/X64/JitSymbolMapFile.h"

#include <filesystem>
#include <process.h>

namespace JitSymbolMap
{
u32 GetProcessNumber()
{
  return u32(_getpid());
}

std::FILE* CreateMapFile(const std::string& path)
{
  const std::filesystem::path native(std::u8string(path.begin(), path.end()));
  return _wfopen(native.c_str(), L"wb");
}
}  // namespace JitSymbolMap
