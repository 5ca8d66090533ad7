/*
 * Answers a guest's file ioctls by working on host files. `IOCtl` dispatches on the command
 * number; the helpers read their arguments at fixed offsets of the request's buffers, write their
 * answer at others and return the result code for the reply. Paths pass through `NormalizePath`
 * and then `WFS::NativePath` before they reach the host. Open files live in `m_fds`, where a
 * descriptor number is simply an index, so an entry must keep its place while it is in use. Attach
 * and detach requests are the exception to the immediate reply: their addresses wait in
 * `m_held_requests` until the shutdown command.
 */
#include "Core/IOS/WFS/WFSSRV.h"

#include <algorithm>
#include <array>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/NandPaths.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/WFS/WFSRequest.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
enum Command : u32
{
  IOCTL_WFS_INIT = 0x02,
  IOCTL_WFS_SHUTDOWN = 0x03,
  IOCTL_WFS_DEVICE_INFO = 0x04,
  IOCTL_WFS_GET_DEVICE_NAME = 0x05,
  IOCTL_WFS_UNKNOWN_8 = 0x08,
  IOCTL_WFS_FLUSH = 0x0A,
  IOCTL_WFS_MKDIR = 0x0C,
  IOCTL_WFS_GLOB_START = 0x0D,
  IOCTL_WFS_GLOB_NEXT = 0x0E,
  IOCTL_WFS_GLOB_END = 0x0F,
  IOCTL_WFS_SET_HOMEDIR = 0x10,
  IOCTL_WFS_CHDIR = 0x11,
  IOCTL_WFS_GET_HOMEDIR = 0x12,
  IOCTL_WFS_RENAME = 0x16,
  IOCTL_WFS_GET_ATTRIBUTES = 0x17,
  IOCTL_WFS_CREATE_OPEN = 0x19,
  IOCTL_WFS_OPEN = 0x1A,
  IOCTL_WFS_GET_SIZE = 0x1B,
  IOCTL_WFS_CLOSE = 0x1E,
  IOCTL_WFS_READ = 0x20,
  IOCTL_WFS_WRITE = 0x22,
  IOCTL_WFS_ATTACH_DETACH = 0x2D,
  IOCTL_WFS_ATTACH_DETACH_2 = 0x2E,
  IOCTL_WFS_RENAME_2 = 0x41,
  IOCTL_WFS_CLOSE_2 = 0x47,
  IOCTL_WFS_READ_ABSOLUTE = 0x48,
  IOCTL_WFS_WRITE_ABSOLUTE = 0x49,
};

// Byte offsets into the input buffer. Open, create and mkdir keep their path at 32; a rename has
// its old path at 0 and its new one at 512.
constexpr u32 OPEN_PATH_OFFSET = 32;
constexpr u32 NEW_PATH_OFFSET = 512;
// Goes into the second output word of an attributes answer. A file leaves that word zero and has
// its size in the first word instead.
constexpr u32 ATTRIBUTE_DIRECTORY = 0x80000000;
}  // namespace

// The path is escaped before it is appended to the root folder. It should be normalized already,
// since "~", "." and relative paths are not resolved here.
std::string WFS::NativePath(std::string_view wfs_path)
{
  return File::GetUserPath(UserPathIndex::WFSRootDir) + EscapeNandPath(wfs_path);
}

WFSSRVDevice::WFSSRVDevice(EmulationKernel& ios, const std::string& device_name)
    : Device(ios, device_name)
{
}

// Expects `path` to be normalized and `mode` to be set. An unknown mode fails before the host's
// file system is touched.
bool WFSSRVDevice::FileDescriptor::Open()
{
  // Mode 1 reads an existing file, 2 creates the file or empties an existing one, and 3 reads and
  // writes an existing file without emptying it.
  const char* host_mode = mode == 1 ? "rb" : mode == 2 ? "wb" : mode == 3 ? "r+b" : nullptr;
  if (!host_mode)
  {
    LOG_ERROR(IOS_WFS, "WFSOpen: invalid mode {}", mode);
    return false;
  }
  return file.Open(WFS::NativePath(path), host_mode);
}

