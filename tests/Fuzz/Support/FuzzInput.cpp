/*
 * Puts an input on disk for parsers that open a path, in one scratch folder per process. The
 * folder is made on the first call of AsFile or EmptyFolder and held by a function-local static,
 * whose destructor deletes it at a normal exit. Both calls return references into that static.
 */
#include "Fuzz/Support/FuzzInput.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <system_error>

#include "Common/Alert.h"

// The settings that a target's machine or environment loads belong to the whole process, which the
// leak checker sees only once the first input has been run.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:ConfigManager::CreateInstance\n";
}

namespace Fuzz
{
namespace
{
bool IgnoreAlert(const char*, const char*, bool, AlertStyle)
{
  return false;
}

class ScratchPlace
{
public:
  ScratchPlace()
  {
    IgnoreAlerts();
    m_root = std::filesystem::temp_directory_path() /
             ("brassvale-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_root);
  }
  ~ScratchPlace()
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  const std::filesystem::path& Root() const { return m_root; }
  // A map's nodes stay put, so the path returned for one extension stays valid when another is
  // added. The transparent comparison lets AsFile search by string_view.
  std::map<std::string, std::string, std::less<>> files;
  std::string folder;

private:
  std::filesystem::path m_root;
};

ScratchPlace& Place()
{
  static ScratchPlace place;
  return place;
}
}  // namespace

void IgnoreAlerts()
{
  Common::SetAlertHandler(IgnoreAlert);
}

const std::string& AsFile(std::span<const u8> bytes, std::string_view extension)
{
  ScratchPlace& place = Place();
  auto found = place.files.find(extension);
  if (found == place.files.end())
  {
    const std::string path = (place.Root() / ("input" + std::string(extension))).string();
    found = place.files.emplace(std::string(extension), path).first;
  }
  // Truncation drops the tail of a longer earlier input, and the stream closes on return, before
  // the caller opens the path.
  std::ofstream out(found->second, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return found->second;
}

const std::string& EmptyFolder()
{
  ScratchPlace& place = Place();
  const std::filesystem::path folder = place.Root() / "folder";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  place.folder = folder.string();
  return place.folder;
}
}  // namespace Fuzz
