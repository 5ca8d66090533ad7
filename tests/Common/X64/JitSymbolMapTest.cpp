#include "Common/X64/JitSymbolMap.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Host/Environment.h"
#include "Common/X64/JitSymbolMapFile.h"
#include "Support/ScratchFolder.h"

namespace
{
TEST(JitSymbolMap, NamesCodeFromInitToShutdown)
{
  const Support::ScratchFolder folder;
  const std::string name = fmt::format("größe/perf-{}.map", JitSymbolMap::GetProcessNumber());
  const auto* const code = reinterpret_cast<const void*>(0x7F00'1234'ABC0);
  folder.Write(name, "left by an earlier process with the same number\n");

  JitSymbolMap::Init(folder.Path("größe"));
  EXPECT_TRUE(JitSymbolMap::IsEnabled());
  JitSymbolMap::Register(code, 512, "JIT_Loop");
  JitSymbolMap::Shutdown();
  EXPECT_FALSE(JitSymbolMap::IsEnabled());
  JitSymbolMap::Register(code, 1, "too late");

  EXPECT_EQ(folder.Read(name), "0x7f001234abc0 200 JIT_Loop\n");
}

TEST(JitSymbolMap, StaysOffWithoutAFolderToWriteTo)
{
  Common::WriteEnvironment("PERF_BUILDID_DIR", "");
  const Support::ScratchFolder folder;
  for (const std::string& directory : {std::string(), folder.Path("missing")})
  {
    JitSymbolMap::Init(directory);
    EXPECT_FALSE(JitSymbolMap::IsEnabled()) << directory;
  }
}
}  // namespace
