/*
 * Loads a partition's file-system table into memory, checks it once and answers lookups by path or
 * offset from that copy. The constructor finds the offset shift, reads the table, points the root
 * entry into it and then checks the whole tree. Entries are light cursors, a table pointer and an
 * index, and they test no bounds themselves. They rely on CheckTable having passed, so nothing may
 * be looked up in a file system that isn't valid.
 */
#include "DiscIO/FileSystemGCWii.h"

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Volume.h"

namespace DiscIO
{
namespace
{
constexpr u64 MAX_TABLE_SIZE = 128 << 20;

// Every walk of the tree recurses, so the disc must not choose how deep.
constexpr u32 MAX_DEPTH = 256;

bool Refuse(std::string_view reason)
{
  LOG_ERROR(DIO, "{}", reason);
  return false;
}

// The magic word decides how far stored offsets are shifted: on a Wii disc a stored 0x100 means
// byte 0x400, on a GameCube disc byte 0x100. With neither magic word the file system stays
// invalid.
std::optional<u8> DetectOffsetShift(const Volume& volume, const Partition& partition)
{
  if (volume.ReadSwapped<u32>(DiscHeader::WII_MAGIC, partition) == WII_DISC_MAGIC)
    return WII_OFFSET_SHIFT;
  if (volume.ReadSwapped<u32>(DiscHeader::GAMECUBE_MAGIC, partition) == GAMECUBE_DISC_MAGIC)
    return 0;
  return std::nullopt;
}

std::unique_ptr<FileInfo> FindBelow(const FileInfo& entry, std::string_view path)
{
  // Leading and repeated slashes are skipped, and a path with nothing else left means the entry
  // itself. So an empty path finds the root, and "a//b/" finds the same entry as "a/b".
  const size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos)
    return entry.Clone();

  path.remove_prefix(start);
  const std::string_view name = path.substr(0, path.find('/'));
  for (const FileInfo& child : entry)
  {
    // Names may differ in case only, so a match that leads nowhere does not end the search.
    if (!child.NameEqualsIgnoringCase(name))
      continue;
    if (std::unique_ptr<FileInfo> found = FindBelow(child, path.substr(name.size())))
      return found;
  }
  return nullptr;
}
}  // namespace

FSTFileInfo::FSTFileInfo(const u8* table, u8 offset_shift)
    : m_entries(reinterpret_cast<const FSTEntry*>(table)), m_offset_shift(offset_shift),
      m_entry_count(m_entries->size_or_next)
{
}

FSTFileInfo FSTFileInfo::At(u32 index) const
{
  // The copy keeps the table pointer and the entry count, and only the index changes. It isn't
  // checked against the count.
  FSTFileInfo entry = *this;
  entry.m_index = index;
  return entry;
}

std::unique_ptr<FileInfo> FSTFileInfo::Clone() const
{
  return std::make_unique<FSTFileInfo>(*this);
}

std::unique_ptr<FileInfo> FSTFileInfo::FirstChild() const
{
  // In depth-first order the first child comes right after its directory. For a file or an empty
  // directory this is also EndChild's index, so the loop over children ends at once.
  return At(m_index + 1).Clone();
}

std::unique_ptr<FileInfo> FSTFileInfo::EndChild() const
{
  // This may lie one past the last entry. That does no harm, as an end iterator is only compared
  // by address and its entry is not read.
  return At(NextIndex()).Clone();
}

std::string_view FSTFileInfo::StoredName() const
{
  // The names start right behind the last entry, and each runs to its null byte.
  return reinterpret_cast<const char*>(m_entries + m_entry_count) + Entry().NameOffset();
}

std::string FSTFileInfo::GetName() const
{
  return SHIFTJISToUTF8(StoredName());
}

bool FSTFileInfo::NameEqualsIgnoringCase(std::string_view name) const
{
  const std::string_view stored = StoredName();
  // The loop stops at the end of the shorter name, so a name that is merely a prefix of the other
  // is told apart by the sizes at the end.
  for (size_t i = 0; i < stored.size() && i < name.size(); ++i)
  {
    // The encodings agree on ASCII, so most names are compared without converting them.
    if (u8(stored[i]) >= 0x80 && u8(name[i]) >= 0x80)
      return CaseInsensitiveEquals(SHIFTJISToUTF8(stored.substr(i)), name.substr(i));
    if (ToLower(stored[i]) != ToLower(name[i]))
      return false;
  }
  return stored.size() == name.size();
}

FSTFileInfo FSTFileInfo::Parent() const
{
  if (IsDirectory())
    return At(Entry().offset_or_parent);

  // A file doesn't store its parent, so walk back to the nearest directory whose subtree reaches
  // past this entry. For file 3 after a directory 1 that ends at 3, entry 2 is a file and 1 ends
  // too early, which leaves the root. The root spans the whole table, so the walk stops there at
  // the latest.
  FSTFileInfo candidate = At(m_index - 1);
  while (!candidate.IsDirectory() || candidate.NextIndex() <= m_index)
    --candidate.m_index;
  return candidate;
}

