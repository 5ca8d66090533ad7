// Replaces a file as a whole or not at all. What is written goes to a temporary file beside the
// target, which takes the target's place in Commit and is deleted if that never happens.

#pragma once

#include <string>
#include <string_view>

#include "Common/IOFile.h"

namespace File
{
// What TempPathForAtomicWrite adds to a path.
constexpr std::string_view TEMPORARY_EXTENSION = ".xxx";

class AtomicFile : public IOFile
{
public:
  explicit AtomicFile(std::string_view path, const char* mode = "wb");
  ~AtomicFile();

  // False, with the target untouched, if any write, the close or the rename failed. In the last
  // case the temporary file is complete, and stays.
  bool Commit();

private:
  std::string m_target_path;
  std::string m_temporary_path;
  bool m_discard_temporary = false;
};

// Deletes the temporary file that a process which was stopped during a replacement of `path` left
// behind, if it is a file. Meant for the start, before anything replaces `path` again.
void DeleteLeftTemporary(std::string_view path);
}  // namespace File
