/*
 * Plays text files as virtual controllers. PopulateDevices reads each script in the user's folder,
 * has ParseInputScript turn it into a list of steps, and adds one device for it. From then on each
 * UpdateInput moves that device on by one poll and publishes the current step through an atomic
 * pointer, from which the inputs read their values. The steps never change after parsing, so the
 * pointer is all that threads have to share.
 */
#include "InputCommon/ControllerInterface/Script/InputScript.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/Device.h"

namespace ciface::Script
{
namespace
{
constexpr std::string_view SOURCE = "Script";
constexpr std::string_view FOLDER = "InputScripts";
constexpr std::string_view EXTENSION = ".txt";

std::expected<Step, std::string> ParseStep(std::string_view line)
{
  // Without a blank the whole line is the count, and min() turns "not found" into its end.
  const size_t end_of_count = std::min(line.find_first_of(" \t"), line.size());
  // A step of 0 polls is refused because UpdateInput raises its counter before comparing, so 0
  // would not match on its first poll.
  const std::optional<u32> polls = ParseInteger<u32>(line.substr(0, end_of_count), 10);
  if (!polls || *polls == 0)
    return std::unexpected("it does not begin with a number of polls");

  Step step{.polls = *polls};
  const std::string_view held = StripWhitespace(line.substr(end_of_count));
  // A count alone is a pause, during which every input reads 0.
  if (held.empty())
    return step;
  for (const std::string& entry : SplitString(held, ','))
  {
    const size_t equals = entry.find('=');
    const std::string_view name = StripWhitespace(std::string_view(entry).substr(0, equals));
    // Names have to match exactly, including upper and lower case.
    const auto found = std::ranges::find(INPUT_NAMES, name);
    if (found == INPUT_NAMES.end())
      return std::unexpected(fmt::format("there is no input named \"{}\"", name));

    double state = 1;
    // Written as a negated range so that "not a number" fails too, which it would not with state <
    // 0 || state > 1.
    if (equals != std::string::npos &&
        (!TryParseDouble(StripWhitespace(std::string_view(entry).substr(equals + 1)), &state) ||
         !(state >= 0 && state <= 1)))
    {
      return std::unexpected(fmt::format("the value of \"{}\" is not from 0 to 1", name));
    }
    // If a line names an input twice, the later value counts.
    step.states[size_t(found - INPUT_NAMES.begin())] = state;
  }
  return step;
}

class ScriptedDevice final : public Core::Device
{
public:
  ScriptedDevice(std::string name, std::vector<Step> steps)
      : m_name(std::move(name)), m_steps(std::move(steps))
  {
    for (size_t input = 0; input < INPUT_NAMES.size(); ++input)
    {
      AddInput(Core::MakeInput(INPUT_NAMES[input], [this, input] {
        // Null before the first poll and after the last step. Relaxed order is enough, as the
        // steps were complete before the device existed.
        const Step* const step = m_current.load(std::memory_order_relaxed);
        return step ? step->states[input] : 0.0;
      }));
    }
  }

  std::string GetName() const override { return m_name; }
  std::string GetSource() const override { return std::string(SOURCE); }
  bool IsVirtual() const override { return true; }

  // Runs once a poll, before the controllers are read. After the last step every input is released.
  Core::RefreshStatus UpdateInput() override
  {
    const Step* current = nullptr;
    if (m_step < m_steps.size())
    {
      current = &m_steps[m_step];
      // The step stays current for the poll that completes it. With 2 polls, the first raises the
      // counter to 1, the second to 2 and moves m_step on, and the third plays the next step.
      if (++m_polls_of_step == current->polls)
      {
        ++m_step;
        m_polls_of_step = 0;
      }
    }
    m_current.store(current, std::memory_order_relaxed);
    return Core::RefreshStatus::Success;
  }

private:
  const std::string m_name;
  // Must not change, since m_current points into it.
  const std::vector<Step> m_steps;
  size_t m_step = 0;
  u32 m_polls_of_step = 0;
  std::atomic<const Step*> m_current = nullptr;
};

class InputBackend final : public ciface::InputBackend
{
public:
  using ciface::InputBackend::InputBackend;

  void PopulateDevices() override
  {
    const std::string folder = File::GetUserPath(UserPathIndex::ConfigDir) + std::string(FOLDER);
    for (const std::string& path : Common::DoFileSearch({folder}, {std::string(EXTENSION)}))
    {
      std::string text;
      if (!File::ReadFileToString(path, text))
      {
        LOG_ERROR(CI, "Can't read the input script {}", path);
        // A script that cannot be read or parsed is passed over, and the others are still loaded.
        continue;
      }
      auto steps = ParseInputScript(text);
      if (!steps)
      {
        LOG_ERROR(CI, "The input script {} can't be played: {}", path, steps.error());
        continue;
      }
      std::string name = PathToFileName(path);
      // The search finds only names that end in the extension, so there is enough to cut:
      // "walk.txt" becomes "walk".
      name.resize(name.size() - EXTENSION.size());
      m_interface.AddDevice(std::make_shared<ScriptedDevice>(std::move(name), std::move(*steps)));
    }
  }
};
}  // namespace

std::expected<std::vector<Step>, std::string> ParseInputScript(std::string_view text)
{
  std::vector<Step> steps;
  const std::vector<std::string> lines = SplitString(text, '\n');
  for (size_t number = 0; number < lines.size(); ++number)
  {
    std::string_view line = lines[number];
    // The comment goes first, so a line with nothing else on it counts as empty.
    line = StripWhitespace(line.substr(0, line.find('#')));
    if (line.empty())
      continue;
    auto step = ParseStep(line);
    // One bad line rejects the whole script. Its number counts from 1 and includes empty lines and
    // comments.
    if (!step)
      return std::unexpected(fmt::format("line {}: {}", number + 1, step.error()));
    steps.push_back(std::move(*step));
  }
  // Empty for a text without steps, which is no error: the device then never presses anything.
  return steps;
}

std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner)
{
  return std::make_unique<InputBackend>(owner);
}
}  // namespace ciface::Script
