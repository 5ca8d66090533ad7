// A guest program in a file: a DOL or an ELF executable.

#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace Memory
{
class MemoryManager;
}

class ExecutableReader
{
public:
  // Bytes of the file and the guest address at which they belong.
  struct Section
  {
    u32 address = 0;
    std::span<const u8> bytes;
    // Zeros follow the bytes up to this size.
    u32 size = 0;
    bool is_code = false;
  };

  struct Symbol
  {
    std::string name;
    u32 address = 0;
    u32 size = 0;
    bool is_function = false;
  };

  virtual ~ExecutableReader() = default;
  ExecutableReader(const ExecutableReader&) = delete;
  ExecutableReader& operator=(const ExecutableReader&) = delete;

  bool IsValid() const { return !m_sections.empty(); }
  // Why a file that is not valid was refused, where the reader can tell: a phrase that follows the
  // file's name.
  const std::string& GetProblem() const { return m_problem; }
  bool IsWii() const;
  u32 GetEntryPoint() const { return m_entry_point; }
  std::span<const Section> GetSections() const { return m_sections; }

  // The functions and variables that the file names.
  virtual std::vector<Symbol> ReadSymbols() const { return {}; }

  // False when a section lies outside guest RAM.
  bool LoadIntoMemory(Memory::MemoryManager& memory) const;

protected:
  explicit ExecutableReader(std::vector<u8> file) : m_file(std::move(file)) {}

  bool FitsInFile(u64 offset, u64 size) const { return offset + size <= m_file.size(); }

  const std::vector<u8> m_file;
  // Empty when the file is damaged or of another kind.
  std::vector<Section> m_sections;
  u32 m_entry_point = 0;
  std::string m_problem;
};

class DolReader final : public ExecutableReader
{
public:
  explicit DolReader(std::vector<u8> file);
};

class ElfReader final : public ExecutableReader
{
public:
  explicit ElfReader(std::vector<u8> file);

  std::vector<Symbol> ReadSymbols() const override;
};
