/*
 * Measures running time on a steady clock and adds it to a per-title total on disk. State changes
 * call Count, which moves elapsed time into m_unsaved; a worker thread wakes at each interval,
 * takes that sum and passes it to AddToFile. The mutex guards the times and the ending flag, but
 * is not held during file access. The destructor wakes the worker for a last save and waits for
 * it.
 */
#include "Core/PlayTimeTracker.h"

#include <algorithm>
#include <utility>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Common/Threading/Thread.h"
#include "Common/UserPaths.h"
#include "Core/Core.h"

namespace Core
{
namespace
{
constexpr std::chrono::seconds SAVE_INTERVAL(30);

// An executable's ID is made of its file name, which may hold anything.
std::string ToKey(std::string game_id)
{
  // "my game.elf" becomes "my_game_elf", so IDs that differ only in replaced characters share one
  // total.
  std::ranges::replace_if(
      game_id, [](char c) { return !IsLetter(c) && !IsDigit(c) && c != '-'; }, '_');
  return game_id;
}
}  // namespace

PlayTimeTracker::PlayTimeTracker(std::string game_id)
    : m_game_id(std::move(game_id)), m_state_hook(AddOnStateChangedCallback([this](State state) {
        std::lock_guard lock(m_mutex);
        Count(state == State::Running);
      })),
      m_thread(&PlayTimeTracker::Work, this)
{
}

PlayTimeTracker::~PlayTimeTracker()
{
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_ended.notify_one();
  m_thread.join();
}

// The caller must hold m_mutex. If the title ran since 10 s and this is called at 40 s, 30 s are
// added; if it was not running, value_or(now) makes the difference zero.
void PlayTimeTracker::Count(bool running_from_now_on)
{
  const Clock::time_point now = Clock::now();
  m_unsaved += now - m_running_since.value_or(now);
  m_running_since = running_from_now_on ? std::optional(now) : std::nullopt;
}

void PlayTimeTracker::Work()
{
  SetCurrentThreadName("Play time tracker");
  for (bool ending = false; !ending;)
  {
    std::unique_lock lock(m_mutex);
    // The predicate ignores spurious wake-ups and returns true at once if ending was set before
    // the wait. The rest of the pass still runs then, which saves the remaining time.
    ending = m_ended.wait_for(lock, SAVE_INTERVAL, [this] { return m_ending; });
    // Passing the present state on closes the span so far and starts the next one at this moment,
    // so no time is lost or counted twice.
    Count(m_running_since.has_value());
    const Clock::duration time = std::exchange(m_unsaved, {});
    // Released before the file is touched, so a slow disk does not hold up the state callback.
    lock.unlock();

    if (time.count() > 0)
      AddToFile(std::chrono::ceil<std::chrono::milliseconds>(time));
  }
}

void PlayTimeTracker::AddToFile(std::chrono::milliseconds time) const
{
  const std::string path = File::GetUserPath(UserPathIndex::ConfigDir) + "PlayTime.ini";
  const std::string key = ToKey(m_game_id);

  // A file that is there but cannot be read must not be replaced.
  IniDocument file;
  const bool loaded = file.Load(path) || File::IsMissing(path);
  IniDocument::Section& totals = *file.GetOrCreateSection("Milliseconds");
  const std::string* const total = totals.Find(key);
  // A stored "90000" and 30 new seconds give "120000"; a missing or unparsable total counts as
  // zero.
  totals.Set(key, std::to_string((total ? ParseUInt64(*total, 10).value_or(0) : 0) + time.count()));

  if (!loaded || !File::CreateFullPath(path) || !file.Save(path))
    LOG_WARNING(CORE, "Could not update {}", path);
}
}  // namespace Core
