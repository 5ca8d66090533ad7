/*
 * Answers the guest's WiiConnect24 requests: IOCtl picks a handler by number, and the handler's
 * result code becomes the reply. The handlers share one order: refuse when the list they need is
 * disabled, check the guest's buffers and indices, do the work, and only then write to guest
 * memory or store the list. A download runs from the task entry through the host patches and HTTP
 * into the title's VFF image, and then sets the entry's next time.
 */
#include "Core/IOS/Network/KD/NetKDRequest.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Logging/Log.h"
#include "Common/Network/HttpRequest.h"
#include "Common/Swap.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Core/System.h"
#include "Core/WC24PatchEngine.h"

namespace IOS::HLE
{
namespace
{
using namespace NWC24;

constexpr std::string_view SEND_BOX_PATH = "/shared2/wc24/mbox/wc24send.mbx";
constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{10'000};

// Only the web's own schemes: the address comes from a file that the guest writes.
constexpr std::string_view DOWNLOAD_SCHEMES[] = {"http://", "https://"};

struct DownloadRequest
{
  // The size in guest memory, given apart because the optional makes sizeof of this struct larger.
  static constexpr u32 SIZE = 4;
  u16 entry_index;
  std::optional<u8> subtask;
};

// The address with its host replaced, as the title's host patches ask; none for an address that
// is not on the web.
std::optional<std::string> PatchedDownloadURL(const std::string& url)
{
  const auto scheme = std::ranges::find_if(
      DOWNLOAD_SCHEMES, [&](std::string_view prefix) { return url.starts_with(prefix); });
  if (scheme == std::end(DOWNLOAD_SCHEMES))
    return std::nullopt;
  // The host runs from the end of the scheme (index 7 for http) to the first colon, slash,
  // question mark or hash, so a port, path or query outlives the replacement. With none of these,
  // find_first_of gives npos, which min turns into the end of the string.
  const size_t host_begin = scheme->size();
  const size_t host_end = std::min(url.find_first_of(":/?#", host_begin), url.size());
  const std::optional<std::string> replacement = WC24PatchEngine::FindReplacementHost(
      std::string_view(url).substr(host_begin, host_end - host_begin), true);
  if (!replacement)
    return url;
  return url.substr(0, host_begin) + *replacement + url.substr(host_end);
}
}  // namespace

NetKDRequestDevice::NetKDRequestDevice(EmulationKernel& ios, std::string device_name)
    : Device(ios, std::move(device_name)), m_config(ios.GetFS()), m_dl_list(ios.GetFS()),
      m_send_list(ios.GetFS()), m_friend_list(ios.GetFS())
{
}

std::optional<IPCReply> NetKDRequestDevice::IOCtl(const IOCtlRequest& request)
{
  switch (request.request)
  {
  case IOCTL_KD_DOWNLOAD_NOW:
    return IPCReply(DownloadNow(request));
  case IOCTL_KD_GET_MAIL_TO_SEND:
    return IPCReply(GetMailToSend(request));
  case IOCTL_KD_READ_MAIL:
    return IPCReply(ReadMail(request));
  case IOCTL_KD_DELETE_SENT_MAIL:
    return IPCReply(DeleteSentMail(request));
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_WC24);
    return IPCReply(IPC_EINVAL);
  }
}

ErrorCode NetKDRequestDevice::DownloadNow(const IOCtlRequest& request)
{
  Core::System& system = GetSystem();
  Memory::MemoryManager& memory = system.GetMemory();
  // Must come before any use of the list, whose accessors assert that it is enabled.
  if (m_dl_list.IsDisabled())
    return WC24_ERR_FATAL;
  if (request.buffer_in_size < DownloadRequest::SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, DownloadRequest::SIZE))
  {
    return ErrorCode(IPC_EINVAL);
  }
  // Bytes 00 05 01 02 name entry 5 and subtask 2; with a third byte of 0 the fourth is not looked
  // at.
  DownloadRequest download{memory.ReadU16(request.buffer_in), std::nullopt};
  if (memory.ReadU8(request.buffer_in + 2) != 0)
    download.subtask = memory.ReadU8(request.buffer_in + 3);

  // The guest may have changed the list since the kernel started.
  if (!m_dl_list.ReadDlList())
    return WC24_ERR_BROKEN;
  const u16 entry = download.entry_index;
  // The entry is checked before its subtask, as the bitmask read for an index out of range would
  // be that of entry 119.
  if (entry >= NWC24DL::MAX_ENTRIES || !m_dl_list.DoesEntryExist(entry) ||
      (download.subtask && (*download.subtask >= NWC24DL::MAX_SUBTASKS ||
                            !m_dl_list.IsValidSubtask(entry, *download.subtask))))
  {
    return WC24_ERR_NOT_FOUND;
  }
  if (m_dl_list.IsEncrypted(entry))
  {
    LOG_ERROR(IOS_WC24, "Download task {} is encrypted, which is not supported", entry);
    return WC24_ERR_FATAL;
  }

