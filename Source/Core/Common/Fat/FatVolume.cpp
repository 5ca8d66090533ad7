/*
 * Mounts, reads, writes and formats FAT12, FAT16 and FAT32 volumes on a Disk. Mounting loads the
 * whole allocation table into memory; path calls walk from folder to folder through one cached
 * folder image, and file transfers follow cluster chains through the table while moving sectors to
 * and from the disk. Changed folder entries are written at once, but table changes only mark their
 * sectors dirty until Flush writes them. Closing a written file stores its entry and then flushes.
 * Loading another folder replaces the cached image, so pointers into the former one become
 * invalid.
 */
#include "Common/Fat/FatVolume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "Common/Text/Encoding.h"

namespace Common::Fat
{
namespace
{
constexpr u32 ENTRY_SIZE = 32;
constexpr u32 ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;
constexpr u8 ATTRIBUTE_LONG_NAME = 0x0F;
constexpr u8 DELETED_ENTRY = 0xE5;
constexpr u8 LAST_LONG_ENTRY = 0x40;
constexpr u32 CHARACTERS_PER_LONG_ENTRY = 13;
constexpr u32 MAX_LONG_NAME = 255;
// A folder may hold no more entries than this, as the index of an entry is 16 bits wide.
constexpr u32 MAX_FOLDER_ENTRIES = 65536;
// Where the characters of a long name entry lie.
constexpr std::array<u8, CHARACTERS_PER_LONG_ENTRY> LONG_NAME_OFFSETS = {1,  3,  5,  7,  9,  14, 16,
                                                                         18, 20, 22, 24, 28, 30};
constexpr std::string_view FORBIDDEN_CHARACTERS = "\"*/:<>?\\|";
constexpr std::string_view SHORT_NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";

u16 Read16(const u8* bytes)
{
  return u16(bytes[0] | bytes[1] << 8);
}

u32 Read32(const u8* bytes)
{
  return u32(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | u32(bytes[3]) << 24);
}

void Write16(u8* bytes, u32 value)
{
  bytes[0] = u8(value);
  bytes[1] = u8(value >> 8);
}

void Write32(u8* bytes, u32 value)
{
  Write16(bytes, value);
  Write16(bytes + 2, value >> 16);
}

// Folds ASCII letters only, byte by byte, so UTF-8 sequences pass unchanged and two names that
// differ in the case of an accented letter count as different names.
char FoldCase(char c)
{
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string Folded(std::string_view name)
{
  std::string folded(name);
  std::ranges::transform(folded, folded.begin(), FoldCase);
  return folded;
}

// Rotates the sum right by one bit and adds the next byte, over all 11 bytes with their padding; a
// sum of 0x01 becomes 0x80 before the add. Each long name entry carries this value, which is how
// Index tells that a long name belongs to the short entry after it.
u8 ShortNameChecksum(const u8* name)
{
  u8 sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = u8(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

bool IsShortNameCharacter(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         SHORT_NAME_PUNCTUATION.find(c) != std::string_view::npos;
}

// What the bytes from 0x80 up of a short name stand for, in the code page that FAT volumes have
// used since the first PCs.
constexpr std::array<char16_t, 128> OEM_CHARACTERS = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Names written without a long name may still ask for a lower-case base or extension.
constexpr u8 LOWER_CASE_BASE = 0x08;
constexpr u8 LOWER_CASE_EXTENSION = 0x10;

// Turns the 11 padded bytes into UTF-8 text: "README  TXT" becomes "README.TXT", or "readme.TXT"
// when the flags hold only LOWER_CASE_BASE. An empty extension leaves out the dot. Callers that
// compare short names pass no flags, so that both sides keep the stored case.
std::string ShortNameText(const u8* name, u8 case_flags = 0)
{
  std::string base(reinterpret_cast<const char*>(name), 8);
  std::string extension(reinterpret_cast<const char*>(name + 8), 3);
  // A first byte of 0x05 stands for 0xE5, which would mark the entry deleted.
  if (!base.empty() && u8(base[0]) == 0x05)
    base[0] = char(DELETED_ENTRY);
  // For a field of nothing but spaces the search gives npos, and npos + 1 is 0, so the whole text
  // is erased.
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  const auto decode = [](std::string_view text, bool lower) {
    std::u16string wide;
    for (const char c : text)
    {
      char16_t character = u8(c) < 0x80 ? char16_t(u8(c)) : OEM_CHARACTERS[u8(c) - 0x80];
      // The letters from 0xC0 to 0xDE lie 0x20 below their lower-case forms, just as A to Z do:
      // 0xC7 becomes 0xE7. 0xD7 is the multiplication sign and has no case.
      const bool upper_latin = (character >= u'A' && character <= u'Z') ||
                               (character >= 0xC0 && character <= 0xDE && character != 0xD7);
      if (lower && upper_latin)
        character += 0x20;
      wide.push_back(character);
    }
    return UTF16ToUTF8(wide);
  };
  const std::string decoded_base = decode(base, case_flags & LOWER_CASE_BASE);
  const std::string decoded_extension = decode(extension, case_flags & LOWER_CASE_EXTENSION);
  return decoded_extension.empty() ? decoded_base : decoded_base + "." + decoded_extension;
}

// The name as its own short name, when it is one: upper case 8.3 of permitted characters.
std::optional<std::array<u8, 11>> AsShortName(std::string_view name)
{
  if (name == "." || name == "..")
    return std::nullopt;
  // Splitting at the first dot gives "A.B.C" the extension "B.C", which the test for a second dot
  // refuses. "FILE." is refused too, since the stored form could not show its dot.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos ||
      (dot != std::string_view::npos && extension.empty()))
  {
    return std::nullopt;
  }
  // Lower-case letters fail here, so "readme.txt" is no short name of its own and gets long name
  // entries that preserve its case.
  if (!std::ranges::all_of(base, IsShortNameCharacter) ||
      !std::ranges::all_of(extension, IsShortNameCharacter))
  {
    return std::nullopt;
  }
  std::array<u8, 11> short_name;
  short_name.fill(' ');
  std::ranges::copy(base, short_name.begin());
  std::ranges::copy(extension, short_name.begin() + 8);
  return short_name;
}

// The base of a made-up short name: what is left of the long name's characters once those that a
// short name cannot hold have become '_'.
std::array<u8, 11> ShortNameBasis(std::string_view name)
{
  std::array<u8, 11> basis;
  basis.fill(' ');
  const size_t last_dot = name.rfind('.');
  // A dot at the very start does not begin an extension: ".profile" is all stem, and becomes
  // "PROFILE" once the dot is skipped.
  const std::string_view stem = name.substr(0, last_dot == 0 ? name.size() : last_dot);
  const std::string_view extension =
      last_dot == 0 || last_dot == std::string_view::npos ? "" : name.substr(last_dot + 1);
  auto fill = [](std::string_view from, auto out, size_t limit) {
    size_t count = 0;
    for (const char c : from)
    {
      if (count == limit)
        break;
      if (c == ' ' || c == '.')
        continue;
      // This works on bytes, so a character that takes two bytes in UTF-8 becomes two underscores.
      const char upper = FoldCase(c);
      *out++ = u8(IsShortNameCharacter(upper) ? upper : '_');
      ++count;
    }
    return count;
  };
  // A stem of only dots and spaces leaves nothing over, and a short name must not begin with
  // padding.
  if (fill(stem, basis.begin(), 8) == 0)
    basis[0] = '_';
  fill(extension, basis.begin() + 8, 3);
  return basis;
}

struct ParsedEntry
{
  // Of the entry with the short name; the long name's entries come just before it.
  u32 index = 0;
  // Equal to index when the entry has no long name. RemoveEntry marks everything from here to
  // index as deleted.
  u32 first_index = 0;
  std::string name;
  std::string short_name;
  u8 attributes = 0;
  u32 size = 0;
  u32 first_cluster = 0;
};

// A folder's entries in memory, with the disk sectors that they came from.
struct Folder
{
  // 0 stands for the root folder on every type, also on FAT32, where the root has a real cluster
  // number.
  u32 cluster = 0;
  // One disk sector for each SECTOR_SIZE bytes of the image, in the same order, so that
  // StoreEntries can get from an entry's index to the sector to write.
  std::vector<u64> sectors;
  std::vector<u8> bytes;
  std::vector<ParsedEntry> entries;
  // Both the short and the long name, case folded, lead to a position in `entries`. Positions must
  // therefore never shift.
  std::unordered_map<std::string, size_t> by_name;
  // Names already taken, for MakeShortName. Add also puts a volume label's name here, though the
  // label gets no place in `entries`.
  std::unordered_set<std::string> short_names;

  u32 EntryCount() const { return u32(bytes.size() / ENTRY_SIZE); }
  u8* Entry(u32 index) { return &bytes[size_t(index) * ENTRY_SIZE]; }

  // Rebuilds the lists from the raw bytes. The entries of a long name come last part first, so a
  // name of 20 characters is stored as part 2 with the LAST_LONG_ENTRY bit, part 1, then the short
  // entry. expected_order goes 2, 1, 0 along the way, and only 0 at the short entry means that the
  // long name is complete; -1 means that none is under way.
  void Index()
  {
    entries.clear();
    by_name.clear();
    short_names.clear();
    std::u16string long_name;
    int expected_order = -1;
    u8 checksum = 0;
    u32 first_index = 0;
    for (u32 index = 0; index < EntryCount(); ++index)
    {
      const u8* entry = Entry(index);
      // A first byte of zero marks the end of the folder; nothing after it is looked at.
      if (entry[0] == 0)
        break;
      if (entry[0] == DELETED_ENTRY)
      {
        expected_order = -1;
        continue;
      }
      if ((entry[11] & 0x3F) == ATTRIBUTE_LONG_NAME)
      {
        const int order = entry[0] & 0x1F;
        if (entry[0] & LAST_LONG_ENTRY)
        {
          // Sized for all parts at once, because each part is written to its own place counted
          // from the front. The order has five bits, so this is at most 31 * 13 = 403 characters.
          long_name.assign(size_t(order) * CHARACTERS_PER_LONG_ENTRY, u'\0');
          checksum = entry[13];
          expected_order = order;
          first_index = index;
        }
        // A part that is out of order or carries another checksum drops the whole long name, and
        // the file is then known by its short name alone.
        if (order == 0 || order != expected_order || entry[13] != checksum)
        {
          expected_order = -1;
          continue;
        }
        for (size_t i = 0; i < CHARACTERS_PER_LONG_ENTRY; ++i)
        {
          long_name[(order - 1) * CHARACTERS_PER_LONG_ENTRY + i] =
              char16_t(Read16(entry + LONG_NAME_OFFSETS[i]));
        }
        --expected_order;
        continue;
      }
      ParsedEntry parsed;
      parsed.index = index;
      parsed.first_index = index;
      parsed.short_name = ShortNameText(entry);
      parsed.name = ShortNameText(entry, entry[12]);
      // The checksum is tested against the short entry itself, so a long name left behind by
      // software that rewrote only the short entry is not attached to the wrong file.
      if (expected_order == 0 && ShortNameChecksum(entry) == checksum)
      {
        // The name ends at its first zero. A name that fills its parts exactly, such as one of 13
        // characters, has no zero, and npos then takes the whole text.
        const size_t end = long_name.find(u'\0');
        parsed.name = UTF16ToUTF8(std::u16string_view(long_name).substr(0, end));
        parsed.first_index = first_index;
      }
      expected_order = -1;
      parsed.attributes = entry[11];
      parsed.size = Read32(entry + 28);
      parsed.first_cluster = u32(Read16(entry + 20)) << 16 | Read16(entry + 26);
      Add(std::move(parsed));
    }
  }

  // emplace leaves an existing key alone, so the second call does nothing when both names fold to
  // the same text, and of two clashing entries the earlier one is found.
  void Add(ParsedEntry parsed)
  {
    short_names.insert(parsed.short_name);
    if (parsed.attributes & ATTRIBUTE_VOLUME_LABEL)
      return;
    by_name.emplace(Folded(parsed.short_name), entries.size());
    by_name.emplace(Folded(parsed.name), entries.size());
    entries.push_back(std::move(parsed));
  }

  const ParsedEntry* Find(std::string_view name) const
  {
    const auto found = by_name.find(Folded(name));
    return found == by_name.end() || entries[found->second].index == u32(-1)
               ? nullptr
               : &entries[found->second];
  }

  // Overwrites the entry's index, so a caller that still needs the index must read it beforehand.
  // The names are erased so that a new entry may use them again.
  void Forget(const ParsedEntry& entry)
  {
    short_names.erase(entry.short_name);
    by_name.erase(Folded(entry.short_name));
    by_name.erase(Folded(entry.name));
    // Kept in place, so that the indices in the map stay right, but found no more.
    const_cast<ParsedEntry&>(entry).index = u32(-1);
  }
};
}  // namespace

bool IsValidLongName(std::string_view name)
{
  if (name.empty() || name == "." || name == ".." || name.back() == ' ' || name.back() == '.')
    return false;
  for (const char c : name)
  {
    if (u8(c) < 0x20 || FORBIDDEN_CHARACTERS.find(c) != std::string_view::npos)
      return false;
  }
  // The limit counts UTF-16 units, the form in which the name is stored, not bytes of UTF-8. A
  // name whose conversion comes out empty is refused as well.
  const std::u16string wide = UTF8ToUTF16(name);
  return !wide.empty() && wide.size() <= MAX_LONG_NAME;
}

struct Volume::Impl
{
  Disk& disk;
  Geometry geometry;
  std::vector<u8> fat;
  std::vector<bool> dirty_fat_sectors;
  // Where FAT32 keeps its free count; 0 when there is none.
  u64 info_sector = 0;
  u32 next_free_hint = 2;
  u32 current_folder = 0;
  std::optional<Folder> cached_folder;
  std::vector<u8> sector_buffer = std::vector<u8>(SECTOR_SIZE);

  Impl(Disk& disk_, const Geometry& geometry_) : disk(disk_), geometry(geometry_) {}

  u32 ClusterBytes() const { return geometry.sectors_per_cluster * SECTOR_SIZE; }
  u64 ClusterSector(u32 cluster) const
  {
    // Clusters are numbered from 2, so cluster 2 lies at data_start. With data_start 33 and four
    // sectors per cluster, cluster 5 starts at sector 33 + 3 * 4 = 45. The caller must have
    // checked the number with IsCluster, since 0 or 1 would wrap.
    return geometry.data_start + u64(cluster - 2) * geometry.sectors_per_cluster;
  }
  bool IsCluster(u32 value) const { return value >= 2 && value < geometry.fat_entry_count; }

  u32 EndOfChain() const
  {
    switch (geometry.type)
    {
    case FatType::Fat12:
      return 0xFFF;
    case FatType::Fat16:
      return 0xFFFF;
    case FatType::Fat32:
      break;
    }
    return 0x0FFFFFFF;
  }

  u32 GetEntry(u32 cluster) const
  {
    switch (geometry.type)
    {
    case FatType::Fat12:
    {
      // Two FAT12 entries share three bytes. Cluster 4 has the low 12 bits of the pair at byte 6,
      // and cluster 5 the high 12 bits of the pair at byte 7.
      const size_t offset = cluster + cluster / 2;
      const u16 pair = Read16(&fat[offset]);
      return cluster & 1 ? pair >> 4 : pair & 0xFFF;
    }
    case FatType::Fat16:
      return Read16(&fat[size_t(cluster) * 2]);
    case FatType::Fat32:
      break;
    }
    return Read32(&fat[size_t(cluster) * 4]) & 0x0FFFFFFF;
  }

  // Changes the table in memory only and marks the sectors for Flush. The value must fit the
  // type's entry width.
  void SetEntry(u32 cluster, u32 value)
  {
    size_t offset = 0;
    size_t width = 2;
    switch (geometry.type)
    {
    case FatType::Fat12:
    {
      offset = cluster + cluster / 2;
      const u16 pair = Read16(&fat[offset]);
      // The four bits of the pair that belong to the neighbouring cluster are kept; losing them
      // would damage another chain.
      Write16(&fat[offset],
              cluster & 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF));
      break;
    }
    case FatType::Fat16:
      offset = size_t(cluster) * 2;
      Write16(&fat[offset], value);
      break;
    case FatType::Fat32:
      offset = size_t(cluster) * 4;
      width = 4;
      // The top four bits are reserved and kept.
      Write32(&fat[offset], (Read32(&fat[offset]) & 0xF0000000) | (value & 0x0FFFFFFF));
      break;
    }
    // Both ends are marked because a FAT12 entry can straddle two sectors: with 512-byte sectors,
    // cluster 341 lies at bytes 511 and 512.
    dirty_fat_sectors[offset / SECTOR_SIZE] = true;
    dirty_fat_sectors[(offset + width - 1) / SECTOR_SIZE] = true;
  }

  // The next cluster of a chain, or none at its end. A damaged chain is an internal error.
  Result Next(u32 cluster, u32* next) const
  {
    const u32 value = GetEntry(cluster);
    // Clearing the low three bits accepts all eight end marks, such as 0xFFF8 to 0xFFFF on FAT16.
    // A free entry, 0, inside a chain falls through to the error below.
    if (value >= (EndOfChain() & ~7u))
    {
      *next = 0;
      return Result::Ok;
    }
    if (!IsCluster(value))
      return Result::InternalError;
    *next = value;
    return Result::Ok;
  }

  // Moves a file's cluster to the one that holds `position`, growing the chain when asked.
  Result SeekCluster(u32 first_cluster, u32 position, bool grow, u32* cluster, u32* cluster_index,
                     u32* new_first)
  {
    // With clusters of 4096 bytes, position 10000 lies in cluster number 2 of the chain, counted
    // from 0.
    const u32 wanted = position / ClusterBytes();
    // A cluster of 0 means that no place in the chain is known yet, so the walk starts at the
    // head. A file without clusters gets its first one here, and new_first hands it back for the
    // caller to keep in the file's entry.
    if (*cluster == 0)
    {
      if (first_cluster == 0)
      {
        if (!grow)
          return Result::InternalError;
        if (const Result result = Allocate(0, cluster); result != Result::Ok)
          return result;
        *new_first = *cluster;
      }
      else
      {
        *cluster = first_cluster;
      }
      *cluster_index = 0;
    }
    // The walk only goes forward from the remembered cluster, which saves sequential transfers
    // from following the chain from its head each time.
    while (*cluster_index < wanted)
    {
      if (!IsCluster(*cluster))
        return Result::InternalError;
      u32 next;
      if (const Result result = Next(*cluster, &next); result != Result::Ok)
        return result;
      if (next == 0)
      {
        if (!grow)
          return Result::InternalError;
        if (const Result result = Allocate(*cluster, &next); result != Result::Ok)
          return result;
      }
      *cluster = next;
      ++*cluster_index;
    }
    return IsCluster(*cluster) ? Result::Ok : Result::InternalError;
  }

  // A new cluster of a folder has to be zeroed, because whatever lay there before would be read as
  // entries.
  Result ZeroCluster(u32 cluster)
  {
    const std::vector<u8> zeros(ClusterBytes());
    return disk.WriteSectors(zeros.data(), ClusterSector(cluster), geometry.sectors_per_cluster)
               ? Result::Ok
               : Result::DiskError;
  }

  // A free cluster, marked as the end of a chain and linked after `previous` if there is one.
  Result Allocate(u32 previous, u32* cluster)
  {
    const u32 count = geometry.fat_entry_count - 2;
    for (u32 step = 0; step < count; ++step)
    {
      // The search starts at the hint and wraps round to cluster 2. With 10 table entries, count
      // is 8; from hint 8, step 3 tries 2 + (6 + 3) % 8 = 3.
      const u32 candidate = 2 + (next_free_hint - 2 + step) % count;
      if (GetEntry(candidate) != 0)
        continue;
      // The new cluster gets its end mark before the old tail is pointed at it, so that the chain
      // in memory ends properly at each step.
      SetEntry(candidate, EndOfChain());
      if (previous != 0)
        SetEntry(previous, candidate);
      next_free_hint = candidate + 1 < geometry.fat_entry_count ? candidate + 1 : 2;
      *cluster = candidate;
      return Result::Ok;
    }
    // A full volume is reported as Denied, and the table is unchanged.
    return Result::Denied;
  }

  // Does nothing for 0, the first cluster of an empty file. Each link is read before its entry is
  // cleared, as clearing it loses the way onward. The step limit is a second stop besides the
  // range check.
  Result FreeChain(u32 first)
  {
    u32 cluster = first;
    for (u32 steps = 0; cluster != 0; ++steps)
    {
      if (!IsCluster(cluster) || steps >= geometry.fat_entry_count)
        return Result::InternalError;
      u32 next;
      if (const Result result = Next(cluster, &next); result != Result::Ok)
        return result;
      SetEntry(cluster, 0);
      cluster = next;
    }
    return Result::Ok;
  }

  // Writes each dirty sector to every copy of the table. The flag is cleared only once all copies
  // are written, so after a disk error a later call tries that sector again.
  Result Flush()
  {
    for (size_t sector = 0; sector < dirty_fat_sectors.size(); ++sector)
    {
      if (!dirty_fat_sectors[sector])
        continue;
      for (u32 copy = 0; copy < geometry.fat_count; ++copy)
      {
        const u64 target = geometry.fat_start + u64(copy) * geometry.sectors_per_fat + sector;
        if (!disk.WriteSectors(&fat[sector * SECTOR_SIZE], target, 1))
          return Result::DiskError;
      }
      dirty_fat_sectors[sector] = false;
    }
    return WriteFreeCount();
  }

  Result WriteFreeCount()
  {
    if (info_sector == 0)
      return Result::Ok;
    // This uses the same sector_buffer as partial reads and writes of files, so its contents hold
    // only within one call.
    if (!disk.ReadSectors(sector_buffer.data(), info_sector, 1))
      return Result::DiskError;
    // Without both signatures the sector is not taken for an information sector, and it is left
    // untouched rather than overwritten. This does not count as an error.
    if (Read32(&sector_buffer[0]) != 0x41615252 || Read32(&sector_buffer[484]) != 0x61417272)
      return Result::Ok;
    Write32(&sector_buffer[488], CountFree());
    Write32(&sector_buffer[492], next_free_hint);
    return disk.WriteSectors(sector_buffer.data(), info_sector, 1) ? Result::Ok : Result::DiskError;
  }

  u32 CountFree() const
  {
    u32 free = 0;
    for (u32 cluster = 2; cluster < geometry.fat_entry_count; ++cluster)
      free += GetEntry(cluster) == 0;
    return free;
  }

  // The root folder is 0 whatever the type; on FAT32 its clusters start at the geometry's root.
  bool HasFixedRoot() const { return geometry.type != FatType::Fat32; }
  // Yields 0 for a fixed root, which has no clusters, and the root's real cluster on FAT32.
  u32 FirstClusterOf(u32 folder) const
  {
    return folder == 0 && !HasFixedRoot() ? u32(geometry.root) : folder;
  }

  // Gives the cached image when it is the folder asked for, and otherwise reads the folder whole.
  // There is room for one image, so a call for another folder ends the life of every Folder and
  // ParsedEntry pointer taken before it. The image is built aside and cached only when all reads
  // have succeeded.
  Result LoadFolder(u32 folder, Folder** loaded)
  {
    if (cached_folder && cached_folder->cluster == folder)
    {
      *loaded = &*cached_folder;
      return Result::Ok;
    }
    cached_folder.reset();
    Folder image;
    image.cluster = folder;
    if (folder == 0 && HasFixedRoot())
    {
      const u32 sectors = (geometry.root_entry_count * ENTRY_SIZE + SECTOR_SIZE - 1) / SECTOR_SIZE;
      for (u32 i = 0; i < sectors; ++i)
        image.sectors.push_back(geometry.root + i);
    }
    else
    {
      u32 cluster = FirstClusterOf(folder);
      // Bounds a chain that loops back on itself. 65536 entries of 32 bytes are 2 MiB, so with
      // clusters of 4096 bytes the walk ends after 512 + 1 clusters.
      const u32 cluster_limit = MAX_FOLDER_ENTRIES * ENTRY_SIZE / ClusterBytes() + 1;
      for (u32 steps = 0; cluster != 0; ++steps)
      {
        if (!IsCluster(cluster) || steps >= cluster_limit)
          return Result::InternalError;
        for (u32 i = 0; i < geometry.sectors_per_cluster; ++i)
          image.sectors.push_back(ClusterSector(cluster) + i);
        if (const Result result = Next(cluster, &cluster); result != Result::Ok)
          return result;
      }
    }
    image.bytes.resize(image.sectors.size() * SECTOR_SIZE);
    for (size_t i = 0; i < image.sectors.size(); ++i)
    {
      if (!disk.ReadSectors(&image.bytes[i * SECTOR_SIZE], image.sectors[i], 1))
        return Result::DiskError;
    }
    image.Index();
    cached_folder = std::move(image);
    *loaded = &*cached_folder;
    return Result::Ok;
  }

  // Writes whole sectors from the image, so the image must already hold the new bytes. A long name
  // may cross a sector boundary, in which case both sectors are written. count must be at least 1.
  Result StoreEntries(Folder& folder, u32 first, u32 count)
  {
    const size_t first_sector = first / ENTRIES_PER_SECTOR;
    const size_t last_sector = (first + count - 1) / ENTRIES_PER_SECTOR;
    for (size_t sector = first_sector; sector <= last_sector; ++sector)
    {
      if (!disk.WriteSectors(&folder.bytes[sector * SECTOR_SIZE], folder.sectors[sector], 1))
        return Result::DiskError;
    }
    return Result::Ok;
  }

  // Room for `count` entries in a row, growing the folder by a cluster where it can grow.
  Result FindRoom(Folder& folder, u32 count, u32* first)
  {
    // Deleted and never used entries count alike. The run at the folder's end is carried into the
    // growing below: with 16 entries of which the last 2 are free, a request for 3 grows by 16 to
    // a run of 18, and starts at 32 - 18 = 14.
    u32 run = 0;
    for (u32 index = 0; index < folder.EntryCount(); ++index)
    {
      const u8 mark = folder.Entry(index)[0];
      run = mark == 0 || mark == DELETED_ENTRY ? run + 1 : 0;
      if (run == count)
      {
        *first = index + 1 - count;
        return Result::Ok;
      }
    }
    // The root of FAT12 and FAT16 has a fixed size and no chain to extend.
    if (folder.cluster == 0 && HasFixedRoot())
      return Result::Denied;
    while (true)
    {
      if (folder.EntryCount() + ENTRIES_PER_SECTOR * geometry.sectors_per_cluster >
          MAX_FOLDER_ENTRIES)
      {
        return Result::Denied;
      }
      // The reverse of ClusterSector, where the division drops the sector's place within its
      // cluster. With data_start 33 and four sectors per cluster, last sector 48 gives 15 / 4 + 2
      // = 5.
      const u32 last_cluster =
          u32((folder.sectors.back() - geometry.data_start) / geometry.sectors_per_cluster + 2);
      u32 cluster;
      if (const Result result = Allocate(last_cluster, &cluster); result != Result::Ok)
        return result;
      if (const Result result = ZeroCluster(cluster); result != Result::Ok)
        return result;
      for (u32 i = 0; i < geometry.sectors_per_cluster; ++i)
        folder.sectors.push_back(ClusterSector(cluster) + i);
      folder.bytes.resize(folder.sectors.size() * SECTOR_SIZE);
      run += ENTRIES_PER_SECTOR * geometry.sectors_per_cluster;
      if (run >= count)
      {
        *first = folder.EntryCount() - run;
        // The longer chain reaches the disk before the caller stores entries in the new cluster,
        // so the entries are never beyond what the chain on disk leads to.
        return Flush();
      }
    }
  }

  // Puts "~1", "~2" and so on after the basis until the folder has no such name. "Long file
  // name.txt" has the basis LONGFILE and TXT, and the tail takes the place of the last two
  // letters: "LONGFI~1.TXT".
  std::array<u8, 11> MakeShortName(const Folder& folder, std::string_view name) const
  {
    const std::array<u8, 11> basis = ShortNameBasis(name);
    const size_t stem_length =
        size_t(std::ranges::find(basis.begin(), basis.begin() + 8, u8(' ')) - basis.begin());
    for (u32 number = 1; number < 1'000'000; ++number)
    {
      const std::string tail = "~" + std::to_string(number);
      std::array<u8, 11> candidate = basis;
      // A short stem keeps all its letters and the tail follows directly: AB becomes "AB~1". A
      // longer tail leaves fewer letters, but at least one, as the tail has seven characters at
      // most.
      const size_t keep = std::min(stem_length, 8 - tail.size());
      std::ranges::fill(candidate.begin() + keep, candidate.begin() + 8, u8(' '));
      std::ranges::copy(tail, candidate.begin() + keep);
      if (!folder.short_names.contains(ShortNameText(candidate.data())))
        return candidate;
    }
    return basis;
  }

  // Finds room, fills the entries in the cached image, stores them and only then adds the result
  // to the folder's lists. The caller must have made sure that the name is not yet there. A name
  // that is its own short name takes one entry; one of 20 characters takes (20 + 12) / 13 = 2
  // more.
  Result CreateEntry(Folder& folder, std::string_view name, u8 attributes, u32 first_cluster,
                     ParsedEntry* created)
  {
    if (!IsValidLongName(name))
      return Result::InvalidName;
    const std::optional<std::array<u8, 11>> own_short_name = AsShortName(name);
    const std::array<u8, 11> short_name =
        own_short_name ? *own_short_name : MakeShortName(folder, name);
    const std::u16string wide = UTF8ToUTF16(name);
    const u32 long_entries =
        own_short_name
            ? 0
            : u32((wide.size() + CHARACTERS_PER_LONG_ENTRY - 1) / CHARACTERS_PER_LONG_ENTRY);
    u32 first;
    if (const Result result = FindRoom(folder, long_entries + 1, &first); result != Result::Ok)
      return result;

    const u8 checksum = ShortNameChecksum(short_name.data());
    // The parts go in from the highest order down, so that part 1 ends up right before the short
    // entry, as Index expects them.
    for (u32 order = long_entries; order >= 1; --order)
    {
      u8* entry = folder.Entry(first + long_entries - order);
      std::memset(entry, 0, ENTRY_SIZE);
      entry[0] = u8(order | (order == long_entries ? LAST_LONG_ENTRY : 0));
      entry[11] = ATTRIBUTE_LONG_NAME;
      entry[13] = checksum;
      for (size_t i = 0; i < CHARACTERS_PER_LONG_ENTRY; ++i)
      {
        const size_t position = (order - 1) * CHARACTERS_PER_LONG_ENTRY + i;
        // One zero follows the name and the rest is filled with 0xFFFF: 20 characters leave the
        // zero at position 20 and the filler at 21 to 25. A name that fills its last part has
        // neither.
        const u16 character = position < wide.size()    ? u16(wide[position])
                              : position == wide.size() ? 0x0000
                                                        : 0xFFFF;
        Write16(entry + LONG_NAME_OFFSETS[i], character);
      }
    }
    u8* entry = folder.Entry(first + long_entries);
    std::memset(entry, 0, ENTRY_SIZE);
    std::ranges::copy(short_name, entry);
    if (entry[0] == DELETED_ENTRY)
      entry[0] = 0x05;
    entry[11] = attributes;
    const u32 stamp = disk.GetTimestamp();
    // The low half of the stamp is the time and the high half the date. A new entry gets the same
    // stamp for creation and last write, and its date for last access.
    Write16(entry + 14, stamp);
    Write16(entry + 16, stamp >> 16);
    Write16(entry + 18, stamp >> 16);
    Write16(entry + 22, stamp);
    Write16(entry + 24, stamp >> 16);
    Write16(entry + 20, first_cluster >> 16);
    Write16(entry + 26, first_cluster);
    if (const Result result = StoreEntries(folder, first, long_entries + 1); result != Result::Ok)
      return result;

    ParsedEntry parsed;
    parsed.index = first + long_entries;
    parsed.first_index = first;
    parsed.name = own_short_name ? ShortNameText(short_name.data()) : std::string(name);
    parsed.short_name = ShortNameText(short_name.data());
    parsed.attributes = attributes;
    parsed.first_cluster = first_cluster;
    folder.Add(parsed);
    *created = std::move(parsed);
    return Result::Ok;
  }

  // Rewrites the start, size and write time of one entry. It goes by folder and index rather than
  // by pointer, because other folders may have been loaded since the file was opened.
  Result UpdateEntry(u32 folder_cluster, u32 index, u32 first_cluster, u32 size)
  {
    Folder* folder;
    if (const Result result = LoadFolder(folder_cluster, &folder); result != Result::Ok)
      return result;
    if (index >= folder->EntryCount())
      return Result::InternalError;
    u8* entry = folder->Entry(index);
    Write16(entry + 20, first_cluster >> 16);
    Write16(entry + 26, first_cluster);
    Write32(entry + 28, size);
    const u32 stamp = disk.GetTimestamp();
    Write16(entry + 22, stamp);
    Write16(entry + 24, stamp >> 16);
    entry[11] |= ATTRIBUTE_ARCHIVE;
    // The parsed copy has to follow the bytes, or a later Find in the cached folder would give the
    // old start and size.
    for (ParsedEntry& parsed : folder->entries)
    {
      if (parsed.index == index)
      {
        parsed.first_cluster = first_cluster;
        parsed.size = size;
      }
    }
    return StoreEntries(*folder, index, 1);
  }

  Result RemoveEntry(Folder& folder, const ParsedEntry& entry)
  {
    // Marks the long name's entries along with the short one, since both were found as one name.
    for (u32 index = entry.first_index; index <= entry.index; ++index)
      folder.Entry(index)[0] = DELETED_ENTRY;
    // Taken before Forget, which overwrites entry.index.
    const u32 first = entry.first_index;
    const u32 count = entry.index - entry.first_index + 1;
    folder.Forget(entry);
    return StoreEntries(folder, first, count);
  }

  // The folder that a path leads to.
  Result WalkTo(std::string_view path, u32* folder_cluster)
  {
    u32 folder = current_folder;
    if (path.starts_with('/'))
      folder = 0;
    // Counts the names walked, not the nesting, so "a/../a" adds three. Empty names and "." are
    // passed over before this: "/a//b/" walks only a and b.
    u32 depth = 0;
    while (!path.empty())
    {
      const size_t slash = path.find('/');
      const std::string_view name = path.substr(0, slash);
      path = slash == std::string_view::npos ? "" : path.substr(slash + 1);
      if (name.empty() || name == ".")
        continue;
      // Folders that lead back to themselves must not keep a walk going for ever.
      if (++depth > MAX_FOLDER_ENTRIES)
        return Result::NoPath;
      Folder* loaded;
      if (const Result result = LoadFolder(folder, &loaded); result != Result::Ok)
        return result;
      // The root has no entry for its parent, so ".." stays there instead of failing.
      if (name == ".." && folder == 0)
        continue;
      const ParsedEntry* entry = loaded->Find(name);
      if (!entry || !(entry->attributes & ATTRIBUTE_DIRECTORY))
        return Result::NoPath;
      // The root on FAT32 can be met under its real cluster number. Mapping it to 0 gives it a
      // single name, on which the cache, the current folder and the test for ".." above rely.
      folder = entry->first_cluster == FirstClusterOf(0) ? 0 : entry->first_cluster;
      if (folder != 0 && !IsCluster(folder))
        return Result::InternalError;
    }
    *folder_cluster = folder;
    return Result::Ok;
  }

  // The folder that holds the last name of a path, and that name.
  Result Split(std::string_view path, u32* folder, std::string_view* name)
  {
    // Slashes at the end do not count, so "/a/b/" gives the name "b" in "/a".
    while (path.size() > 1 && path.ends_with('/'))
      path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    *name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "/b" keeps the slash as its parent, the root, while "b" has an empty parent and so means the
    // current folder. A path of only "/" has no last name and is refused below.
    const std::string_view parent =
        slash == std::string_view::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    if (name->empty() || *name == "." || *name == "..")
      return Result::InvalidName;
    return WalkTo(parent, folder);
  }
};

// m_geometry is set from impl before impl is moved away. Members are initialised in the order of
// their declaration, so m_geometry has to stay declared ahead of m_impl.
Volume::Volume(std::unique_ptr<Impl> impl) : m_geometry(impl->geometry), m_impl(std::move(impl)) {}
Volume::Volume(Volume&&) noexcept = default;
// Open files and directories hold the address of their volume, so after a move the new object
// refuses those opened on the old one with InvalidObject.
Volume& Volume::operator=(Volume&&) noexcept = default;
Volume::~Volume() = default;

// Mounts with a geometry that the caller already knows. The volume keeps a reference to the disk,
// which must outlive it. `result` may be null, in which case the status goes to a local that is
// dropped.
std::optional<Volume> Volume::Mount(Disk& disk, const Geometry& geometry, Result* result)
{
  Result ignored;
  Result& status = result ? *result : ignored;
  const u64 entry_bits = geometry.type == FatType::Fat12   ? 12
                         : geometry.type == FatType::Fat16 ? 16
                                                           : 32;
  // Makes sure that GetEntry stays inside the table for every cluster below fat_entry_count. One
  // sector of 512 bytes can hold 341 FAT12 entries, as 341 * 12 / 8 + 1 = 512, while 342 would
  // need 514.
  const bool valid = geometry.fat_entry_count > 2 && geometry.sectors_per_cluster != 0 &&
                     geometry.fat_count != 0 && geometry.sectors_per_fat != 0 &&
                     // The last entry of FAT12 spans two bytes.
                     geometry.fat_entry_count * entry_bits / 8 + 1 <=
                         u64(geometry.sectors_per_fat) * SECTOR_SIZE &&
                     (geometry.type == FatType::Fat32
                          ? geometry.root >= 2 && geometry.root < geometry.fat_entry_count
                          : geometry.root_entry_count != 0);
  if (!valid)
  {
    status = Result::NoFileSystem;
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>(disk, geometry);
  impl->fat.resize(size_t(geometry.sectors_per_fat) * SECTOR_SIZE);
  if (!disk.ReadSectors(impl->fat.data(), geometry.fat_start, geometry.sectors_per_fat))
  {
    status = Result::DiskError;
    return std::nullopt;
  }
  impl->dirty_fat_sectors.assign(geometry.sectors_per_fat, false);
  status = Result::Ok;
  return Volume(std::move(impl));
}

// Works out the geometry from the boot sector and hands it to the other Mount, which checks it
// once more and loads the table.
std::optional<Volume> Volume::Mount(Disk& disk, Result* result)
{
  Result ignored;
  Result& status = result ? *result : ignored;
  std::array<u8, SECTOR_SIZE> boot;
  if (!disk.ReadSectors(boot.data(), 0, 1))
  {
    status = Result::DiskError;
    return std::nullopt;
  }
  const u32 bytes_per_sector = Read16(&boot[11]);
  const u32 sectors_per_cluster = boot[13];
  const u32 reserved = Read16(&boot[14]);
  const u32 fat_count = boot[16];
  const u32 root_entries = Read16(&boot[17]);
  // The size has a 16-bit field and a 32-bit one; the larger field counts only when the smaller is
  // zero. The table's size below works the same way.
  const u32 total = Read16(&boot[19]) != 0 ? Read16(&boot[19]) : Read32(&boot[32]);
  const u32 fat_size = Read16(&boot[22]) != 0 ? Read16(&boot[22]) : Read32(&boot[36]);
  const u32 root_sectors = (root_entries * ENTRY_SIZE + SECTOR_SIZE - 1) / SECTOR_SIZE;
  const u64 data_start = reserved + u64(fat_count) * fat_size + root_sectors;
  // data_start must lie before the end, or the subtraction for the cluster count would wrap.
  if (Read16(&boot[510]) != 0xAA55 || bytes_per_sector != SECTOR_SIZE || sectors_per_cluster == 0 ||
      (sectors_per_cluster & (sectors_per_cluster - 1)) != 0 || reserved == 0 || fat_count == 0 ||
      fat_size == 0 || data_start >= total)
  {
    status = Result::NoFileSystem;
    return std::nullopt;
  }
  const u32 clusters = u32((total - data_start) / sectors_per_cluster);
  Geometry geometry;
  // The type follows from the number of clusters alone, not from any text in the sector. A floppy
  // of 2880 sectors with 1 reserved, two tables of 9 and 224 root entries has data_start 1 + 18 +
  // 14 = 33, hence 2847 clusters and FAT12.
  geometry.type = clusters < 4085    ? FatType::Fat12
                  : clusters < 65525 ? FatType::Fat16
                                     : FatType::Fat32;
  geometry.fat_count = fat_count;
  geometry.root_entry_count = root_entries;
  geometry.sectors_per_cluster = sectors_per_cluster;
  geometry.fat_start = reserved;
  geometry.sectors_per_fat = fat_size;
  geometry.data_start = data_start;
  // Two more than there are clusters, because the table's entries 0 and 1 belong to none.
  geometry.fat_entry_count = clusters + 2;
  if (geometry.type == FatType::Fat32)
  {
    // FAT32 keeps its root in a cluster chain, so a count of fixed root entries contradicts the
    // type.
    if (root_entries != 0)
    {
      status = Result::NoFileSystem;
      return std::nullopt;
    }
    geometry.root = Read32(&boot[44]);
  }
  else
  {
    // The fixed root lies right after the last table, and here root is a sector, whereas on FAT32
    // it is a cluster.
    geometry.root = reserved + u64(fat_count) * fat_size;
  }
  std::optional<Volume> volume = Mount(disk, geometry, &status);
  // The information sector must lie in the reserved area before the tables. Any other number
  // leaves info_sector at 0, and Flush then writes no free count.
  if (volume && geometry.type == FatType::Fat32 && Read16(&boot[48]) != 0 &&
      Read16(&boot[48]) < reserved)
  {
    volume->m_impl->info_sector = Read16(&boot[48]);
  }
  return volume;
}

u32 Volume::CountFreeClusters() const
{
  // Goes through the whole table in memory on each call and does not rely on the count stored on
  // disk.
  return m_impl->CountFree();
}

Result Volume::Flush()
{
  return m_impl->Flush();
}

Result Volume::Open(File& file, std::string_view path, OpenMode mode)
{
  file = File{};
  u32 folder_cluster;
  std::string_view name;
  if (const Result result = m_impl->Split(path, &folder_cluster, &name); result != Result::Ok)
    return result == Result::NoPath && mode == OpenMode::Read ? Result::NoPath : result;
  Folder* folder;
  if (const Result result = m_impl->LoadFolder(folder_cluster, &folder); result != Result::Ok)
    return result;
  const ParsedEntry* entry = folder->Find(name);
  ParsedEntry created;
  if (mode == OpenMode::Read)
  {
    if (!entry || (entry->attributes & ATTRIBUTE_DIRECTORY))
      return Result::NoFile;
  }
  else if (entry)
  {
    if (entry->attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_READ_ONLY))
      return Result::Denied;
    // Copied first, since UpdateEntry sets the start in the cached entry to 0. The entry lets go
    // of the chain before its clusters are freed, so that the entry never names clusters which
    // another file may be given.
    const u32 first = entry->first_cluster;
    const u32 index = entry->index;
    if (const Result result = m_impl->UpdateEntry(folder_cluster, index, 0, 0);
        result != Result::Ok)
    {
      return result;
    }
    if (const Result result = m_impl->FreeChain(first); result != Result::Ok)
      return result;
    if (const Result result = m_impl->LoadFolder(folder_cluster, &folder); result != Result::Ok)
      return result;
    // Looked up again, so that the File below takes the emptied start and size.
    entry = folder->Find(name);
  }
  else
  {
    if (const Result result = m_impl->CreateEntry(*folder, name, ATTRIBUTE_ARCHIVE, 0, &created);
        result != Result::Ok)
    {
      return result;
    }
    entry = &created;
  }
  file.m_volume = this;
  file.m_writable = mode != OpenMode::Read;
  file.m_folder = folder_cluster;
  file.m_entry_index = entry->index;
  file.m_first_cluster = entry->first_cluster;
  file.m_size = entry->size;
  file.m_cluster = entry->first_cluster;
  // Set even before anything is written, so that Close stores the entry and flushes the table. An
  // emptied file needs this for its freed chain to reach the disk.
  file.m_modified = mode != OpenMode::Read;
  return Result::Ok;
}

Result Volume::Read(File& file, u8* buffer, u32 size, u32* read)
{
  *read = 0;
  if (file.m_volume != this)
    return Result::InvalidObject;
  Impl& impl = *m_impl;
  const u32 cluster_bytes = impl.ClusterBytes();
  // Reading stops at the file's end. A position at or past it leaves a size of 0, and the call
  // succeeds with nothing read.
  size = std::min(size, file.m_size - std::min(file.m_size, file.m_position));
  while (size > 0)
  {
    u32 unused_first = 0;
    if (const Result result =
            impl.SeekCluster(file.m_first_cluster, file.m_position, false, &file.m_cluster,
                             &file.m_cluster_index, &unused_first);
        result != Result::Ok)
    {
      return result;
    }
    // Each pass stays within one cluster. With clusters of 4096 bytes and sectors of 512, reading
    // 1000 bytes at 4000 moves 96 bytes from the buffer, then one whole sector of 512 from the
    // next cluster, then the last 392 from the buffer again.
    const u32 in_cluster = file.m_position % cluster_bytes;
    const u32 piece = std::min(size, cluster_bytes - in_cluster);
    const u64 sector = impl.ClusterSector(file.m_cluster) + in_cluster / SECTOR_SIZE;
    const u32 in_sector = in_cluster % SECTOR_SIZE;
    u32 moved;
    if (in_sector == 0 && piece >= SECTOR_SIZE)
    {
      // Whole sectors go straight into the caller's memory, as many as this cluster still holds.
      moved = piece / SECTOR_SIZE * SECTOR_SIZE;
      if (!impl.disk.ReadSectors(buffer, sector, moved / SECTOR_SIZE))
        return Result::DiskError;
    }
    else
    {
      moved = std::min(piece, SECTOR_SIZE - in_sector);
      if (!impl.disk.ReadSectors(impl.sector_buffer.data(), sector, 1))
        return Result::DiskError;
      std::memcpy(buffer, &impl.sector_buffer[in_sector], moved);
    }
    buffer += moved;
    size -= moved;
    file.m_position += moved;
    *read += moved;
  }
  return Result::Ok;
}

Result Volume::Write(File& file, const u8* buffer, u32 size, u32* written)
{
  *written = 0;
  if (file.m_volume != this)
    return Result::InvalidObject;
  if (!file.m_writable)
    return Result::Denied;
  Impl& impl = *m_impl;
  const u32 cluster_bytes = impl.ClusterBytes();
  // A FAT file ends before 4 GiB.
  size = u32(std::min<u64>(size, 0xFFFF'FFFFull - file.m_position));
  while (size > 0)
  {
    if (const Result result =
            impl.SeekCluster(file.m_first_cluster, file.m_position, true, &file.m_cluster,
                             &file.m_cluster_index, &file.m_first_cluster);
        result != Result::Ok)
    {
      return result;
    }
    // Set before the transfer, because SeekCluster may already have added clusters that have to be
    // recorded even when the write itself fails.
    file.m_modified = true;
    const u32 in_cluster = file.m_position % cluster_bytes;
    const u32 piece = std::min(size, cluster_bytes - in_cluster);
    const u64 sector = impl.ClusterSector(file.m_cluster) + in_cluster / SECTOR_SIZE;
    const u32 in_sector = in_cluster % SECTOR_SIZE;
    u32 moved;
    if (in_sector == 0 && piece >= SECTOR_SIZE)
    {
      // Whole sectors are replaced outright, so nothing needs to be read first.
      moved = piece / SECTOR_SIZE * SECTOR_SIZE;
      if (!impl.disk.WriteSectors(buffer, sector, moved / SECTOR_SIZE))
        return Result::DiskError;
    }
    else
    {
      moved = std::min(piece, SECTOR_SIZE - in_sector);
      // What lies beyond the file's end in its sector is left over from before, and not read.
      const bool beyond_end = in_sector == 0 && file.m_position >= file.m_size;
      if (beyond_end)
        std::ranges::fill(impl.sector_buffer, u8(0));
      else if (!impl.disk.ReadSectors(impl.sector_buffer.data(), sector, 1))
        return Result::DiskError;
      // The sector's other bytes are kept, as they may belong to the same file.
      std::memcpy(&impl.sector_buffer[in_sector], buffer, moved);
      if (!impl.disk.WriteSectors(impl.sector_buffer.data(), sector, 1))
        return Result::DiskError;
    }
    buffer += moved;
    size -= moved;
    file.m_position += moved;
    // Overwriting inside the file leaves the size as it is. It grows piece by piece, so after an
    // error it covers what did reach the disk.
    file.m_size = std::max(file.m_size, file.m_position);
    *written += moved;
  }
  return Result::Ok;
}

// Stores the entry first and the table after it. The File is emptied even when one of these fails,
// so a second Close gives InvalidObject.
Result Volume::Close(File& file)
{
  if (file.m_volume != this)
    return Result::InvalidObject;
  Result result = Result::Ok;
  if (file.m_modified)
  {
    result =
        m_impl->UpdateEntry(file.m_folder, file.m_entry_index, file.m_first_cluster, file.m_size);
    if (result == Result::Ok)
      result = m_impl->Flush();
  }
  file = File{};
  return result;
}

Result Volume::Remove(std::string_view path)
{
  u32 folder_cluster;
  std::string_view name;
  if (const Result result = m_impl->Split(path, &folder_cluster, &name); result != Result::Ok)
    return result;
  Folder* folder;
  if (const Result result = m_impl->LoadFolder(folder_cluster, &folder); result != Result::Ok)
    return result;
  const ParsedEntry* entry = folder->Find(name);
  if (!entry)
    return Result::NoFile;
  if (entry->attributes & ATTRIBUTE_READ_ONLY)
    return Result::Denied;
  // A copy, because loading the directory's contents below replaces the cached folder that `entry`
  // points into.
  const ParsedEntry removed = *entry;
  if (removed.attributes & ATTRIBUTE_DIRECTORY)
  {
    // Relative paths start at the current folder, so its clusters must not be freed.
    if (removed.first_cluster == m_impl->current_folder)
      return Result::Denied;
    Folder* contents;
    if (const Result result = m_impl->LoadFolder(removed.first_cluster, &contents);
        result != Result::Ok)
    {
      return result;
    }
    // Entries that Forget has marked no longer count, and the two dot entries are present in an
    // empty directory too.
    const bool empty = std::ranges::all_of(contents->entries, [](const ParsedEntry& e) {
      return e.index == u32(-1) || e.name == "." || e.name == "..";
    });
    if (!empty)
      return Result::Denied;
    if (const Result result = m_impl->LoadFolder(folder_cluster, &folder); result != Result::Ok)
      return result;
    entry = folder->Find(name);
  }
  // The name goes before the clusters do, so that no entry leads to clusters that are already
  // free.
  if (const Result result = m_impl->RemoveEntry(*folder, *entry); result != Result::Ok)
    return result;
  if (const Result result = m_impl->FreeChain(removed.first_cluster); result != Result::Ok)
    return result;
  return m_impl->Flush();
}

// Writes the new directory's cluster in full before its name is added to the parent, so that the
// name never leads to a cluster with stale contents.
Result Volume::MakeDirectory(std::string_view path)
{
  Impl& impl = *m_impl;
  u32 folder_cluster;
  std::string_view name;
  if (const Result result = impl.Split(path, &folder_cluster, &name); result != Result::Ok)
    return result;
  Folder* folder;
  if (const Result result = impl.LoadFolder(folder_cluster, &folder); result != Result::Ok)
    return result;
  if (folder->Find(name))
    return Result::Exists;
  if (!IsValidLongName(name))
    return Result::InvalidName;

  u32 cluster;
  if (const Result result = impl.Allocate(0, &cluster); result != Result::Ok)
    return result;
  std::vector<u8> contents(impl.ClusterBytes());
  const u32 stamp = impl.disk.GetTimestamp();
  // The root is 0 here, also on FAT32, and WalkTo takes a ".." entry with 0 back to the root.
  const u32 parent = folder_cluster;
  for (const auto& [offset, dots, target] :
       {std::tuple{0u, ".          ", cluster}, std::tuple{32u, "..         ", parent}})
  {
    u8* entry = &contents[offset];
    std::memcpy(entry, dots, 11);
    entry[11] = ATTRIBUTE_DIRECTORY;
    Write16(entry + 14, stamp);
    Write16(entry + 16, stamp >> 16);
    Write16(entry + 22, stamp);
    Write16(entry + 24, stamp >> 16);
    Write16(entry + 20, target >> 16);
    Write16(entry + 26, target);
  }
  if (!impl.disk.WriteSectors(contents.data(), impl.ClusterSector(cluster),
                              impl.geometry.sectors_per_cluster))
  {
    return Result::DiskError;
  }
  if (const Result result = impl.LoadFolder(folder_cluster, &folder); result != Result::Ok)
    return result;
  ParsedEntry created;
  if (const Result result = impl.CreateEntry(*folder, name, ATTRIBUTE_DIRECTORY, cluster, &created);
      result != Result::Ok)
  {
    // Gives the cluster back, since no entry leads to it. The error from CreateEntry is what the
    // caller gets, whatever the flush returns.
    impl.SetEntry(cluster, 0);
    impl.Flush();
    return result;
  }
  return impl.Flush();
}

Result Volume::ChangeDirectory(std::string_view path)
{
  u32 folder;
  if (const Result result = m_impl->WalkTo(path, &folder); result != Result::Ok)
    return result;
  // Set only after the whole path has been found, so a failed call leaves the current folder as it
  // was.
  m_impl->current_folder = folder;
  return Result::Ok;
}

Result Volume::OpenDirectory(Directory& directory, std::string_view path)
{
  directory = Directory{};
  u32 folder;
  if (const Result result = m_impl->WalkTo(path, &folder); result != Result::Ok)
    return result;
  directory.m_volume = this;
  directory.m_folder = folder;
  return Result::Ok;
}

// Gives one entry per call. The end of the folder is also Ok, told apart by an empty name in info.
Result Volume::ReadDirectory(Directory& directory, DirectoryEntryInfo* info)
{
  *info = {};
  if (directory.m_volume != this)
    return Result::InvalidObject;
  Folder* folder;
  if (const Result result = m_impl->LoadFolder(directory.m_folder, &folder); result != Result::Ok)
    return result;
  while (directory.m_index < folder->entries.size())
  {
    // The index counts positions in `entries`, skipped ones included. Removed entries keep their
    // position, so a file removed during a listing does not make the next one be missed.
    const ParsedEntry& entry = folder->entries[directory.m_index++];
    if (entry.index == u32(-1) || entry.short_name == "." || entry.short_name == "..")
      continue;
    info->name = entry.name;
    info->short_name = entry.short_name;
    info->attributes = entry.attributes;
    info->size = entry.size;
    return Result::Ok;
  }
  return Result::Ok;
}

Result Volume::CloseDirectory(Directory& directory)
{
  if (directory.m_volume != this)
    return Result::InvalidObject;
  directory = Directory{};
  return Result::Ok;
}

// Writes the reserved area, the table and an empty root folder. Everything is worked out before
// the first write, so a size that does not fit gives FormatAborted with the disk untouched; a disk
// error may leave it partly formatted.
Result Volume::FormatFat32(Disk& disk, u32 sectors_per_cluster)
{
  constexpr u32 RESERVED = 32;
  constexpr u32 FAT_COUNT = 1;
  const u64 total = disk.GetSectorCount();
  // The boot sector has 32 bits for the number of sectors.
  if (total > 0xFFFF'FFFF)
    return Result::FormatAborted;

  // A given cluster size is the only one tried. Otherwise the sizes are halved from one that suits
  // the disk until there are enough clusters: 131072 sectors fail with 8, 4 and 2 sectors per
  // cluster and succeed with 1, which gives 130016 clusters.
  std::vector<u32> choices;
  if (sectors_per_cluster != 0)
    choices = {sectors_per_cluster};
  else
    for (u32 spc = total >= (32ull << 21)   ? 64
                   : total >= (16ull << 21) ? 32
                   : total >= (8ull << 21)  ? 16
                                            : 8;
         spc >= 1; spc /= 2)
      choices.push_back(spc);

  for (const u32 spc : choices)
  {
    if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0 || total <= RESERVED + spc)
      continue;
    const u64 rough_clusters = (total - RESERVED) / spc;
    // The rough count ignores the room that the table itself takes, so it is never too low and the
    // table is never too small. Two entries are added for those that belong to no cluster.
    const u32 fat_sectors = u32(((rough_clusters + 2) * 4 + SECTOR_SIZE - 1) / SECTOR_SIZE);
    const u64 data_start = RESERVED + u64(FAT_COUNT) * fat_sectors;
    if (data_start >= total)
      continue;
    const u64 clusters = (total - data_start) / spc;
    // With fewer clusters Mount would take the volume for FAT12 or FAT16.
    if (clusters < 65525 || clusters > 0x0FFFFFF5)
      continue;

    std::array<u8, SECTOR_SIZE> boot{};
    const u8 jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(&boot[0], jump, 3);
    std::memcpy(&boot[3], "MSDOS5.0", 8);
    Write16(&boot[11], SECTOR_SIZE);
    boot[13] = u8(spc);
    Write16(&boot[14], RESERVED);
    boot[16] = FAT_COUNT;
    boot[21] = 0xF8;
    Write16(&boot[24], 63);
    Write16(&boot[26], 255);
    Write32(&boot[32], u32(total));
    Write32(&boot[36], fat_sectors);
    Write32(&boot[44], 2);
    // The information sector is sector 1, and the next field names sector 6, where the second copy
    // of the boot sector goes.
    Write16(&boot[48], 1);
    Write16(&boot[50], 6);
    boot[64] = 0x80;
    boot[66] = 0x29;
    Write32(&boot[67], disk.GetTimestamp());
    std::memcpy(&boot[71], "NO NAME    ", 11);
    std::memcpy(&boot[82], "FAT32   ", 8);
    Write16(&boot[510], 0xAA55);

    std::array<u8, SECTOR_SIZE> info{};
    Write32(&info[0], 0x41615252);
    Write32(&info[484], 0x61417272);
    // The root folder already takes cluster 2, so one cluster fewer is free and the search may
    // start at 3.
    Write32(&info[488], u32(clusters - 1));
    Write32(&info[492], 3);
    Write32(&info[508], 0xAA550000);

    // The whole reserved area is written in one go, which also clears its unused sectors.
    std::vector<u8> reserved(size_t(RESERVED) * SECTOR_SIZE);
    std::ranges::copy(boot, reserved.begin());
    std::ranges::copy(info, reserved.begin() + SECTOR_SIZE);
    std::ranges::copy(boot, reserved.begin() + 6 * SECTOR_SIZE);
    std::ranges::copy(info, reserved.begin() + 7 * SECTOR_SIZE);
    if (!disk.WriteSectors(reserved.data(), 0, RESERVED))
      return Result::DiskError;

    // The table, zeroed, and the root folder's one empty cluster.
    constexpr u32 CHUNK = 64;
    std::vector<u8> zeros(CHUNK * SECTOR_SIZE);
    for (u32 sector = 0; sector < fat_sectors; sector += CHUNK)
    {
      const u32 count = std::min(CHUNK, fat_sectors - sector);
      // Cleared on each pass, as the first chunk carries the three entries set below.
      std::ranges::fill(zeros, u8(0));
      if (sector == 0)
      {
        // Entries 0 and 1 belong to no cluster. Entry 2 is the end mark of the root folder's chain
        // of one cluster.
        Write32(&zeros[0], 0x0FFFFFF8);
        Write32(&zeros[4], 0x0FFFFFFF);
        Write32(&zeros[8], 0x0FFFFFFF);
      }
      if (!disk.WriteSectors(zeros.data(), RESERVED + sector, count))
        return Result::DiskError;
    }
    std::ranges::fill(zeros, u8(0));
    for (u32 sector = 0; sector < spc; sector += CHUNK)
    {
      if (!disk.WriteSectors(zeros.data(), data_start + sector, std::min(CHUNK, spc - sector)))
        return Result::DiskError;
    }
    return Result::Ok;
  }
  return Result::FormatAborted;
}
}  // namespace Common::Fat
