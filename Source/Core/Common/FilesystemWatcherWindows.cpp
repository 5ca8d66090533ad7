// The watch over ReadDirectoryChangesW, which watches a whole tree at once and names each change
// relative to its root.

#include "Common/FilesystemWatcher.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <windows.h>

#include "Common/CommonTypes.h"
#include "Common/Host/ErrorText.h"
#include "Common/Text/Encoding.h"
#include "Common/Threading/Thread.h"

namespace Common
{
namespace
{
// Closes the handle that it owns. Both null and INVALID_HANDLE_VALUE stand for none, since
// CreateEventW fails with the first and CreateFileW with the second.
class OwnedHandle
{
public:
  explicit OwnedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle& operator=(OwnedHandle&& other) noexcept
  {
    // The old handle passes to the other object, whose destructor closes it.
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~OwnedHandle()
  {
    if (IsValid())
      CloseHandle(m_handle);
  }

  HANDLE Get() const { return m_handle; }
  bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
  HANDLE m_handle;
};

constexpr DWORD CHANGE_FILTER =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

// One watched tree, with at most one request running at a time. Run waits for it to complete,
// handles its batch and makes the next. The system collects changes for the open folder handle in
// the meantime.
class FilesystemWatcher::HostWatch
{
public:
  HostWatch(FilesystemWatcher* owner, const std::string& path)
      : m_owner(owner), m_changed(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
  {
    if (!m_changed.IsValid() || !m_stop.IsValid())
    {
      ReportStatus(
          fmt::format("error: cannot start watching '{}': {}", path, GetLastErrorString()));
      return;
    }

    // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS, and FILE_FLAG_OVERLAPPED lets a
    // request run in the background. The sharing flags let other programs go on writing, renaming
    // and deleting.
    m_folder = OwnedHandle(CreateFileW(UTF8ToWString(path).c_str(), FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!m_folder.IsValid())
    {
      // A folder that is missing holds nothing to watch.
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        ReportStatus(fmt::format("warning: cannot watch '{}': {}", path, GetLastErrorString()));
      return;
    }

    m_root = path;
    // Names arrive relative to the root and are appended to it as they are, so "C:\data" becomes
    // "C:\data\".
    if (!m_root.ends_with('/') && !m_root.ends_with('\\'))
      m_root += '\\';
    // The first request is made on the caller's thread, so that changes are collected before Watch
    // returns. If it fails, there is no thread and nothing to cancel.
    if (!RequestChanges())
      return;
    m_thread = std::thread([this] { Run(); });
  }

  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

  ~HostWatch()
  {
    if (!m_thread.joinable())
      return;
    SetEvent(m_stop.Get());
    // Joined before cancelling, as the thread could otherwise make another request afterwards.
    m_thread.join();
    // The request still running writes into the buffer until it is cancelled.
    if (CancelIoEx(m_folder.Get(), &m_overlapped))
    {
      DWORD bytes = 0;
      // Cancelling only asks for the end. The wait is needed because the buffer and m_overlapped
      // are members and are about to go away.
      GetOverlappedResult(m_folder.Get(), &m_overlapped, &bytes, TRUE);
    }
  }

private:
  void ReportStatus(std::string message)
  {
    m_owner->Deliver(Event{std::move(message), Effect::Other, PathType::Watcher, std::nullopt});
  }

  bool RequestChanges()
  {
    // The structure is used again for each request, so it is cleared first. The system sets the
    // event in it on completion, which wakes Run.
    m_overlapped = {};
    m_overlapped.hEvent = m_changed.Get();
    if (ReadDirectoryChangesW(m_folder.Get(), m_buffer.data(), DWORD(m_buffer.size()), TRUE,
                              CHANGE_FILTER, nullptr, &m_overlapped, nullptr))
    {
      return true;
    }
    ReportStatus(fmt::format("error: cannot watch '{}': {}", m_root, GetLastErrorString()));
    return false;
  }

  // Asks about the path as it is now, not as it was at the change. Something that has gone again
  // since gives Other.
  static PathType TypeOf(const std::string& path)
  {
    const DWORD attributes = GetFileAttributesW(UTF8ToWString(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return PathType::Other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Directory : PathType::File;
  }

  void Report(std::string path, Effect effect)
  {
    // A deleted path has no attributes left to ask for.
    const PathType type = effect == Effect::Destroy ? PathType::Other : TypeOf(path);
    m_owner->Deliver(Event{std::move(path), effect, type, std::nullopt});
  }

  // A rename is reported as its old name followed by its new one, in the same batch.
  void HandleBatch(DWORD length)
  {
    std::optional<std::string> old_name;
    for (DWORD offset = 0; offset < length;)
    {
      FILE_NOTIFY_INFORMATION header;
      // Only the fixed part is copied here, as the name runs on past the end of the structure.
      // FileNameLength counts bytes and there is no terminator: "a.txt" has 10 bytes, which give 5
      // characters.
      std::memcpy(&header, m_buffer.data() + offset, offsetof(FILE_NOTIFY_INFORMATION, FileName));
      std::wstring name(header.FileNameLength / sizeof(WCHAR), L'\0');
      std::memcpy(name.data(),
                  m_buffer.data() + offset + offsetof(FILE_NOTIFY_INFORMATION, FileName),
                  header.FileNameLength);
      std::string path = m_root + WStringToUTF8(name);

      if (header.Action == FILE_ACTION_RENAMED_NEW_NAME && old_name)
      {
        const PathType type = TypeOf(path);
        m_owner->Deliver(Event{std::move(*old_name), Effect::Rename, type, std::move(path)});
        old_name.reset();
      }
      else
      {
        // An old name not followed at once by a new one has no partner, so it is reported as
        // deleted, before the current record.
        if (old_name)
          Report(std::move(*old_name), Effect::Destroy);
        old_name.reset();
        switch (header.Action)
        {
        case FILE_ACTION_ADDED:
        // A new name without an old one is something that has appeared under that name.
        case FILE_ACTION_RENAMED_NEW_NAME:
          Report(std::move(path), Effect::Create);
          break;
        case FILE_ACTION_REMOVED:
          Report(std::move(path), Effect::Destroy);
          break;
        case FILE_ACTION_MODIFIED:
          Report(std::move(path), Effect::Modify);
          break;
        case FILE_ACTION_RENAMED_OLD_NAME:
          old_name = std::move(path);
          break;
        default:
          break;
        }
      }

      // The offset counts from the start of this record, and zero marks the last one.
      if (header.NextEntryOffset == 0)
        break;
      offset += header.NextEntryOffset;
    }
    // The batch ended on an old name. It is not kept for the next batch.
    if (old_name)
      Report(std::move(*old_name), Effect::Destroy);
  }

  void Run()
  {
    SetCurrentThreadName("Filesystem watcher");
    // When both events are set, the wait returns the lower index, so stopping goes before further
    // changes.
    const std::array<HANDLE, 2> handles{m_stop.Get(), m_changed.Get()};
    while (true)
    {
      const DWORD woken =
          WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
      // Only index 1 means a completed request. The stop event and a failed wait both end the
      // thread.
      if (woken != WAIT_OBJECT_0 + 1)
        return;

      DWORD length = 0;
      if (!GetOverlappedResult(m_folder.Get(), &m_overlapped, &length, FALSE))
      {
        ReportStatus(fmt::format("error: watching '{}' ended: {}", m_root, GetLastErrorString()));
        return;
      }
      ResetEvent(m_changed.Get());
      // Success with zero bytes is how the system tells that the changes did not fit its buffer.
      if (length == 0)
        ReportStatus("warning: changes were lost, too many came at once");
      else
        HandleBatch(length);
      // Made only after the batch is handled, because the new request writes into the same buffer.
      if (!RequestChanges())
        return;
    }
  }

  FilesystemWatcher* m_owner;
  OwnedHandle m_changed;
  OwnedHandle m_stop;
  OwnedHandle m_folder;
  std::string m_root;
  OVERLAPPED m_overlapped{};
  // DWORD-aligned, as the system requires of the records it writes.
  alignas(DWORD) std::array<char, 65536> m_buffer;
  std::thread m_thread;
};

// Defined here because the header only declares the class and could not delete it.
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
