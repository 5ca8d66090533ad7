#include <string>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/ScratchFolder.h"

namespace
{
using Support::Passed;

std::string ReadSettings()
{
  std::string text;
  EXPECT_TRUE(File::ReadFileToString(Support::SourcePath("tests/Core/Cheats/cheats.ini"), text));
  return text;
}

using CheatsOnCore = Support::OnEveryCore;

TEST_P(CheatsOnCore, ChangeWhatTheGuestReadsAndKeepItsRegisters)
{
  const Support::ScratchFolder user;
  user.Write("GameSettings/GCHE01.ini", ReadSettings());
  // The interpreter holds the registers for fewer fields, or it would take half a minute.
  const char* const program = GetCore() == "interpreter" ? "cheats_brief.iso" : "cheats.iso";
  const Support::ProcessResult result =
      RunGuest(program, {"--user-dir", user.Path(), "--set", "Main.Core.EnableCheats=True"});
  EXPECT_TRUE(Passed(result));
  EXPECT_NE(result.output.find("cheats applied"), std::string::npos);

  // A patch that is in place already invalidates nothing: the patched code is checked again
  // after the patch and after each of the handler's first five flushes of the cache, and no more.
  if (GetCore() == "static")
  {
    size_t checks = 0;
    for (size_t at = 0; (at = result.errors.find("hash mismatch", at)) != std::string::npos; ++at)
      ++checks;
    EXPECT_LE(checks, 6u) << result.errors;
  }
}

INSTANTIATE_ON_EVERY_CORE(CheatsOnCore);

TEST(CheatsSwitchedOff, LeaveTheCodesAloneButNotTheGamePatches)
{
  const Support::ScratchFolder user;
  user.Write("GameSettings/GCHE01.ini", ReadSettings());
  const Support::ProcessResult result =
      Support::RunGuest("cheats.iso", "jit", {"--user-dir", user.Path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("Gecko write: 0 where 6e6e6e6e was expected"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Action Replay write: 0 where a0a0a0a0 was expected"),
            std::string::npos);
  EXPECT_EQ(result.output.find("game patch:"), std::string::npos);
  EXPECT_EQ(result.output.find("patch_site()"), std::string::npos);
}
}  // namespace
