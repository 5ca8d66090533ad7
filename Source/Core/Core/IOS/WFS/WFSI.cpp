/*
 * Installs titles and patches into WFS folders in steps that the guest drives one request at a
 * time. StartImport takes the TMD and title key, PrepareContent sets the IV and empties the
 * unpacker, ImportContent decrypts and gathers chunks, and FinishContent unpacks them under
 * m_base_extract_path. ApplyTitleProfile points that path at the install or patch folder, and
 * FinaliseInstall moves the result into place and writes the TMD. The steps share the patch type,
 * the cipher state and two titles: the one being imported and the current one, which patches, TMD
 * reads and DOL loads refer to.
 */
#include "Core/IOS/WFS/WFSI.h"

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/WFS/WFSRequest.h"
#include "Core/IOS/WFS/WFSSRV.h"
#include "Core/System.h"
#include "DiscIO/Titles/TicketReader.h"

namespace IOS::HLE
{
namespace
{
enum Command : u32
{
  IOCTL_WFSI_IMPORT_TITLE_INIT = 0x02,
  IOCTL_WFSI_PREPARE_CONTENT = 0x03,
  IOCTL_WFSI_IMPORT_CONTENT = 0x04,
  IOCTL_WFSI_IMPORT_CONTENT_END = 0x05,
  IOCTL_WFSI_FINALIZE_TITLE_INSTALL = 0x06,
  IOCTL_WFSI_DELETE_TITLE = 0x17,
  IOCTL_WFSI_CHANGE_TITLE = 0x18,
  IOCTL_WFSI_GET_VERSION = 0x1B,
  IOCTL_WFSI_IMPORT_TITLE_CANCEL = 0x2F,
  IOCTL_WFSI_INIT = 0x81,
  IOCTL_WFSI_SET_DEVICE_NAME = 0x82,
  IOCTL_WFSI_PREPARE_PROFILE = 0x86,
  IOCTL_WFSI_IMPORT_PROFILE = 0x87,
  IOCTL_WFSI_IMPORT_PROFILE_END = 0x88,
  IOCTL_WFSI_APPLY_TITLE_PROFILE = 0x89,
  IOCTL_WFSI_GET_TMD = 0x8A,
  IOCTL_WFSI_GET_TMD_ABSOLUTE = 0x8B,
  IOCTL_WFSI_SET_FST_BUFFER = 0x8E,
  IOCTL_WFSI_NOP = 0x8F,
  IOCTL_WFSI_LOAD_DOL = 0x90,
  IOCTL_WFSI_FINALIZE_PATCH_INSTALL = 0x91,
  IOCTL_WFSI_CHECK_HAS_SPACE = 0x95,
};

// The guest's number is kept as a plain u32, so m_patch_type can also hold a value outside these
// three; a cancel then answers WFS_EEMPTY.
enum PatchType : u32
{
  NOT_A_PATCH = 0,
  PATCH_TYPE_1 = 1,
  PATCH_TYPE_2 = 2,
};

constexpr u32 ARC_MAGIC = 0x55AA382D;
constexpr size_t ARC_NODES_OFFSET = 0x20;
// A node is three big-endian words: a type byte with a 24-bit name offset, the data offset, and
// the data size. In a folder's node the third word is instead the index just past its last node.
constexpr size_t ARC_NODE_SIZE = 12;
constexpr u8 ARC_DIRECTORY = 1;
// The WFS server takes home folders of at most this length.
constexpr size_t MAX_HOME_PATH_LENGTH = 509;
constexpr u32 WFSI_VERSION = 0x20;

// Turns the low 32 bits into four characters, highest byte first: 0x0001000048414141 gives "HAAA".
// The high half is dropped, so ids that differ only there share a folder name.
std::string TitleText(u64 title_id)
{
  const u32 low = u32(title_id);
  return {char(low >> 24), char(low >> 16), char(low >> 8), char(low)};
}

// Both bytes become characters, high byte first: 0x3031 gives "01".
std::string GroupText(u16 group_id)
{
  return {char(group_id >> 8), char(group_id)};
}

// Renames a WFS path, when there is anything to rename.
bool RenameIfPresent(const std::string& from, const std::string& to)
{
  const std::string source = WFS::NativePath(from);
  // A missing source counts as success, so false means that a rename was tried and failed.
  return !File::Exists(source) || File::Rename(source, WFS::NativePath(to));
}

void DeleteTree(const std::string& wfs_path)
{
  File::DeleteDirRecursively(WFS::NativePath(wfs_path));
}

// For files that may well not be there, such as the temporary profiles that both cancel methods
// clear.
void DeleteFileQuietly(const std::string& wfs_path)
{
  File::Delete(WFS::NativePath(wfs_path), File::MissingPathReport::Quiet);
}

bool CreateTree(const std::string& wfs_path)
{
  return File::CreateDirs(WFS::NativePath(wfs_path));
}
}  // namespace

// Chunks are only joined here. Nodes, names and file data may straddle chunks, so parsing waits
// for Extract.
void ARCUnpacker::AddBytes(std::span<const u8> bytes)
{
  m_whole_archive.insert(m_whole_archive.end(), bytes.begin(), bytes.end());
}

// Walks the flat node list in order and rebuilds the folder tree from each folder's end index,
// passing every file that lies wholly inside the archive to the callback with its full path.
bool ARCUnpacker::Extract(const WriteCallback& callback) const
{
  const std::vector<u8>& arc = m_whole_archive;
  if (arc.size() < 4 || Common::ReadBigEndian<u32>(arc.data()) != ARC_MAGIC)
  {
    LOG_ERROR(IOS_WFS, "ARCUnpacker: invalid fourcc ({:08x})",
              arc.size() < 4 ? 0 : Common::ReadBigEndian<u32>(arc.data()));
    // The result tells only of failed writes, so bytes that are no archive give true with nothing
    // written.
    return true;
  }
  if (arc.size() < ARC_NODES_OFFSET + ARC_NODE_SIZE)
    return true;
  const auto node = [&](size_t index) { return &arc[ARC_NODES_OFFSET + ARC_NODE_SIZE * index]; };
  // A node count that runs past the archive is cut to the nodes that it holds.
  const size_t node_count = std::min<size_t>(Common::ReadBigEndian<u32>(node(0) + 8),
                                             (arc.size() - ARC_NODES_OFFSET) / ARC_NODE_SIZE);
  // The names follow the last node. With 3 nodes they begin at 32 + 12 * 3 = 68.
  const size_t strings = ARC_NODES_OFFSET + ARC_NODE_SIZE * node_count;

  struct Folder
  {
    // Index of the first node after the folder.
    size_t end;
    std::string path;
  };
  // The root entry ends at node_count and carries an empty path, so names at the top level get no
  // leading slash.
  std::vector<Folder> folders = {{node_count, ""}};
  bool all_written = true;
  for (size_t index = 1; index < node_count; ++index)
  {
    // Several folders can end at the same node, hence a loop. A folder at node 1 with end 4 holds
    // nodes 2 and 3 and is popped when node 4 comes up. The root stays, so back() is always valid.
    while (folders.size() > 1 && folders.back().end <= index)
      folders.pop_back();
    const u8* entry = node(index);
    // The mask takes off the type byte, which shares this word with the name offset.
    const size_t name_offset = strings + (Common::ReadBigEndian<u32>(entry) & 0x00FF'FFFF);
    if (name_offset >= arc.size())
      continue;
    const char* name_start = reinterpret_cast<const char*>(&arc[name_offset]);
    // The search stops at the end of the archive, so a last name without a NUL does not run past
    // it.
    const std::string name(name_start,
                           std::find(name_start, name_start + (arc.size() - name_offset), '\0'));
    const std::string& parent = folders.back().path;
    // Built as a separate string before the push_back below, which may move the folders and leave
    // parent dangling.
    const std::string full_name = parent.empty() ? name : parent + "/" + name;
    if (entry[0] == ARC_DIRECTORY)
    {
      folders.push_back({Common::ReadBigEndian<u32>(entry + 8), full_name});
      continue;
    }
    const u64 data_offset = Common::ReadBigEndian<u32>(entry + 4);
    const u64 data_size = Common::ReadBigEndian<u32>(entry + 8);
    // The sum is made in 64 bits, so a large offset and size cannot wrap around to a small number
    // that passes.
    if (data_offset + data_size > arc.size())
      continue;
    // With &= the callback runs even after an earlier failure, so one file that cannot be written
    // does not stop the rest.
    all_written &=
        callback(full_name, std::span(arc).subspan(size_t(data_offset), size_t(data_size)));
  }
  return all_written;
}

// Sets the numbers and their texts together, since paths are built from the texts and would
// otherwise name another title.
void WFSIDevice::Title::Set(u64 title_id, u16 group)
{
  id = title_id;
  id_text = TitleText(title_id);
  group_id = group;
  group_text = GroupText(group);
}

WFSIDevice::WFSIDevice(EmulationKernel& ios, const std::string& device_name)
    : Device(ios, device_name)
{
}

// Group 0x3031 and an id ending in 0x48414141 give "/vol/<device>/title/01/HAAA". The device name
// comes from IOCTL_WFSI_SET_DEVICE_NAME, so that request has to come before any that use paths.
std::string WFSIDevice::TitlePath(const Title& title) const
{
  return fmt::format("/vol/{}/title/{}/{}", m_device_name, title.group_text, title.id_text);
}

std::string WFSIDevice::ContentPath() const
{
  return TitlePath(m_current_title) + "/content";
}

std::string WFSIDevice::PatchPath() const
{
  return TitlePath(m_current_title) + "/_patch";
}

// A staging folder shared by the whole device, with one folder per title id text beneath it.
std::string WFSIDevice::InstallPath() const
{
  return fmt::format("/vol/{}/_install", m_device_name);
}

// The folder and the file name can belong to different titles: a patch's TMD is filed in the
// patched title's folder under the patch's own id, written as 16 hex digits.
std::string WFSIDevice::MetaPath(const Title& title, u64 tmd_title_id) const
{
  return fmt::format("{}/meta/{:016x}.tmd", TitlePath(title), tmd_title_id);
}

// Most requests end in a result code from one handler. Those that are only logged leave the result
// at IPC_SUCCESS.
std::optional<IPCReply> WFSIDevice::IOCtl(const IOCtlRequest& request)
{
  const WFSRequestBuffers buffers(GetSystem().GetMemory(), request);
  s32 result = IPC_SUCCESS;
  switch (request.request)
  {
  case IOCTL_WFSI_IMPORT_TITLE_INIT:
    result = StartImport(buffers);
    break;

  case IOCTL_WFSI_PREPARE_CONTENT:
    result = PrepareContent(buffers, "IOCTL_WFSI_PREPARE_CONTENT");
    break;
  case IOCTL_WFSI_PREPARE_PROFILE:
    // Profiles are unpacked in a temporary folder. The path stays set afterwards, so
    // ApplyTitleProfile has to run before the contents proper are unpacked.
    m_base_extract_path = fmt::format("/vol/{}/tmp/", m_device_name);
    result = PrepareContent(buffers, "IOCTL_WFSI_PREPARE_PROFILE");
    break;

  case IOCTL_WFSI_IMPORT_CONTENT:
    result = ImportContent(buffers, "IOCTL_WFSI_IMPORT_CONTENT");
    break;
  case IOCTL_WFSI_IMPORT_PROFILE:
    result = ImportContent(buffers, "IOCTL_WFSI_IMPORT_PROFILE");
    break;

  case IOCTL_WFSI_IMPORT_CONTENT_END:
    result = FinishContent("IOCTL_WFSI_IMPORT_CONTENT_END");
    break;
  case IOCTL_WFSI_IMPORT_PROFILE_END:
    result = FinishContent("IOCTL_WFSI_IMPORT_PROFILE_END");
    break;

  case IOCTL_WFSI_FINALIZE_TITLE_INSTALL:
    result = FinaliseInstall();
    break;

  case IOCTL_WFSI_DELETE_TITLE:
    LOG_WARNING(IOS_WFS, "IOCTL_WFSI_DELETE_TITLE: unimplemented");
    break;

  case IOCTL_WFSI_CHANGE_TITLE:
    result = ChangeTitle(buffers);
    break;

  case IOCTL_WFSI_GET_VERSION:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_GET_VERSION");
    buffers.WriteOutWord(0, WFSI_VERSION);
    break;

  case IOCTL_WFSI_IMPORT_TITLE_CANCEL:
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_IMPORT_TITLE_CANCEL");
    const std::optional<u32> continue_install = buffers.Word(0);
    if (!continue_install)
    {
      result = WFS_EINVAL;
      break;
    }
    // The patch type kept by StartImport decides which folders a cancel touches.
    if (m_patch_type == NOT_A_PATCH)
      result = CancelTitle(*continue_install != 0);
    else if (m_patch_type == PATCH_TYPE_1 || m_patch_type == PATCH_TYPE_2)
      result = CancelPatch(*continue_install != 0);
    else
      result = WFS_EEMPTY;
    m_tmd = {};
    break;
  }

  case IOCTL_WFSI_INIT:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_INIT");
    result = Init();
    break;

  case IOCTL_WFSI_SET_DEVICE_NAME:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_SET_DEVICE_NAME");
    m_device_name = buffers.Text();
    break;

  case IOCTL_WFSI_APPLY_TITLE_PROFILE:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_APPLY_TITLE_PROFILE");
    result = ApplyTitleProfile();
    break;

  case IOCTL_WFSI_GET_TMD:
    result = ReadTMD(buffers, false);
    break;
  case IOCTL_WFSI_GET_TMD_ABSOLUTE:
    result = ReadTMD(buffers, true);
    break;

  case IOCTL_WFSI_SET_FST_BUFFER:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_SET_FST_BUFFER: address {:08x}, size {:08x}", request.buffer_in,
             request.buffer_in_size);
    break;

  case IOCTL_WFSI_NOP:
    break;

  case IOCTL_WFSI_LOAD_DOL:
    result = LoadDOL(buffers);
    break;

  case IOCTL_WFSI_FINALIZE_PATCH_INSTALL:
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_FINALIZE_PATCH_INSTALL");
    // Without a patch there is nothing to move, and the request succeeds.
    if (m_patch_type != NOT_A_PATCH)
      result = FinalisePatch();
    break;

  case IOCTL_WFSI_CHECK_HAS_SPACE:
    LOG_WARNING(IOS_WFS, "IOCTL_WFSI_CHECK_HAS_SPACE: returning true");
    // The answer is the result code itself; no space is measured.
    result = 1;
    break;

  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_WFS,
                        Common::Log::LogLevel::Warning);
    // An unknown request succeeds with a zeroed out buffer, so the guest does not read stale bytes
    // as an answer.
    buffers.ClearOut();
    break;
  }
  return IPCReply(result);
}

