/*
 * Keeps a file behind a header of 48 bytes and accepts it only if that header equals the one this
 * build would write; otherwise the file is emptied and a new header put in. Loading hands the
 * records to a callback in order and leaves the position after the last intact one, so that new
 * records overwrite a damaged tail. Reading and appending share the record count, so LoadAndOpen
 * has to come before AppendRecord.
 */
#include "VideoCommon/Shaders/Cache/ShaderDiskCacheFile.h"

#include <array>
#include <vector>

#include "Common/Version.h"

namespace
{
// Each record that follows is the value's length, the key, the value, and the record's number
// counted from 1. The number comes last so that a record which was cut short lacks it.
struct Header
{
  bool operator==(const Header&) const = default;

  std::array<char, 4> magic = {'D', 'C', 'A', 'C'};
  u16 key_size = 0;
  u16 value_element_size = 1;
  std::array<char, 40> version = {};
};
static_assert(sizeof(Header) == 48);

Header MakeHeader(u16 key_size)
{
  Header header = {.key_size = key_size};
  GetVersionDescription().copy(header.version.data(), header.version.size());
  return header;
}
}  // namespace

u32 ShaderRecordFile::LoadAndOpen(const std::string& path, u16 key_size, const Reader& reader)
{
  CloseFile();

  const Header expected = MakeHeader(key_size);
  Header found;
  if (m_file.Open(path, "r+b") && m_file.ReadArray(&found, 1) && found == expected)
  {
    ReadRecords(key_size, reader);
    return m_record_count;
  }

  CloseFile();
  m_file.Open(path, "wb");
  m_file.WriteArray(&expected, 1);
  return 0;
}

void ShaderRecordFile::ReadRecords(u16 key_size, const Reader& reader)
{
  const u64 file_size = m_file.GetSize();
  u64 intact_size = sizeof(Header);
  std::vector<u8> contents;

  u32 length = 0;
  while (m_file.ReadArray(&length, 1))
  {
    u32 number = 0;
    // With a key of 692 bytes and a value of 100, the first record ends at 48 + 4 + 692 + 100 + 4
    // = 848. The test against the file size comes before the resize, so a garbled length can't
    // request gigabytes.
    const u64 end = intact_size + sizeof(length) + key_size + length + sizeof(number);
    if (end > file_size)
      break;

    contents.resize(std::size_t{key_size} + length);
    if (!m_file.ReadBytes(contents.data(), contents.size()) || !m_file.ReadArray(&number, 1) ||
        number != m_record_count + 1)
    {
      break;
    }

    reader(std::span(contents).first(key_size), std::span(contents).subspan(key_size));
    intact_size = end;
    ++m_record_count;
  }

  // Reading usually ends on a failure, whose error flag would spoil later writes. C streams also
  // need a seek between reading and writing.
  m_file.ClearError();
  m_file.Seek(s64(intact_size));
}

void ShaderRecordFile::AppendRecord(std::span<const u8> key, std::span<const u8> value)
{
  const u32 length = u32(value.size());
  ++m_record_count;
  m_file.WriteArray(&length, 1);
  m_file.WriteBytes(key.data(), key.size());
  m_file.WriteBytes(value.data(), value.size());
  m_file.WriteArray(&m_record_count, 1);
}

void ShaderRecordFile::CloseFile()
{
  if (m_file.IsOpen())
    m_file.Close();
  m_record_count = 0;
}
