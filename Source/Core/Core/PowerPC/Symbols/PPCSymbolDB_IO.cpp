// Reads the map files that linkers write: sections of entries in two, three or four columns.

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace
{
using PowerPC::MMU;

// A longer line counts as several. Both lengths include the line feed.
constexpr size_t MAX_LINE_LENGTH = 511;
constexpr size_t MIN_LINE_LENGTH = 4;
// Only so much of a line's first word is looked at.
constexpr size_t MAX_FIRST_WORD_LENGTH = 255;
constexpr size_t ADDRESS_DIGITS = 8;
constexpr std::string_view WHITESPACE = " \t\r\n\v\f";
constexpr u32 BLR = 0x4E80'0020;

struct Entry
{
  u32 address = 0;
  // Stays 0 for two-column entries, which have no size; a function is then measured by scanning.
  u32 size = 0;
  // The name and, after a tab, the object file.
  std::string text;
};

// Cuts the next word off the front of the text, or returns an empty one at its end. The minimum is
// needed because a blank text gives npos, which is more than may be removed.
std::string_view TakeWord(std::string_view& text)
{
  text.remove_prefix(std::min(text.find_first_not_of(WHITESPACE), text.size()));
  const std::string_view word = text.substr(0, text.find_first_of(WHITESPACE));
  text.remove_prefix(word.size());
  return word;
}

bool IsHexNumber(std::string_view word)
{
  // The search finds nothing wrong in an empty word either, so that is refused first.
  return !word.empty() && word.find_first_not_of("0123456789abcdefABCDEF") == word.npos;
}

bool IsHexAddress(std::string_view word)
{
  return word.size() == ADDRESS_DIGITS && IsHexNumber(word);
}

bool IsCodeSection(std::string_view name)
{
  return name == ".text" || name == ".init";
}

// Titles and rules within a section, which are passed over without being counted as bad.
bool IsIgnored(std::string_view first_word)
{
  return first_word == "Starting" || first_word == "address" ||
         first_word == "-----------------------" || first_word.ends_with(']');
}

// 0 when the line is no entry.
int CountColumns(std::string_view line)
{
  // Each call takes the next word. "80003100 main" has two columns, "00000000 000104 80003100 1
  // main" has three, and "00000000 000104 80003100 00003100 1 main" has four, as its fourth word
  // has eight digits.
  if (!IsHexAddress(TakeWord(line)))
    return 0;
  if (!IsHexNumber(TakeWord(line)) || !IsHexNumber(TakeWord(line)))
    return 2;
  return IsHexAddress(TakeWord(line)) ? 4 : 3;
}

// The text is empty when the line does not fit the columns.
Entry ParseEntry(const std::string& line, int columns)
{
  Entry entry;
  // Zeroed, so that a line that does not match leaves an empty text. The extra character is for
  // the terminator that sscanf writes after up to 511 others.
  std::array<char, MAX_LINE_LENGTH + 1> text{};
  if (columns == 2)
    std::sscanf(line.c_str(), "%8x %511[^\r\n]", &entry.address, text.data());
  else if (columns == 3)
    std::sscanf(line.c_str(), "%*8x %8x %8x %511[^\r\n]", &entry.size, &entry.address, text.data());
  else
    std::sscanf(line.c_str(), "%*8x %8x %8x %*8x %511[^\r\n]", &entry.size, &entry.address,
                text.data());

  // A leading digit is taken for an alignment column before the name: "4 main" becomes "main".
  if (columns != 2 && IsDigit(text.front()))
  {
    // A copy, because sscanf must not read from the buffer it writes to.
    const std::string alignment_and_text(StripWhitespace(text.data()));
    std::sscanf(alignment_and_text.c_str(), "%*i %511[^\r\n]", text.data());
  }
  entry.text = text.data();
  if (columns != 2)
    PPCSymbolDB::RewriteEntryOfName(entry.text);
  return entry;
}
}  // namespace

// Reads a whole map into containers of its own, so that the database keeps its old contents until
// LoadMap swaps them. The section and the column count carry over from line to line, so one reader
// serves one file.
class PPCSymbolDB::MapReader
{
public:
  MapReader(const Core::CPUThreadGuard& guard, bool bad) : m_guard(guard), m_bad(bad) {}

  void Read(std::string_view file)
  {
    while (!file.empty())
    {
      // Takes the line feed along. A line of 600 characters comes out as pieces of 511 and 89, and
      // a last line without a line feed is cut short by substr. At least one character is taken,
      // so the loop ends.
      const std::string_view line =
          file.substr(0, std::min(file.find('\n'), MAX_LINE_LENGTH - 1) + 1);
      file.remove_prefix(line.size());
      ReadLine(line);
    }
    // These passes wait for the last line, since a function may call one that is listed after it.
    Index(functions);
    AssignNoteLayers(notes);
    LinkCallers(functions);
  }

  FunctionMap functions;
  NoteMap notes;
  ChecksumIndex checksums;
  u32 good_count = 0;
  u32 bad_count = 0;

private:
  void ReadLine(std::string_view line)
  {
    std::string_view rest = line;
    const std::string_view first_word = TakeWord(rest).substr(0, MAX_FIRST_WORD_LENGTH);
    if (line.size() < MIN_LINE_LENGTH || first_word == "UNUSED")
      return;

    // ".data section layout" opens the section ".data"; for code, the bare section name at the
    // start of a line is enough. Entries before the first section are dropped.
    if (StripWhitespace(line).ends_with(" section layout") || IsCodeSection(first_word))
      m_section = first_word;
    else if (!IsIgnored(first_word) && !m_section.empty())
      ReadEntry(line);
  }

