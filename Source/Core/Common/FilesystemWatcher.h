// Watches folder trees and turns what changes in them into four calls. A class that reloads files
// when the user edits them derives from it and overrides the calls it cares about.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Common
{
class FilesystemWatcher
{
public:
  FilesystemWatcher();
  FilesystemWatcher(const FilesystemWatcher&) = delete;
  FilesystemWatcher& operator=(const FilesystemWatcher&) = delete;
  virtual ~FilesystemWatcher();

  // Starts watching the folder and everything below it, unless this very text is watched already.
  // A folder that does not exist yet is not watched, and that is no error. Called from one thread.
  void Watch(const std::string& path);

  // Stops every watch and waits for its thread. A derived class calls it first in its destructor,
  // so that no event reaches it while its members are being destroyed.
  void StopWatching();

protected:
  // Called on a watch's own thread, concurrently with the owner's; paths have forward slashes.
  virtual void PathAdded(std::string_view path);
  virtual void PathModified(std::string_view path);
  virtual void PathRenamed(std::string_view old_path, std::string_view new_path);
  virtual void PathDeleted(std::string_view path);

  enum class Effect
  {
    Rename,
    Modify,
    Create,
    Destroy,
    Owner,
    Other,
  };

  enum class PathType
  {
    Directory,
    File,
    HardLink,
    SymbolicLink,
    // The watch's own status: the path is a message, beginning with 'e' for an error and 'w' for
    // a warning.
    Watcher,
    Other,
  };

  // One change, as a host's watch reports it, with the host's separators.
  struct Event
  {
    std::string path;
    Effect effect;
    PathType type;
    // For a rename, the new name.
    std::optional<std::string> associated_path;
  };

  void Deliver(const Event& event);

private:
  class HostWatch;

  struct HostWatchDeleter
  {
    void operator()(HostWatch* watch) const;
  };

  static std::unique_ptr<HostWatch, HostWatchDeleter> StartHostWatch(FilesystemWatcher* owner,
                                                                     const std::string& path);

  std::map<std::string, std::unique_ptr<HostWatch, HostWatchDeleter>> m_watches;
};
}  // namespace Common
