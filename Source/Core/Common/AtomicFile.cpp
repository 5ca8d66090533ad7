#include "Common/AtomicFile.h"

#include "Common/FileUtil.h"

namespace File
{
AtomicFile::AtomicFile(std::string_view path, const char* mode)
    : m_target_path(path), m_temporary_path(TempPathForAtomicWrite(path))
{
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
  m_discard_temporary = false;
  return RenameSync(m_temporary_path, m_target_path);
}
}  // namespace File
