/*
 * Takes an import from the chosen image to a game folder in its final place. Import::Run has
 * MakeGameFolder check the image and then, unless the game folder is already valid, extract into
 * staging, verify and publish; afterwards it records the folder as the default game. Each step
 * returns an Outcome, and the first failure skips the rest and ends in FailImport. The watcher
 * follows through ExtractionState, whose texts are written under its mutex. Both endings clear
 * busy last, so whoever sees it cleared finds the final texts there.
 */
#include "launcher/DiscImport.h"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/Text/Path.h"
#include "DiscIO/DiscExtractor.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"
#include "UICommon/GameRoot.h"
#include "UICommon/Installation.h"
#include "launcher/Files.h"

namespace Launcher
{
namespace
{
namespace fs = std::filesystem;

// How the progress is divided between the steps.
constexpr double FILES_START = 0.05;
constexpr double FILES_SHARE = 0.9;
constexpr double VERIFICATION_START = 0.96;

// Opens the image only for this check. MakeGameFolder opens it a second time for the extraction
// and checks that volume as well.
Outcome CheckSelectedImage(const std::string& path)
{
  const std::unique_ptr<DiscIO::Volume> volume = DiscIO::CreateVolume(path);
  if (!volume)
    return std::unexpected("Corvane rejected the selected disc image");
  if (const std::string id = volume->GetGameID(volume->GetGamePartition()); id != PINNED_DISC_ID)
    return std::unexpected(fmt::format("expected disc ID {}; selected {}", PINNED_DISC_ID, id));
  return {};
}

// The file may have changed since it was checked.
Outcome CheckPreparedVolume(const DiscIO::Volume* volume)
{
  if (!volume)
    return std::unexpected("Corvane rejected the prepared disc image");
  if (!volume->GetFileSystem(volume->GetGamePartition()))
    return std::unexpected("Corvane could not read the game partition filesystem");

  const std::string id = volume->GetGameID(volume->GetGamePartition());
  if (id.size() != PINNED_DISC_ID.size())
    return std::unexpected("the selected image has an invalid disc ID");
  if (id != PINNED_DISC_ID)
    return std::unexpected(
        fmt::format("this frontend requires disc ID {}; selected {}", PINNED_DISC_ID, id));
  return {};
}

// Asks the file system, so that links and other spellings of a name do not hide it.
bool LiesInside(const std::string& path, const std::string& folder)
{
  std::error_code error;
  // Climbs from the image to the root and compares each folder on the way: for /a/Game/x.iso these
  // are /a/Game, /a and /. A folder that does not exist makes the comparison fail, which counts as
  // not being inside it.
  for (fs::path above = fs::weakly_canonical(StringToPath(path), error); above.has_relative_path();)
  {
    above = above.parent_path();
    if (fs::equivalent(above, StringToPath(folder), error))
      return true;
  }
  return false;
}

// A rename moves the whole folder without copying its files. It fails between different file
// systems, so both paths have to be on the same one.
Outcome Move(const std::string& source, const std::string& destination)
{
  std::error_code error;
  fs::rename(StringToPath(source), StringToPath(destination), error);
  if (error)
    return std::unexpected("can't publish extracted game: " + error.message());
  return {};
}

// One object serves one import. It keeps a reference to the caller's state, which must outlive it.
class Import
{
public:
  Import(std::string image, std::string launcher_folder, ExtractionState& state)
      : m_image(std::move(image)), m_launcher_folder(std::move(launcher_folder)), m_state(state)
  {
  }

  bool Run();

private:
  // Returns the final status text.
  std::expected<std::string, std::string> MakeGameFolder();
  Outcome CheckImageIsSafe() const;
  Outcome CreateStagingFolder() const;
  Outcome ExtractAndVerify(const DiscIO::Volume& volume);
  Outcome Publish() const;

  void SetMessage(const std::string& text);
  void ReportImportProgress(double fraction, std::string_view text) const;
  void Announce(double fraction, const std::string& text);
  void ReportExtractedEntry(const std::string& disc_path);
  bool FailImport(const std::string& text);

