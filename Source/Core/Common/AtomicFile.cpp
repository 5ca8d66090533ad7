/*
 * Writes to a temporary path and renames it over the target in Commit; one flag tells the
 * destructor whether to delete the temporary file.
 */
#include "Common/AtomicFile.h"

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"

namespace File
{
AtomicFile::AtomicFile(std::string_view path, const char* mode)
    : m_target_path(path), m_temporary_path(TempPathForAtomicWrite(path))
{
  // If the file could not be opened, there is nothing to discard.
  m_discard_temporary = Open(m_temporary_path, mode);
}

AtomicFile::~AtomicFile()
{
  Close();
  if (m_discard_temporary)
    Delete(m_temporary_path, MissingPathReport::Quiet);
}

bool AtomicFile::Commit()
{
  if (!Close())
    return false;
  // Cleared before the rename, so that the destructor keeps the finished data if the rename fails.
  m_discard_temporary = false;
  return RenameSync(m_temporary_path, m_target_path);
}
void DeleteLeftTemporary(std::string_view path)
{
  const std::string temporary = TempPathForAtomicWrite(path);
  if (IsFile(temporary))
  {
    LOG_NOTICE(COMMON, "Deleting {}, which a stopped write left behind", temporary);
    Delete(temporary);
  }
}
}  // namespace File
