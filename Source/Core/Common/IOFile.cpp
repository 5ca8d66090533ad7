#include "Common/IOFile.h"

#include <fstream>
#include <utility>

#include "Common/EnumMap.h"
#include "Common/FileUtil.h"
#include "Common/Host/FileSystem.h"
#include "Common/Text/Path.h"

namespace File
{
IOFile::IOFile(std::string_view path, const char* mode, FileShareMode share)
{
  Open(path, mode, share);
}

IOFile::IOFile(IOFile&& other) noexcept
{
  Swap(other);
}

IOFile& IOFile::operator=(IOFile&& other) noexcept
{
  IOFile(std::move(other)).Swap(*this);
  return *this;
}

IOFile::~IOFile()
{
  Close();
}

void IOFile::Swap(IOFile& other) noexcept
{
  std::swap(m_stream, other.m_stream);
  std::swap(m_good, other.m_good);
}

bool IOFile::Open(std::string_view path, const char* mode, FileShareMode share)
{
  Close();
  if (share == FileShareMode::Default || share == FileShareMode::AllowRead)
    m_stream = Host::OpenStream(path, mode, share);
  m_good = IsOpen();
  return m_good;
}

bool IOFile::Close()
{
  return Record(IsOpen() && std::fclose(std::exchange(m_stream, nullptr)) == 0);
}

void IOFile::ClearError()
{
  m_good = true;
  if (IsOpen())
    std::clearerr(m_stream);
}

bool IOFile::ReadBytes(void* data, std::size_t size, std::size_t* size_read)
{
  return ReadElements(data, 1, size, size_read);
}

bool IOFile::ReadElements(void* data, std::size_t element_size, std::size_t count,
                          std::size_t* count_read)
{
  const std::size_t read =
      IsOpen() && count != 0 ? std::fread(data, element_size, count, m_stream) : 0;
  if (count_read)
    *count_read = read;
  return Record(IsOpen() && read == count);
}

bool IOFile::WriteBytes(const void* data, std::size_t size)
{
  return Record(IsOpen() && (size == 0 || std::fwrite(data, 1, size, m_stream) == size));
}

bool IOFile::Seek(s64 offset, SeekOrigin origin)
{
  constexpr Common::EnumMap<int, SeekOrigin::End> C_ORIGINS = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (!C_ORIGINS.InBounds(origin))
    return false;
  return Record(IsOpen() && fseeko64(m_stream, offset, C_ORIGINS[origin]) == 0);
}

bool IOFile::Flush()
{
  return Record(IsOpen() && std::fflush(m_stream) == 0);
}

bool IOFile::Resize(u64 size)
{
  // Bytes still in the buffer would otherwise land beyond the new end.
  Flush();
  return Record(IsOpen() && Host::ResizeStream(m_stream, size));
}

u64 IOFile::Tell() const
{
  return IsOpen() ? ftello64(m_stream) : -1;
}

u64 IOFile::GetSize() const
{
  return IsOpen() ? File::GetSize(m_stream) : 0;
}

bool IOFile::Record(bool succeeded)
{
  m_good = m_good && succeeded;
  return m_good;
}

void OpenStreamUtf8(std::ofstream& stream, std::string_view path, std::ios_base::openmode mode)
{
  stream.open(StringToPath(path), mode);
}

void OpenStreamUtf8(std::ifstream& stream, std::string_view path, std::ios_base::openmode mode)
{
  stream.open(StringToPath(path), mode);
}
}  // namespace File
