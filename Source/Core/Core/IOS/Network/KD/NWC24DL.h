// The WiiConnect24 download list, nwc24dl.bin: a header, 120 records of next download times and
// 120 task entries, which say what each installed title fetches, from where, into which file of
// its VFF image, and how often.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24
{
class NWC24DL final
{
public:
  static constexpr size_t FILE_SIZE = 63488;
  static constexpr u16 MAX_ENTRIES = 120;
  static constexpr u8 MAX_SUBTASKS = 32;
  static constexpr u32 MAGIC = 0x5763446C;  // "WcDl"
  static constexpr u32 VERSION = 1;
  static constexpr size_t PUBLIC_KEY_MODULE_SIZE = 544;

  explicit NWC24DL(std::shared_ptr<FS::FileSystem> fs);

  // Replaces the list with the file only when the file is a valid list.
  bool ReadDlList();
  void WriteDlList() const;
  bool IsDisabled() const { return m_is_disabled; }

  u32 Magic() const;
  u32 Version() const;

  // Times are in seconds; the file keeps minutes.
  bool DoesEntryExist(u16 entry_index) const;
  u64 GetNextDownloadTime(u16 entry_index) const;
  void SetNextDownloadTime(u16 entry_index, u64 seconds, std::optional<u8> subtask_id);
  u64 GetLastSubtaskDownloadTime(u16 entry_index, u8 subtask_id) const;
  u64 GetDownloadMargin(u16 entry_index) const;
  u64 GetRetryTime(u16 entry_index) const;
  bool HasSubtask(u16 entry_index) const;
  bool IsSubtaskDownloadDisabled(u16 entry_index) const;
  bool IsValidSubtask(u16 entry_index, u8 subtask_id) const;
  bool IsEncrypted(u16 entry_index) const;
  bool IsRSASigned(u16 entry_index) const;
  bool SkipSchedulerDownload(u16 entry_index) const;
  std::string GetDownloadURL(u16 entry_index, std::optional<u8> subtask_id) const;
  std::string GetVFFContentName(u16 entry_index, std::optional<u8> subtask_id) const;
  std::string GetVFFPath(u16 entry_index) const;
  std::optional<std::vector<u8>> GetWC24PubkMod(u16 entry_index) const;

  const std::array<u8, FILE_SIZE>& GetBytes() const { return m_data; }

private:
  u32 RecordWord(u16 entry_index, size_t offset) const;
  u32 EntryWord(u16 entry_index, size_t offset) const;
  u16 EntryHalf(u16 entry_index, size_t offset) const;
  const u8* Entry(u16 entry_index) const;
  std::string EntryText(u16 entry_index, size_t offset, size_t size) const;

  std::shared_ptr<FS::FileSystem> m_fs;
  std::array<u8, FILE_SIZE> m_data{};
  bool m_is_disabled = false;
};
}  // namespace IOS::HLE::NWC24
