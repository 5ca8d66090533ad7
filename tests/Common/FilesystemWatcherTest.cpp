/*
 * Checks that changes on disk reach a watcher's callbacks as the right calls, and that single
 * events are translated correctly. A recording subclass turns callbacks into lines of text under a
 * lock, and the tests wait for a line before making the next change, because reports arrive
 * asynchronously. The last test skips the disk and hands events straight to Deliver, so it needs
 * no waiting.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Common/FilesystemWatcher.h"
#include "Common/Text/Path.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace std::chrono_literals;
using Common::Log::LogLevel;

namespace
{
// Keeps the calls in order of arrival as text. Callbacks may come from another thread, so the list
// is touched only with m_mutex held, and Record wakes a waiting test after each addition.
class RecordingWatcher : public Common::FilesystemWatcher
{
public:
  // Watching has to stop here, while the mutex, the list and the overrides still exist. The base
  // destructor runs after these members are gone, so a late callback would use destroyed objects.
  ~RecordingWatcher() override { StopWatching(); }

  using FilesystemWatcher::Deliver;
  using FilesystemWatcher::Effect;
  using FilesystemWatcher::Event;
  using FilesystemWatcher::PathType;

  // Waits until this call has been seen, as "added path", "modified path", "deleted path" or
  // "renamed old -> new".
  bool WaitFor(const std::string& call, std::size_t times = 1)
  {
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a call recorded earlier is found at once. The
    // lock is released during the wait, which lets Record add calls. After 20 seconds without a
    // match the result is false.
    return m_changed.wait_for(lock, 20s, [&] { return CountLocked(call) >= times; });
  }

  std::size_t Count(const std::string& call)
  {
    const std::lock_guard lock(m_mutex);
    return CountLocked(call);
  }

  // Returns a copy, so the caller can walk through it while more calls arrive.
  std::vector<std::string> Calls()
  {
    const std::lock_guard lock(m_mutex);
    return m_calls;
  }

private:
  // The caller must hold m_mutex. Locking here would block forever, since WaitFor runs this with
  // the lock already taken.
  std::size_t CountLocked(const std::string& call) const
  {
    return std::size_t(std::count(m_calls.begin(), m_calls.end(), call));
  }

  void Record(std::string call)
  {
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
  }

  void PathAdded(std::string_view path) override { Record("added " + std::string(path)); }
  void PathModified(std::string_view path) override { Record("modified " + std::string(path)); }
  void PathDeleted(std::string_view path) override { Record("deleted " + std::string(path)); }
  void PathRenamed(std::string_view old_path, std::string_view new_path) override
  {
    Record("renamed " + std::string(old_path) + " -> " + std::string(new_path));
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_calls;
};

void Rename(const std::string& from, const std::string& to)
{
  std::filesystem::rename(StringToPath(from), StringToPath(to));
}

void Remove(const std::string& path)
{
  std::filesystem::remove(StringToPath(path));
}

TEST(FilesystemWatcher, ReportsChangesInTheWholeTree)
{
  const Support::ScratchFolder folder;
  // This file exists before the watch begins, so writing it again below must count as a
  // modification and not as an addition.
  folder.Write("mods/old.txt", "old");
  RecordingWatcher watcher;
  watcher.Watch(folder.Path("mods"));

  const std::string root = folder.Path("mods/");
  folder.Write("mods/new.txt", "new");
  ASSERT_TRUE(watcher.WaitFor("added " + root + "new.txt"));

  folder.Write("mods/old.txt", "edited");
  ASSERT_TRUE(watcher.WaitFor("modified " + root + "old.txt"));

  Rename(root + "new.txt", root + "renamed.txt");
  ASSERT_TRUE(watcher.WaitFor("renamed " + root + "new.txt -> " + root + "renamed.txt"));

  Remove(root + "old.txt");
  ASSERT_TRUE(watcher.WaitFor("deleted " + root + "old.txt"));

  // A folder that appears later is watched too, even for what it held before its watch began.
  folder.Write("mods/later/deep/texture.png", "picture");
  ASSERT_TRUE(watcher.WaitFor("added " + root + "later/deep/texture.png"));
  folder.Write("mods/later/deep/texture.png", "edited");
  ASSERT_TRUE(watcher.WaitFor("modified " + root + "later/deep/texture.png"));

  // A rename must come as one call and not also as an addition and a deletion. Checking after the
  // later events have arrived gives stray calls time to show up.
  EXPECT_EQ(watcher.Count("renamed " + root + "new.txt -> " + root + "renamed.txt"), 1u);
  EXPECT_EQ(watcher.Count("added " + root + "renamed.txt"), 0u);
  EXPECT_EQ(watcher.Count("deleted " + root + "new.txt"), 0u);
}

TEST(FilesystemWatcher, FoldersAreFollowedUntilTheyLeaveTheTree)
{
  const Support::ScratchFolder folder;
  folder.Write("mods/sub/deeper/a.txt", "a");
  RecordingWatcher watcher;
  watcher.Watch(folder.Path("mods"));
  const std::string root = folder.Path("mods/");

  Rename(root + "sub", root + "moved");
  // Waiting here matters: writing into the moved folder earlier could get it reported under the
  // old name.
  ASSERT_TRUE(watcher.WaitFor("renamed " + root + "sub -> " + root + "moved"));
  // On Windows the system itself names what changes in a moved folder, and only on Linux does the
  // watch have to follow the folder.
#ifndef _WIN32
  folder.Write("mods/moved/deeper/b.txt", "b");
  ASSERT_TRUE(watcher.WaitFor("added " + root + "moved/deeper/b.txt"));
#endif

  // The new place lies outside the watched tree, so the watcher can report only that the folder
  // has gone.
  Rename(root + "moved", folder.Path("outside"));
  ASSERT_TRUE(watcher.WaitFor("deleted " + root + "moved"));
#ifndef _WIN32
  folder.Write("outside/deeper/c.txt", "c");
  // The marker is written after c.txt. Once it has been reported, a missing c.txt means that the
  // folder outside is no longer followed, and not merely that its report is still on the way.
  folder.Write("mods/marker.txt", "m");
  ASSERT_TRUE(watcher.WaitFor("added " + root + "marker.txt"));
  for (const std::string& call : watcher.Calls())
    EXPECT_THAT(call, testing::Not(testing::HasSubstr("c.txt")));
#endif
}

TEST(FilesystemWatcher, OneWatchForEachPathText)
{
  const Support::ScratchFolder folder;
  RecordingWatcher watcher;
  const std::string root = folder.Path("mods");
  // The folder must exist before Watch, as a missing one isn't watched.
  std::filesystem::create_directories(StringToPath(root));
  watcher.Watch(root);
  watcher.Watch(root);
  // The same folder written otherwise is another path.
  watcher.Watch(root + "/");

  folder.Write("mods/first.txt", "1");
  folder.Write("mods/second.txt", "2");
  // Three Watch calls with two different texts make two watches, so a file is reported twice. Both
  // are reported with a single slash after the folder. A repeated watch would give three.
  ASSERT_TRUE(watcher.WaitFor("added " + root + "/second.txt", 2));
  // Stopping before the counts keeps late calls from changing them.
  watcher.StopWatching();

  EXPECT_EQ(watcher.Count("added " + root + "/first.txt"), 2u);
  EXPECT_EQ(watcher.Count("added " + root + "/second.txt"), 2u);
}

TEST(FilesystemWatcher, MissingFolderIsQuietlyNotWatched)
{
  const Support::ScratchFolder folder;
  const Support::LogCapture log(Common::Log::LogType::COMMON);
  RecordingWatcher watcher;
  watcher.Watch(folder.Path("absent"));
  watcher.StopWatching();
  // Neither a log line nor a call may come from a folder that doesn't exist.
  EXPECT_THAT(log.Texts(), testing::IsEmpty());
  EXPECT_THAT(watcher.Calls(), testing::IsEmpty());
}

TEST(FilesystemWatcher, DeliversEventsByEffect)
{
  using Effect = RecordingWatcher::Effect;
  using PathType = RecordingWatcher::PathType;
  struct Case
  {
    RecordingWatcher::Event event;
    std::vector<std::string> calls;
    // Empty when the event must not log anything.
    std::optional<LogLevel> logged;
    std::string log_text;
  };
  // Callbacks get paths with forward slashes, while the log quotes the path as it came. A rename
  // without its second path is logged and not passed on. For the type Watcher the path holds a
  // message, whose "error" or "warning" start sets the log level. Its effect is ignored: the row
  // with Create makes no "added" call.
  const Case cases[] = {
      {{"a\\b.png", Effect::Create, PathType::File, {}}, {"added a/b.png"}, {}, {}},
      {{"a\\b.png", Effect::Modify, PathType::File, {}}, {"modified a/b.png"}, {}, {}},
      {{"a\\b.png", Effect::Destroy, PathType::File, {}}, {"deleted a/b.png"}, {}, {}},
      {{"a\\b.png", Effect::Rename, PathType::File, "a\\c.png"},
       {"renamed a/b.png -> a/c.png"},
       {},
       {}},
      {{"a\\b.png", Effect::Rename, PathType::File, {}},
       {},
       LogLevel::Warning,
       "Rename on path 'a\\b.png' seen without association!"},
      {{"a/b.png", Effect::Owner, PathType::File, {}}, {}, {}, {}},
      {{"a/b.png", Effect::Other, PathType::Directory, {}}, {}, {}, {}},
      {{"error: gone", Effect::Create, PathType::Watcher, {}},
       {},
       LogLevel::Error,
       "Filesystem watcher: 'error: gone'"},
      {{"warning: lost", Effect::Other, PathType::Watcher, {}},
       {},
       LogLevel::Warning,
       "Filesystem watcher: 'warning: lost'"},
      {{"started", Effect::Other, PathType::Watcher, {}}, {}, {}, {}},
  };
  for (const Case& test : cases)
  {
    // A new log and watcher for each row keep earlier calls and messages out of its results.
    const Support::LogCapture log(Common::Log::LogType::COMMON);
    RecordingWatcher watcher;
    watcher.Deliver(test.event);
    EXPECT_EQ(watcher.Calls(), test.calls) << test.event.path;
    const auto messages = log.Messages();
    // This has to stop the test on failure, because messages[0] is read next.
    ASSERT_EQ(messages.size(), test.logged ? 1u : 0u) << test.event.path;
    if (test.logged)
    {
      EXPECT_EQ(messages[0].level, *test.logged);
      EXPECT_EQ(messages[0].text, test.log_text);
    }
  }
}
}  // namespace
