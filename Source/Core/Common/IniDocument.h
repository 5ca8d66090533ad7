// An INI file in memory. Sections and keys keep their order and their first spelling, and are
// looked up without regard to case. Lines that are not pairs, such as cheat codes, are kept as raw
// lines.

#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The index in m_entries of each key, in lower case.
    std::unordered_map<std::string, std::size_t> m_entry_index;
    std::vector<std::string> m_lines;
  };

  // Larger than any settings file or profile; a larger "file" is something else, such as a device.
  static constexpr std::uintmax_t LARGEST_FILE = 32 << 20;

  IniDocument() = default;
  IniDocument(const IniDocument& other);
  IniDocument& operator=(const IniDocument& other);
  IniDocument(IniDocument&&) = default;
  IniDocument& operator=(IniDocument&&) = default;

  // The whole of a settings file, or nothing when it is not a regular file of at most LARGEST_FILE
  // bytes. A pipe would block the reader for ever, and a device such as /dev/zero would never end.
  static std::optional<std::string> ReadSettingsText(std::string_view path);

  // With `keep_current_data` the file is merged into the document, and its values win. Only a
  // regular file of at most LARGEST_FILE bytes is read; anything else fails and leaves the document
  // empty, or as it was.
  bool Load(std::string_view path, bool keep_current_data = false);
  // False when a loaded file had text that belongs to no section, or a section's name without its
  // closing bracket. Such a file is not the one that saving the document would write.
  bool IsFullyUnderstood() const { return m_fully_understood; }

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
  void ParseText(std::string_view text);
  void RebuildSectionIndex();

  std::list<Section> m_sections;
  // Each section by its name in lower case.
  std::unordered_map<std::string, Section*> m_section_index;
  bool m_fully_understood = true;
};
