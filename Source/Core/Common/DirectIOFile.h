// An unbuffered file whose transfers name their absolute offset. Copies have their own handle and
// position, so several threads can read one file at once.

#pragma once

#include <cstdint>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"

class DirectIOFile
{
public:
  enum class AccessMode
  {
    Read,
    Write,
    ReadAndWrite,
  };

  enum class OpenMode
  {
    // Truncate for AccessMode::Write, and Existing otherwise.
    Default,
    Always,
    Truncate,
    Existing,
    CreateNew,
  };

  DirectIOFile() = default;
  DirectIOFile(std::string_view path, AccessMode access, OpenMode mode = OpenMode::Default);
  DirectIOFile(const DirectIOFile& other);
  DirectIOFile(DirectIOFile&& other) noexcept;
  DirectIOFile& operator=(DirectIOFile other) noexcept;
  ~DirectIOFile();

  bool Open(std::string_view path, AccessMode access, OpenMode mode = OpenMode::Default);
  bool Close();
  bool IsOpen() const { return m_handle != CLOSED; }

  // The copy starts at this file's position.
  DirectIOFile Duplicate() const;

  // 0 when the system cannot tell.
  u64 GetSize() const;

  // True when every byte was transferred. The position is neither used nor changed.
  bool OffsetRead(u64 offset, void* data, u64 size) const;
  bool OffsetWrite(u64 offset, const void* data, u64 size);

  // At the position, which advances only on success.
  bool Read(void* data, u64 size);
  bool Write(const void* data, u64 size);

  bool Seek(s64 offset, File::SeekOrigin origin = File::SeekOrigin::Begin);
  u64 Tell() const { return m_offset; }

  // Waits until what was written has reached the disk.
  bool Sync();

private:
  // A file descriptor or a Windows handle. Both hosts mark an invalid one with -1.
  using Handle = std::intptr_t;
  static constexpr Handle CLOSED = -1;

  // The host's part. A transfer returns how many bytes it moved, and 0 for a failure.
  static Handle HostOpen(std::string_view path, AccessMode access, OpenMode mode);
  static Handle HostDuplicate(Handle handle);
  static bool HostClose(Handle handle);
  static u64 HostRead(Handle handle, u64 offset, u8* data, u64 size);
  static u64 HostWrite(Handle handle, u64 offset, const u8* data, u64 size);

  Handle m_handle = CLOSED;
  u64 m_offset = 0;
};
