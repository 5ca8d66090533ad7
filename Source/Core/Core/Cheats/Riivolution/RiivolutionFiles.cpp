/*
 * Lays the file and folder patches over a tree of disc entries, and turns the external paths of a
 * patch into host paths. ApplyPatchesToFiles goes through the patches in order; a folder patch is
 * broken down into one file patch for each host file, and each of these ends in SpliceIntoFile,
 * which rearranges the pieces that make up the disc file. The host data is not read here, as a
 * piece only records a path and an offset. Each patch needs its m_file_source set beforehand,
 * because sizes, folder listings and sources all come from it.
 */
#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Text/StringUtil.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"

namespace Riivolution
{
namespace
{
using DiscIO::ContentPiece;
using DiscIO::FSTBuildEntry;
using Pieces = FSTBuildEntry::Pieces;
using Children = FSTBuildEntry::Children;

std::string FolderOf(std::string_view path)
{
  std::string folder;
  SplitPath(path, &folder, nullptr, nullptr);
  return folder;
}

// The element as the folder spells it, when a name that differs only in case is there.
std::string SpelledAsOnHost(const std::string& folder, const std::string& element)
{
  // The exact name is tried first, which spares a scan of the folder and settles the case of two
  // names that differ only in case.
  if (::File::Exists(folder + "/" + element))
    return element;
  for (const ::File::DirectoryTreeEntry& entry : ::File::ScanDirectoryTree(folder, false).children)
  {
    if (CaseInsensitiveEquals(entry.virtual_name, element))
      return entry.virtual_name;
  }
  // An element that is not there keeps the spelling asked for, so a path that does not exist yet
  // can still be resolved.
  return element;
}

// d bytes into the piece: the copy begins there, and the first ends there.
void SplitPair(ContentPiece& first, ContentPiece& copy, u64 point)
{
  // The copy must still equal the first piece here. For a piece at 0x100 of size 0x50 and a point
  // of 0x120, d is 0x20: the first keeps 0x100 to 0x120, and the copy gets offset 0x120 and size
  // 0x30.
  const u64 d = point - first.offset;
  const u64 old_size = first.size;
  first.size = d;
  copy.offset += d;
  copy.size = old_size - d;
  // The copy's source has to move on by d too, or the second half would repeat the start of the
  // first. A fixed byte is the same everywhere and needs no change.
  std::visit(
      [d](auto& source) {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, DiscIO::HostFileSource> ||
                      std::is_same_v<Source, DiscIO::PartitionSource> ||
                      std::is_same_v<Source, DiscIO::VolumeSource>)
        {
          source.offset += d;
        }
        else if constexpr (std::is_same_v<Source, DiscIO::MemorySource>)
        {
          // The bytes are shared with the first piece and const, so the tail goes into a new
          // vector.
          source.bytes = std::make_shared<const std::vector<u8>>(source.bytes->begin() + d,
                                                                 source.bytes->end());
        }
      },
      copy.source);
}

// Replaces the bytes from offset to offset + length with host data. Take a disc file of 0x100
// bytes, offset 0x40, length 0x20 and a host file of 0x10 bytes: the range 0x40 to 0x60 is cut
// out, host data fills 0x40 to 0x50 and zeros fill the rest. Without resize the size stays 0x100;
// with it the file ends at 0x60. The pieces must remain sorted and free of gaps, as the steps
// below count on it.
void SpliceIntoFile(const Patch& patch, FSTBuildEntry& node, const std::string& external,
                    u64 offset, u64 external_offset, u64 length, bool resize)
{
  const std::optional<u64> external_size = patch.m_file_source->FileSize(external);
  if (!external_size)
    return;
  Pieces& pieces = std::get<Pieces>(node.content);
  // An offset past the end of the host file is pulled back to its end, which leaves nothing
  // available instead of letting the subtraction wrap.
  const u64 external_start = std::min(external_offset, *external_size);
  const u64 available = *external_size - external_start;
  const u64 len = length != 0 ? length : available;
  const u64 start = offset;
  const u64 end = start + len;
  const u64 new_size = resize ? end : std::max(node.size, end);

  size_t insert_at = 0;
  // Nothing has to be cut out here, but a gap is filled with zeros first: for a size of 0x10 and a
  // start of 0x20, a zero piece covers 0x10 to 0x20.
  if (start >= node.size)
  {
    if (start > node.size)
      pieces.push_back({node.size, start - node.size, DiscIO::FixedByteSource{0}});
    insert_at = pieces.size();
  }
  else
  {
    // Cuts pieces so that none straddles start or end. A piece that contains both is cut at start
    // first; the second half comes up next, and is cut at end. Indices are used because insert
    // invalidates iterators.
    for (size_t i = 0; i < pieces.size(); ++i)
    {
      const u64 piece_start = pieces[i].offset;
      const u64 piece_end = piece_start + pieces[i].size;
      const std::optional<u64> point = piece_start < start && start < piece_end ? start
                                       : piece_start < end && end < piece_end
                                           ? end
                                           : std::optional<u64>();
      if (!point)
        continue;
      pieces.insert(pieces.begin() + i + 1, pieces[i]);
      SplitPair(pieces[i], pieces[i + 1], *point);
    }
    const auto first = std::ranges::find(pieces, start, &ContentPiece::offset);
    insert_at = first == pieces.end() ? 0 : size_t(first - pieces.begin());
    // After the cuts, the pieces from start onwards lie either wholly inside the range, and go, or
    // wholly behind it, and stay.
    while (insert_at < pieces.size() && end >= pieces[insert_at].offset + pieces[insert_at].size)
      pieces.erase(pieces.begin() + insert_at);
  }

  if (len != 0 && available != 0)
  {
    pieces.insert(
        pieces.begin() + insert_at,
        patch.m_file_source->MakeSource(external, external_start, std::min(available, len), start));
    ++insert_at;
  }
  if (available < len)
  {
    pieces.insert(pieces.begin() + insert_at,
                  {start + available, len - available, DiscIO::FixedByteSource{0}});
  }
  node.size = new_size;
  // When the file shrinks, whole pieces behind the new end are dropped; the cut at end above
  // ensures that none reaches across it.
  while (!pieces.empty() && pieces.back().offset >= new_size)
    pieces.pop_back();
}

// Takes a path without its leading slash and descends one element per call, ignoring case. With
// create set, missing folders are added on the way and the last element becomes an empty file. The
// pointer refers into a vector of entries, so it must be used before entries are added beside it.
FSTBuildEntry* FindByPath(std::string_view path, Children& entries, bool create)
{
  const size_t slash = path.find('/');
  const std::string_view name = path.substr(0, slash);
  const bool last = slash == std::string_view::npos;
  const auto found = std::ranges::find_if(entries, [name](const FSTBuildEntry& entry) {
    return CaseInsensitiveEquals(entry.name, name);
  });
  if (found == entries.end())
  {
    if (!create)
      return nullptr;
    FSTBuildEntry& added = entries.emplace_back();
    added.name = name;
    if (last)
    {
      added.content = Pieces{};
      return &added;
    }
    added.content = Children{};
    return FindByPath(path.substr(slash + 1), std::get<Children>(added.content), true);
  }
  // A file where the path needs a folder, or a folder where it needs a file, ends the search even
  // when create is set.
  if (found->IsFile() != last)
    return nullptr;
  if (last)
    return &*found;
  return FindByPath(path.substr(slash + 1), std::get<Children>(found->content), create);
}

// Searches depth first in the order of the entries, so the first of several files with the same
// name is the one that gets patched.
FSTBuildEntry* FindFileByName(std::string_view name, Children& entries)
{
  for (FSTBuildEntry& entry : entries)
  {
    if (entry.IsFile())
    {
      if (CaseInsensitiveEquals(entry.name, name))
        return &entry;
    }
    else if (FSTBuildEntry* const found = FindFileByName(name, std::get<Children>(entry.content)))
    {
      return found;
    }
  }
  return nullptr;
}

// Only a path that begins with "/" can create a file; a bare name has to exist already. The name
// main.dol stands for the executable only when the caller passes one, and is otherwise searched
// for like any other. An offset of 0x13 is rounded down to 0x10.
void ReplaceFile(const Patch& patch, const File& file, Children& entries, FSTBuildEntry* main_dol)
{
  FSTBuildEntry* node = nullptr;
  if (file.m_disc.starts_with('/'))
    node = FindByPath(std::string_view(file.m_disc).substr(1), entries, file.m_create);
  else if (main_dol && CaseInsensitiveEquals(file.m_disc, "main.dol"))
    node = main_dol;
  else
    node = FindFileByName(file.m_disc, entries);
  if (!node)
    return;
  // Riivolution places data on 4-byte boundaries; existing patches rely on it.
  SpliceIntoFile(patch, *node, file.m_external, file.m_offset & ~3u, file.m_fileoffset,
                 file.m_length, file.m_resize);
}

std::string JoinPath(std::string_view first, std::string_view name)
{
  // With an empty disc folder the bare file name results, without a slash, so ReplaceFile looks
  // for the files directly in that host folder by name anywhere on the disc.
  if (first.empty())
    return std::string(name);
  if (name.empty())
    return std::string(first);
  if (first.ends_with('/'))
    first.remove_suffix(1);
  if (name.starts_with('/'))
    name.remove_prefix(1);
  return std::string(first) + "/" + std::string(name);
}

// The disc path and the external path grow in step as the recursion descends. Offsets are left at
// 0, so each host file is laid over the start of its disc file. A host folder that cannot be
// resolved gives no entries and so changes nothing.
void ReplaceFolder(const Patch& patch, const Folder& folder, Children& entries,
                   FSTBuildEntry* main_dol, const std::string& disc_path,
                   const std::string& external_path)
{
  for (const ExternalFolderEntry& entry : patch.m_file_source->FolderEntries(external_path))
  {
    const std::string disc = JoinPath(disc_path, entry.m_filename);
    const std::string external = JoinPath(external_path, entry.m_filename);
    if (entry.m_is_directory)
    {
      if (folder.m_recursive)
        ReplaceFolder(patch, folder, entries, main_dol, disc, external);
      continue;
    }
    ReplaceFile(patch,
                {.m_disc = disc,
                 .m_external = external,
                 .m_resize = folder.m_resize,
                 .m_create = folder.m_create,
                 .m_length = folder.m_length},
                entries, main_dol);
  }
}
}  // namespace

