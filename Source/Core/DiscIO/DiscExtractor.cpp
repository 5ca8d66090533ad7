/*
 * Copies parts of a volume into host files. Single ranges go through ExtractDataRange in steps,
 * while the headers that NKit alters are read whole and mended in memory. ExtractSystemData
 * gathers the fixed files, adding the partition's own on a Wii disc. ExtractDirectoryTree walks
 * folders with a TreeExtractor, which checks each name before it becomes part of a host path and
 * keeps the reason for the first failure.
 */
#include "DiscIO/DiscExtractor.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Common/DirectIOFile.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/Volumes/VolumeWii.h"

namespace DiscIO
{
namespace
{
// Small enough to stay in the processor's cache between the read and the write.
constexpr u64 COPY_STEP = 256 << 10;

constexpr u64 NKIT_RECORD_SIZE = 0x1C;
constexpr u64 WII_FLAGS_SIZE = 2;

// Windows opens a device for these names in any folder, and whatever follows a dot.
bool IsWindowsDeviceName(std::string_view name)
{
  // Only the part before the first dot counts, without its outer spaces: "con .txt" becomes "CON"
  // and is refused.
  std::string stem(StripSpaces(name.substr(0, name.find('.'))));
  ToUpperInPlace(stem);
  if (stem.starts_with("COM") || stem.starts_with("LPT"))
  {
    const std::string port = stem.substr(3);
    // A port is one digit or one superscript digit, so "COM1" is a device but "COM10" and "COMA"
    // are not. The superscripts are compared as strings because they take more than one byte in
    // UTF-8.
    return (port.size() == 1 && IsDigit(port[0])) || port == "¹" || port == "²" || port == "³";
  }
  return stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
         stem == "CONOUT$";
}

bool IsControlCharacter(char c)
{
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
  // non-ASCII name would count as holding control characters.
  return static_cast<unsigned char>(c) < ' ' || c == '\x7F';
}

// Tells whether a name from the disc can serve as one path component. Both slashes are refused on
// every host, so a name can't add a folder level. The colon, device names and names of only dots
// and spaces are refused on Windows alone.
bool IsSafeName(std::string_view name)
{
  constexpr bool WINDOWS = std::filesystem::path::preferred_separator == '\\';
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != name.npos ||
      std::ranges::any_of(name, IsControlCharacter))
  {
    return false;
  }
  // Windows drops the dots and spaces at the end of a name.
  return !WINDOWS || !(name.contains(':') || IsWindowsDeviceName(name) ||
                       name.find_first_not_of(". ") == name.npos);
}

// A name from the disc as it can be shown: each control character as a \x escape.
std::string Printable(std::string_view name)
{
  std::string printable;
  for (const char c : name)
  {
    if (IsControlCharacter(c))
      printable += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    else
      printable += c;
  }
  return printable;
}

// Lets callers pass lookups that may have failed: a missing offset or size counts as a failed
// extraction, and no file is created.
bool ExtractRangeIfKnown(const Volume& volume, const Partition& partition,
                         std::optional<u64> offset, std::optional<u64> size,
                         const std::string& path)
{
  return offset && size && ExtractDataRange(volume, partition, *offset, *size, path);
}

// An NKit image has changed some bytes of each header, which are zero on the disc itself.
bool ExtractHeader(const Volume& volume, const Partition& partition, u64 size, u64 nkit_offset,
                   u64 nkit_size, const std::string& path)
{
  std::optional<std::vector<u8>> header = volume.ReadBytes(0, size, partition);
  // The range to clear must lie within the size that was read, as nothing here checks it.
  if (header && volume.IsNKit())
    std::fill_n(header->begin() + nkit_offset, nkit_size, 0);
  return header && File::WriteStringToFile(path, std::string(header->begin(), header->end()));
}

// Writes the files that surround a partition's data. The partition header is read with
// NO_PARTITION because its place is given relative to the disc, not to the partition's contents.
bool ExtractWiiData(const Volume& volume, const Partition& partition, const std::string& folder)
{
  const auto size_at = [&](u64 field) {
    return volume.ReadSwapped<u32>(partition.offset + field, NO_PARTITION);
  };
  const auto extract_item = [&](u64 offset_field, std::optional<u64> size, const char* name) {
    // The stored offset is relative to the partition's start and shifted, unlike the sizes, which
    // size_at reads as they are.
    const auto offset = volume.ReadSwappedAndShifted(partition.offset + offset_field, NO_PARTITION);
    return offset && ExtractRangeIfKnown(volume, NO_PARTITION, partition.offset + *offset, size,
                                         folder + name);
  };

  bool written = File::CreateFullPath(folder + "/disc/");
  written &= ExtractHeader(volume, NO_PARTITION, WiiDisc::HEADER_SIZE, DiscHeader::WII_NO_HASHES,
                           WII_FLAGS_SIZE, folder + "/disc/header.bin");
  written &= ExtractDataRange(volume, NO_PARTITION, WiiDisc::REGION_DATA, WiiDisc::REGION_DATA_SIZE,
                              folder + "/disc/region.bin");
  written &= ExtractDataRange(volume, NO_PARTITION, partition.offset,
                              IOS::HLE::TicketReader::TICKET_SIZE, folder + "/ticket.bin");
  written &=
      extract_item(PartitionHeader::TMD_OFFSET, size_at(PartitionHeader::TMD_SIZE), "/tmd.bin");
  written &= extract_item(PartitionHeader::CERTIFICATES_OFFSET,
                          size_at(PartitionHeader::CERTIFICATES_SIZE), "/cert.bin");
  // A volume without hashes has no H3 table to save, and leaving it out doesn't count as a
  // failure.
  if (volume.HasWiiHashes())
    written &= extract_item(PartitionHeader::H3_OFFSET, VolumeWii::H3_TABLE_SIZE, "/h3.bin");
  return written;
}

// Walks a directory depth first. A false return travels up through every level, and result tells
// the cases apart: Fail stores a reason there, while a stop by the callback leaves it a success.
struct TreeExtractor
{
  // Each returns false to end the walk, after a failure or at the callback's wish.
  bool ExtractChildren(const FileInfo& directory, const std::string& prefix,
                       const std::string& folder)
  {
    // Created before any entry is handled, so an empty directory on the disc still gets its
    // folder.
    if (!File::CreateFullPath(folder))
      return Fail("can't create " + folder);
    // The disc's own lookups ignore case, and so do the file systems of Windows.
    std::set<std::string> names;
    for (const FileInfo& child : directory)
    {
      std::string folded = child.GetName();
      ToLowerInPlace(folded);
      // "Readme.txt" and "README.TXT" fold to the same name. On a host that ignores case the
      // second would find the first one's file, and ExtractFile would pass over it as already
      // present.
      if (!names.insert(std::move(folded)).second)
      {
        return Fail(fmt::format("the disc is damaged: it names two entries \"{}{}\"", prefix,
                                Printable(child.GetName())));
      }
      if (!ExtractEntry(child, prefix, folder))
        return false;
    }
    return true;
  }

