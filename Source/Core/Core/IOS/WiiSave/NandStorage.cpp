/*
 * Reads and writes a title's save directly in its NAND data folder. The banner file stands for the
 * save's header, and the other files and folders are gathered by a recursive walk, from which the
 * backup header's counts and sizes are worked out. File contents are read only when they are asked
 * for, so a `SaveFile` from here depends on the file system even after the storage is gone. The
 * walk lists a folder before what lies in it, and `WriteFiles` handles its list in the order
 * given.
 */
#include <algorithm>
#include <functional>

#include "Common/Logging/Log.h"
#include "Common/NandPaths.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/WiiSave/WiiSave.h"

namespace WiiSave
{
namespace
{
namespace FS = IOS::HLE::FS;

// Saves belong to their title; the kernel does not enforce owners, so all is done as the system.
constexpr u16 SAVE_UID = 0;
constexpr u16 SAVE_GID = 0;
constexpr std::string_view BANNER_NAME = "banner.bin";
// A file's record in an exported save: its header, then its data padded to 64 bytes.
constexpr u32 FILE_HEADER_SIZE = 0x80;
constexpr u32 FILE_ALIGNMENT = 0x40;
// Deeper folders than the NAND's path length allows cannot exist.
constexpr int MAX_DEPTH = 16;

// Two bits for each party: the owner in bits 4 and 5, the group in 2 and 3, others in 0 and 1.
// Modes of 3, 3 and 0 give 0x30 | 0x0C = 0x3C.
u8 ModesToPermissions(const FS::Modes& modes)
{
  return u8(u8(modes.owner) << 4 | u8(modes.group) << 2 | u8(modes.other));
}

// The reverse of `ModesToPermissions`: 0x3C gives 3, 3 and 0. The top two bits are ignored.
FS::Modes PermissionsToModes(u8 permissions)
{
  return {FS::Mode((permissions >> 4) & 3), FS::Mode((permissions >> 2) & 3),
          FS::Mode(permissions & 3)};
}

class NandStorage final : public Storage
{
public:
  NandStorage(FS::FileSystem* fs, u64 tid)
      : m_fs(fs), m_tid(tid), m_data_dir(NandTitleDataPath(tid)),
        m_banner_path(m_data_dir + '/' + std::string(BANNER_NAME))
  {
  }

  // The banner alone decides; other files without it do not count as a save.
  bool SaveExists() const override
  {
    return m_fs->GetMetadata(SAVE_UID, SAVE_GID, m_banner_path).has_value();
  }

  // The digest belongs to an exported save, which computes it over the finished header.
  std::optional<Header> ReadHeader() override
  {
    const std::optional<std::vector<u8>> banner =
        FS::ReadWholeFile(*m_fs, SAVE_UID, SAVE_GID, m_banner_path);
    // A banner larger than the header's array would overrun it in the copy below. A shorter one is
    // fine: the rest of the array stays zero, and `banner_size` tells how much is real.
    if (!banner || banner->size() > BANNER_SIZE)
      return std::nullopt;
    // On the heap, because the header takes more than 60 KB; the parentheses also zero the fields
    // that are not set here.
    auto header = std::make_unique<Header>();
    header->tid = m_tid;
    header->banner_size = u32(banner->size());
    header->permissions = ModesToPermissions({});
    std::ranges::copy(*banner, header->banner.begin());
    return *header;
  }

  // Walks the save anew and loads each file's contents to learn its size, so this costs as much as
  // reading the whole save.
  std::optional<BkHeader> ReadBkHeader() override
  {
    const std::optional<std::vector<SaveFile>> files = ReadFiles();
    if (!files)
      return std::nullopt;
    u32 size_of_files = 0;
    for (const SaveFile& file : *files)
    {
      // A folder takes only a header. A file of 100 bytes takes 0x80 for its header and 128 for
      // its data, as 100 is rounded up to a multiple of 64: 256 bytes in all.
      size_of_files += FILE_HEADER_SIZE;
      if (const std::vector<u8>* data = file.GetData())
        size_of_files += (u32(data->size()) + FILE_ALIGNMENT - 1) & ~(FILE_ALIGNMENT - 1);
    }
    BkHeader bk{};
    bk.size = BK_HEADER_SIZE;
    bk.magic = BK_HEADER_MAGIC;
    bk.ngid = NG_ID;
    bk.number_of_files = u32(files->size());
    bk.size_of_files = size_of_files;
    bk.total_size = size_of_files + FILE_HEADER_SIZE;
    bk.tid = m_tid;
    return bk;
  }

  // All or nothing: if any folder cannot be listed, no list is returned.
  std::optional<std::vector<SaveFile>> ReadFiles() override
  {
    std::vector<SaveFile> files;
    if (!CollectFiles(m_data_dir, "", 0, files))
      return std::nullopt;
    return files;
  }

