/*
 * Finds out what a path holds and makes a boot request of it. GenerateFromFile settles the path;
 * then either Recognize picks a kind by extension and content, or a .json descriptor goes through
 * BootFromDescriptor, which recognizes the game it names and adds its Riivolution patches.
 * Recognize returns an error text instead of showing it, so its callers decide on the alert. A
 * failure reaches the outside as a null pointer, after the user has been told.
 */
#include "Core/Boot/BootParameters.h"

#include <expected>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Core/Cheats/Riivolution/GameModDescriptor.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/Config/BootSettings.h"
#include "DiscIO/VirtualDisc/DirectoryBlob.h"
#include "DiscIO/Volume.h"

namespace
{
// No executable is larger than this, with all its debugging information.
constexpr u64 MAX_EXECUTABLE_SIZE = 1024 * 1024 * 1024;

// The dot is part of the result and case is levelled: Game.ELF gives .elf.
std::string ExtensionOf(const std::string& path)
{
  std::string extension;
  SplitPath(path, nullptr, nullptr, &extension);
  ToLowerInPlace(extension);
  return extension;
}

// A failure is the alert's text.
using Recognized = std::expected<BootParameters::Parameters, std::string>;

std::string Unrecognized(const std::string& path)
{
  return fmt::format("Could not recognize file {}", path);
}

template <typename Reader>
Recognized OpenExecutable(const std::string& path)
{
  File::IOFile file(path, "rb");
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (!file || file.GetSize() > MAX_EXECUTABLE_SIZE)
    return std::unexpected(Unrecognized(path));

  std::vector<u8> bytes(file.GetSize());
  if (!file.ReadBytes(bytes.data(), bytes.size()))
    return std::unexpected(Unrecognized(path));
  auto reader = std::make_unique<Reader>(std::move(bytes));
  // Asked before IsValid, because its text says more than the general refusal.
  if (!reader->GetProblem().empty())
    return std::unexpected(path + " " + reader->GetProblem());
  if (!reader->IsValid())
    return std::unexpected(Unrecognized(path));
  return BootParameters::Executable{path, std::move(reader)};
}

Recognized Recognize(std::vector<std::string> paths)
{
  // A copy, since the list is cleared or moved from below. The list must not be empty.
  const std::string path = paths.front();
  const std::string extension = ExtensionOf(path);
  if (extension == ".gxl")
    return BootParameters::FifoLog{path};
  if (extension == ".elf")
    return OpenExecutable<ElfReader>(path);
  if (extension == ".wad")
  {
    if (std::unique_ptr<DiscIO::Volume> wad = DiscIO::CreateWAD(path))
      return BootParameters::WAD{path, std::move(wad)};
    return std::unexpected(Unrecognized(path));
  }

  // The DOL of a game folder stands for the whole disc.
  if (std::unique_ptr<DiscIO::Volume> disc = DiscIO::CreateDisc(path))
  {
    // A single path leaves nothing to change to; with two or more, the whole list goes along, the
    // first disc included.
    if (paths.size() == 1)
      paths.clear();
    return BootParameters::Disc{path, std::move(disc), std::move(paths)};
  }
  // Reached only when the DOL did not open as the disc of a game folder, so it is booted as a
  // program by itself.
  if (extension == ".dol")
    return OpenExecutable<DolReader>(path);
  return std::unexpected(Unrecognized(path));
}
// A descriptor names the game to boot, which may not be a descriptor in its turn.
std::unique_ptr<BootParameters> BootFromDescriptor(const std::string& path, BootSessionData session)
{
  const std::optional<GameModDescriptor> descriptor = ParseGameModDescriptorFile(path);
  std::optional<BootParameters::Parameters> parameters;
  if (descriptor && ExtensionOf(descriptor->m_base_file) != ".json" &&
      File::Exists(descriptor->m_base_file))
  {
    std::string base = descriptor->m_base_file;
    if (File::IsDirectory(base))
      base = PathToString(StringToPath(base) / "sys" / "main.dol");
    // The particular error is dropped; the alert below names the descriptor, not the base file.
    if (Recognized recognized = Recognize({base}))
      parameters = *std::move(recognized);
  }
  if (!parameters)
  {
    ALERT_WARNING("Could not recognize file {0}", path);
    return nullptr;
  }

  auto boot = std::make_unique<BootParameters>(*std::move(parameters), std::move(session));
  const auto* const disc = std::get_if<BootParameters::Disc>(&boot->parameters);
  if (disc && descriptor->m_riivolution)
  {
    const DiscIO::Volume& volume = *disc->volume;
    const DiscIO::Partition partition = volume.GetGamePartition();
    // The patches are built from the volume before the call begins. The call replaces the disc's
    // volume, so the reference above must not be used after it.
    AddRiivolutionPatches(boot.get(),
                          Riivolution::BuildPatchesFromConfig(
                              *descriptor->m_riivolution, volume.GetGameID(partition),
                              volume.GetRevision(partition), volume.GetDiscNumber(partition)));
    // Null if the rebuild failed and the disc could not be opened again either.
    if (!disc->volume)
    {
      ALERT_WARNING("Could not recognize file {0}", path);
      return nullptr;
    }
  }
  return boot;
}

}  // namespace

