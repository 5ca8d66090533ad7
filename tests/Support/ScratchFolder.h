// Temporary folders that disappear, with all that they hold, when the test is over.

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace Support
{
class ScratchFolder
{
public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  // An absolute path with forward slashes. That of the folder itself ends with one.
  std::string Path(std::string_view name = {}) const { return m_path + std::string(name); }

  // Creates the file and the folders above it, and returns its path.
  std::string Write(std::string_view name, std::string_view text) const;
  std::string Write(std::string_view name, std::span<const u8> bytes) const;

  // A file that cannot be read fails the test.
  std::string Read(std::string_view name) const;

private:
  std::string m_path;
};

// Serves as the user folder while it lives. Every test program has one to begin with; a test makes
// another when it needs an empty one.
class ScratchUserFolder : public ScratchFolder
{
public:
  ScratchUserFolder();
  ~ScratchUserFolder();

private:
  std::string m_previous_root;
};
}  // namespace Support