// Makes the path absolute, then rebuilds it from its components, so that one file gets one
// spelling; `Rename` relies on this when it compares paths. With the home folder "/vol/app",
// "~/a/../save" expands to "/vol/app//a/../save" and comes out as "/vol/app/save". An empty path
// gives the current folder.
std::string WFSSRVDevice::NormalizePath(std::string_view path) const
{
  std::string expanded;
  if (path.starts_with('~'))
    expanded = m_home_directory + "/" + std::string(path.substr(1));
  else if (path.starts_with('/'))
    expanded = path;
  else
    expanded = m_current_directory + "/" + std::string(path);

  std::vector<std::string> components;
  for (const std::string& component : SplitString(expanded, '/'))
  {
    // Doubled slashes yield empty components. The expansion above creates them itself, as "~/x" is
    // joined with a further slash.
    if (component.empty() || component == ".")
      continue;
    if (component == ".." && !components.empty() && components.back() != "..")
      components.pop_back();
    else
      components.push_back(component);
  }
  std::string normalized;
  for (const std::string& component : components)
    normalized += "/" + component;
  // The root has no components left, so it needs its slash put back; other results start with a
  // slash and end without one.
  return normalized.empty() ? "/" : normalized;
}

// Returns a reply with the result code, or nothing when the reply is to come later. Helpers report
// a missing argument as `WFS_EINVAL`, and a command that sets no result succeeds.
std::optional<IPCReply> WFSSRVDevice::IOCtl(const IOCtlRequest& request)
{
  const WFSRequestBuffers buffers(GetSystem().GetMemory(), request);
  s32 result = IPC_SUCCESS;
  switch (request.request)
  {
  case IOCTL_WFS_INIT:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_INIT");
    break;

  case IOCTL_WFS_SHUTDOWN:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_SHUTDOWN");
    // The held requests are answered before the shutdown itself gets its reply.
    AnswerHeldRequests();
    break;

  case IOCTL_WFS_DEVICE_INFO:
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_DEVICE_INFO");
    static constexpr std::array<u8, 9> INFO = {0, 0, 0, 4, 0, 0, 0, 0, 4};
    buffers.WriteOut(0, INFO);
    break;
  }

  case IOCTL_WFS_GET_DEVICE_NAME:
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_DEVICE_NAME");
    // A length byte comes first and the characters follow without a terminator: 5 at offset 0,
    // then "msc01" at offsets 1 to 5.
    const std::array<u8, 1> length = {u8(DEVICE_NAME.size())};
    buffers.WriteOut(0, length);
    buffers.WriteOut(
        1, std::span(reinterpret_cast<const u8*>(DEVICE_NAME.data()), DEVICE_NAME.size()));
    break;
  }

  case IOCTL_WFS_UNKNOWN_8:
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_UNKNOWN_8");
    static constexpr std::array<u8, 9> ANSWER = {7, 'm', 's', 'c', '0', '1', 0, 0, 0};
    buffers.WriteOut(0, ANSWER);
    break;
  }

  case IOCTL_WFS_FLUSH:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_FLUSH: doing nothing");
    break;

  case IOCTL_WFS_MKDIR:
    result = MakeDirectory(buffers);
    break;

  case IOCTL_WFS_GLOB_START:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GLOB_START({})", request.request);
    // Cleared first, so that the bytes around the name are zero; the other order would wipe the
    // name.
    buffers.ClearOut();
    buffers.WriteOut(
        0x14, std::span(reinterpret_cast<const u8*>(DEVICE_NAME.data()), DEVICE_NAME.size()));
    break;

  // No listing is given, so each ends at once.
  case IOCTL_WFS_GLOB_NEXT:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GLOB_NEXT({})", request.request);
    result = WFS_ENOENT;
    break;

  case IOCTL_WFS_GLOB_END:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GLOB_END({})", request.request);
    buffers.ClearOut();
    break;

  case IOCTL_WFS_SET_HOMEDIR:
  case IOCTL_WFS_CHDIR:
  {
    // Kept as the guest sent it. `NormalizePath` tidies the folder each time it expands a path
    // with it.
    const std::optional<std::string> path = buffers.Path(0);
    if (!path)
    {
      result = WFS_EINVAL;
      break;
    }
    if (request.request == IOCTL_WFS_SET_HOMEDIR)
    {
      m_home_directory = *path;
      LOG_INFO(IOS_WFS, "IOCTL_WFS_SET_HOMEDIR: {}", m_home_directory);
    }
    else
    {
      m_current_directory = *path;
      LOG_INFO(IOS_WFS, "IOCTL_WFS_CHDIR: {}", m_current_directory);
    }
    break;
  }

  case IOCTL_WFS_GET_HOMEDIR:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_HOMEDIR: {}", m_home_directory);
    // A 16-bit length, then the characters from offset 2 on: "/home" gives the length 5 and fills
    // offsets 2 to 6.
    buffers.WriteOutHalf(0, u16(m_home_directory.size()));
    buffers.WriteOut(2, std::span(reinterpret_cast<const u8*>(m_home_directory.data()),
                                  m_home_directory.size()));
    break;

  case IOCTL_WFS_RENAME:
  case IOCTL_WFS_RENAME_2:
    result = Rename(buffers);
    break;

  case IOCTL_WFS_GET_ATTRIBUTES:
    result = GetAttributes(buffers);
    break;

  case IOCTL_WFS_CREATE_OPEN:
  case IOCTL_WFS_OPEN:
    result = Open(buffers, request.request);
    break;

  case IOCTL_WFS_GET_SIZE:
    result = GetSize(buffers);
    break;

  case IOCTL_WFS_CLOSE:
  case IOCTL_WFS_CLOSE_2:
  {
    // Closing a descriptor that is not in use still succeeds, because `ReleaseFileDescriptor`
    // ignores it.
    const std::optional<u16> fd = buffers.Half(4);
    if (!fd)
    {
      result = WFS_EINVAL;
      break;
    }
    LOG_INFO(IOS_WFS, "{}({})",
             request.request == IOCTL_WFS_CLOSE ? "IOCTL_WFS_CLOSE" : "IOCTL_WFS_CLOSE_2", *fd);
    ReleaseFileDescriptor(*fd);
    break;
  }

  case IOCTL_WFS_READ:
  case IOCTL_WFS_READ_ABSOLUTE:
  case IOCTL_WFS_WRITE:
  case IOCTL_WFS_WRITE_ABSOLUTE:
    result = Transfer(buffers, request.request);
    break;

  case IOCTL_WFS_ATTACH_DETACH:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_ATTACH_DETACH({})", request.request);
    // Answered only when the guest shuts the server down.
    m_held_requests.push_back(request.address);
    // No value means no reply yet, so the guest's request stays pending. Only its address is kept,
    // from which `AnswerHeldRequests` builds the request again.
    return std::nullopt;

  case IOCTL_WFS_ATTACH_DETACH_2:
    LOG_INFO(IOS_WFS, "IOCTL_WFS_ATTACH_DETACH_2({})", request.request);
    buffers.WriteOutWord(0, 1);
    buffers.WriteOutWord(4, 0);
    buffers.WriteOutWord(8, 0);
    break;

  default:
    // An unknown command is logged and gets a zeroed output with a success code, so the guest
    // carries on.
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_WFS,
                        Common::Log::LogLevel::Warning);
    buffers.ClearOut();
    break;
  }
  return IPCReply(result);
}

