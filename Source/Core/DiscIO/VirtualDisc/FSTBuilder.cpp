/*
 * Turns a host folder or a volume's directory into a tree of entries, then lays that tree out as a
 * table with the file data behind it. The tree is first renamed, sorted and counted, because the
 * size of the table decides where the first file can start. A writer then walks it once, in table
 * order, adding entries and names while it puts each file's pieces into the caller's content set.
 * The finished table is added last.
 */
#include "DiscIO/VirtualDisc/FSTBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/FileSystemGCWii.h"

namespace DiscIO
{
namespace
{
using Children = FSTBuildEntry::Children;

constexpr u64 FILE_ALIGNMENT = 0x8000;

Children ConvertScan(const File::DirectoryTreeEntry& folder)
{
  Children entries;
  for (const File::DirectoryTreeEntry& child : folder.children)
  {
    // The size given to a directory is provisional. PrepareTree replaces it with the count of
    // entries below.
    if (child.is_directory)
      entries.push_back({child.virtual_name, child.size, ConvertScan(child)});
    else
      entries.push_back(FSTBuildEntry::FileOf(
          child.virtual_name, {0, child.size, HostFileSource{child.physical_name}}));
  }
  return entries;
}

// Every byte in the range of ASCII letters is folded, the trail bytes of Shift-JIS included.
bool FSTNameLess(const FSTBuildEntry& a, const FSTBuildEntry& b)
{
  // The cast to u8 puts bytes above 0x7F after ASCII whether or not char is signed.
  const auto folded = [](char c) { return u8(ToUpper(c)); };
  // Names that differ only in case fall back to their raw bytes, so "A" comes before "a" whatever
  // order they arrived in.
  if (std::ranges::equal(a.name, b.name, {}, folded, folded))
    return a.name < b.name;
  return std::ranges::lexicographical_compare(a.name, b.name, {}, folded, folded);
}

struct TreeSize
{
  u64 entries = 0;
  u64 name_bytes = 0;
};

// Converts the names to Shift-JIS, sorts each directory and counts what is below it.
TreeSize PrepareTree(Children& entries)
{
  TreeSize total;
  for (FSTBuildEntry& entry : entries)
  {
    // The conversion comes before the counting and the sorting, since both must see the bytes that
    // the table will hold.
    entry.name = UTF8ToSHIFTJIS(entry.name);
    const TreeSize below =
        entry.IsFile() ? TreeSize{} : PrepareTree(std::get<Children>(entry.content));
    // A directory with two files and a subdirectory of one file gets 4: the two files, the
    // subdirectory and the file in it. WriteDirectory relies on this count.
    if (!entry.IsFile())
      entry.size = below.entries;
    total.entries += 1 + below.entries;
    // The extra byte is the terminator that AddName writes after each name.
    total.name_bytes += entry.name.size() + 1 + below.name_bytes;
  }
  std::ranges::stable_sort(entries, FSTNameLess);
  return total;
}

class FSTWriter
{
public:
  FSTWriter(u64 entry_count, u64 data_address, u32 address_shift, DiscContentSet& contents)
      : m_data_address(data_address), m_address_shift(address_shift), m_contents(contents)
  {
    m_entries.reserve(entry_count);
    // The root is entry 0 and adds no name, so the first child's name also starts at offset 0. Its
    // last field is the total number of entries, the root included.
    m_entries.push_back(FSTEntry::Directory(0, 0, u32(entry_count)));
  }

  bool WriteDirectory(const Children& children, u32 parent_index)
  {
    return std::ranges::all_of(children, [&](const FSTBuildEntry& entry) {
      if (entry.IsFile())
        return WriteFile(entry);
      const u32 index = u32(m_entries.size());
      // The last field is the index just past the directory's contents, known before they are
      // written. A directory at index 3 with 4 entries below it gets 8, as its contents take 4 to
      // 7.
      m_entries.push_back(
          FSTEntry::Directory(AddName(entry.name), parent_index, u32(index + entry.size + 1)));
      return WriteDirectory(std::get<Children>(entry.content), index);
    });
  }

  std::vector<u8> Table(u64 size) const
  {
    const size_t names_start = m_entries.size() * sizeof(FSTEntry);
    // Checks that the walk produced as many entries and name bytes as PrepareTree counted. The
    // vector starts as zeros, so the padding after the names is zero: with a shift of 2, 13 bytes
    // of names take up 16.
    ASSERT(names_start + Common::AlignUp(m_names.size(), u64{1} << m_address_shift) == size);
    std::vector<u8> table(size);
    std::memcpy(table.data(), m_entries.data(), names_start);
    std::ranges::copy(m_names, table.begin() + names_start);
    return table;
  }

