/*
 * Keeps one host watch for each path text and turns their events into the virtual calls that a
 * derived class overrides. A host watch hands its events to Deliver on its own thread, or on the
 * thread that called Watch when it fails to start. Deliver logs status messages and passes changes
 * on.
 */
#include "Common/FilesystemWatcher.h"

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace Common
{
FilesystemWatcher::FilesystemWatcher() = default;

FilesystemWatcher::~FilesystemWatcher()
{
  StopWatching();
}

void FilesystemWatcher::Watch(const std::string& path)
{
  if (m_watches.contains(path))
    return;
  m_watches.emplace(path, StartHostWatch(this, path));
}

void FilesystemWatcher::StopWatching()
{
  // Destroying an entry destroys its host watch, whose destructor joins the thread, so no call
  // comes after this returns.
  m_watches.clear();
}

void FilesystemWatcher::PathAdded(std::string_view) {}

void FilesystemWatcher::PathModified(std::string_view) {}

void FilesystemWatcher::PathRenamed(std::string_view, std::string_view) {}

void FilesystemWatcher::PathDeleted(std::string_view) {}

void FilesystemWatcher::Deliver(const Event& event)
{
  if (event.type == PathType::Watcher)
  {
    if (event.path.starts_with('e'))
      LOG_ERROR(COMMON, "Filesystem watcher: '{}'", event.path);
    else if (event.path.starts_with('w'))
      LOG_WARNING(COMMON, "Filesystem watcher: '{}'", event.path);
    return;
  }

  const std::string path = WithForwardSlashes(event.path);
  switch (event.effect)
  {
  case Effect::Create:
    PathAdded(path);
    break;
  case Effect::Modify:
    PathModified(path);
    break;
  case Effect::Destroy:
    PathDeleted(path);
    break;
  case Effect::Rename:
    // A rename is of use only with both names, so one without the new name is logged and dropped.
    if (!event.associated_path)
    {
      LOG_WARNING(COMMON, "Rename on path '{}' seen without association!", event.path);
      break;
    }
    PathRenamed(path, WithForwardSlashes(*event.associated_path));
    break;
  case Effect::Owner:
  case Effect::Other:
    break;
  }
}
}  // namespace Common
