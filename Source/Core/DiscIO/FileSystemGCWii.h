// The file-system table (FST) of GameCube and Wii discs: entries in depth-first order, followed by
// their names in Shift-JIS. The table is checked once, as a whole, and trusted from then on.

#pragma once

#include <map>
#include <vector>

#include "Common/Swap.h"
#include "DiscIO/FileSystem.h"

namespace DiscIO
{
struct FSTEntry
{
  static constexpr u32 NAME_OFFSET_LIMIT = 1 << 24;

  static FSTEntry File(u32 name_offset, u32 shifted_offset, u32 size)
  {
    return {name_offset, shifted_offset, size};
  }
  static FSTEntry Directory(u32 name_offset, u32 parent, u32 next)
  {
    return {NAME_OFFSET_LIMIT | name_offset, parent, next};
  }

  bool IsDirectory() const { return type_and_name >= NAME_OFFSET_LIMIT; }
  u32 NameOffset() const { return type_and_name % NAME_OFFSET_LIMIT; }

  Common::BigEndian<u32> type_and_name;
  Common::BigEndian<u32> offset_or_parent;
  // For a directory, the index of the first entry after its subtree.
  Common::BigEndian<u32> size_or_next;
};
static_assert(sizeof(FSTEntry) == 12);

class FSTFileInfo final : public FileInfo
{
public:
  FSTFileInfo() = default;
  // The root of a table of at least one entry.
  FSTFileInfo(const u8* table, u8 offset_shift);

  FSTFileInfo At(u32 index) const;

  std::unique_ptr<FileInfo> Clone() const override;
  bool IsRoot() const override { return m_index == 0; }
  bool IsDirectory() const override { return Entry().IsDirectory(); }
  u64 GetOffset() const override { return u64{Entry().offset_or_parent} << m_offset_shift; }
  u32 GetSize() const override { return Entry().size_or_next; }
  u32 GetTotalChildren() const override { return NextIndex() - m_index - 1; }
  std::string GetName() const override;
  bool NameEqualsIgnoringCase(std::string_view name) const override;
  std::string GetPath() const override;

  // Checks this entry and all below it, logging the first fault.
  bool IsSound(u64 table_size, const FSTFileInfo& parent, u32 depth) const;

private:
  std::unique_ptr<FileInfo> FirstChild() const override;
  std::unique_ptr<FileInfo> EndChild() const override;
  const void* EntryIdentity() const override { return m_entries + m_index; }
  void Advance() override { m_index = NextIndex(); }

  const FSTEntry& Entry() const { return m_entries[m_index]; }
  u32 NextIndex() const { return IsDirectory() ? Entry().size_or_next.Get() : m_index + 1; }
  std::string_view StoredName() const;
  FSTFileInfo Parent() const;

  const FSTEntry* m_entries = nullptr;
  u8 m_offset_shift = 0;
  u32 m_index = 0;
  u32 m_entry_count = 0;
};

class FileSystemGCWii final : public FileSystem
{
public:
  // Keeps no reference to the volume.
  FileSystemGCWii(const Volume& volume, const Partition& partition);
  FileSystemGCWii(const FileSystemGCWii&) = delete;
  FileSystemGCWii& operator=(const FileSystemGCWii&) = delete;

  // Null in place of an invalid one.
  static std::unique_ptr<FileSystem> Load(const Volume& volume, const Partition& partition);

  bool IsValid() const override { return m_valid; }
  const FileInfo& GetRoot() const override { return m_root; }
  std::unique_ptr<FileInfo> FindByOffset(u64 offset) const override;
  std::unique_ptr<FileInfo> FindByPath(std::string_view path) const override;

private:
  bool ReadTable(const Volume& volume, const Partition& partition);
  bool CheckTable() const;

  bool m_valid = false;
  std::vector<u8> m_table;
  FSTFileInfo m_root;
  mutable std::map<u64, u32> m_index_by_end_offset;
};
}  // namespace DiscIO
