// The watch over inotify, which watches single folders: the watch adds one for every folder of the
// tree, and for every folder that appears in it later.

#include "Common/FilesystemWatcher.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "Common/CommonTypes.h"
#include "Common/Host/ErrorText.h"
#include "Common/Text/Path.h"
#include "Common/Threading/Thread.h"

namespace Common
{
namespace
{
// Closes the descriptor that it owns. A negative value, which a failed call returns, stands for
// none. Copies are ruled out because two owners would close the same descriptor twice.
class FileDescriptor
{
public:
  explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor()
  {
    if (m_descriptor >= 0)
      close(m_descriptor);
  }

  int Get() const { return m_descriptor; }
  bool IsValid() const { return m_descriptor >= 0; }

private:
  int m_descriptor;
};

// IN_CLOSE_WRITE reports a file once its writer closes it, not at every write. The last two are
// options, not events: with them, adding a watch fails with ENOTDIR for anything but a real
// folder.
constexpr u32 FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_ONLYDIR | IN_DONT_FOLLOW;

// A rename leaves the queue as two events, which one read may split; the second follows at once.
constexpr int RENAME_PARTNER_TIMEOUT_MS = 20;
}  // namespace

// One watched tree. The constructor adds the folders on the caller's thread, then Run reads the
// events on its own. m_folders needs no lock, because after the start only that thread touches it.
class FilesystemWatcher::HostWatch
{
public:
  HostWatch(FilesystemWatcher* owner, const std::string& path)
      : m_owner(owner), m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        m_stop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
  {
    if (!m_inotify.IsValid() || !m_stop.IsValid())
    {
      ReportStatus(
          fmt::format("error: cannot start watching '{}': {}", path, LastStrerrorString()));
      return;
    }

    std::string root = path;
    // Children are joined with a slash of their own, so "/data//" becomes "/data". A lone "/"
    // stays.
    while (root.size() > 1 && root.ends_with('/'))
      root.pop_back();
    if (!AddFolder(root, false))
      return;

    // Started last, since Run uses the members set up above. Each earlier return leaves the thread
    // unjoinable, by which the destructor knows that there is nothing to stop.
    m_thread = std::thread([this] { Run(); });
  }

  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