  void ReadEntry(std::string_view line)
  {
    // Lines that are no entry leave the count at 0, so the choice waits for the first real one.
    if (m_columns == 0 && (m_columns = CountColumns(line)) == 0)
      return;
    const Entry entry = ParseEntry(std::string(line), m_columns);
    if (entry.text.empty())
      return;

    const bool is_code = IsCodeSection(m_section);
    if (!(is_code ? IsPlausibleFunction(entry) : IsPlausibleData(entry)))
    {
      ++bad_count;
      return;
    }

    ++good_count;
    // Notes may lie within functions or each other, so they get a map of their own and no symbol.
    if (m_section == ".note")
      return AddNote(entry.address, entry.size, entry.text, notes);

    std::vector<std::string> parts = SplitString(entry.text, '\t');
    // Gives an entry without a tab an empty object file, and drops anything after a second tab.
    parts.resize(2);
    AddSymbol(m_guard, entry.address, entry.size, std::string(StripWhitespace(parts[0])),
              std::string(StripWhitespace(parts[1])),
              is_code ? Common::Symbol::Type::Function : Common::Symbol::Type::Data, functions,
              checksums);
  }

  bool IsPlausibleFunction(const Entry& entry) const
  {
    // For 0x20 bytes at 0x80003100 this is 0x8000311C. With a size of 0 it is the word before the
    // function.
    const u32 last_word = entry.address + entry.size - sizeof(u32);
    if (!m_bad && MMU::HostIsInstructionRAMAddress(m_guard, entry.address) &&
        MMU::HostIsInstructionRAMAddress(m_guard, last_word))
    {
      return true;
    }
    // The previous function must end in a return right before this one, and this one must end in a
    // return too. That suggests the addresses fit the code that is loaded.
    return IsReturn(entry.address - sizeof(u32)) && IsReturn(last_word);
  }

  // The fetch alone would raise an alert for every address that translates to something but RAM.
  bool IsReturn(u32 address) const
  {
    return MMU::HostIsInstructionRAMAddress(m_guard, address) &&
           m_guard.GetSystem().GetMMU().TryReadInstruction(address).hex == BLR;
  }

  bool IsPlausibleData(const Entry& entry) const
  {
    // Data has no returns to check it by, so a bad map contributes none.
    return !m_bad && MMU::HostIsRAMAddress(m_guard, entry.address) &&
           MMU::HostIsRAMAddress(m_guard, entry.address + entry.size - 1);
  }

  const Core::CPUThreadGuard& m_guard;
  const bool m_bad;
  std::string m_section;
  // The first entry decides for the whole file.
  int m_columns = 0;
};

void PPCSymbolDB::RewriteEntryOfName(std::string& name)
{
  constexpr std::string_view MARK = " (entry of ";
  const size_t mark = name.find(MARK);
  if (mark == name.npos)
    return;

  // Starts after the mark, and TakeWord leaves in it what follows the owner, such as a tab and the
  // object file. "f (entry of X) \ta.o" thus becomes "X::f \ta.o".
  std::string_view rest = std::string_view(name).substr(mark + MARK.size());
  const std::string_view owner = TakeWord(rest);
  // An owner that starts with a dot is a section and leaves the name alone. Both views point into
  // the name; the format call finishes the new string before the assignment replaces the old one.
  if (owner.contains(')') && !owner.starts_with('.'))
    name = fmt::format("{}::{}{}", owner.substr(0, owner.find(')')), name.substr(0, mark), rest);
}

bool PPCSymbolDB::LoadMap(const Core::CPUThreadGuard& guard, const std::string& path, bool bad)
{
  std::string file;
  if (!File::ReadFileToString(path, file))
    return false;
  // Makes files with either kind of line ending read alike.
  std::erase(file, '\r');

  // The map is parsed without the lock, which is taken only for the swap.
  MapReader reader(guard, bad);
  reader.Read(file);

  std::lock_guard lock(m_mutex);
  // The checksum index points into the functions, so the two must change together. The old
  // contents are destroyed with the reader on return, and pointers to their symbols must not be
  // used after that.
  m_functions.swap(reader.functions);
  m_notes.swap(reader.notes);
  m_checksums.swap(reader.checksums);
  m_map_name = path;
  LOG_NOTICE(SYMBOLS, "{} symbols loaded, {} symbols ignored.", reader.good_count,
             reader.bad_count);
  return true;
}

bool PPCSymbolDB::LocateMapFile(std::string* existing_path, std::string* writable_path)
{
  const std::string path = File::GetUserPath(UserPathIndex::MapsDir) +
                           ConfigManager::GetInstance().GetShortID() + ".map";
  // Set even if no such file exists, so that a caller can create one; existing_path is set only on
  // success.
  if (writable_path)
    *writable_path = path;
  if (!File::Exists(path))
    return false;
  if (existing_path)
    *existing_path = path;
  return true;
}

bool PPCSymbolDB::LoadMapForGame(const Core::CPUThreadGuard& guard)
{
  std::string path;
  if (!LocateMapFile(&path, nullptr))
    return Clear();

  // This map is loaded already. The lock ends with the if statement, so the file is not read under
  // it.
  if (std::lock_guard lock(m_mutex); !IsEmpty() && m_map_name == path)
    return false;
  // If the file cannot be read, whatever is loaded came from elsewhere and is dropped. Clear tells
  // whether there was anything to drop.
  return LoadMap(guard, path) || Clear();
}
