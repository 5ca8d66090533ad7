// Runs guest programs through guestrun, each in a process of its own:
//
//   using Exceptions = Support::OnEveryCore;
//   TEST_P(Exceptions, AreDelivered) { EXPECT_TRUE(Passed(RunGuest("exceptions.dol"))); }
//   INSTANTIATE_ON_EVERY_CORE(Exceptions);

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Process.h"

namespace Support
{
// By the names of guestrun's --core. The static core runs each program of the build's guest folder
// through the module beside it (see brassvale_add_guest_module).
const std::vector<std::string>& GetCPUCores();
// The recompiled module that goes with a guest program under a core; empty if the core needs none,
// or if the program is a path, whose module the caller names.
std::string GetModuleFor(std::string_view core, std::string_view program);
// `program` is a file of the build's guest folder, such as "hello.dol", or a path.
std::string ResolveGuestProgram(std::string_view program);

ProcessResult RunGuest(std::string_view program, std::string_view core,
                       const std::vector<std::string>& options = {});

// The program has ended with 0 and raised no alert. A failure shows all that it has printed.
testing::AssertionResult Passed(const ProcessResult& result);

class OnEveryCore : public testing::TestWithParam<std::string>
{
protected:
  const std::string& GetCore() const { return GetParam(); }

  ProcessResult RunGuest(std::string_view program,
                         const std::vector<std::string>& options = {}) const
  {
    return Support::RunGuest(program, GetCore(), options);
  }
};
}  // namespace Support

#define INSTANTIATE_ON_EVERY_CORE(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(, suite, testing::ValuesIn(Support::GetCPUCores()),                     \
                           [](const auto& instance) { return instance.param; })