  const std::string m_image;
  const std::string m_launcher_folder;
  // Members are initialized in the order of their declaration, so these three paths must stay
  // below m_launcher_folder.
  const std::string m_game = GetImportedGameFolder(m_launcher_folder);
  const std::string m_staging = GetImportStagingFolder(m_launcher_folder);
  const std::string m_replaced = GetReplacedGameFolder(m_launcher_folder);
  ExtractionState& m_state;
};

bool Import::Run()
{
  Announce(0, "Opening " + FileNameOf(m_image));
  const std::expected<std::string, std::string> status = MakeGameFolder();
  if (!status)
    return FailImport(status.error());
  // Also done when an existing extraction is used, so the record is renewed after every import
  // that gets this far.
  if (const Outcome recorded = WriteDefaultGame(m_launcher_folder, m_game); !recorded)
    return FailImport(recorded.error());

  // The mutex is not recursive: SetMessage or Announce would deadlock here. ReportImportProgress
  // takes no lock and may be called.
  const std::lock_guard lock(m_state.mutex);
  m_state.result_folder = m_game;
  m_state.message = *status;
  ReportImportProgress(1, *status);
  m_state.busy = false;
  return true;
}

std::expected<std::string, std::string> Import::MakeGameFolder()
{
  if (const Outcome selected = CheckSelectedImage(m_image); !selected)
    return std::unexpected(selected.error());
  const std::unique_ptr<DiscIO::Volume> volume = DiscIO::CreateVolume(m_image);
  if (const Outcome prepared = CheckPreparedVolume(volume.get()); !prepared)
    return std::unexpected(prepared.error());

  // A game folder that validates is left alone, and the image is not extracted again.
  if (ValidatePinnedGameRoot(m_game))
    return "Using existing extraction";

  Outcome outcome = CheckImageIsSafe();
  if (outcome)
    outcome = CreateStagingFolder();
  // Staging is deleted only if extraction or verification fails. After a failure in Publish it
  // stays on the disk.
  if (outcome && !(outcome = ExtractAndVerify(*volume)))
    File::DeleteDirRecursively(m_staging);
  if (outcome)
    outcome = Publish();
  if (!outcome)
    return std::unexpected(outcome.error());
  return "Extraction complete";
}

Outcome Import::CheckImageIsSafe() const
{
  // The import deletes or renames these three folders, so an image inside one of them could
  // disappear while it is being read or afterwards.
  for (const std::string& folder : {m_game, m_staging, m_replaced})
  {
    if (LiesInside(m_image, folder))
      return std::unexpected(fmt::format(
          "move the disc image out of {} first; the import replaces that folder", folder));
  }
  return {};
}

Outcome Import::CreateStagingFolder() const
{
  // The extractor keeps files that exist, so leftovers would end up in the game.
  if (!File::DeleteDirRecursively(m_staging))
    return std::unexpected("can't delete the old extraction directory " + m_staging);
  if (const Outcome created = CreateFolder(JoinPath(m_staging, "files")); !created)
    return std::unexpected("can't create extraction directory: " + created.error());
  return {};
}

Outcome Import::ExtractAndVerify(const DiscIO::Volume& volume)
{
  const DiscIO::Partition partition = volume.GetGamePartition();
  SetMessage("Extracting system data");
  if (!DiscIO::ExtractSystemData(volume, partition, m_staging))
    return std::unexpected("Corvane failed while extracting the disc system data");

  const DiscIO::FileInfo& root = volume.GetFileSystem(partition)->GetRoot();
  // At least 1, because ReportExtractedEntry divides by it.
  m_state.entries_total = std::max(root.GetTotalChildren(), 1u);
  Announce(FILES_START, "Extracting game files");
  const Outcome extracted =
      DiscIO::ExtractDirectoryTree(volume, partition, root, true, "", JoinPath(m_staging, "files"),
                                   [this](const std::string& path) {
                                     ReportExtractedEntry(path);
                                     return false;
                                   });
  if (!extracted)
    return extracted;

  // Checks the staging folder, before Publish, so an incomplete extraction never takes the place
  // of a working game.
  ReportImportProgress(VERIFICATION_START, "Verifying extracted files");
  if (const GameRootResult game = ValidatePinnedGameRoot(m_staging); !game)
    return std::unexpected("extracted game validation failed: " + game.error());
  return {};
}

// The old game steps aside, and is deleted only when the new one is in its place.
Outcome Import::Publish() const
{
  // On a first import there is no old game to set aside, and one rename is enough.
  if (File::IsMissing(m_game))
    return Move(m_staging, m_game);

  // A folder left here by an earlier import would make the next rename fail, since a folder can't
  // be renamed onto one that has files in it.
  File::DeleteDirRecursively(m_replaced);
  if (const Outcome stepped_aside = Move(m_game, m_replaced); !stepped_aside)
    return stepped_aside;
  // If this rename fails, the old game is moved back under its own name, and the caller still gets
  // the error of the failed one.
  const Outcome published = Move(m_staging, m_game);
  if (published)
    File::DeleteDirRecursively(m_replaced);
  else
    File::Rename(m_replaced, m_game);
  return published;
}

void Import::SetMessage(const std::string& text)
{
  const std::lock_guard lock(m_state.mutex);
  m_state.message = text;
}

void Import::ReportImportProgress(double fraction, std::string_view text) const
{
  if (!m_state.print_progress)
    return;
  fmt::print("progress {:.3f} {}\n", fraction, text);
  // Output to a pipe is buffered, so without the flush a program reading the progress would get it
  // late and in blocks.
  std::fflush(stdout);
}

void Import::Announce(double fraction, const std::string& text)
{
  SetMessage(text);
  ReportImportProgress(fraction, text);
}

void Import::ReportExtractedEntry(const std::string& disc_path)
{
  // The new count is used at once. With 200 of 400 entries done, the fraction is 0.05 + 0.9 * 200
  // / 400 = 0.5.
  const u32 done = ++m_state.entries_done;
  Announce(FILES_START + FILES_SHARE * done / m_state.entries_total, "Extracting " + disc_path);
}

// Puts the reason in error and leaves message at the last step announced. Returns false so that
// Run can pass it straight on.
bool Import::FailImport(const std::string& text)
{
  ReportImportProgress(0, text);
  const std::lock_guard lock(m_state.mutex);
  m_state.error = text;
  m_state.busy = false;
  return false;
}
}  // namespace

bool ExtractDisc(const std::string& image_path, const std::string& launcher_folder,
                 ExtractionState& state)
{
  return Import(image_path, launcher_folder, state).Run();
}
}  // namespace Launcher
