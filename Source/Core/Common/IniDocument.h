// An INI file in memory. Sections and keys keep their order and their first spelling, and are
// looked up without regard to case. Lines that are not pairs, such as cheat codes, are kept as raw
// lines.

#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniDocument
{
public:
  class Section
  {
  public:
    struct Entry
    {
      std::string key;
      std::string value;
    };

    Section() = default;
    explicit Section(std::string name) : m_name(std::move(name)) {}

    const std::string& GetName() const { return m_name; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    // Null for a missing key. Valid until the section changes.
    const std::string* Find(std::string_view key) const;
    bool Exists(std::string_view key) const { return Find(key) != nullptr; }

    // True when the output was written, which with a default is always.
    bool Get(std::string_view key, std::string* value,
             std::optional<std::string_view> default_value = std::nullopt) const;

    void Set(std::string_view key, std::string value);
    bool Delete(std::string_view key);

  private:
    friend IniDocument;

    std::string m_name;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_lines;
  };

  // With `keep_current_data` the file is merged into the document, and its values win.
  bool Load(std::string_view path, bool keep_current_data = false);

  // Replaces the file as a whole or not at all. A section with keys is written without its raw
  // lines.
  bool Save(std::string_view path) const;

  // A section stays where it is for as long as the document holds it.
  Section* GetOrCreateSection(std::string_view name);
  Section* GetSection(std::string_view name);
  const Section* GetSection(std::string_view name) const;
  const std::list<Section>& GetSections() const { return m_sections; }

  bool DeleteKey(std::string_view section_name, std::string_view key);

  // The raw lines of a section, without the white space around them. False if there is no such
  // section.
  bool GetLines(std::string_view section_name, std::vector<std::string>* lines,
                bool remove_comments = true) const;

  // Leaves the outputs alone for a comment or a line without "=". `value` may be null.
  static void ParseLine(std::string_view line, std::string* key, std::string* value);

private:
  static void AddLine(Section& section, std::string_view line);

  std::list<Section> m_sections;
};
