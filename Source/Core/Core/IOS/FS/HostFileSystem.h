// The NAND as a host folder. Every NAND path is escaped into host names, so that no guest path can
// reach outside the folder.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/IOFile.h"
#include "Core/IOS/FS/FileSystem.h"

namespace IOS::HLE::FS
{
class HostFileSystem final : public FileSystem
{
public:
  explicit HostFileSystem(std::string root_path, std::vector<NandRedirect> redirects = {});
  ~HostFileSystem() override;

  Result<FileHandle> OpenFile(u16 uid, u16 gid, std::string_view path, Mode mode) override;
  ResultCode Close(Fd fd) override;
  Result<u32> Read(Fd fd, u8* data, u32 size) override;
  Result<u32> Write(Fd fd, const u8* data, u32 size) override;
  Result<u32> Seek(Fd fd, u32 offset, SeekMode mode) override;
  Result<FileStatus> GetFileStatus(Fd fd) override;

  ResultCode CreateFile(u16 uid, u16 gid, std::string_view path, u8 attribute,
                        Modes modes) override;
  ResultCode CreateDirectory(u16 uid, u16 gid, std::string_view path, u8 attribute,
                             Modes modes) override;
  ResultCode Delete(u16 uid, u16 gid, std::string_view path) override;
  ResultCode Rename(u16 uid, u16 gid, std::string_view old_path,
                    std::string_view new_path) override;
  Result<std::vector<DirectoryEntry>> ReadDirectory(u16 uid, u16 gid,
                                                    std::string_view path) override;
  Result<DirectoryEntry> GetMetadata(u16 uid, u16 gid, std::string_view path) override;

  const std::string& GetRoot() const { return m_root_path; }

private:
  // IOS has sixteen descriptors.
  static constexpr size_t MAX_OPEN_FILES = 16;

  struct Handle
  {
    File::IOFile file;
    std::string host_path;
    Mode mode = Mode::None;
    u32 offset = 0;
  };

  // The host path of a valid NAND path.
  std::optional<std::string> BuildHostPath(std::string_view nand_path) const;
  Handle* GetHandle(Fd fd);
  // An open file at the path or below it. Hosts differ on renaming and deleting open files, so
  // neither is done.
  bool IsInUse(const std::string& host_path) const;

  std::string m_root_path;
  std::vector<NandRedirect> m_redirects;
  std::array<Handle, MAX_OPEN_FILES> m_handles;
};
}  // namespace IOS::HLE::FS
