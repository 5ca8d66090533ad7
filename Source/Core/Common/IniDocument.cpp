#include "Common/IniDocument.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "Common/AtomicFile.h"
#include "Common/Text/StringUtil.h"

namespace
{
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char COMMENT_MARK = '#';

// Lines that start with one of these belong to lists of cheat codes and patches, whatever they
// hold.
constexpr std::string_view CODE_LIST_MARKS = "$*+";

auto FindEntry(auto& entries, std::string_view key)
{
  return std::ranges::find_if(
      entries, [&](const auto& entry) { return CaseInsensitiveEquals(entry.key, key); });
}
}  // namespace

const std::string* IniDocument::Section::Find(std::string_view key) const
{
  const auto entry = FindEntry(m_entries, key);
  return entry == m_entries.end() ? nullptr : &entry->value;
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
  if (const auto entry = FindEntry(m_entries, key); entry != m_entries.end())
    entry->value = std::move(value);
  else
    m_entries.push_back({std::string(key), std::move(value)});
}

bool IniDocument::Section::Delete(std::string_view key)
{
  const auto entry = FindEntry(m_entries, key);
  if (entry == m_entries.end())
    return false;
  m_entries.erase(entry);
  return true;
}

bool IniDocument::Load(std::string_view path, bool keep_current_data)
{
  if (!keep_current_data)
    m_sections.clear();

  std::ifstream file;
  File::OpenStreamUtf8(file, path, std::ios::binary);
  if (!file)
    return false;

  Section* section = nullptr;
  bool is_first_line = true;
  for (std::string line; std::getline(file, line);)
  {
    if (std::exchange(is_first_line, false) && line.starts_with(BYTE_ORDER_MARK))
      line.erase(0, BYTE_ORDER_MARK.size());
    StripTrailingChar(line, '\r');

    if (line.starts_with('['))
    {
      if (const std::size_t name_end = line.find(']'); name_end != std::string::npos)
        section = GetOrCreateSection(line.substr(1, name_end - 1));
    }
    else if (section && !line.empty())
    {
      AddLine(*section, line);
    }
  }
  return !file.bad();
}

void IniDocument::AddLine(Section& section, std::string_view line)
{
  std::string key, value;
  ParseLine(line, &key, &value);
  // Every line is kept as it is as well: a patch may have the form "address=type:value".
  section.m_lines.emplace_back(line);
  if (!(key.empty() && value.empty()) && !CODE_LIST_MARKS.contains(line.front()))
    section.Set(key, std::move(value));
}

void IniDocument::ParseLine(std::string_view line, std::string* key, std::string* value)
{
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
  Section* const section = GetSection(name);
  return section ? section : &m_sections.emplace_back(std::string(name));
}

IniDocument::Section* IniDocument::GetSection(std::string_view name)
{
  return const_cast<Section*>(std::as_const(*this).GetSection(name));
}

const IniDocument::Section* IniDocument::GetSection(std::string_view name) const
{
  for (const Section& section : m_sections)
  {
    if (CaseInsensitiveEquals(section.m_name, name))
      return &section;
  }
  return nullptr;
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
    if (!remove_comments)
      lines->emplace_back(line);
    else if (!line.starts_with(COMMENT_MARK))
      lines->emplace_back(StripWhitespace(line.substr(0, line.find(COMMENT_MARK))));
  }
  return true;
}