s32 WFSIDevice::StartImport(const WFSRequestBuffers& buffers)
{
  const std::optional<u32> tmd_address = buffers.Word(0);
  const std::optional<u32> tmd_size = buffers.Word(4);
  const std::optional<u32> patch_type = buffers.Word(0x20);
  const std::optional<u32> continue_install = buffers.Word(0x24);
  // Every field must be readable before a member changes, so a short in buffer leaves the state of
  // an earlier import alone.
  if (!tmd_address || !tmd_size || !patch_type || !continue_install)
    return WFS_EINVAL;
  m_patch_type = *patch_type;
  m_continue_install = *continue_install != 0;
  m_patch_move_failed = false;
  LOG_INFO(IOS_WFS, "IOCTL_WFSI_IMPORT_TITLE_INIT: patch type {}, continue install: {}",
           m_patch_type, m_continue_install ? "true" : "false");

  // Both the size limit and the RAM check come before the buffer is made, because the size is the
  // guest's own number.
  if (!IsTMDSizeValid(*tmd_size))
  {
    LOG_ERROR(IOS_WFS, "IOCTL_WFSI_IMPORT_TITLE_INIT: TMD size too large ({})", *tmd_size);
    return WFS_EINVAL;
  }
  if (!buffers.IsInRAM(*tmd_address, *tmd_size))
    return WFS_EINVAL;
  std::vector<u8> tmd_bytes(*tmd_size);
  GetSystem().GetMemory().CopyFromEmu(tmd_bytes.data(), *tmd_address, tmd_bytes.size());
  m_tmd = TMDReader(std::move(tmd_bytes));

  // A ticket whose title key cannot be had is of no use either.
  const TicketReader ticket = m_ios.GetESCore().FindSignedTicket(m_tmd.GetTitleId());
  const std::optional<AESKey> title_key =
      ticket.IsValid() ? ticket.DecryptTitleKey() : std::nullopt;
  if (!title_key)
    return WFS_INVALID_TICKET;

  // Only now that the import will go ahead does the title's DOL make way for the patch's.
  if (m_patch_type == PATCH_TYPE_2)
    RenameIfPresent(ContentPath() + "/default.dol", ContentPath() + "/_default.dol");

  // Kept as a member because the content arrives in later requests. Until it exists, ImportContent
  // refuses data.
  m_aes_context = AES::CreateDecryptContext(title_key->data());
  m_import_title.Set(m_tmd.GetTitleId(), m_tmd.GetGroupId());

  // Passing true keeps whatever was unpacked before and clears only the gathered bytes and the
  // temporary profiles. CancelTitle names those files by m_import_title, which therefore has to be
  // set first.
  if (m_patch_type == PATCH_TYPE_1)
    CancelPatch(true);
  else if (m_patch_type == NOT_A_PATCH)
    CancelTitle(true);
  return IPC_SUCCESS;
}

