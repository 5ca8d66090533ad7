// Every core against judges that share no code with it: qemu-ppc, the host's compiler and exact
// arithmetic.

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "bench/workloads.h"

namespace
{
using Support::Passed;
using GuestPrograms = Support::OnEveryCore;

// Cuts a line at its first carriage return, so text with either kind of line ending compares
// equal. Without one, `find` gives `npos` and the whole line is kept.
std::vector<std::string> Lines(std::istream&& stream)
{
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line.substr(0, line.find('\r')));
  return lines;
}

// A file that cannot be opened yields no lines, which then fails the comparison with the guest's
// output.
std::vector<std::string> QemuOutput(const std::string& program)
{
  return Lines(std::ifstream(Support::GuestPath(program + ".qemu.txt")));
}

TEST_P(GuestPrograms, RandomStreamsEndAsUnderQemu)
{
  const auto result = RunGuest("streams.dol", {"--set", "Main.Core.AccurateNaNs=True"});
  ASSERT_TRUE(Passed(result));

  const std::vector<std::string> ours = Lines(std::istringstream(result.output));
  const std::vector<std::string> theirs = QemuOutput("streams");
  ASSERT_EQ(ours.size(), theirs.size());

  // The JIT keeps no exception or SO bits, and its sums give the host's default NaN.
  const bool is_exact = GetCore() != "jit";
  size_t compared = 0;
  for (size_t i = 0; i < ours.size(); ++i)
  {
    // For the JIT, lines marked as exact are left out and the others are compared only up to "
    // exceptions".
    if (!is_exact && theirs[i].ends_with(" exact"))
      continue;
    const size_t length = is_exact ? ours[i].npos : ours[i].find(" exceptions");
    EXPECT_EQ(ours[i].substr(0, length), theirs[i].substr(0, length));
    ++compared;
  }
  // Keeps the test from passing because the filter skipped nearly everything.
  EXPECT_GT(compared, ours.size() / 2);
}

TEST_P(GuestPrograms, CompiledProgramsAgreeWithQemuAndTheHost)
{
  std::vector<std::string> host;
// Runs the workload natively and formats its result as the guest prints it, a name and eight hex
// digits, in the order of the workload list.
#define RUN_ON_HOST(name, rounds) host.push_back(fmt::format(#name " {:08x}", name(1)));
  FOR_EACH_WORKLOAD(RUN_ON_HOST)
  host.push_back("exit 0");

  const auto result = RunGuest("workloads.dol");
  ASSERT_TRUE(Passed(result));
  EXPECT_EQ(Lines(std::istringstream(result.output)), host);
  // Checking the recorded output against the host as well tells a wrong core from a stale
  // recording.
  EXPECT_EQ(QemuOutput("workloads"), host);
}

TEST_P(GuestPrograms, PairedSinglesAndQuantisationAreExact)
{
  EXPECT_TRUE(Passed(RunGuest("paired.dol")));
}

TEST_P(GuestPrograms, ChangedCodeRunsOnlyAfterItsLineIsInvalidated)
{
  EXPECT_TRUE(Passed(RunGuest("self_modifying.dol")));
}

INSTANTIATE_ON_EVERY_CORE(GuestPrograms);
}  // namespace
