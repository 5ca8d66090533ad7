// Carrying out the active patches of a Riivolution description: the file and folder replacements
// while the disc's tree is rebuilt, the memory patches during and after the boot, and the redirect
// of the save data. Host data comes through each patch's external-file provider.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/Cheats/Riivolution/Riivolution.h"
#include "DiscIO/VirtualDisc/FSTBuilder.h"

namespace Core
{
class CPUThreadGuard;
}

namespace Riivolution
{
struct ExternalFolderEntry
{
  std::string m_filename;
  bool m_is_directory = false;
};

// Paths are as the description writes them: relative to the patch's root, or to the SD card's when
// they begin with "/".
class ExternalFileProvider
{
public:
  virtual ~ExternalFileProvider() = default;
  virtual std::optional<u64> FileSize(std::string_view path) const = 0;
  // Empty when the file cannot be read.
  virtual std::vector<u8> FileContents(std::string_view path) const = 0;
  virtual std::vector<ExternalFolderEntry> FolderEntries(std::string_view path) const = 0;
  // A piece of a disc file at `disc_offset`, read from the host file; zeros if it cannot be found.
  virtual DiscIO::ContentPiece MakeSource(std::string_view path, u64 external_offset, u64 size,
                                          u64 disc_offset) const = 0;
  virtual std::optional<std::string> ResolveSavePath(std::string_view path) const = 0;
};

// Over the host's file system, with Riivolution's rules: no backslashes, no climbing above the
// root, and names that differ only in case found on hosts that tell them apart.
class HostExternalFileProvider final : public ExternalFileProvider
{
public:
  // The patch root is taken below the description's folder, or below the SD root.
  HostExternalFileProvider(std::string sd_root, std::string_view xml_path,
                           std::string_view patch_root);

  std::optional<u64> FileSize(std::string_view path) const override;
  std::vector<u8> FileContents(std::string_view path) const override;
  std::vector<ExternalFolderEntry> FolderEntries(std::string_view path) const override;
  DiscIO::ContentPiece MakeSource(std::string_view path, u64 external_offset, u64 size,
                                  u64 disc_offset) const override;
  std::optional<std::string> ResolveSavePath(std::string_view path) const override;

  const std::string& GetPatchRoot() const { return m_patch_root; }

private:
  std::optional<std::string> Resolve(std::string_view path) const;

  std::string m_sd_root;
  std::string m_patch_root;
};

enum class PatchTarget
{
  FileSystem = 0,
  SystemFiles = 1,
};

// Replaces and adds files of the tree; `main_dol` stands for the name "main.dol" when given.
void ApplyPatchesToFiles(std::span<const Patch> patches, PatchTarget target,
                         DiscIO::FSTBuildEntry::Children& entries, DiscIO::FSTBuildEntry* main_dol);

struct SavegameRedirect
{
  std::string m_target_path;
  bool m_clone = true;
};

// After each block that the apploader has loaded: the search and ocarina patches.
void ApplyMemoryPatchesInRange(const Core::CPUThreadGuard& guard, std::span<const Patch> patches,
                               u32 address, u32 length);
// Once the boot has succeeded: the plain and search patches.
void ApplyGeneralMemoryPatches(const Core::CPUThreadGuard& guard, std::span<const Patch> patches);
std::optional<SavegameRedirect> ExtractSavegameRedirect(std::span<const Patch> patches);
}  // namespace Riivolution