// Must come before a content's first chunk: it sets the starting IV and drops bytes gathered for
// an earlier content.
s32 WFSIDevice::PrepareContent(const WFSRequestBuffers& buffers, std::string_view name)
{
  const std::optional<u32> content_id = buffers.Word(8);
  if (!content_id)
    return WFS_EINVAL;
  const std::optional<Content> content = m_tmd.FindContentById(*content_id);
  if (!content)
  {
    LOG_WARNING(IOS_WFS, "{}: Content id {:08x} not found", name, *content_id);
    return WFS_EEMPTY;
  }
  // The IV is the content's index in two big-endian bytes followed by zeros: index 0x0102 gives 01
  // 02 00 and so on. Clearing it first removes the chaining state of the previous content.
  m_aes_iv.fill(0);
  m_aes_iv[0] = u8(content->index >> 8);
  m_aes_iv[1] = u8(content->index);
  LOG_INFO(IOS_WFS, "{}: Content id {:08x} found at index {}", name, *content_id, content->index);
  m_arc_unpacker.Reset();
  return IPC_SUCCESS;
}

s32 WFSIDevice::ImportContent(const WFSRequestBuffers& buffers, std::string_view name)
{
  const std::optional<u32> content_id = buffers.Word(12);
  const std::optional<u32> address = buffers.Word(16);
  const std::optional<u32> size = buffers.Word(20);
  if (!content_id || !address || !size)
    return WFS_EINVAL;
  LOG_INFO(IOS_WFS, "{}: {:08x} bytes of data at {:08x} from content id {}", name, *size, *address,
           *content_id);
  if (!m_aes_context)
  {
    LOG_ERROR(IOS_WFS, "{}: no title import has started", name);
    return WFS_EEMPTY;
  }
  // Checked before the vector is made, so a huge size from the guest does not lead to a huge
  // allocation.
  if (!buffers.IsInRAM(*address, *size))
    return WFS_EINVAL;
  if (*size % AES::BLOCK_SIZE != 0)
  {
    LOG_ERROR(IOS_WFS, "{}: {} bytes are no whole number of cipher blocks", name, *size);
    return WFS_EINVAL;
  }
  std::vector<u8> plain(*size);
  GetSystem().GetMemory().CopyFromEmu(plain.data(), *address, plain.size());
  // Decrypts in place and writes the IV back, so the next chunk carries on where this one ended.
  // Chunks must therefore arrive in order and without gaps.
  m_aes_context->Crypt(m_aes_iv.data(), m_aes_iv.data(), plain.data(), plain.data(), plain.size());
  m_arc_unpacker.AddBytes(plain);
  return IPC_SUCCESS;
}