// Fills the three output words of each held request and then schedules its reply; the words must
// be in place before the guest is told that they are.
void WFSSRVDevice::AnswerHeldRequests()
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  // The list is emptied as it is taken, so a request is answered once even if the guest shuts down
  // twice.
  for (const u32 address : std::exchange(m_held_requests, {}))
  {
    const IOCtlRequest request(GetSystem(), address);
    const WFSRequestBuffers buffers(memory, request);
    buffers.WriteOutWord(0, 0x80000000);
    buffers.WriteOutWord(4, 0);
    buffers.WriteOutWord(8, 0);
    m_ios.ScheduleIPCReply(request, IPC_SUCCESS, 0);
  }
}

// Takes a descriptor, fills it in and opens the host file; a failure to open gives the descriptor
// back. The path is normalized here, at the time of opening, so a later change of folder does not
// affect the open file.
s32 WFSSRVDevice::Open(const WFSRequestBuffers& buffers, u32 request)
{
  const bool create = request == IOCTL_WFS_CREATE_OPEN;
  const char* name = create ? "IOCTL_WFS_CREATE_OPEN" : "IOCTL_WFS_OPEN";
  // Creating implies mode 2, which empties a file that already exists. Only a plain open carries a
  // mode in its first word.
  const std::optional<u32> mode = create ? std::optional<u32>(2) : buffers.Word(0);
  const std::optional<std::string> path = buffers.Path(OPEN_PATH_OFFSET);
  if (!mode || !path)
    return WFS_EINVAL;

  const std::optional<u16> new_fd = GetNewFileDescriptor();
  if (!new_fd)
  {
    LOG_ERROR(IOS_WFS, "{}({}, {}): no descriptor is free", name, *path, *mode);
    return WFS_ENOENT;
  }
  const u16 fd = *new_fd;
  // The reference points into the vector, so no descriptor may be added or released while it is
  // used. `GetNewFileDescriptor` does not reserve the entry; setting `in_use` does.
  FileDescriptor& descriptor = m_fds[fd];
  descriptor.in_use = true;
  descriptor.path = NormalizePath(*path);
  descriptor.mode = *mode;
  descriptor.position = 0;
  if (!descriptor.Open())
  {
    LOG_ERROR(IOS_WFS, "{}({}, {}): error opening file", name, *path, *mode);
    ReleaseFileDescriptor(fd);
    return WFS_ENOENT;
  }
  LOG_INFO(IOS_WFS, "{}({}, {}) -> {}", name, *path, *mode, fd);
  // The two commands expect the descriptor at different places of the output: 0 after a create,
  // 0x14 after an open.
  buffers.WriteOutHalf(create ? 0 : 0x14, fd);
  return IPC_SUCCESS;
}