// m_patch_root must hold the description's folder before Resolve is called, as a relative
// patch_root starts from it. If the root does not resolve, that folder remains in use.
HostExternalFileProvider::HostExternalFileProvider(std::string sd_root, std::string_view xml_path,
                                                   std::string_view patch_root)
    : m_sd_root(std::move(sd_root)), m_patch_root(FolderOf(xml_path))
{
  if (patch_root.empty())
    return;
  if (const std::optional<std::string> resolved = Resolve(patch_root))
    m_patch_root = *resolved;
}

// Without a folder of its own, a patch root is the current folder; a path from the SD card's root
// needs that root, or it would start at the root of the host's file system.
std::optional<std::string> HostExternalFileProvider::Resolve(std::string_view path) const
{
  // Elements are split at "/" only, so a backslash, which separates folders on Windows, would slip
  // through inside an element.
  if (path.contains('\\'))
    return std::nullopt;
  const bool from_sd = path.starts_with('/');
  if (from_sd && m_sd_root.empty())
    return std::nullopt;
  std::string result = from_sd ? m_sd_root : m_patch_root.empty() ? "." : m_patch_root;

  const size_t first = path.find_first_not_of('/');
  const size_t last = path.find_last_not_of('/');
  if (first == std::string_view::npos)
    return result;
  path = path.substr(first, last - first + 1);

  // Counts the elements added below the starting folder, so that ".." cannot climb above it:
  // "a/../b" gives b in that folder, while "a/../../b" fails at the second "..".
  size_t depth = 0;
  while (!path.empty())
  {
    const size_t slash = path.find('/');
    const std::string element(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    // Swallows a run of slashes, so "a//b" equals "a/b"; min turns npos into 0 once nothing is
    // left.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));

    if (element == ".")
      continue;
    if (element == "..")
    {
      if (depth == 0)
        return std::nullopt;
      --depth;
      result.erase(result.rfind('/'));
      continue;
    }
    if (element.find_first_not_of('.') == std::string::npos)
      return std::nullopt;
    ++depth;
    // The spelling is looked up in the folder resolved so far, so the case is corrected level by
    // level.
    result += "/" + SpelledAsOnHost(result, element);
  }
  return result;
}

std::optional<u64> HostExternalFileProvider::FileSize(std::string_view path) const
{
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved)
    return std::nullopt;
  const ::File::FileInfo info(*resolved);
  if (!info.IsFile())
    return std::nullopt;
  return info.GetSize();
}

