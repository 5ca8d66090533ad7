/*
 * Parses INI text into sections and writes them back. Load reads the whole file, ParseText cuts it
 * into lines, and AddLine stores a line raw and, where it is a pair, as an entry too. Lookups go
 * through two hash maps keyed by folded names: a section's map holds positions in its vector of
 * entries, the document's map holds pointers into its list of sections. Code that adds, removes or
 * copies entries or sections must keep these maps in step.
 */
#include "Common/IniDocument.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "Common/AtomicFile.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"

namespace
{
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char COMMENT_MARK = '#';

// Lines that start with one of these belong to lists of cheat codes and patches, whatever they
// hold.
constexpr std::string_view CODE_LIST_MARKS = "$*+";

std::string Folded(std::string_view text)
{
  std::string folded(text);
  ToLowerInPlace(folded);
  return folded;
}
}  // namespace

std::optional<std::string> IniDocument::ReadSettingsText(std::string_view path)
{
  std::error_code error;
  const std::filesystem::path file_path = StringToPath(path);
  // The type is checked before the file is opened, because opening a pipe can already block.
  if (!std::filesystem::is_regular_file(file_path, error))
  {
    if (std::filesystem::exists(file_path, error))
      LOG_ERROR(COMMON, "Not reading {}, which is not a regular file", path);
    return std::nullopt;
  }

  std::ifstream file;
  File::OpenStreamUtf8(file, path, std::ios::binary);
  if (!file)
    return std::nullopt;
  // The file may grow while it is read, so the limit applies to what is read.
  std::string text;
  char chunk[0x10000];
  // A short last read sets the fail state but still delivers bytes, which gcount reveals. A file
  // of 100000 bytes gives 65536, then 34464 with a failed read, then nothing, which ends the loop.
  while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0)
  {
    text.append(chunk, std::size_t(file.gcount()));
    if (text.size() > LARGEST_FILE)
    {
      LOG_ERROR(COMMON, "Not reading {}, which is larger than any settings file", path);
      return std::nullopt;
    }
  }
  if (file.bad())
    return std::nullopt;
  return text;
}

const std::string* IniDocument::Section::Find(std::string_view key) const
{
  const auto entry = m_entry_index.find(Folded(key));
  return entry == m_entry_index.end() ? nullptr : &m_entries[entry->second].value;
}

bool IniDocument::Section::Get(std::string_view key, std::string* value,
                               std::optional<std::string_view> default_value) const
{
  if (const std::string* const stored = Find(key))
    *value = *stored;
  else if (default_value)
    *value = *default_value;
  else
    return false;
  return true;
}

void IniDocument::Section::Set(std::string_view key, std::string value)
{
  // The size before the insertion is the position that a new entry will take. A known key keeps
  // its place and first spelling: "Volume = 1" and then "volume = 2" leave a single entry, Volume
  // with 2.
  const auto [entry, added] = m_entry_index.try_emplace(Folded(key), m_entries.size());
  if (added)
    m_entries.push_back({std::string(key), std::move(value)});
  else
    m_entries[entry->second].value = std::move(value);
}

bool IniDocument::Section::Delete(std::string_view key)
{
  const auto entry = m_entry_index.find(Folded(key));
  if (entry == m_entry_index.end())
    return false;
  const std::size_t index = entry->second;
  m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));
  m_entry_index.erase(entry);
  // Entries behind the erased one moved down by one, so their stored positions must follow. After
  // deleting the second of A, B and C, the position of C goes from 2 to 1.
  for (auto& [folded, later] : m_entry_index)
  {
    if (later > index)
      --later;
  }
  return true;
}

// A copied index would point into the other document's list, so it is built afresh from the copied
// sections. The defaulted moves need no such step, since a moved std::list keeps its nodes.
IniDocument::IniDocument(const IniDocument& other)
    : m_sections(other.m_sections), m_fully_understood(other.m_fully_understood)
{
  RebuildSectionIndex();
}

IniDocument& IniDocument::operator=(const IniDocument& other)
{
  if (this != &other)
  {
    m_sections = other.m_sections;
    m_fully_understood = other.m_fully_understood;
    RebuildSectionIndex();
  }
  return *this;
}

void IniDocument::RebuildSectionIndex()
{
  m_section_index.clear();
  for (Section& section : m_sections)
    m_section_index.try_emplace(Folded(section.m_name), &section);
}

bool IniDocument::Load(std::string_view path, bool keep_current_data)
{
  if (!keep_current_data)
  {
    m_sections.clear();
    m_section_index.clear();
    m_fully_understood = true;
  }

  const std::optional<std::string> text = ReadSettingsText(path);
  if (!text)
    return false;
  ParseText(*text);
  return true;
}