// Serves all four read and write commands. The relative ones go on at the host file's own
// position; the absolute ones seek to the given position and afterwards restore the old one.
s32 WFSSRVDevice::Transfer(const WFSRequestBuffers& buffers, u32 request)
{
  const bool is_read = request == IOCTL_WFS_READ || request == IOCTL_WFS_READ_ABSOLUTE;
  const bool absolute = request == IOCTL_WFS_READ_ABSOLUTE || request == IOCTL_WFS_WRITE_ABSOLUTE;
  const char* name = is_read ? "IOCTL_WFS_READ" : "IOCTL_WFS_WRITE";
  const std::optional<u32> address = buffers.Word(0);
  const std::optional<u32> position = buffers.Word(4);
  const std::optional<u32> size = buffers.Word(8);
  const std::optional<u16> fd = buffers.Half(12);
  // Only the absolute commands need the position, so a relative one may come without it.
  if (!address || !size || !fd || (absolute && !position))
    return WFS_EINVAL;

  FileDescriptor* descriptor = FindFileDescriptor(*fd);
  if (!descriptor)
  {
    LOG_ERROR(IOS_WFS, "{}: invalid file descriptor {}", name, *fd);
    return WFS_EBADFD;
  }
  // The whole range must lie in guest memory before a pointer to it is taken, as the file is read
  // or written straight through that pointer.
  if (!buffers.IsInRAM(*address, *size))
    return WFS_EINVAL;

  Memory::MemoryManager& memory = GetSystem().GetMemory();
  // With a size of zero there is no pointer, and both branches below skip the host call.
  u8* guest = *size == 0 ? nullptr : memory.GetPointerForRange(*address, *size);
  File::IOFile& file = descriptor->file;
  // If relative reads have reached byte 16, an absolute read at 0x100 moves the file there and the
  // seek at the end returns it to 16, where the next relative read continues.
  const u64 saved_position = file.Tell();
  if (absolute)
    file.Seek(s64(*position));

  s32 result;
  if (is_read)
  {
    // A read at the end of the file is short, which must not fail the reads after it.
    size_t read = 0;
    if (*size != 0)
      file.ReadBytes(guest, *size, &read);
    file.ClearError();
    if (!absolute)
      descriptor->position += read;
    LOG_INFO(IOS_WFS, "IOCTL_WFS_READ: read {} bytes from FD {} ({})", read, *fd, descriptor->path);
    // A read answers with its byte count, a write with a status. Asking for 16 bytes of a 10-byte
    // file gives 10, and asking again gives 0.
    result = s32(read);
  }
  else
  {
    const bool written = *size == 0 || file.WriteBytes(guest, *size);
    file.ClearError();
    if (!absolute)
      descriptor->position += *size;
    LOG_INFO(IOS_WFS, "IOCTL_WFS_WRITE: written {} bytes from FD {} ({})", *size, *fd,
             descriptor->path);
    result = written ? s32(IPC_SUCCESS) : s32(WFS_EEMPTY);
  }
  if (absolute)
    file.Seek(s64(saved_position));
  return result;
}

s32 WFSSRVDevice::GetSize(const WFSRequestBuffers& buffers)
{
  const std::optional<u16> fd = buffers.Half(0);
  if (!fd)
    return WFS_EINVAL;
  FileDescriptor* descriptor = FindFileDescriptor(*fd);
  if (!descriptor)
  {
    LOG_ERROR(IOS_WFS, "IOCTL_WFS_GET_SIZE: invalid file descriptor {}", *fd);
    return WFS_EBADFD;
  }
  const u64 size = descriptor->file.GetSize();
  LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_SIZE({}) -> {}", *fd, size);
  if (size > 0xFFFF'FFFF)
    LOG_ERROR(IOS_WFS, "IOCTL_WFS_GET_SIZE: file {} too large ({})", descriptor->path, size);
  buffers.WriteOutWord(0, u32(size));
  return IPC_SUCCESS;
}

// Creates one folder. One that exists is reported by its own code, apart from the failure to
// create it.
s32 WFSSRVDevice::MakeDirectory(const WFSRequestBuffers& buffers)
{
  const std::optional<std::string> path = buffers.Path(OPEN_PATH_OFFSET);
  if (!path)
    return WFS_EINVAL;
  const std::string native = WFS::NativePath(NormalizePath(*path));
  if (File::Exists(native))
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_MKDIR({}): already exists", *path);
    return WFS_EEXIST;
  }
  if (!File::CreateDir(native))
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_MKDIR({}): no such file or directory", *path);
    return WFS_ENOENT;
  }
  LOG_INFO(IOS_WFS, "IOCTL_WFS_MKDIR({}): directory created", *path);
  return IPC_SUCCESS;
}