s32 WFSIDevice::FinishContent(std::string_view name)
{
  LOG_INFO(IOS_WFS, "{}", name);
  const bool written =
      m_arc_unpacker.Extract([this](std::string_view file_name, std::span<const u8> data) {
        LOG_INFO(IOS_WFS, "Extract: {} ({} bytes)", file_name, data.size());
        const std::string path =
            WFS::NativePath(m_base_extract_path + "/" + std::string(file_name));
        // Opening with "wb" creates a file but not its folders, so these are made first.
        File::CreateFullPath(path);
        File::IOFile file(path, "wb");
        if (!file.IsOpen())
        {
          LOG_ERROR(IOS_WFS, "Could not extract {} to {}", file_name, path);
          return false;
        }
        // Closing can still fail while buffered data is flushed, so it counts as part of the
        // write.
        return file.WriteBytes(data.data(), data.size()) && file.Close();
      });
  // The gathered bytes are dropped whether or not the writing worked.
  m_arc_unpacker.Reset();
  return written ? s32(IPC_SUCCESS) : s32(WFS_EEMPTY);
}

// Moves the patch folder over the current title. It is reached both from its own request and from
// FinaliseInstall, so a patch folder that does not exist counts as success.
s32 WFSIDevice::FinalisePatch()
{
  const std::string patch = WFS::NativePath(PatchPath());
  if (File::Exists(patch) &&
      !File::MoveWithOverwrite(patch, WFS::NativePath(TitlePath(m_current_title))))
  {
    // Outlives this request so that a later FinaliseInstall keeps the patch folder instead of
    // deleting it.
    m_patch_move_failed = true;
    return WFS_EEMPTY;
  }
  return IPC_SUCCESS;
}

