#include "Common/DirectIOFile.h"

#include <utility>

#include "Common/Assert.h"
#include "Common/Host/ErrorText.h"

namespace
{
// The system may move fewer bytes than it was asked to.
template <typename Byte>
bool TransferAll(auto transfer, std::intptr_t handle, u64 offset, Byte* data, u64 size)
{
  for (u64 done = 0; done < size;)
  {
    const u64 moved = transfer(handle, offset + done, data + done, size - done);
    if (moved == 0)
    {
      LOG_ERROR(COMMON, "OverlappedTransfer: {}", GetLastErrorString());
      return false;
    }
    done += moved;
  }
  return true;
}
}  // namespace

DirectIOFile::DirectIOFile(std::string_view path, AccessMode access, OpenMode mode)
{
  Open(path, access, mode);
}

DirectIOFile::DirectIOFile(const DirectIOFile& other) : DirectIOFile(other.Duplicate()) {}

DirectIOFile::DirectIOFile(DirectIOFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, CLOSED)), m_offset(std::exchange(other.m_offset, 0))
{
}

DirectIOFile& DirectIOFile::operator=(DirectIOFile other) noexcept
{
  std::swap(m_handle, other.m_handle);
  std::swap(m_offset, other.m_offset);
  return *this;
}

DirectIOFile::~DirectIOFile()
{
  Close();
}

bool DirectIOFile::Open(std::string_view path, AccessMode access, OpenMode mode)
{
  ASSERT(!IsOpen());
  Close();

  if (mode == OpenMode::Default)
    mode = access == AccessMode::Write ? OpenMode::Truncate : OpenMode::Existing;
  if (access == AccessMode::Read && mode == OpenMode::Truncate)
    return false;

  m_handle = HostOpen(path, access, mode);
  if (!IsOpen())
    LOG_WARNING(COMMON, "CreateFile: {}", GetLastErrorString());
  return IsOpen();
}

bool DirectIOFile::Close()
{
  m_offset = 0;
  return IsOpen() && HostClose(std::exchange(m_handle, CLOSED));
}

DirectIOFile DirectIOFile::Duplicate() const
{
  DirectIOFile result;
  if (!IsOpen())
    return result;

  result.m_handle = HostDuplicate(m_handle);
  if (!result.IsOpen())
    LOG_ERROR(COMMON, "DuplicateHandle: {}", GetLastErrorString());
  ASSERT(result.IsOpen());
  result.m_offset = m_offset;
  return result;
}

bool DirectIOFile::OffsetRead(u64 offset, void* data, u64 size) const
{
  return TransferAll(HostRead, m_handle, offset, static_cast<u8*>(data), size) && IsOpen();
}

bool DirectIOFile::OffsetWrite(u64 offset, const void* data, u64 size)
{
  return TransferAll(HostWrite, m_handle, offset, static_cast<const u8*>(data), size) && IsOpen();
}

bool DirectIOFile::Read(void* data, u64 size)
{
  if (!OffsetRead(m_offset, data, size))
    return false;
  m_offset += size;
  return true;
}

bool DirectIOFile::Write(const void* data, u64 size)
{
  if (!OffsetWrite(m_offset, data, size))
    return false;
  m_offset += size;
  return true;
}

bool DirectIOFile::Seek(s64 offset, File::SeekOrigin origin)
{
  if (!IsOpen())
    return false;

  u64 base = 0;
  if (origin == File::SeekOrigin::Current)
    base = m_offset;
  else if (origin == File::SeekOrigin::End)
    base = GetSize();

  if (offset < 0 && -u64(offset) > base)
    return false;
  m_offset = base + offset;
  return true;
}
