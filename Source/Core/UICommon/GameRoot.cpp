/*
 * Judges an extracted game folder by reading its files whole into memory: the disc header must
 * parse and the executable must pass CheckDOL before digests are taken, and the pinned check then
 * compares the disc ID and the executable's digest. Failures travel up as phrases, so the first
 * problem found is the one reported. The rest derives the folder names that an import uses and,
 * from which of those folders exist, works out how far an interrupted publication got. That
 * recovery runs the pinned check again before it publishes a staging folder.
 */
#include "UICommon/GameRoot.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/core.h>
#include <mbedtls/sha256.h>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/Hex.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/DOLHeader.h"
#include "DiscIO/DiscLayout.h"
#include "UICommon/Installation.h"

namespace
{
namespace DiscHeader = DiscIO::DiscHeader;

// Compared as text with the result of SHA256, so the included literal has to use the same
// lower-case hexadecimal form.
constexpr std::string_view PINNED_DOL_DIGEST =
#include "PinnedDigest.inc"
    ;

// More than the console's memory could hold.
constexpr u64 MAX_FILE_SIZE = 64 << 20;

// A missing, oversized or unreadable file gives nullopt alike. The size is checked before the
// read, so that a huge file is not loaded just to be rejected.
std::optional<std::string> ReadGameFile(const std::string& path)
{
  std::string bytes;
  if (!File::IsFile(path) || File::GetSize(path) > MAX_FILE_SIZE ||
      !File::ReadFileToString(path, bytes))
    return std::nullopt;
  return bytes;
}

std::string SHA256(std::string_view bytes)
{
  std::array<u8, 32> digest;
  // False selects SHA-256; true would select SHA-224, which fills only 28 of the 32 bytes.
  mbedtls_sha256_ret(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), digest.data(), false);
  return HexOfBytes(digest);
}

GameRootResult ParseDiscHeader(const std::string& header)
{
  // The reads below use fixed offsets without checks of their own, so the length has to be settled
  // first.
  if (header.size() < DiscHeader::SIZE)
    return std::unexpected("sys/boot.bin is too short");
  const auto word = [&](u64 offset) { return Common::ReadBigEndian<u32>(&header[offset]); };
  if (word(DiscHeader::GAMECUBE_MAGIC) != DiscIO::GAMECUBE_DISC_MAGIC &&
      word(DiscHeader::WII_MAGIC) != DiscIO::WII_DISC_MAGIC)
  {
    return std::unexpected("sys/boot.bin is not a disc header");
  }

  GameRootInfo game;
  game.disc_id = header.substr(DiscHeader::GAME_ID, PINNED_DISC_ID.size());
  if (!std::ranges::all_of(game.disc_id, [](char c) { return IsLetter(c) || IsDigit(c); }))
    return std::unexpected("sys/boot.bin has an invalid disc ID");

  game.title = header.substr(DiscHeader::INTERNAL_NAME, DiscHeader::INTERNAL_NAME_SIZE);
  // The name field has a fixed size, so the text is cut at its first NUL before the conversion;
  // otherwise the padding would end up in the title.
  TruncateAtNul(game.title);
  game.title = CP1252ToUTF8(game.title);
  return game;
}

Outcome CheckExecutable(std::string_view dol)
{
  const std::string problem =
      DiscIO::CheckDOL({reinterpret_cast<const u8*>(dol.data()), dol.size()});
  if (!problem.empty())
    return std::unexpected("sys/main.dol " + problem);
  return {};
}
}  // namespace

std::string GetMainDOLPath(std::string_view game_folder)
{
  return JoinPath(game_folder, "sys/main.dol");
}

GameRootResult ValidateGameRoot(std::string_view folder)
{
  const std::optional<std::string> header = ReadGameFile(JoinPath(folder, "sys/boot.bin"));
  if (!header)
    return std::unexpected("can't read sys/boot.bin");
  GameRootResult game = ParseDiscHeader(*header);
  if (!game)
    return game;

  const std::optional<std::string> dol = ReadGameFile(GetMainDOLPath(folder));
  if (!dol)
    return std::unexpected("can't read sys/main.dol");
  if (const Outcome executable = CheckExecutable(*dol); !executable)
    return std::unexpected(executable.error());

  game->dol_digest = SHA256(*dol);
  // A missing file is no failure here: rel_digest just stays empty.
  if (const std::optional<std::string> rel = ReadGameFile(JoinPath(folder, "files/_Main.rel")))
    game->rel_digest = SHA256(*rel);
  return game;
}

std::string CheckPinnedRelease(const GameRootInfo& game)
{
  if (game.disc_id != PINNED_DISC_ID)
    return fmt::format("expected disc ID {}, found {}", PINNED_DISC_ID, game.disc_id);
  if (game.dol_digest != PINNED_DOL_DIGEST)
    return "main DOL does not match the pinned release";
  return {};
}

GameRootResult ValidatePinnedGameRoot(std::string_view folder)
{
  GameRootResult game = ValidateGameRoot(folder);
  // A folder that failed the first check gives an empty rejection, so its own error is returned
  // unchanged below.
  if (std::string rejection = game ? CheckPinnedRelease(*game) : ""; !rejection.empty())
    return std::unexpected(std::move(rejection));
  return game;
}

std::string GetImportedGameFolder(std::string_view launcher_folder)
{
  return JoinPath(launcher_folder, "Game");
}

std::string GetImportStagingFolder(std::string_view launcher_folder)
{
  return JoinPath(launcher_folder, fmt::format("{}.extracting", PINNED_DISC_ID));
}

std::string GetReplacedGameFolder(std::string_view launcher_folder)
{
  return JoinPath(launcher_folder, fmt::format("{}.replaced", PINNED_DISC_ID));
}

std::string RecoverInterruptedImport(std::string_view launcher_folder)
{
  const std::string game = GetImportedGameFolder(launcher_folder);
  const std::string staging = GetImportStagingFolder(launcher_folder);
  const std::string replaced = GetReplacedGameFolder(launcher_folder);
  // The old game steps aside before anything else moves, so without this folder there is nothing
  // to recover.
  if (!File::IsDirectory(replaced))
    return {};

  // Both renames were made; only the old game's deletion is missing.
  if (!File::IsMissing(game))
  {
    File::DeleteDirRecursively(replaced);
    return "removed the game that the last import replaced";
  }

  // The staging folder is published only once it has been verified, but check it again.
  if (File::IsDirectory(staging) && ValidatePinnedGameRoot(staging) && File::Rename(staging, game))
  {
    // The old game is the fallback until the rename has succeeded, so it must not be deleted any
    // earlier.
    File::DeleteDirRecursively(replaced);
    return "finished publishing the game that the last import extracted";
  }
  // Reached when the staging folder is absent, fails the check or cannot be renamed.
  if (File::Rename(replaced, game))
    return "put back the game that the last import was replacing";
  return {};
}
