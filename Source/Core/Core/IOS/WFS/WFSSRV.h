// "/dev/usb/wfssrv": the file server of the WFS storage, a USB mass-storage volume named "msc01"
// that lives as a folder of the host. It keeps the guest's open files, a home and a current
// folder, and holds the attach and detach notifications until the guest shuts it down.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/IOFile.h"
#include "Core/IOS/Device.h"

namespace IOS::HLE
{
class WFSRequestBuffers;

namespace WFS
{
// The host path of a WFS path, in the user folder's WFS folder.
std::string NativePath(std::string_view wfs_path);
}  // namespace WFS

class WFSSRVDevice final : public Device
{
public:
  WFSSRVDevice(EmulationKernel& ios, const std::string& device_name);

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;

  // "~" is the home folder; a relative path starts in the current one.
  std::string NormalizePath(std::string_view path) const;
  void SetHomeDir(std::string_view home_directory) { m_home_directory = home_directory; }

private:
  struct FileDescriptor
  {
    bool in_use = false;
    std::string path;
    u32 mode = 0;
    u64 position = 0;
    File::IOFile file;

    bool Open();
  };

  static constexpr std::string_view DEVICE_NAME = "msc01";

  void AnswerHeldRequests();
  FileDescriptor* FindFileDescriptor(u16 fd);
  std::optional<u16> GetNewFileDescriptor();
  void ReleaseFileDescriptor(u16 fd);

  s32 Open(const WFSRequestBuffers& buffers, u32 request);
  s32 Transfer(const WFSRequestBuffers& buffers, u32 request);
  s32 GetSize(const WFSRequestBuffers& buffers);
  s32 MakeDirectory(const WFSRequestBuffers& buffers);
  s32 GetAttributes(const WFSRequestBuffers& buffers);
  s32 Rename(const WFSRequestBuffers& buffers);

  std::string m_home_directory;
  std::string m_current_directory;
  std::vector<FileDescriptor> m_fds;
  std::vector<u32> m_held_requests;
};
}  // namespace IOS::HLE
