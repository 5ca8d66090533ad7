// "/dev/wfsi": the title installer of the WFS storage. The guest hands it a title's TMD and then
// each content's encrypted bytes; it decrypts them into an archive, unpacks the archive into WFS
// folders, and at the end moves the title into place with its TMD. It also reads installed titles'
// TMDs and DOLs, and tells the WFS server which title is current.

#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Crypto/AES.h"
#include "Core/IOS/Device.h"
#include "DiscIO/Titles/TMDReader.h"

namespace IOS::HLE
{
class WFSRequestBuffers;

// An archive of folders and files, as the install contents carry them.
class ARCUnpacker
{
public:
  using WriteCallback = std::function<bool(std::string_view name, std::span<const u8> data)>;

  void AddBytes(std::span<const u8> bytes);
  void Reset() { m_whole_archive.clear(); }
  // False when a file could not be written; nodes that lie outside the archive are skipped.
  bool Extract(const WriteCallback& callback) const;

private:
  std::vector<u8> m_whole_archive;
};

class WFSIDevice final : public Device
{
public:
  WFSIDevice(EmulationKernel& ios, const std::string& device_name);

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;

private:
  struct Title
  {
    u64 id = 0;
    std::string id_text;
    u16 group_id = 0;
    std::string group_text;

    void Set(u64 title_id, u16 group);
  };

  std::string TitlePath(const Title& title) const;
  std::string ContentPath() const;
  std::string PatchPath() const;
  std::string InstallPath() const;
  std::string MetaPath(const Title& title, u64 tmd_title_id) const;

  s32 StartImport(const WFSRequestBuffers& buffers);
  s32 PrepareContent(const WFSRequestBuffers& buffers, std::string_view name);
  s32 ImportContent(const WFSRequestBuffers& buffers, std::string_view name);
  s32 FinishContent(std::string_view name);
  s32 FinaliseInstall();
  s32 FinalisePatch();
  s32 CancelTitle(bool continue_install);
  s32 CancelPatch(bool continue_install);
  s32 ApplyTitleProfile();
  s32 ChangeTitle(const WFSRequestBuffers& buffers);
  s32 Init();
  s32 ReadTMD(const WFSRequestBuffers& buffers, bool absolute);
  s32 LoadDOL(const WFSRequestBuffers& buffers);

  std::string m_device_name;
  std::unique_ptr<AES::Context> m_aes_context;
  std::array<u8, AES::BLOCK_SIZE> m_aes_iv{};
  TMDReader m_tmd;
  std::string m_base_extract_path;
  Title m_current_title;
  Title m_import_title;
  bool m_continue_install = false;
  u32 m_patch_type = 0;
  // A patch that could not be moved over its title may hold the only copy of the title's DOL.
  bool m_patch_move_failed = false;
  ARCUnpacker m_arc_unpacker;
};
}  // namespace IOS::HLE