  u64 DataEnd() const { return m_data_address; }

private:
  u32 AddName(const std::string& name)
  {
    const u32 offset = u32(m_names.size());
    m_names.append(name).push_back('\0');
    return offset;
  }

  bool WriteFile(const FSTBuildEntry& file)
  {
    // The address is a multiple of FILE_ALIGNMENT, so a shift of up to 15 loses no bits. The size
    // is stored unshifted, which keeps a file below 4 GiB whatever the shift.
    const u64 shifted_address = m_data_address >> m_address_shift;
    if (!std::in_range<u32>(file.size) || !std::in_range<u32>(shifted_address))
    {
      LOG_ERROR(DIO, "{} is too large for a disc, or lies beyond its end",
                SHIFTJISToUTF8(file.name));
      return false;
    }
    m_entries.push_back(FSTEntry::File(AddName(file.name), u32(shifted_address), u32(file.size)));
    file.Place(m_data_address, m_contents);
    // Moves on only after the entry and the pieces have used the address. A 1-byte file at 0x50000
    // puts the next one at 0x58000, while an empty file leaves the address as it is.
    m_data_address = Common::AlignUp(m_data_address + file.size, FILE_ALIGNMENT);
    return true;
  }

  std::vector<FSTEntry> m_entries;
  std::string m_names;
  u64 m_data_address;
  u32 m_address_shift;
  DiscContentSet& m_contents;
};
}  // namespace

FSTBuildEntry FSTBuildEntry::FileOf(std::string name, ContentPiece piece, const void* tag)
{
  const u64 size = piece.size;
  // An empty file gets an empty list of pieces. That is still the Pieces alternative, so IsFile
  // holds for it.
  return {std::move(name), size, size != 0 ? Pieces{std::move(piece)} : Pieces{}, tag};
}

void FSTBuildEntry::Place(u64 address, DiscContentSet& contents) const
{
  // Only for files: std::get throws on a directory. A piece at 0x100 of a file placed at 0x60000
  // lands at 0x60100.
  for (const ContentPiece& piece : std::get<Pieces>(content))
    contents.Add({address + piece.offset, piece.size, piece.source});
}

Children BuildEntriesFromHostFolder(const std::string& folder)
{
  return ConvertScan(File::ScanDirectoryTree(folder, true));
}

Children BuildEntriesFromFileSystem(const Partition& partition, const FileInfo& directory)
{
  Children entries;
  for (const FileInfo& child : directory)
  {
    if (child.IsDirectory())
    {
      entries.push_back({child.GetName(), child.GetTotalChildren(),
                         BuildEntriesFromFileSystem(partition, child)});
    }
    else
    {
      entries.push_back(FSTBuildEntry::FileOf(
          child.GetName(), {0, child.GetSize(), VolumeSource{child.GetOffset(), partition}}));
    }
  }
  return entries;
}

std::optional<FSTLayout> BuildFST(Children entries, u64 address, u32 address_shift,
                                  DiscContentSet& contents)
{
  const TreeSize tree = PrepareTree(entries);
  const u64 name_table_size = Common::AlignUp(tree.name_bytes, u64{1} << address_shift);
  if (name_table_size >= FSTEntry::NAME_OFFSET_LIMIT ||
      !std::in_range<u32>(address >> address_shift))
  {
    LOG_ERROR(DIO, "The file system has too many names for a disc, or lies beyond its end");
    return std::nullopt;
  }

  // The tree's count leaves out the root, which needs an entry of its own.
  const u64 entry_count = tree.entries + 1;
  const u64 table_size = entry_count * sizeof(FSTEntry) + name_table_size;
  FSTWriter writer(entry_count, Common::AlignUp(address + table_size, FILE_ALIGNMENT),
                   address_shift, contents);
  // Files placed before the failing one stay in the content set, so a caller that gets nothing
  // back must discard that set.
  if (!writer.WriteDirectory(entries, 0))
    return std::nullopt;
  contents.Add(address, writer.Table(table_size));
  return FSTLayout{table_size, writer.DataEnd()};
}
}  // namespace DiscIO