s32 WFSSRVDevice::GetAttributes(const WFSRequestBuffers& buffers)
{
  const std::optional<std::string> path = buffers.Path(0);
  if (!path)
    return WFS_EINVAL;
  const File::FileInfo info(WFS::NativePath(NormalizePath(*path)));
  // Cleared before the existence check, so a missing file leaves zeros behind, and the word that
  // the branches below do not write is zero too.
  buffers.ClearOut();
  if (!info.Exists())
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_ATTRIBUTES({}): no such file or directory", *path);
    return WFS_ENOENT;
  }
  if (info.IsDirectory())
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_ATTRIBUTES({}): directory", *path);
    buffers.WriteOutWord(4, ATTRIBUTE_DIRECTORY);
  }
  else
  {
    LOG_INFO(IOS_WFS, "IOCTL_WFS_GET_ATTRIBUTES({}): file with size {}", *path, info.GetSize());
    buffers.WriteOutWord(0, u32(info.GetSize()));
  }
  return IPC_SUCCESS;
}

// Refuses to move a file that the guest still holds open under its old path.
s32 WFSSRVDevice::Rename(const WFSRequestBuffers& buffers)
{
  const std::optional<std::string> old_path = buffers.Path(0);
  const std::optional<std::string> new_path = buffers.Path(NEW_PATH_OFFSET);
  if (!old_path || !new_path)
    return WFS_EINVAL;
  const std::string from = NormalizePath(*old_path);
  const std::string to = NormalizePath(*new_path);
  LOG_INFO(IOS_WFS, "IOCTL_WFS_RENAME: {} to {}", from, to);
  // Both sides are normalized, so a file opened as "~/a" is also found when the rename spells out
  // its full path. Free entries may still carry an old path, hence the check of `in_use`.
  const bool is_open = std::ranges::any_of(m_fds, [&](const FileDescriptor& descriptor) {
    return descriptor.in_use && descriptor.path == from;
  });
  if (is_open)
    return WFS_FILE_IS_OPENED;
  return File::Rename(WFS::NativePath(from), WFS::NativePath(to)) ? s32(IPC_SUCCESS)
                                                                  : s32(WFS_ENOENT);
}

// Null for a number out of range or a free entry. The pointer lasts until `m_fds` grows or
// shrinks.
WFSSRVDevice::FileDescriptor* WFSSRVDevice::FindFileDescriptor(u16 fd)
{
  if (fd >= m_fds.size() || !m_fds[fd].in_use)
    return nullptr;
  return &m_fds[fd];
}

// Gives the lowest free number, and adds an entry only when there is none. The caller must mark
// the entry as used before it asks again, or it gets the same number.
std::optional<u16> WFSSRVDevice::GetNewFileDescriptor()
{
  for (size_t fd = 0; fd < m_fds.size(); ++fd)
  {
    if (!m_fds[fd].in_use)
      return u16(fd);
  }
  // Descriptors are 16 bits wide.
  if (m_fds.size() > 0xFFFF)
    return std::nullopt;
  // At most 65536 entries exist, so the highest number is 0xFFFF and the casts lose nothing.
  m_fds.emplace_back();
  return u16(m_fds.size() - 1);
}

void WFSSRVDevice::ReleaseFileDescriptor(u16 fd)
{
  FileDescriptor* descriptor = FindFileDescriptor(fd);
  if (!descriptor)
    return;
  // Closed at once, so that its data reaches the host and later opens and renames see it.
  descriptor->in_use = false;
  descriptor->file.Close();
  // Only free entries at the end can go, as the others must keep their index. With 0, 1 and 2
  // open, closing 1 leaves a gap; closing 2 then drops both 2 and 1.
  while (!m_fds.empty() && !m_fds.back().in_use)
    m_fds.pop_back();
}
}  // namespace IOS::HLE
