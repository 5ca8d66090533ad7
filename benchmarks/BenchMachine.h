// A guest program on the real machine, paused between the calls of a benchmark.

#pragma once

#include <functional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootParameters.h"
#include "Support/BuildPaths.h"
#include "guestrun/Session.h"

// Boots a guest program in a session of its own and lets a benchmark advance it by fields or run
// it to its end. What the program prints is gathered line by line in m_output. Failures are only
// passed to the callback and the calls then return as usual, so the caller has to notice them
// there. The start and each run get a fresh deadline of one minute.
class BenchMachine
{
public:
  static constexpr double FIELD_RATE = 60 / 1.001;

  // Told why the machine has failed.
  using Failure = std::function<void(const std::string& error)>;

  // `prepare` runs in the machine's user folder before the boot, as the runner's start-up does.
  BenchMachine(benchmark::State& state, const char* program,
               const GuestRun::MachineOptions& options, const std::function<void()>& prepare = {})
      : BenchMachine([&state](const std::string& error) { state.SkipWithError(error.c_str()); },
                     program, options, prepare)
  {
  }

  BenchMachine(Failure fail, const char* program, const GuestRun::MachineOptions& options,
               const std::function<void()>& prepare = {})
      : m_fail(std::move(fail))
  {
    // The user folder, a member, exists by now, so prepare can put files there for the boot to
    // find.
    if (prepare)
      prepare();
    const std::string error = m_session.Start(
        BootParameters::GenerateFromPath(Support::GuestPath(program)), options, Deadline());
    if (!error.empty())
      m_fail(error);
  }

  void RunFields(u64 count)
  {
    m_session.PauseAfterFields(count);
    if (m_session.Run(Deadline()) != Session::Halt::FieldsDone)
      m_fail("the program has stopped");
  }

  // Returns all that the program has printed.
  const std::string& RunToExit()
  {
    if (m_session.Run(Deadline()) != Session::Halt::Exited)
      m_fail("the program has not ended");
    // Refers to a member, so copy the text if it has to outlive the machine.
    return m_output;
  }

  Core::System& GetSystem() const { return m_session.GetSystem(); }

private:
  using Session = GuestRun::Session;

  struct UserFolder
  {
    UserFolder()
    {
      File::SetUserPath(UserPathIndex::RootDir, path);
      File::CreateDirs(path);
    }
    ~UserFolder() { File::DeleteDirRecursively(path); }

    // The path is fixed: two machines alive at once would share the folder, and the first to go
    // would delete it.
    const std::string path = Support::BuildPath("bench_user");
  };

  static Session::Clock::time_point Deadline()
  {
    return Session::Clock::now() + std::chrono::minutes(1);
  }

  Failure m_fail;
  UserFolder m_user_folder;
  GuestRun::Environment m_environment;
  std::string m_output;
  // Declared last and so destroyed first, while the text its callback appends to and the user
  // folder still exist.
  Session m_session{[this](const std::string& line) { m_output += line + '\n'; }};
};
