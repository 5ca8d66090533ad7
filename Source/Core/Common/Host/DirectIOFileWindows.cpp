#include "Common/DirectIOFile.h"

#include <algorithm>

#include <windows.h>

#include "Common/EnumMap.h"
#include "Common/Text/Encoding.h"

namespace
{
u64 TransferAt(auto transfer, std::intptr_t handle, u64 offset, auto* data, u64 size)
{
  // Windows reads the last two offsets as "the current position" and "the end of the file".
  if (s64(offset) < 0)
  {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }

  OVERLAPPED position{};
  position.Offset = DWORD(offset);
  position.OffsetHigh = DWORD(offset >> 32);
  DWORD moved = 0;
  const DWORD wanted = DWORD(std::min<u64>(size, MAXDWORD));
  return transfer(HANDLE(handle), data, wanted, &moved, &position) ? moved : 0;
}
}  // namespace

DirectIOFile::Handle DirectIOFile::HostOpen(std::string_view path, AccessMode access, OpenMode mode)
{
  constexpr Common::EnumMap<DWORD, AccessMode::ReadAndWrite> RIGHTS = {
      GENERIC_READ, GENERIC_WRITE | DELETE, GENERIC_READ | GENERIC_WRITE | DELETE};
  constexpr Common::EnumMap<DWORD, OpenMode::CreateNew> DISPOSITIONS = {
      OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, OPEN_EXISTING, CREATE_NEW};

  return Handle(CreateFileW(UTF8ToWString(path).c_str(), RIGHTS[access],
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            DISPOSITIONS[mode], FILE_ATTRIBUTE_NORMAL, nullptr));
}

DirectIOFile::Handle DirectIOFile::HostDuplicate(Handle handle)
{
  const HANDLE process = GetCurrentProcess();
  HANDLE copy;
  if (!DuplicateHandle(process, HANDLE(handle), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return CLOSED;
  return Handle(copy);
}

bool DirectIOFile::HostClose(Handle handle)
{
  return CloseHandle(HANDLE(handle));
}

u64 DirectIOFile::HostRead(Handle handle, u64 offset, u8* data, u64 size)
{
  return TransferAt(ReadFile, handle, offset, data, size);
}

u64 DirectIOFile::HostWrite(Handle handle, u64 offset, const u8* data, u64 size)
{
  return TransferAt(WriteFile, handle, offset, data, size);
}

u64 DirectIOFile::GetSize() const
{
  LARGE_INTEGER size;
  return IsOpen() && GetFileSizeEx(HANDLE(m_handle), &size) ? size.QuadPart : 0;
}

bool DirectIOFile::Sync()
{
  return IsOpen() && FlushFileBuffers(HANDLE(m_handle));
}