  bool WriteHeader(const Header& header) override
  {
    // The size comes from the caller's header, so it is checked before it sets the length of the
    // span over the array.
    if (header.banner_size > BANNER_SIZE)
      return false;
    const std::span<const u8> banner(header.banner.data(), header.banner_size);
    return FS::WriteWholeFile(*m_fs, SAVE_UID, SAVE_GID, m_banner_path, banner) ==
           FS::ResultCode::Success;
  }

  // The NAND has no place for the backup header: what it says follows from the files.
  bool WriteBkHeader(const BkHeader&) override { return true; }

  // Stops at the first entry that fails; those written before it stay on the NAND.
  bool WriteFiles(const std::vector<SaveFile>& files) override
  {
    for (const SaveFile& file : files)
    {
      if (!IsSafeSavePath(file.path))
      {
        LOG_ERROR(CORE, "Refused save file name {}", file.path);
        return false;
      }
      const std::string path = m_data_dir + '/' + file.path;
      const FS::Modes modes = PermissionsToModes(file.mode);
      if (file.type == SaveFile::Type::Folder)
      {
        const FS::ResultCode created =
            m_fs->CreateMissingDirectories(SAVE_UID, SAVE_GID, path + '/', file.attributes, modes);
        if (created != FS::ResultCode::Success)
          return false;
        continue;
      }
      // Contents that could not be read fail the write instead of leaving an empty file. A file
      // that is truly empty has a vector of size zero and passes.
      const std::vector<u8>* data = file.GetData();
      if (!data)
        return false;
      if (FS::WriteWholeFile(*m_fs, SAVE_UID, SAVE_GID, path, *data) != FS::ResultCode::Success)
      {
        return false;
      }
    }
    return true;
  }

private:
  // Names may come from outside the NAND, so ones that could lead out of the data folder are
  // refused. "a/../b" is cut into "a", which passes, and "..", which does not. An empty part, as
  // in "a//b", is refused too.
  static bool IsSafeSavePath(std::string_view path)
  {
    if (path.empty() || path.starts_with('/') || path.ends_with('/'))
      return false;
    for (size_t begin = 0; begin <= path.size();)
    {
      const size_t end = std::min(path.find('/', begin), path.size());
      const std::string_view name = path.substr(begin, end - begin);
      if (name.empty() || name == "." || name == "..")
        return false;
      // After the last part this is one past the size, which ends the loop.
      begin = end + 1;
    }
    return true;
  }

  // `folder` is the full NAND path and `prefix` the same place inside the save, empty or ending in
  // a slash. Entries are appended to `files`, which is incomplete when the result is false.
  bool CollectFiles(const std::string& folder, const std::string& prefix, int depth,
                    std::vector<SaveFile>& files)
  {
    if (depth > MAX_DEPTH)
      return false;
    const FS::Result<std::vector<FS::DirectoryEntry>> entries =
        m_fs->ReadDirectory(SAVE_UID, SAVE_GID, folder);
    if (!entries)
      return false;
    for (const FS::DirectoryEntry& entry : *entries)
    {
      // The banner travels in the header. Only the one at the top is left out; a file of that name
      // in a subfolder is an ordinary one.
      if (depth == 0 && entry.name == BANNER_NAME)
        continue;
      const std::string nand_path = folder + '/' + entry.name;
      SaveFile file;
      file.mode = ModesToPermissions({});
      file.type = entry.is_file ? SaveFile::Type::File : SaveFile::Type::Folder;
      file.path = prefix + entry.name;
      if (entry.is_file)
      {
        // The closure holds its own copy of the path and of the file system pointer, not `this`,
        // so it still works once the storage is destroyed.
        file.data =
            std::make_shared<Common::Lazy<std::optional<std::vector<u8>>>>([fs = m_fs, nand_path] {
              return FS::ReadWholeFile(*fs, SAVE_UID, SAVE_GID, nand_path);
            });
      }
      // Taken before the move on the next line, which leaves `file.path` unusable.
      const std::string inner_prefix = file.path + '/';
      files.push_back(std::move(file));
      if (!entry.is_file && !CollectFiles(nand_path, inner_prefix, depth + 1, files))
        return false;
    }
    return true;
  }

  // Not owned; it must outlive this object and the files whose contents are still unread.
  FS::FileSystem* m_fs;
  u64 m_tid;
  // Must stay declared before `m_banner_path`, whose initializer uses it.
  std::string m_data_dir;
  std::string m_banner_path;
};
}  // namespace

std::unique_ptr<Storage> MakeNandStorage(IOS::HLE::FS::FileSystem* fs, u64 tid)
{
  return std::make_unique<NandStorage>(fs, tid);
}
}  // namespace WiiSave
