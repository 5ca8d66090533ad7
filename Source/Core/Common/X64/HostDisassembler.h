// Prints generated host code for the debugger, one instruction a line.

#pragma once

#include <iosfwd>
#include <memory>

#include "Common/CommonTypes.h"

class HostDisassembler
{
public:
  enum class Platform
  {
    x86_64,
    Other,
  };

  static std::unique_ptr<HostDisassembler> Create(Platform platform);

  virtual ~HostDisassembler() = default;

  // Returns the number of instructions. The base class knows none, and prints the raw bytes.
  virtual size_t Disassemble(const u8* begin, const u8* end, std::ostream& stream) const;
};
