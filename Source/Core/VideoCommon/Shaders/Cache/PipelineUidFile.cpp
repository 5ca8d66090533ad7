/*
 * Reads and extends a binary list of pipeline uids that follows a small header. Open checks the
 * header and the size, passes on each uid it can restore, and keeps the file for appending only if
 * everything was intact. After a failure m_file stays closed until Create starts a new list.
 */
#include "VideoCommon/Shaders/Cache/PipelineUidFile.h"

#include <array>
#include <utility>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/Shaders/Cache/StoredPipelineUid.h"

namespace VideoCommon
{
namespace
{
struct Header
{
  bool operator==(const Header&) const = default;

  std::array<char, 4> magic = {'P', 'U', 'I', 'D'};
  // Has to change along with the layout of StoredPipelineUid, since the size check alone could
  // accept old records.
  u32 version = 8;
};
static_assert(sizeof(Header) == 8);
}  // namespace

bool PipelineUidFile::Open(const std::string& path,
                           const std::function<void(const PipelineUid&)>& reader)
{
  Close();
  File::IOFile file(path, "rb+");
  Header header;
  if (!file.ReadArray(&header, 1) || header != Header{})
    return false;

  const u64 list_size = file.GetSize() - sizeof(Header);
  if (list_size % sizeof(StoredPipelineUid) != 0)
    return false;

  // A damaged record does not end the loop, so the intact ones behind it still reach the reader.
  bool is_intact = true;
  for (u64 left = list_size / sizeof(StoredPipelineUid); left > 0; --left)
  {
    StoredPipelineUid stored;
    if (!file.ReadArray(&stored, 1))
      return false;

    if (const std::optional<PipelineUid> uid = stored.Load())
      reader(*uid);
    else
      is_intact = false;
  }

  // The seek is also what allows the stream to go from reading to writing.
  if (!is_intact || !file.Seek(0, File::SeekOrigin::End))
    return false;
  m_file = std::move(file);
  return true;
}

void PipelineUidFile::Create(const std::string& path)
{
  File::CreateFullPath(path);
  const Header header;
  m_file.Open(path, "wb");
  m_file.WriteArray(&header, 1);
}

void PipelineUidFile::RecordPipelineUid(const PipelineUid& uid)
{
  if (!m_file.IsOpen())
    return;

  // Were the process to end with half a record in the buffer, the whole list would be lost.
  const auto stored = StoredPipelineUid::From(uid);
  if (!m_file.WriteArray(&stored, 1) || !m_file.Flush())
  {
    LOG_WARNING(Video, "Writing pipeline UID to cache failed, closing file.");
    Close();
  }
}
}  // namespace VideoCommon