std::string FSTFileInfo::GetPath() const
{
  if (IsRoot())
    return {};
  return Parent().GetPath() + GetName() + (IsDirectory() ? "/" : "");
}

bool FSTFileInfo::IsSound(u64 table_size, const FSTFileInfo& parent, u32 depth) const
{
  // The sum is 64 bits wide, so a huge entry count can't wrap around and pass.
  if (u64{m_entry_count} * sizeof(FSTEntry) + Entry().NameOffset() >= table_size)
    return Refuse("Impossibly large name offset in file system");
  if (!IsDirectory())
    return true;

  // The root is checked as its own parent, so it has to store 0 here.
  if (Entry().offset_or_parent != parent.m_index)
    return Refuse("Incorrect parent offset in file system");
  if (NextIndex() <= m_index)
    return Refuse("Impossibly small directory size in file system");
  if (NextIndex() > parent.NextIndex())
    return Refuse("Impossibly large directory size in file system");
  if (depth > MAX_DEPTH)
    return Refuse("Directories are nested too deeply in file system");

  // Testing for inequality is enough to stop: each child is checked before the step past it, so it
  // moves forward and not beyond this directory's end.
  for (FSTFileInfo child = At(m_index + 1); child.m_index != NextIndex(); child.Advance())
  {
    if (!child.IsSound(table_size, *this, depth + 1))
      return false;
  }
  return true;
}

FileSystemGCWii::FileSystemGCWii(const Volume& volume, const Partition& partition)
{
  const std::optional<u8> offset_shift = DetectOffsetShift(volume, partition);
  if (!offset_shift || !ReadTable(volume, partition))
    return;
  // The root points into m_table, so the table must be filled first and not be resized or replaced
  // afterwards.
  m_root = FSTFileInfo(m_table.data(), *offset_shift);
  m_valid = CheckTable();
}

std::unique_ptr<FileSystem> FileSystemGCWii::Load(const Volume& volume, const Partition& partition)
{
  auto file_system = std::make_unique<FileSystemGCWii>(volume, partition);
  return file_system->IsValid() ? std::move(file_system) : nullptr;
}

bool FileSystemGCWii::ReadTable(const Volume& volume, const Partition& partition)
{
  const std::optional<u64> offset = GetFSTOffset(volume, partition);
  const std::optional<u64> size = GetFSTSize(volume, partition);
  if (!offset || !size)
    return false;
  // The root entry is read as soon as m_root is built, before CheckTable runs, so at least one
  // entry has to be there.
  if (*size < sizeof(FSTEntry))
    return Refuse("File system is too small");
  if (*size > MAX_TABLE_SIZE)
    return Refuse("File system is abnormally large! Aborting loading");
  if (!FitsInImage(volume, *size))
    return Refuse("File system is larger than its disc image");

  std::optional<std::vector<u8>> table = volume.ReadBytes(*offset, *size, partition);
  if (!table)
    return Refuse("Couldn't read file system table");
  m_table = std::move(*table);
  return true;
}

bool FileSystemGCWii::CheckTable() const
{
  if (!m_root.IsDirectory())
    return Refuse("File system root is not a directory");
  // This has to come before IsSound, which reads entries by index up to the root's count.
  if (u64{m_root.GetSize()} * sizeof(FSTEntry) > m_table.size())
    return Refuse("File system has too many entries for its size");
  // With this, every name that starts inside the table also ends there.
  if (m_table.back() != 0)
    return Refuse("File system does not end with a null byte");
  return m_root.IsSound(m_table.size(), m_root, 0);
}

std::unique_ptr<FileInfo> FileSystemGCWii::FindByPath(std::string_view path) const
{
  return m_valid ? FindBelow(m_root, path) : nullptr;
}

std::unique_ptr<FileInfo> FileSystemGCWii::FindByOffset(u64 offset) const
{
  if (!m_valid)
    return nullptr;

  if (m_index_by_end_offset.empty())
  {
    // For the root, GetSize is the number of entries in the table. The index is built on the first
    // lookup, and empty files are left out because they hold no byte.
    for (u32 i = 0; i < m_root.GetSize(); ++i)
    {
      const FSTFileInfo entry = m_root.At(i);
      if (!entry.IsDirectory() && entry.GetSize() != 0)
        m_index_by_end_offset.emplace(entry.GetOffset() + entry.GetSize(), i);
    }
  }

  // This finds the first file that ends after the offset; it may still start later. With files at
  // 0x100–0x17F and 0x200–0x27F, offset 0x17F gives the first, while 0x180 finds the second, which
  // starts too late, and returns null.
  const auto found = m_index_by_end_offset.upper_bound(offset);
  if (found == m_index_by_end_offset.end())
    return nullptr;
  const FSTFileInfo file = m_root.At(found->second);
  return file.GetOffset() <= offset ? file.Clone() : nullptr;
}
}  // namespace DiscIO