  bool ExtractEntry(const FileInfo& entry, const std::string& prefix, const std::string& folder)
  {
    const std::string name = entry.GetName();
    // Must come before the callback and before the name is joined to a folder.
    if (!IsSafeName(name))
      return Fail(
          fmt::format("the disc has an unsafe file name: \"{}{}\"", prefix, Printable(name)));

    // The slash makes the component ready to be the next level's prefix: "a/" and directory "b"
    // give "a/b/".
    const std::string component = entry.IsDirectory() ? name + '/' : name;
    if (callback(prefix + component))
      return false;
    // Without recursion a subdirectory is still reported to the callback, but it is then passed
    // over and gets no folder.
    if (entry.IsDirectory())
      return !recursive || ExtractChildren(entry, prefix + component, folder + component);
    return ExtractFile(entry, folder + component);
  }

  bool ExtractFile(const FileInfo& file, const std::string& path)
  {
    if (File::Exists(path))
    {
      LOG_NOTICE(DIO, "{} already exists", path);
      return true;
    }
    if (ExtractDataRange(volume, partition, file.GetOffset(), file.GetSize(), path))
      return true;
    LOG_ERROR(DIO, "Could not export {}", path);
    return Fail("can't extract " + path);
  }

  bool Fail(std::string reason)
  {
    result = std::unexpected(std::move(reason));
    return false;
  }