  ~HostWatch()
  {
    if (!m_thread.joinable())
      return;
    const u64 one = 1;
    // The write makes the eventfd readable, which wakes the poll in Run even when no change comes.
    // A signal can interrupt it, and then it is repeated.
    while (write(m_stop.Get(), &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
    m_thread.join();
  }

private:
  // The first half of a rename, held back until the event with the same cookie arrives or is given
  // up.
  struct PendingMove
  {
    std::string path;
    u32 cookie;
    bool is_folder;
  };

  void ReportStatus(std::string message)
  {
    m_owner->Deliver(Event{std::move(message), Effect::Other, PathType::Watcher, std::nullopt});
  }

  void Report(std::string path, Effect effect, bool is_folder)
  {
    m_owner->Deliver(Event{std::move(path), effect,
                           is_folder ? PathType::Directory : PathType::File, std::nullopt});
  }

  // Watches the folder and those below it. When the folder has just appeared, what it already holds
  // was made before its watch and is reported as added.
  bool AddFolder(const std::string& folder, bool report_contents)
  {
    // The watch comes before the listing, so that a child made in between is caught by one or the
    // other. It can be reported twice; in the opposite order it could be missed.
    const int descriptor = inotify_add_watch(m_inotify.Get(), folder.c_str(), FOLDER_EVENTS);
    if (descriptor < 0)
    {
      // A folder that is missing, or that went again before its watch, holds nothing to watch.
      if (errno != ENOENT && errno != ENOTDIR)
        ReportStatus(fmt::format("warning: cannot watch '{}': {}", folder, LastStrerrorString()));
      return false;
    }
    // For a folder watched already, inotify returns the same descriptor, so this only refreshes
    // its path.
    m_folders[descriptor] = folder;

    std::error_code error;
    for (std::filesystem::directory_iterator it(StringToPath(folder), error), end;
         !error && it != end; it.increment(error))
    {
      const std::string child = folder + "/" + PathToString(it->path().filename());
      // A link to a folder counts as a file and is not entered, so links that form a circle cannot
      // trap the recursion.
      const bool is_folder = it->is_directory(error) && !it->is_symlink(error);
      if (report_contents)
        Report(child, Effect::Create, is_folder);
      if (is_folder)
        AddFolder(child, report_contents);
    }
    return true;
  }

  // The kernel's watches follow the folders themselves, so only the paths change: after "/a/b"
  // becomes "/a/c", the entry "/a/b/x" reads "/a/c/x".
  void RenameFolders(const std::string& old_path, const std::string& new_path)
  {
    for (auto& [descriptor, folder] : m_folders)
    {
      if (IsInFolder(folder, old_path))
        folder = new_path + folder.substr(old_path.size());
    }
  }

  static bool IsInFolder(const std::string& path, const std::string& folder)
  {
    // The slash keeps "/a/bc" from counting as inside "/a/b". The index is in range, because a
    // path that starts with the folder and differs from it is longer.
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
  }

  // A folder moved out of the tree goes on being watched by the kernel where it lies now.
  void ForgetFolder(const std::string& folder)
  {
    std::erase_if(m_folders, [&](const auto& entry) {
      if (!IsInFolder(entry.second, folder))
        return false;
      inotify_rm_watch(m_inotify.Get(), entry.first);
      return true;
    });
  }

  // Gives up waiting for the second half: what was moved has left the tree, which to the owner is
  // a deletion. Does nothing when no move is pending.
  void FinishMove(std::optional<PendingMove>& pending)
  {
    if (!pending)
      return;
    if (pending->is_folder)
      ForgetFolder(pending->path);
    Report(std::move(pending->path), Effect::Destroy, pending->is_folder);
    pending.reset();
  }

  void Handle(const inotify_event& event, std::optional<PendingMove>& pending)
  {
    // This event belongs to no folder, so it is handled before the lookup. The second half of a
    // pending move may be among the lost events.
    if (event.mask & IN_Q_OVERFLOW)
    {
      FinishMove(pending);
      ReportStatus("warning: changes were lost, too many came at once");
      return;
    }
    // The kernel has dropped this watch, because the folder is gone or ForgetFolder removed it. In
    // the latter case the entry is already erased and this does nothing.
    if (event.mask & IN_IGNORED)
    {
      m_folders.erase(event.wd);
      return;
    }

    const auto folder = m_folders.find(event.wd);
    // Events queued before ForgetFolder ran can still arrive for a folder that is no longer
    // listed.
    if (folder == m_folders.end())
      return;
    const std::string path = event.len != 0 ? folder->second + "/" + event.name : folder->second;
    const bool is_folder = (event.mask & IN_ISDIR) != 0;

    if (event.mask & IN_MOVED_TO)
    {
      // Equal cookies join the two halves of one rename. The stored folder paths are corrected
      // before pending->path is moved away.
      if (pending && pending->cookie == event.cookie)
      {
        if (is_folder)
          RenameFolders(pending->path, path);
        m_owner->Deliver(Event{std::move(pending->path), Effect::Rename,
                               is_folder ? PathType::Directory : PathType::File, path});
        pending.reset();
        return;
      }
      // Without its first half, the move came from outside the tree, so the item is new here, and
      // so is what a folder holds.
      FinishMove(pending);
      Report(path, Effect::Create, is_folder);
      if (is_folder)
        AddFolder(path, true);
      return;
    }

    // The second half would have come next, so any other event settles the pending move, and its
    // deletion is reported before the newer change.
    FinishMove(pending);
    if (event.mask & IN_MOVED_FROM)
      pending = PendingMove{path, event.cookie, is_folder};
    else if (event.mask & IN_CREATE)
    {
      Report(path, Effect::Create, is_folder);
      if (is_folder)
        AddFolder(path, true);
    }
    else if (event.mask & IN_DELETE)
      Report(path, Effect::Destroy, is_folder);
    else if (event.mask & IN_CLOSE_WRITE)
      Report(path, Effect::Modify, false);
  }

  void Run()
  {
    SetCurrentThreadName("Filesystem watcher");
    alignas(inotify_event) std::array<char, 16384> buffer;
    std::optional<PendingMove> pending;

    while (true)
    {
      // Waits without limit, unless a move is pending; then a timeout, which poll returns as 0,
      // means that its second half is not coming.
      std::array<pollfd, 2> descriptors{{{m_inotify.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}}};
      const int ready =
          poll(descriptors.data(), descriptors.size(), pending ? RENAME_PARTNER_TIMEOUT_MS : -1);
      if (ready < 0 && errno == EINTR)
        continue;
      // Stopping goes before reading, so events still in the queue are dropped.
      if (ready < 0 || descriptors[1].revents != 0)
        return;
      if (ready == 0)
      {
        FinishMove(pending);
        continue;
      }

      const ssize_t length = read(m_inotify.Get(), buffer.data(), buffer.size());
      if (length <= 0)
        continue;
      for (ssize_t offset = 0; offset < length;)
      {
        // The kernel aligns every record for its header.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        Handle(*event, pending);
        // A record is its header and `len` bytes of name, padding included: 16 bytes of header and
        // a `len` of 16 put the next one 32 bytes on.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  FilesystemWatcher* m_owner;
  FileDescriptor m_inotify;
  FileDescriptor m_stop;
  // Every watched folder by its inotify watch, with the path as the owner gave its root.
  std::unordered_map<int, std::string> m_folders;
  std::thread m_thread;
};

// Defined here because the class is only declared in the header, where it could not be deleted.
void FilesystemWatcher::HostWatchDeleter::operator()(HostWatch* watch) const
{
  delete watch;
}

std::unique_ptr<FilesystemWatcher::HostWatch, FilesystemWatcher::HostWatchDeleter>
FilesystemWatcher::StartHostWatch(FilesystemWatcher* owner, const std::string& path)
{
  return std::unique_ptr<HostWatch, HostWatchDeleter>(new HostWatch(owner, path));
}
}  // namespace Common