s32 WFSIDevice::FinaliseInstall()
{
  std::optional<std::string> tmd_path;
  s32 result = IPC_SUCCESS;
  if (m_patch_type == PATCH_TYPE_2)
  {
    DeleteFileQuietly(ContentPath() + "/default.dol");
    CreateTree(PatchPath() + "/content");
    // The DOL that StartImport set aside goes through the patch folder, so that FinalisePatch's
    // move carries it back to the title as default.dol.
    if (!RenameIfPresent(ContentPath() + "/_default.dol", PatchPath() + "/content/default.dol"))
      result = WFS_EEMPTY;
    if (result == IPC_SUCCESS)
      result = FinalisePatch();
  }
  if (m_patch_type == PATCH_TYPE_1 || m_patch_type == PATCH_TYPE_2)
  {
    // The flag covers a move that failed in an earlier request, which result knows nothing of. The
    // patch folder is deleted only when neither reports a failure.
    if (result == IPC_SUCCESS && !m_patch_move_failed)
      DeleteTree(PatchPath());
    else
      result = WFS_EEMPTY;
    tmd_path = MetaPath(m_current_title, m_import_title.id);
  }
  else if (m_patch_type == NOT_A_PATCH)
  {
    // One rename puts the whole staged folder in place. Its parent, the group's folder, was
    // created by ApplyTitleProfile.
    if (!RenameIfPresent(InstallPath() + "/" + m_import_title.id_text, TitlePath(m_import_title)))
    {
      result = WFS_EEMPTY;
    }
    tmd_path = MetaPath(m_import_title, m_import_title.id);
  }

  if (tmd_path)
  {
    File::IOFile file(WFS::NativePath(*tmd_path), "wb");
    const std::vector<u8>& tmd = m_tmd.GetBytes();
    if (!file.WriteBytes(tmd.data(), tmd.size()) || !file.Close())
      result = WFS_EEMPTY;
  }
  return result;
}