  const std::string url = m_dl_list.GetDownloadURL(entry, download.subtask);
  const std::optional<std::string> patched_url = PatchedDownloadURL(url);
  if (!patched_url)
  {
    LOG_ERROR(IOS_WC24, "Download task {} has an address that is not on the web: {}", entry, url);
    return WC24_ERR_NOT_FOUND;
  }
  HttpRequest http(DOWNLOAD_TIMEOUT);
  const HttpRequest::Response content = http.Get(*patched_url);
  if (!content)
  {
    LOG_ERROR(IOS_WC24, "Failed to download {} (status {})", *patched_url,
              http.GetLastResponseCode());
    return WC24_ERR_FATAL;
  }

  // On a failure past opening the image, WriteToVFF deletes the whole image, not just this file.
  // The early return then leaves the next download time as it was.
  const ErrorCode written =
      WriteToVFF(m_dl_list.GetVFFPath(entry), m_dl_list.GetVFFContentName(entry, download.subtask),
                 *m_ios.GetFS(), *content);
  if (written != WC24_OK)
    return written;
  const u64 now =
      ExpansionInterface::CEXIIPL::GetEmulatedTime(system, ExpansionInterface::CEXIIPL::UNIX_EPOCH);
  m_dl_list.SetNextDownloadTime(entry, now + m_dl_list.GetRetryTime(entry), download.subtask);
  // The next request rereads the list from the NAND, so a time set only in memory would be lost.
  m_dl_list.WriteDlList();
  return WC24_OK;
}

// An unusable buffer, an index out of range and an empty slot (id 0) all give none, which the
// callers report as not found. The range is tested before GetEntryId sees the index.
std::optional<u32> NetKDRequestDevice::MailIndex(const IOCtlRequest& request) const
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size < sizeof(u32) || !memory.IsRangeInRAM(request.buffer_in, sizeof(u32)))
    return std::nullopt;
  const u32 index = memory.ReadU32(request.buffer_in);
  if (index >= NWC24::Mail::WC24SendList::MAX_ENTRIES || m_send_list.GetEntryId(index) == 0)
    return std::nullopt;
  return index;
}

ErrorCode NetKDRequestDevice::GetMailToSend(const IOCtlRequest& request)
{
  if (m_send_list.IsDisabled())
    return WC24_ERR_FATAL;
  const std::vector<u32> mails = m_send_list.GetMailToSend();
  // One word for the count and one for each mail: three mails take 16 bytes, none takes 4. The
  // whole range is checked before the first write, so a buffer too small receives nothing.
  const u32 size = u32(sizeof(u32) * (1 + mails.size()));
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_out_size < size || !memory.IsRangeInRAM(request.buffer_out, size))
    return ErrorCode(IPC_EINVAL);
  memory.WriteU32(u32(mails.size()), request.buffer_out);
  for (size_t i = 0; i < mails.size(); ++i)
    memory.WriteU32(mails[i], request.buffer_out + u32(sizeof(u32) * (i + 1)));
  return WC24_OK;
}

ErrorCode NetKDRequestDevice::ReadMail(const IOCtlRequest& request)
{
  if (m_send_list.IsDisabled())
    return WC24_ERR_FATAL;
  const std::optional<u32> index = MailIndex(request);
  if (!index)
    return WC24_ERR_NOT_FOUND;
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  const u32 size = m_send_list.GetMailSize(*index);
  if (request.buffer_out_size < size || !memory.IsRangeInRAM(request.buffer_out, size))
    return ErrorCode(IPC_EINVAL);
  // The mail is read into host memory first, so a failed read leaves the guest's buffer untouched.
  // The vector's size is also the length ReadFromVFF demands, so a file shorter than the list says
  // is an error.
  std::vector<u8> mail(size);
  const ErrorCode read = ReadFromVFF(std::string(SEND_BOX_PATH), m_send_list.MailFileName(*index),
                                     *m_ios.GetFS(), mail);
  if (read != WC24_OK)
    return read;
  memory.CopyToEmu(request.buffer_out, mail.data(), mail.size());
  return WC24_OK;
}

ErrorCode NetKDRequestDevice::DeleteSentMail(const IOCtlRequest& request)
{
  if (m_send_list.IsDisabled())
    return WC24_ERR_FATAL;
  const std::optional<u32> index = MailIndex(request);
  if (!index)
    return WC24_ERR_NOT_FOUND;
  const ErrorCode deleted = m_send_list.DeleteMessage(*index);
  // After a failed delete the stored list stays as it was.
  if (deleted == WC24_OK)
    m_send_list.WriteSendList();
  return deleted;
}
}  // namespace IOS::HLE