void IniDocument::ParseText(std::string_view text)
{
  if (text.starts_with(BYTE_ORDER_MARK))
    text.remove_prefix(BYTE_ORDER_MARK.size());

  Section* section = nullptr;
  while (!text.empty())
  {
    // Without a final line feed the line runs to the end of the text, and the second min keeps
    // remove_prefix within bounds: for "a=1", line_end is 3 and 3 characters go, not 4.
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, line_end);
    text.remove_prefix(std::min(line_end + 1, text.size()));
    if (line.ends_with('\r'))
      line.remove_suffix(1);

    if (line.starts_with('['))
    {
      // A repeated name leads back to the existing section, so its lines are merged there.
      if (const std::size_t name_end = line.find(']'); name_end != std::string::npos)
        section = GetOrCreateSection(line.substr(1, name_end - 1));
      else
        m_fully_understood = false;
    }
    else if (section && !line.empty())
    {
      AddLine(*section, line);
    }
    else if (const std::string_view stripped = StripWhitespace(line);
             !stripped.empty() && !stripped.starts_with(COMMENT_MARK))
    {
      m_fully_understood = false;
    }
  }
}

void IniDocument::AddLine(Section& section, std::string_view line)
{
  std::string key, value;
  ParseLine(line, &key, &value);
  // Every line is kept as it is as well: a patch may have the form "address=type:value".
  section.m_lines.emplace_back(line);
  // ParseLine leaves both strings empty for a comment or a line without "=", so nothing is set,
  // while "Key=" still sets an empty value. front() relies on ParseText never passing an empty
  // line.
  if (!(key.empty() && value.empty()) && !CODE_LIST_MARKS.contains(line.front()))
    section.Set(key, std::move(value));
}

void IniDocument::ParseLine(std::string_view line, std::string* key, std::string* value)
{
  // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c".
  const std::size_t equals = line.find('=');
  if (line.starts_with(COMMENT_MARK) || equals == std::string_view::npos)
    return;
  *key = StripWhitespace(line.substr(0, equals));
  if (value)
    *value = StripQuotes(StripWhitespace(line.substr(equals + 1)));
}

bool IniDocument::Save(std::string_view path) const
{
  File::AtomicFile file(path, "w");
  for (const Section& section : m_sections)
  {
    // A section that was merely created by a lookup leaves no trace in the file.
    if (section.m_entries.empty() && section.m_lines.empty())
      continue;

    file.WriteString('[' + section.m_name + "]\n");
    for (const auto& [key, value] : section.m_entries)
      file.WriteString(key + " = " + value + '\n');
    if (section.m_entries.empty())
    {
      for (const std::string& line : section.m_lines)
        file.WriteString(line + '\n');
    }
  }
  return file.Commit();
}

IniDocument::Section* IniDocument::GetOrCreateSection(std::string_view name)
{
  // One hash lookup serves both cases, and the null placeholder is replaced at once. List nodes
  // never move, so the stored pointer outlives later insertions.
  const auto [entry, added] = m_section_index.try_emplace(Folded(name), nullptr);
  if (added)
    entry->second = &m_sections.emplace_back(std::string(name));
  return entry->second;
}

IniDocument::Section* IniDocument::GetSection(std::string_view name)
{
  return const_cast<Section*>(std::as_const(*this).GetSection(name));
}

const IniDocument::Section* IniDocument::GetSection(std::string_view name) const
{
  const auto entry = m_section_index.find(Folded(name));
  return entry == m_section_index.end() ? nullptr : entry->second;
}

bool IniDocument::DeleteKey(std::string_view section_name, std::string_view key)
{
  Section* const section = GetSection(section_name);
  return section && section->Delete(key);
}

bool IniDocument::GetLines(std::string_view section_name, std::vector<std::string>* lines,
                           bool remove_comments) const
{
  lines->clear();
  const Section* const section = GetSection(section_name);
  if (!section)
    return false;

  for (const std::string& raw_line : section->m_lines)
  {
    const std::string_view line = StripWhitespace(raw_line);
    // A comment line is dropped whole, while a trailing comment is cut off: "ABCD # note" becomes
    // "ABCD". Without a mark, find gives npos and substr keeps the entire line.
    if (!remove_comments)
      lines->emplace_back(line);
    else if (!line.starts_with(COMMENT_MARK))
      lines->emplace_back(StripWhitespace(line.substr(0, line.find(COMMENT_MARK))));
  }
  return true;
}