// A failure of any kind gives an empty vector, which the memory patches treat as nothing to do.
std::vector<u8> HostExternalFileProvider::FileContents(std::string_view path) const
{
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved)
    return {};
  ::File::IOFile file(*resolved, "rb");
  if (!file)
    return {};
  std::vector<u8> bytes(file.GetSize());
  if (!file.ReadBytes(bytes.data(), bytes.size()))
    return {};
  return bytes;
}

std::vector<ExternalFolderEntry>
HostExternalFileProvider::FolderEntries(std::string_view path) const
{
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved)
    return {};
  std::vector<ExternalFolderEntry> entries;
  for (const ::File::DirectoryTreeEntry& entry :
       ::File::ScanDirectoryTree(*resolved, false).children)
    entries.push_back({entry.virtual_name, entry.is_directory});
  return entries;
}

// An unresolvable path gives zeros of the same size, so the pieces of the disc file still join up.
// The size is not checked against the host file here; SpliceIntoFile has limited it already.
DiscIO::ContentPiece HostExternalFileProvider::MakeSource(std::string_view path,
                                                          u64 external_offset, u64 size,
                                                          u64 disc_offset) const
{
  if (const std::optional<std::string> resolved = Resolve(path))
    return {disc_offset, size, DiscIO::HostFileSource{*resolved, external_offset}};
  return {disc_offset, size, DiscIO::FixedByteSource{0}};
}

std::optional<std::string> HostExternalFileProvider::ResolveSavePath(std::string_view path) const
{
  return Resolve(path);
}

// Later patches are laid over the result of earlier ones, and within a patch the folders come
// after the files, so the order of the lists decides which data wins where they overlap.
void ApplyPatchesToFiles(std::span<const Patch> patches, PatchTarget target,
                         DiscIO::FSTBuildEntry::Children& entries, DiscIO::FSTBuildEntry* main_dol)
{
  const bool system_files = target == PatchTarget::SystemFiles;
  for (const Patch& patch : patches)
  {
    for (const File& file : system_files ? patch.m_sys_file_patches : patch.m_file_patches)
      ReplaceFile(patch, file, entries, main_dol);
    for (const Folder& folder : system_files ? patch.m_sys_folder_patches : patch.m_folder_patches)
      ReplaceFolder(patch, folder, entries, main_dol, folder.m_disc, folder.m_external);
  }
}
}  // namespace Riivolution