// With continue_install false this deletes the entire staging folder, not just the imported
// title's part. With true the unpacked files stay, so that the install can go on later.
s32 WFSIDevice::CancelTitle(bool continue_install)
{
  m_arc_unpacker.Reset();
  if (!continue_install)
    DeleteTree(InstallPath());
  DeleteFileQuietly(fmt::format("/vol/{}/tmp/{:016x}.ini", m_device_name, m_import_title.id));
  DeleteFileQuietly(fmt::format("/vol/{}/tmp/{:016x}.ppcini", m_device_name, m_import_title.id));
  return IPC_SUCCESS;
}

// Works on the current title, the one being patched, where CancelTitle works on the imported one.
s32 WFSIDevice::CancelPatch(bool continue_install)
{
  m_arc_unpacker.Reset();
  if (!continue_install)
  {
    DeleteTree(PatchPath());
    // Undoes the rename from StartImport, giving the title its own DOL back.
    if (m_patch_type == PATCH_TYPE_2)
      RenameIfPresent(ContentPath() + "/_default.dol", ContentPath() + "/default.dol");
  }
  DeleteFileQuietly(fmt::format("/vol/{}/tmp/{:016x}.ini", m_device_name, m_current_title.id));
  DeleteFileQuietly(fmt::format("/vol/{}/tmp/{:016x}.ppcini", m_device_name, m_current_title.id));
  return IPC_SUCCESS;
}

