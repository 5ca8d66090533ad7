/*
 * Loads firmware into a Realtek adapter before the guest uses it. InitRealtekAdapter asks the chip
 * for its version, looks it up in a table and reads the matching files from the user's firmware
 * folder, offering a download if the firmware is missing. BuildPatch cuts the patch for the chip's
 * ROM version out of the firmware container, and SendPatchToAdapter sends it in numbered
 * fragments, each acknowledged before the next. The commands use IssueCommandAndWait, so the
 * adapter's transfers and worker must already be running.
 */
#include "Core/IOS/USB/Bluetooth/RealtekFirmwareLoader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "Common/Alert.h"
#include "Common/AtomicFile.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Network/HttpRequest.h"
#include "Common/UserPaths.h"
#include "Core/IOS/USB/Bluetooth/LibUSBBluetoothAdapter.h"

namespace IOS::HLE
{
namespace
{
constexpr u16 REALTEK_VENDOR = 0x0BDA;
constexpr u16 LMP_SUBVERSION_8723A = 0x1200;
// With the index byte in front, a full fragment makes 253 parameter bytes, within the 255 that a
// command's length byte can express.
constexpr size_t FRAGMENT_SIZE = 252;
// Set in the index byte of the final fragment, which leaves seven bits for the count.
constexpr u8 LAST_FRAGMENT = 0x80;
constexpr std::array<u8, 4> EXTENSION_SIGNATURE = {0x51, 0x04, 0xFD, 0x77};
constexpr std::string_view EPATCH_SIGNATURE = "Realtech";
constexpr std::string_view EPATCH_V2_SIGNATURE = "RTBTCore";
constexpr char FIRMWARE_PATH[] = "/kernel-firmware/linux-firmware/-/raw/main/rtl_bt/";
constexpr auto DOWNLOAD_TIMEOUT = std::chrono::milliseconds(3000);

// All three numbers must match, as the subversion alone does not tell chips apart: 0x8822 is 8822b
// with HCI version 0x07 but 8822cu with 0x0A. The name goes into the file names, as in
// rtl8822b_fw.bin.
struct Chip
{
  u8 hci_version;
  u16 hci_revision;
  u16 lmp_subversion;
  const char* name;
};
constexpr std::array CHIPS = {
    Chip{0x06, 0x000A, 0x8761, "8761a"},   Chip{0x06, 0x000A, 0x8821, "8821a"},
    Chip{0x06, 0x000B, 0x1200, "8723a"},   Chip{0x06, 0x000B, 0x8723, "8723b"},
    Chip{0x07, 0x000B, 0x8822, "8822b"},   Chip{0x08, 0x000C, 0x8821, "8821c"},
    Chip{0x08, 0x000D, 0x8723, "8723d"},   Chip{0x0A, 0x000B, 0x8761, "8761bu"},
    Chip{0x0A, 0x000C, 0x8822, "8822cu"},  Chip{0x0B, 0x000A, 0x8852, "8852au"},
    Chip{0x0B, 0x000B, 0x8852, "8852bu"},  Chip{0x0C, 0x000A, 0x8922, "8922au"},
    Chip{0x0C, 0x000B, 0x8851, "8851bu"},  Chip{0x0C, 0x000C, 0x8852, "8852cu"},
    Chip{0x0C, 0x0087, 0x8852, "8852btu"},
};

// The LMP subversion that a chip of each project reports.
constexpr std::array<std::pair<u8, u16>, 14> PROJECTS = {{
    {1, 0x8723},
    {2, 0x8821},
    {3, 0x8761},
    {8, 0x8822},
    {9, 0x8723},
    {10, 0x8821},
    {13, 0x8822},
    {14, 0x8761},
    {18, 0x8852},
    {20, 0x8852},
    {25, 0x8852},
    {36, 0x8851},
    {44, 0x8922},
    {47, 0x8852},
}};

// USB vendor and product ids. The table lets the adapter search accept a device without the
// Bluetooth class, and starts the firmware setup for adapters sold under other vendor ids. The
// array size must equal the number of pairs, as a larger one would add {0, 0} entries.
constexpr std::array<std::pair<u16, u16>, 99> KNOWN_ADAPTERS = {{
    {0x0489, 0xE085}, {0x0489, 0xE08B}, {0x0489, 0xE112}, {0x0489, 0xE122}, {0x0489, 0xE123},
    {0x0489, 0xE125}, {0x0489, 0xE12F}, {0x0489, 0xE130}, {0x04BB, 0x0A15}, {0x04C5, 0x161F},
    {0x04C5, 0x165C}, {0x04C5, 0x1675}, {0x04CA, 0x4005}, {0x04CA, 0x4006}, {0x04CA, 0x4007},
    {0x04F2, 0xB49F}, {0x0930, 0x021D}, {0x0B05, 0x17DC}, {0x0B05, 0x185C}, {0x0B05, 0x18EF},
    {0x0B05, 0x190E}, {0x0BDA, 0x2550}, {0x0BDA, 0x2852}, {0x0BDA, 0x385A}, {0x0BDA, 0x4852},
    {0x0BDA, 0x4853}, {0x0BDA, 0x8520}, {0x0BDA, 0x876E}, {0x0BDA, 0x8771}, {0x0BDA, 0x877B},
    {0x0BDA, 0x877C}, {0x0BDA, 0x887B}, {0x0BDA, 0x8922}, {0x0BDA, 0xA725}, {0x0BDA, 0xA729},
    {0x0BDA, 0xB009}, {0x0BDA, 0xB00C}, {0x0BDA, 0xB850}, {0x0BDA, 0xB85B}, {0x0BDA, 0xC123},
    {0x0BDA, 0xC822}, {0x0BDA, 0xC852}, {0x0BDA, 0xD922}, {0x0BDA, 0xD923}, {0x0CB5, 0xC547},
    {0x0CB8, 0xC549}, {0x0CB8, 0xC558}, {0x0CB8, 0xC559}, {0x1358, 0xC123}, {0x13D3, 0x3394},
    {0x13D3, 0x3410}, {0x13D3, 0x3414}, {0x13D3, 0x3416}, {0x13D3, 0x3458}, {0x13D3, 0x3459},
    {0x13D3, 0x3461}, {0x13D3, 0x3462}, {0x13D3, 0x3494}, {0x13D3, 0x3526}, {0x13D3, 0x3529},
    {0x13D3, 0x3533}, {0x13D3, 0x3548}, {0x13D3, 0x3549}, {0x13D3, 0x3553}, {0x13D3, 0x3555},
    {0x13D3, 0x3570}, {0x13D3, 0x3571}, {0x13D3, 0x3572}, {0x13D3, 0x3586}, {0x13D3, 0x3587},
    {0x13D3, 0x3591}, {0x13D3, 0x3592}, {0x13D3, 0x3600}, {0x13D3, 0x3601}, {0x13D3, 0x3612},
    {0x13D3, 0x3616}, {0x13D3, 0x3617}, {0x13D3, 0x3618}, {0x13D3, 0x3619}, {0x2001, 0x332A},
    {0x2357, 0x0604}, {0x2357, 0x0607}, {0x2550, 0x8761}, {0x2B89, 0x3CFA}, {0x2B89, 0x6275},
    {0x2B89, 0x8761}, {0x2C0A, 0x8761}, {0x2C4E, 0x0115}, {0x2C4E, 0x0128}, {0x2FF8, 0x3051},
    {0x2FF8, 0xB011}, {0x3188, 0x8771}, {0x33F2, 0x1688}, {0x3625, 0x010B}, {0x37AD, 0x0600},
    {0x6655, 0x8771}, {0x7392, 0xA611}, {0x7392, 0xC611}, {0x7392, 0xE611},
}};

// Works byte by byte, so neither alignment nor the host's byte order matters; 23 87 gives 0x8723.
// The caller must make sure that offset + sizeof(T) stays within the span.
template <typename T>
T Little(std::span<const u8> bytes, size_t offset)
{
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= T(T(bytes[offset + i]) << (8 * i));
  return value;
}

std::string FirmwareFolder()
{
  return File::GetUserPath(UserPathIndex::FirmwareDir) + "rtl_bt/";
}

// No value means that the file could not be read; an empty file gives an empty vector.
std::optional<std::vector<u8>> ReadFile(const std::string& path)
{
  std::string text;
  if (!File::ReadFileToString(path, text))
    return std::nullopt;
  return std::vector<u8>(text.begin(), text.end());
}

// A failed write is a failed download, and leaves no partial file behind.
bool WriteWhole(const std::string& path, std::span<const u8> bytes)
{
  File::AtomicFile file(path);
  return file.WriteBytes(bytes.data(), bytes.size()) && file.Commit();
}

// Walks backwards from the signature that ends the file, because an instruction has its opcode
// last and its length just before. The file must be longer than the signature, which BuildPatch
// checks first, or the subtraction would wrap.
std::optional<u8> FindProjectId(std::span<const u8> firmware)
{
  size_t offset = firmware.size() - EXTENSION_SIGNATURE.size();
  // 17 is the 14-byte header plus the three bytes read in a step, so no read reaches into the
  // header.
  while (offset >= 17)
  {
    const u8 opcode = firmware[offset - 1];
    const u8 length = firmware[offset - 2];
    // 0xFF ends the section, here without a project id found.
    if (opcode == 0xFF)
      return std::nullopt;
    if (length == 0)
    {
      LOG_ERROR(IOS_WIIMOTE, "Found instruction with length 0");
      return std::nullopt;
    }
    // Opcode 0 with a single data byte carries the project id.
    if (opcode == 0x00 && length == 1)
      return firmware[offset - 3];
    // An instruction that claims more than the file holds before it ends the section.
    if (size_t(length) + 3 > offset)
      return std::nullopt;
    offset -= size_t(length) + 3;
  }
  return std::nullopt;
}
}  // namespace

bool IsRealtekVendor(u16 vendor_id)
{
  return vendor_id == REALTEK_VENDOR;
}

bool IsKnownRealtekAdapter(u16 vendor_id, u16 product_id)
{
  return std::ranges::find(KNOWN_ADAPTERS, std::pair{vendor_id, product_id}) !=
         KNOWN_ADAPTERS.end();
}

// The container holds 8 signature bytes, a 4-byte version, a 2-byte patch count and then three
// tables: chip ids, lengths and offsets. Failures return an empty vector, which SendPatchToAdapter
// refuses.
std::vector<u8> BuildPatch(std::span<const u8> firmware, std::span<const u8> config,
                           LocalVersion version, u8 rom_version)
{
  if (firmware.size() <= 13)
  {
    LOG_ERROR(IOS_WIIMOTE, "Undersized firmware file");
    return {};
  }
  const std::string_view signature(reinterpret_cast<const char*>(firmware.data()), 8);
  if (signature == EPATCH_V2_SIGNATURE)
  {
    LOG_ERROR(IOS_WIIMOTE, "EPATCH v2 not implemented. Please report device to developers.");
    return {};
  }
  if (signature != EPATCH_SIGNATURE)
  {
    LOG_ERROR(IOS_WIIMOTE, "Bad EPATCH signature");
    return {};
  }
  const u32 firmware_version = Little<u32>(firmware, 8);
  const u16 patch_count = Little<u16>(firmware, 12);
  LOG_INFO(IOS_WIIMOTE, "fw_version={} num_patches={}", firmware_version, patch_count);

  if (!std::ranges::equal(firmware.last(EXTENSION_SIGNATURE.size()), EXTENSION_SIGNATURE))
  {
    LOG_ERROR(IOS_WIIMOTE, "Bad extension section signature");
    return {};
  }
  const std::optional<u8> project_id = FindProjectId(firmware);
  // Bytes 7 and 8 of the Read Local Version answer, counted from its status byte.
  const u16 lmp_subversion = Little<u16>(version, 7);
  // A missing id matches no entry and so fails like an unknown one. The comparison with the chip's
  // own subversion then rejects firmware for a different chip.
  const auto project = std::ranges::find_if(
      PROJECTS, [&](const auto& entry) { return project_id && entry.first == *project_id; });
  if (project == PROJECTS.end() || project->second != lmp_subversion)
  {
    LOG_ERROR(IOS_WIIMOTE, "Unexpected project_id: {}", project_id.value_or(0));
    return {};
  }
  // Each patch takes 2 + 2 + 4 bytes in the tables. With two patches the ids start at 14, the
  // lengths at 18 and the offsets at 22, and the tables end at 30.
  if (firmware.size() < 14 + 8 * size_t(patch_count))
  {
    LOG_ERROR(IOS_WIIMOTE, "Undersized firmware file");
    return {};
  }
  for (size_t i = 0; i < patch_count; ++i)
  {
    // The ids are one above the ROM version: version 1 takes the entry with id 2. The sum is an
    // int, so 0xFF gives 256 and does not wrap to 0.
    if (Little<u16>(firmware, 14 + 2 * i) != rom_version + 1)
      continue;
    const u16 length = Little<u16>(firmware, 14 + 2 * patch_count + 2 * i);
    const u32 offset = Little<u32>(firmware, 14 + 4 * patch_count + 4 * i);
    LOG_INFO(IOS_WIIMOTE, "Patch length:{} offset:{}", length, offset);
    // Added in 64 bits, so a huge offset cannot wrap around and pass.
    if (u64(offset) + length > firmware.size())
    {
      LOG_ERROR(IOS_WIIMOTE, "Undersized firmware file");
      return {};
    }
    // The last four bytes of a patch make way for the firmware's version.
    if (length < 4)
    {
      LOG_ERROR(IOS_WIIMOTE, "Undersized firmware file");
      return {};
    }
    std::vector<u8> patch(firmware.begin() + offset, firmware.begin() + offset + length - 4);
    for (size_t byte = 0; byte < 4; ++byte)
      patch.push_back(u8(firmware_version >> (8 * byte)));
    // The config follows the patch. The version bytes made up for the four removed, so the result
    // is length + config.size() bytes long.
    patch.insert(patch.end(), config.begin(), config.end());
    return patch;
  }
  LOG_ERROR(IOS_WIIMOTE, "Patch not found");
  return {};
}

// A 600-byte patch goes out as 252, 252 and 96 bytes with index bytes 0x00, 0x01 and 0x82. The
// first failure ends the loading, with the earlier fragments already sent.
bool SendPatchToAdapter(LibUSBBluetoothAdapter& adapter, std::span<const u8> patch)
{
  if (patch.empty())
  {
    LOG_ERROR(IOS_WIIMOTE, "Firmware data is empty");
    return false;
  }
  LOG_INFO(IOS_WIIMOTE, "Loading firmware, total size: {}", patch.size());
  u8 index = 0;
  for (size_t offset = 0; offset < patch.size(); offset += FRAGMENT_SIZE)
  {
    const size_t size = std::min(FRAGMENT_SIZE, patch.size() - offset);
    const bool last = offset + size == patch.size();
    // Opcode 0xFC20, low byte first, then the parameter length, which counts the index byte too.
    std::vector<u8> command = {0x20, 0xFC, u8(1 + size), u8(last ? index | LAST_FRAGMENT : index)};
    command.insert(command.end(), patch.begin() + offset, patch.begin() + offset + size);
    std::array<u8, 2> result{};
    if (!adapter.IssueCommandAndWait(command, result))
      return false;
    if (result[0] != 0)
    {
      LOG_ERROR(IOS_WIIMOTE, "Bad load firmware status: 0x{:02x}", result[0]);
      return false;
    }
    // After 0x7F the count goes on at 1.
    index = index == 0x7F ? 1 : index + 1;
  }
  LOG_NOTICE(IOS_WIIMOTE, "Loading firmware complete");
  return true;
}

// The result speaks for the firmware file alone: a config that is missing or cannot be written
// still gives true.
bool FetchFirmwareFiles(const std::string& firmware_name, const std::string& config_name)
{
  HttpRequest http(DOWNLOAD_TIMEOUT);
  http.FollowRedirects(1);
  http.RequireHttps();
  const std::string folder = FirmwareFolder();
  File::CreateFullPath(folder);
  const std::string base = std::string("https://") + REALTEK_FIRMWARE_HOST + FIRMWARE_PATH;

  const std::string firmware_url = base + firmware_name;
  const HttpRequest::Response firmware = http.Get(firmware_url);
  if (!firmware)
  {
    ALERT_WARNING("HTTP GET {0}\n\nError: {1}", firmware_url, http.GetLastResponseCode());
    return false;
  }
  if (!WriteWhole(folder + firmware_name, *firmware))
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to write {}", folder + firmware_name);
    return false;
  }