BootParameters::BootParameters(Parameters parameters_, BootSessionData session_)
    : parameters(std::move(parameters_)), session(std::move(session_))
{
}

BootParameters::~BootParameters() = default;

std::unique_ptr<BootParameters> BootParameters::GenerateFromPath(const std::string& path,
                                                                 BootSessionData session)
{
  return GenerateFromFile({path}, std::move(session));
}

std::unique_ptr<BootParameters> BootParameters::GenerateFromFile(std::vector<std::string> paths,
                                                                 BootSessionData session)
{
  // An empty first entry discards the rest of the list as well.
  if (paths.empty() || paths.front().empty())
    paths = {Config::Core::DefaultISO.Get()};

  for (std::string& path : paths)
  {
    if (File::IsDirectory(path))
      path = PathToString(StringToPath(path) / "sys" / "main.dol");
  }

  const std::string path = paths.front();
  // Only the first path is checked; further discs are not looked at here.
  if (!File::Exists(path))
  {
    ALERT_WARNING("The specified file \"{0}\" does not exist", path);
    return nullptr;
  }

  if (ExtensionOf(path) == ".json")
    return BootFromDescriptor(path, std::move(session));

  Recognized parameters = Recognize(std::move(paths));
  if (!parameters)
  {
    // The text is passed as an argument, so braces in a file name are not taken for format fields.
    ALERT_WARNING("{0}", parameters.error());
    return nullptr;
  }
  return std::make_unique<BootParameters>(*std::move(parameters), std::move(session));
}

void AddRiivolutionPatches(BootParameters* boot, std::vector<Riivolution::Patch> patches)
{
  auto* const disc = std::get_if<BootParameters::Disc>(&boot->parameters);
  if (patches.empty() || !disc)
    return;

  using Riivolution::PatchTarget;
  // The hooks share one copy that lives as long as either of them, while the original list stays
  // whole for the move at the end.
  const auto shared = std::make_shared<std::vector<Riivolution::Patch>>(patches);
  const DiscIO::RebuildHooks hooks = {
      .system_files =
          [shared](DiscIO::FSTBuildEntry::Children& system_files) {
            Riivolution::ApplyPatchesToFiles(*shared, PatchTarget::SystemFiles, system_files,
                                             nullptr);
          },
      .file_tree =
          [shared](DiscIO::FSTBuildEntry::Children& files, DiscIO::FSTBuildEntry& main_dol) {
            Riivolution::ApplyPatchesToFiles(*shared, PatchTarget::FileSystem, files, &main_dol);
          },
  };
  // Gives the volume away, which is why a failure below has to open the disc again from its path.
  std::unique_ptr<DiscIO::BlobReader> rebuilt =
      DiscIO::DirectoryBlobReader::CreateFromVolume(std::move(disc->volume), hooks);
  if (rebuilt)
    disc->volume = DiscIO::CreateDiscFromBlob(std::move(rebuilt));
  if (!disc->volume)
  {
    // The disc as it is, then, without the patches.
    LOG_ERROR(BOOT, "The disc {} could not be rebuilt with its Riivolution patches", disc->path);
    disc->volume = DiscIO::CreateDisc(disc->path);
    return;
  }
  // Kept only once the files are patched: BootUp applies memory patches from this list, and they
  // would otherwise meet an unpatched disc.
  boot->riivolution_patches = std::move(patches);
}