// Chooses where FinishContent unpacks from now on, and creates those folders. It relies on the
// patch type, the continue flag and the import title that StartImport stored.
s32 WFSIDevice::ApplyTitleProfile()
{
  if (m_patch_type != NOT_A_PATCH)
  {
    m_base_extract_path = PatchPath() + "/content";
    CreateTree(m_base_extract_path);
    return IPC_SUCCESS;
  }
  // A fresh install clears leftovers of any earlier one; a continued install builds on them.
  if (!m_continue_install && File::IsDirectory(WFS::NativePath(InstallPath())))
    DeleteTree(InstallPath());
  const std::string install = InstallPath() + "/" + m_import_title.id_text;
  m_base_extract_path = install + "/content";
  CreateTree(m_base_extract_path);
  for (const char* folder : {"work", "meta", "save"})
    CreateTree(install + "/" + folder);
  // The group's folder has to exist before FinaliseInstall can rename the staged title into it.
  CreateTree(fmt::format("/vol/{}/title/{}", m_device_name, m_import_title.group_text));
  return IPC_SUCCESS;
}

s32 WFSIDevice::ChangeTitle(const WFSRequestBuffers& buffers)
{
  const std::optional<u64> title_id = buffers.Double(0);
  const std::optional<u16> group_id = buffers.Half(28);
  if (!title_id || !group_id)
    return WFS_EINVAL;
  m_current_title.Set(*title_id, *group_id);
  const std::string home = TitlePath(m_current_title) + "/";
  LOG_INFO(IOS_WFS, "IOCTL_WFSI_CHANGE_TITLE: {} (path_len: {:#x})", home, home.size());
  // The cast gives null both when there is no such device and when it is of another type, and the
  // check below covers both.
  const auto server =
      std::dynamic_pointer_cast<WFSSRVDevice>(m_ios.GetDeviceByName("/dev/usb/wfssrv"));
  // The length includes the closing slash: "/vol/usb/title/01/HAAA/" counts 23.
  if (home.size() > MAX_HOME_PATH_LENGTH || !server)
    return -3;
  server->SetHomeDir(home);
  return IPC_SUCCESS;
}

s32 WFSIDevice::Init()
{
  // Holds no value until the call below succeeds, so it must not be read on the failure path.
  u64 title_id;
  if (m_ios.GetESCore().GetCurrentTitleId(&title_id) < 0)
  {
    LOG_ERROR(IOS_WFS, "IOCTL_WFSI_INIT: Could not get title id.");
    return WFS_EINVAL;
  }
  const TMDReader tmd = m_ios.GetESCore().FindInstalledTMD(title_id);
  // Makes the running title the current one, until IOCTL_WFSI_CHANGE_TITLE picks another.
  m_current_title.Set(tmd.GetTitleId(), tmd.GetGroupId());
  return IPC_SUCCESS;
}

