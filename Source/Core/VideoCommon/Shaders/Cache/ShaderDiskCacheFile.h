// An append-only file of records, each a key of fixed size and a string of bytes. A file of another
// build is started afresh, and of a damaged one the intact beginning is kept.

#pragma once

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <type_traits>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"

class ShaderRecordFile
{
public:
  using Reader = std::function<void(std::span<const u8> key, std::span<const u8> value)>;

  u32 LoadAndOpen(const std::string& path, u16 key_size, const Reader& reader);
  void AppendRecord(std::span<const u8> key, std::span<const u8> value);
  void CloseFile();
  bool IsOpen() const { return m_file.IsOpen(); }

private:
  void ReadRecords(u16 key_size, const Reader& reader);

  File::IOFile m_file;
  u32 m_record_count = 0;
};

template <typename Key>
class ShaderDiskCacheFile : private ShaderRecordFile
{
public:
  static_assert(std::has_unique_object_representations_v<Key>, "Keys are stored as raw bytes");

  // Hands every intact record to the reader and returns their number. The file stays open, for
  // appending after the last of them.
  u32 LoadAndOpen(const std::string& path,
                  const std::function<void(const Key&, std::span<const u8> value)>& reader)
  {
    return ShaderRecordFile::LoadAndOpen(
        path, sizeof(Key), [&reader](std::span<const u8> key_bytes, std::span<const u8> value) {
          Key key;
          std::memcpy(&key, key_bytes.data(), sizeof(Key));
          reader(key, value);
        });
  }

  // A cache can do without a record, so failures go unreported.
  void AppendRecord(const Key& key, std::span<const u8> value)
  {
    ShaderRecordFile::AppendRecord({reinterpret_cast<const u8*>(&key), sizeof(Key)}, value);
  }

  using ShaderRecordFile::CloseFile;
  using ShaderRecordFile::IsOpen;
};