  const Volume& volume;
  const Partition& partition;
  bool recursive;
  const ExtractionCallback& callback;
  std::expected<void, std::string> result;
};
}  // namespace

bool ExtractDataRange(const Volume& volume, const Partition& partition, u64 offset, u64 size,
                      const std::string& path)
{
  DirectIOFile file(path, DirectIOFile::AccessMode::Write);
  if (!file.IsOpen())
    return false;

  // 600 KiB is copied as 256, 256 and 88. For size zero the buffer is empty and the loop never
  // runs, which leaves an empty file and counts as success.
  std::vector<u8> buffer(std::min(size, COPY_STEP));
  for (u64 done = 0; done < size; done += buffer.size())
  {
    const u64 count = std::min<u64>(buffer.size(), size - done);
    if (!volume.Read(offset + done, count, buffer.data(), partition) ||
        !file.Write(buffer.data(), count))
      return false;
  }
  // An error that shows only on closing must also fail the extraction.
  return file.Close();
}

bool ExtractBootDOL(const Volume& volume, const Partition& partition, const std::string& path)
{
  const std::optional<u64> offset = GetBootDOLOffset(volume, partition);
  // The offset test comes first because the size lookup dereferences it.
  return offset && ExtractRangeIfKnown(volume, partition, offset,
                                       GetBootDOLSize(volume, partition, *offset), path);
}

bool ExtractSystemData(const Volume& volume, const Partition& partition, const std::string& folder)
{
  if (!IsDisc(volume.GetVolumeType()))
    return false;

  const std::string sys = folder + "/sys/";
  // The steps are joined with &= since && would skip the remaining files after the first failure.
  bool written = File::CreateFullPath(sys);
  written &= ExtractHeader(volume, partition, DiscHeader::SIZE, DiscHeader::NKIT_MARKER,
                           NKIT_RECORD_SIZE, sys + "boot.bin");
  written &= ExtractDataRange(volume, partition, BI2::ADDRESS, BI2::SIZE, sys + "bi2.bin");
  written &= ExtractRangeIfKnown(volume, partition, Apploader::ADDRESS,
                                 GetApploaderSize(volume, partition), sys + "apploader.img");
  written &= ExtractBootDOL(volume, partition, sys + "main.dol");
  written &= ExtractRangeIfKnown(volume, partition, GetFSTOffset(volume, partition),
                                 GetFSTSize(volume, partition), sys + "fst.bin");
  if (volume.GetVolumeType() == VolumeType::WiiDisc)
    written &= ExtractWiiData(volume, partition, folder);
  return written;
}

std::expected<void, std::string>
ExtractDirectoryTree(const Volume& volume, const Partition& partition, const FileInfo& directory,
                     bool recursive, const std::string& disc_path_prefix, const std::string& folder,
                     const ExtractionCallback& callback)
{
  TreeExtractor extractor{volume, partition, recursive, callback};
  // The root has no name to add, so its entries go straight into the folder; another directory
  // gets a subfolder of its own name. The prefix is passed on as given, so the callback's paths
  // include that name only if the caller put it there.
  if (directory.IsRoot())
    extractor.ExtractChildren(directory, disc_path_prefix, folder + '/');
  else if (const std::string name = directory.GetName(); IsSafeName(name))
    extractor.ExtractChildren(directory, disc_path_prefix, folder + '/' + name + '/');
  else
    extractor.Fail(fmt::format("the disc has an unsafe file name: \"{}\"", name));
  // The walk's return values are dropped above because this holds the outcome.
  return extractor.result;
}
}  // namespace DiscIO