  const std::string config_url = base + config_name;
  const HttpRequest::Response config = http.Get(config_url);
  if (config)
  {
    if (!WriteWhole(folder + config_name, *config))
      LOG_ERROR(IOS_WIIMOTE, "Failed to write {}", folder + config_name);
  }
  else if (http.GetLastResponseCode() == 404)
  {
    ALERT_WARNING("File {0} was not found on the server.\n\nThis might be normal.\n\nNot all "
                  "devices expect this file.",
                  config_name);
  }
  else
  {
    ALERT_WARNING("HTTP GET {0}\n\nError: {1}", config_url, http.GetLastResponseCode());
  }
  return true;
}

// Returns true both after a complete load and for a chip that is not in the table, which is left
// as it is.
bool InitRealtekAdapter(LibUSBBluetoothAdapter& adapter)
{
  // Opcode 0x1001, low byte first, without parameters.
  constexpr std::array<u8, 3> READ_LOCAL_VERSION = {0x01, 0x10, 0x00};
  std::array<u8, 9> version{};
  if (!adapter.IssueCommandAndWait(READ_LOCAL_VERSION, version))
    return false;
  if (version[0] != 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "Bad local version status: 0x{:02x}", version[0]);
    return false;
  }
  const u8 hci_version = version[1];
  const u16 hci_revision = Little<u16>(version, 2);
  const u16 lmp_subversion = Little<u16>(version, 7);
  const auto chip = std::ranges::find_if(CHIPS, [&](const Chip& c) {
    return c.hci_version == hci_version && c.hci_revision == hci_revision &&
           c.lmp_subversion == lmp_subversion;
  });
  if (chip == CHIPS.end())
  {
    LOG_INFO(IOS_WIIMOTE, "Assuming no firmware load is needed");
    return true;
  }

  const std::string chip_name = std::string("rtl") + chip->name;
  const std::string firmware_name = chip_name + "_fw.bin";
  const std::string config_name = chip_name + "_config.bin";
  LOG_NOTICE(IOS_WIIMOTE, "Loading firmware: {}", chip_name);
  const std::string firmware_path = FirmwareFolder() + firmware_name;
  // The question stands last in the condition, so the user is asked only if the file is missing
  // and a host is set.
  if (!File::Exists(firmware_path) && REALTEK_FIRMWARE_HOST[0] != '\0' &&
      ASK_YES_NO("Bluetooth passthrough requires missing firmware: {0}\n\nAutomatically download "
                 "from {1} now?",
                 chip_name, REALTEK_FIRMWARE_HOST))
  {
    // The result can be ignored, because the read below decides whether there is firmware to load.
    FetchFirmwareFiles(firmware_name, config_name);
  }
  const std::optional<std::vector<u8>> firmware = ReadFile(firmware_path);
  if (!firmware)
  {
    ALERT_WARNING("Bluetooth passthrough failed to read firmware file from:\n{0}\n\nRefer to "
                  "\"Where files live\" in the README for instructions.",
                  firmware_path);
    return false;
  }

  // This chip takes the file as it stands, with no container, ROM version or config, so a
  // container signature means the wrong kind of file.
  if (lmp_subversion == LMP_SUBVERSION_8723A)
  {
    if (firmware->size() >= 8 &&
        std::string_view(reinterpret_cast<const char*>(firmware->data()), 8) == EPATCH_SIGNATURE)
    {
      LOG_ERROR(IOS_WIIMOTE, "Unexpected EPATCH signature");
      return false;
    }
    return SendPatchToAdapter(adapter, *firmware);
  }

  // Vendor opcode 0xFC6D. It answers with a status and the ROM version that selects the patch.
  constexpr std::array<u8, 3> READ_ROM_VERSION = {0x6D, 0xFC, 0x00};
  std::array<u8, 2> rom{};
  if (!adapter.IssueCommandAndWait(READ_ROM_VERSION, rom))
    return false;
  if (rom[0] != 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "Bad ROM version status: 0x{:02x}", rom[0]);
    return false;
  }
  LOG_INFO(IOS_WIIMOTE, "ROM version: 0x{:02x}", rom[1]);
  // The config is optional: without the file, nothing is appended to the patch.
  const std::vector<u8> config =
      ReadFile(FirmwareFolder() + config_name).value_or(std::vector<u8>());
  return SendPatchToAdapter(adapter, BuildPatch(*firmware, config, version, rom[1]));
}
}  // namespace IOS::HLE
