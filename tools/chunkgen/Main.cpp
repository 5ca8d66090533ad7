// chunkgen translates the code of a DOL into the C++ sources of a recompiled guest module.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "ModuleWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr std::string_view USAGE = R"(usage: chunkgen PROGRAM.dol GAME_ID PARTS FOLDER

Writes tables.cpp, and chunks1.cpp to chunksPARTS.cpp, into FOLDER.
GAME_ID is the disc ID that the module is for: up to seven letters and digits.
)";

std::optional<std::string> ReadFile(const fs::path& path)
{
  std::error_code error;
  std::ifstream file(path, std::ios::binary);
  // Some platforms open a directory as a stream without complaint, hence the second test. The
  // overload with an error code returns false on failure and does not throw.
  if (!file || !fs::is_regular_file(path, error))
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A file that stays the same keeps its time, and so is not compiled again.
bool UpdateFile(const fs::path& path, const std::string& text)
{
  // A file that is missing or unreadable gives nullopt, which equals no text, and so goes on to be
  // written.
  if (ReadFile(path) == text)
    return true;
  std::ofstream file(path, std::ios::binary);
  file << text;
  // Closing flushes what is still buffered, so that a write that fails only then shows in good().
  file.close();
  return file.good();
}

bool IsGameID(std::string_view id)
{
  // The strict bound leaves a byte of the array for a terminating null.
  return !id.empty() && id.size() < sizeof(StaticRecompModuleInfo::game_id) &&
         std::ranges::all_of(id, [](unsigned char c) { return std::isalnum(c); });
}

// 0 for anything but a number.
size_t ParseCount(std::string_view text)
{
  size_t count = 0;
  // "12x" stops at the x and gives 0. An empty text, or a number too large for size_t, does end at
  // the end, but leaves count at its initial 0.
  return std::from_chars(text.begin(), text.end(), count).ptr == text.end() ? count : 0;
}

int Fail(const fs::path& path, std::string_view problem)
{
  fmt::print(stderr, "chunkgen: {}: {}\n", path.string(), problem);
  return 1;
}
}  // namespace

int main(int argc, char** argv)
{
  // The count of arguments is tested first, since the tests after it read argv[2] and argv[3].
  if (argc != 5 || !IsGameID(argv[2]) || ParseCount(argv[3]) == 0)
  {
    fmt::print(stderr, "{}", USAGE);
    return 2;
  }
  const fs::path dol_path = argv[1];
  const std::string_view game_id = argv[2];
  const size_t part_count = ParseCount(argv[3]);
  const fs::path folder = argv[4];

  const std::optional<std::string> dol = ReadFile(dol_path);
  if (!dol)
    return Fail(dol_path, "cannot read the file");
  const auto program =
      ChunkGen::Program::Read({reinterpret_cast<const u8*>(dol->data()), dol->size()});
  if (!program)
    return Fail(dol_path, program.error());

  // A folder that cannot be made shows up as a failed write just below.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  bool written = UpdateFile(folder / "tables.cpp", ChunkGen::WriteTables(*program, game_id));
  const std::vector<std::string> parts = ChunkGen::WriteParts(*program, part_count);
  for (size_t part = 0; written && part < parts.size(); ++part)
    written = UpdateFile(folder / fmt::format("chunks{}.cpp", part + 1), parts[part]);
  return written ? 0 : Fail(folder, "cannot write the sources");
}
