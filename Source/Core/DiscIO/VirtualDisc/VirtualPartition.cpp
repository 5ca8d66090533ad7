/*
 * Builds one partition from an extracted folder or from an existing volume. Both routes take the
 * same steps: the header settles the disc type, then the BI2, the apploader, the boot DOL and the
 * file system are placed, and the end of one item gives the address of the next. The type has to
 * come first, because it sets the shift of the header's address fields and the handling of a
 * missing region. The header stays in a buffer until the end, as later steps still write into it.
 * For a volume, hooks can change the files before they are placed.
 */
#include "DiscIO/VirtualDisc/VirtualPartition.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/DirectIOFile.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"

namespace DiscIO
{
namespace
{
// The smallest BI2 length that still contains the whole region field.
constexpr u64 BI2_REGION_END = BI2::REGION + sizeof(u32);
constexpr u8 NO_REGION = 0xFF;
constexpr u32 NO_ENTRY_POINT = 0xFFFF'FFFF;

// Only their addresses matter.
constexpr char HEADER_TAG = 0;
constexpr char BI2_TAG = 1;
constexpr char APPLOADER_TAG = 2;

// Items start on a 32-byte boundary, at least 32 bytes after the one before.
constexpr u64 AddressAfter(u64 end)
{
  // An item ending at 0x1234 is followed by one at 0x1260, and an item ending at 0x1220 by one at
  // 0x1240.
  return Common::AlignUp(end + 32, 32);
}

FSTBuildEntry::Children ReadSystemFiles(const Volume& volume, const Partition& partition)
{
  const auto file = [&](const char* name, u64 offset, u64 size, const void* tag) {
    // A range that cannot be read gives an empty entry. It keeps its name and tag, so a hook can
    // still find it and the later steps see a buffer that is too short.
    std::vector<u8> bytes = volume.ReadBytes(offset, size, partition).value_or(std::vector<u8>{});
    return FSTBuildEntry::FileOf(name, MemoryContent(0, std::move(bytes)), tag);
  };
  const u64 apploader_size = GetApploaderSize(volume, partition).value_or(0);
  return {file("boot.bin", 0, DiscHeader::SIZE, &HEADER_TAG),
          file("bi2.bin", BI2::ADDRESS, BI2::SIZE, &BI2_TAG),
          file("apploader.img", Apploader::ADDRESS, apploader_size, &APPLOADER_TAG)};
}

std::vector<u8> ContentOfTaggedEntry(const FSTBuildEntry::Children& entries, const void* tag,
                                     DiscContentOwner& owner)
{
  const auto entry = std::ranges::find(entries, tag, &FSTBuildEntry::tag);
  // A hook may have removed the entry or made a directory of it. The empty result is then treated
  // like an unreadable file.
  if (entry == entries.end() || !entry->IsFile())
    return {};
  DiscContentSet pieces;
  // Placing the file at 0 in a set of its own joins its pieces. The result has the entry's full
  // size, with zeros where no piece lies.
  entry->Place(0, pieces);
  return pieces.ReadBytes(0, entry->size, owner);
}

FSTBuildEntry BootDOLOf(const Volume& volume, const Partition& partition)
{
  const std::optional<u64> offset = GetBootDOLOffset(volume, partition);
  const u64 size = offset ? GetBootDOLSize(volume, partition, *offset).value_or(0) : 0;
  // Without an offset the size is 0 too, so FileOf drops the piece and the offset of 0 is never
  // read from.
  return FSTBuildEntry::FileOf("main.dol", {0, size, VolumeSource{offset.value_or(0), partition}});
}

bool IsWholeApploader(const std::vector<u8>& apploader, std::string_view name)
{
  if (apploader.size() < Apploader::HEADER_SIZE)
  {
    LOG_ERROR(DIO, "{} couldn't be accessed or is too small", name);
    return false;
  }
  // Both sizes are widened to 64 bits so that their sum cannot wrap. With 0x1000 bytes of code and
  // a 0x200-byte trailer, the file must be exactly 0x1200 bytes longer than its header.
  const u64 code = Common::ReadBigEndian<u32>(&apploader[Apploader::CODE_SIZE]);
  const u64 trailer = Common::ReadBigEndian<u32>(&apploader[Apploader::TRAILER_SIZE]);
  if (apploader.size() != Apploader::HEADER_SIZE + code + trailer)
  {
    LOG_ERROR(DIO, "{} is the wrong size... Is it really an apploader?", name);
    return false;
  }
  return true;
}
}  // namespace

std::vector<u8> ReadHostFileStart(const std::string& path, u64 max_size)
{
  DirectIOFile file(path, DirectIOFile::AccessMode::Read);
  if (!file.IsOpen())
    return {};
  // A file shorter than the limit gives a shorter buffer, which lets the callers notice that
  // fields are missing.
  std::vector<u8> bytes(std::min(file.GetSize(), max_size));
  if (!file.Read(bytes.data(), bytes.size()))
    return {};
  return bytes;
}

std::optional<VirtualPartition> VirtualPartition::FromFolder(const std::string& root, DiscType type)
{
  VirtualPartition result;
  result.root = root;

  const std::string header_path = root + "sys/boot.bin";
  std::vector<u8> header = ReadHostFileStart(header_path, DiscHeader::SIZE);
  if (header.size() < DiscHeader::ID_SIZE)
    LOG_ERROR(DIO, "{} doesn't exist or is too small", header_path);
  result.DetectDiscType(std::move(header), type);

  const std::string bi2_path = root + "sys/bi2.bin";
  std::vector<u8> bi2 = ReadHostFileStart(bi2_path, BI2::SIZE);
  // Uses the type that DetectDiscType has just set. For a Wii disc a short file is not reported,
  // and PlaceBI2 puts no region in.
  if (!result.is_wii && bi2.size() < BI2_REGION_END)
    LOG_ERROR(DIO, "Couldn't read region from {}", bi2_path);
  result.PlaceBI2(std::move(bi2));

  const std::string apploader_path = root + "sys/apploader.img";
  const u64 dol_address = result.PlaceApploader(
      ReadHostFileStart(apploader_path, File::GetSize(apploader_path)), apploader_path);

  const std::string dol_path = root + "sys/main.dol";
  const u64 fst_address = result.PlaceBootDOL(
      FSTBuildEntry::FileOf("main.dol", {0, File::GetSize(dol_path), HostFileSource{dol_path}}),
      dol_address);

  if (!result.PlaceFiles(BuildEntriesFromHostFolder(root + "files/"), fst_address))
    return std::nullopt;
  return result;
}

std::optional<VirtualPartition>
VirtualPartition::FromVolume(const Volume& volume, const Partition& partition, DiscType type,
                             const RebuildHooks& hooks, DiscContentOwner& owner)
{
  VirtualPartition result;
  result.wrapped_partition = partition;

  FSTBuildEntry::Children system_files = ReadSystemFiles(volume, partition);
  // Runs before anything is taken from these files, so a changed header also decides the disc
  // type.
  if (hooks.system_files)
    hooks.system_files(system_files);
  result.DetectDiscType(ContentOfTaggedEntry(system_files, &HEADER_TAG, owner), type);
  result.PlaceBI2(ContentOfTaggedEntry(system_files, &BI2_TAG, owner));
  const u64 dol_address =
      result.PlaceApploader(ContentOfTaggedEntry(system_files, &APPLOADER_TAG, owner), "apploader");

  FSTBuildEntry dol = BootDOLOf(volume, partition);
  FSTBuildEntry::Children files;
  // Without a file system the list stays empty, and the hook can still add files to it.
  if (const FileSystem* file_system = volume.GetFileSystem(partition))
    files = BuildEntriesFromFileSystem(partition, file_system->GetRoot());
  if (hooks.file_tree)
    hooks.file_tree(files, dol);

  // The boot DOL is placed while the arguments are evaluated, as its end gives the address of the
  // file-system table.
  if (!result.PlaceFiles(std::move(files), result.PlaceBootDOL(dol, dol_address)))
    return std::nullopt;
  return result;
}

u32 VirtualPartition::AddressShift() const
{
  return is_wii ? WII_OFFSET_SHIFT : 0;
}

void VirtualPartition::SetHeaderField(u64 field, u64 value)
{
  // The shift drops the low bits, so addresses must be multiples of 1 << AddressShift(). With a
  // shift of 2, 0x20000 is stored as 0x8000.
  Common::WriteBigEndian<u32>(&m_header[field], u32(value >> AddressShift()));
}

void VirtualPartition::DetectDiscType(std::vector<u8> header, DiscType type)
{
  m_header = std::move(header);
  // Pads a short header with zeros and cuts a long one, so the reads below and the later writes by
  // SetHeaderField stay inside the buffer.
  m_header.resize(DiscHeader::SIZE);
  const auto word = [this](u64 offset) { return Common::ReadBigEndian<u32>(&m_header[offset]); };

  is_wii = type == DiscType::Wii || word(DiscHeader::WII_MAGIC) == WII_DISC_MAGIC;
  const bool is_gamecube = word(DiscHeader::GAMECUBE_MAGIC) == GAMECUBE_DISC_MAGIC;
  // The two are equal when the header has both magic words or neither. Both give Wii, neither
  // gives GameCube. A type set by the caller is not questioned.
  if (type == DiscType::Detect && is_wii == is_gamecube)
  {
    LOG_ERROR(DIO, "Couldn't detect disc type based on disc header; assuming {}",
              is_wii ? "Wii" : "GameCube");
  }
}

void VirtualPartition::PlaceBI2(std::vector<u8> bi2)
{
  // Zeros in place of a missing region would mean Japan.
  const bool lacks_region = !is_wii && bi2.size() < BI2_REGION_END;
  // The check above has to come before this, since afterwards the buffer has its full size
  // whatever was read.
  bi2.resize(BI2::SIZE);
  if (lacks_region)
    Common::WriteBigEndian<u32>(&bi2[BI2::REGION], NO_REGION);
  contents.Add(BI2::ADDRESS, std::move(bi2));
}

u64 VirtualPartition::PlaceApploader(std::vector<u8> apploader, std::string_view name)
{
  if (!IsWholeApploader(apploader, name))
  {
    // Keeps only a header, cut or padded to its exact size, and overwrites its entry point. The
    // items behind it can then still be placed.
    apploader.resize(Apploader::HEADER_SIZE);
    Common::WriteBigEndian<u32>(&apploader[Apploader::ENTRY_POINT], NO_ENTRY_POINT);
  }
  // Taken before the buffer is moved away. It depends on the apploader's real length, so
  // everything behind it shifts with that.
  const u64 end = Apploader::ADDRESS + apploader.size();
  contents.Add(Apploader::ADDRESS, std::move(apploader));
  return AddressAfter(end);
}

u64 VirtualPartition::PlaceBootDOL(const FSTBuildEntry& dol, u64 address)
{
  dol.Place(address, contents);
  // The address is set even for an empty DOL, and the table then follows 32 bytes further on.
  SetHeaderField(DiscHeader::DOL_OFFSET, address);
  return AddressAfter(address + dol.size);
}

// This completes the header, which therefore goes in last.
bool VirtualPartition::PlaceFiles(FSTBuildEntry::Children files, u64 fst_address)
{
  const std::optional<FSTLayout> layout =
      BuildFST(std::move(files), fst_address, AddressShift(), contents);
  // The contents may be partly filled by now. Both callers drop the whole partition in this case.
  if (!layout)
    return false;

  data_size = layout->data_end;
  SetHeaderField(DiscHeader::FST_OFFSET, fst_address);
  SetHeaderField(DiscHeader::FST_SIZE, layout->table_size);
  SetHeaderField(DiscHeader::FST_MAX_SIZE, layout->table_size);
  // Moving the header out leaves the buffer empty, so no header field can be set after this.
  contents.Add(0, std::move(m_header));
  return true;
}
}  // namespace DiscIO