// Gives the TMD's size in the first out word and, if the address is not zero, the TMD itself. A
// guest can thus ask for the size with address 0, then call again with a buffer. The absolute form
// names the title in the request; the other uses the current title.
s32 WFSIDevice::ReadTMD(const WFSRequestBuffers& buffers, bool absolute)
{
  const std::optional<u64> subtitle_id = buffers.Double(0);
  const std::optional<u32> address = buffers.Word(24);
  if (!subtitle_id || !address)
    return WFS_EINVAL;
  Title title = m_current_title;
  if (absolute)
  {
    const std::optional<u32> title_id = buffers.Word(32);
    const std::optional<u16> group_id = buffers.Half(36);
    if (!title_id || !group_id)
      return WFS_EINVAL;
    // A 32-bit id is enough here, since the folder name uses only the low half of a title id.
    title.Set(*title_id, *group_id);
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_GET_TMD_ABSOLUTE: tid {:08x}, gid {:04x}, subtitle ID {:016x}",
             *title_id, *group_id, *subtitle_id);
  }
  else
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFSI_GET_TMD: subtitle ID {:016x}", *subtitle_id);
  }

  const std::string path = MetaPath(title, *subtitle_id);
  File::IOFile file(WFS::NativePath(path), "rb");
  if (!file.IsOpen())
  {
    LOG_WARNING(IOS_WFS, "GetTmd: no such file or directory: {}", path);
    // A missing TMD also reports size 0, so the out word does not keep an old value.
    buffers.WriteOutWord(0, 0);
    return WFS_ENOENT;
  }
  const u64 size = file.GetSize();
  if (*address != 0)
  {
    // This also limits the 64-bit file size to 32 bits, so the casts below lose nothing.
    if (!buffers.IsInRAM(*address, size))
      return WFS_EINVAL;
    if (size != 0)
    {
      file.ReadBytes(GetSystem().GetMemory().GetPointerForRange(*address, size_t(size)),
                     size_t(size));
    }
  }
  buffers.WriteOutWord(0, u32(size));
  return IPC_SUCCESS;
}

s32 WFSIDevice::LoadDOL(const WFSRequestBuffers& buffers)
{
  const std::optional<u32> size = buffers.Word(20);
  const std::optional<u32> address = buffers.Word(24);
  const std::optional<u16> dol_id = buffers.Half(30);
  if (!size || !address || !dol_id)
    return WFS_EINVAL;
  // Id 0 is the title's main DOL; id 3, for example, is "/extension3.dol".
  const std::string path =
      ContentPath() +
      (*dol_id == 0 ? std::string("/default.dol") : fmt::format("/extension{}.dol", *dol_id));
  LOG_INFO(IOS_WFS, "IOCTL_WFSI_LOAD_DOL: loading {} at address {:08x} (size {})", path, *address,
           *size);
  File::IOFile file(WFS::NativePath(path), "rb");
  if (!file.IsOpen())
  {
    LOG_WARNING(IOS_WFS, "IOCTL_WFSI_LOAD_DOL: no such file or directory: {}", path);
    return WFS_ENOENT;
  }
  const u32 file_size = u32(file.GetSize());
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  // Address 0 asks only for the size. With an address, the guest's own size says how much to read.
  if (*address != 0)
  {
    if (!buffers.IsInRAM(*address, *size))
      return WFS_EINVAL;
    if (*size != 0)
      file.ReadBytes(memory.GetPointerForRange(*address, *size), *size);
  }
  else
  {
    // The size goes into the same field it is read from, so the guest can send the buffer back
    // with an address filled in.
    buffers.WriteInWord(20, file_size);
  }
  buffers.WriteOutWord(0, file_size);
  return IPC_SUCCESS;
}
}  // namespace IOS::HLE
