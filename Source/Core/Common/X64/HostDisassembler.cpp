#include "Common/X64/HostDisassembler.h"

#include <ostream>

#include <Zydis/Zydis.h>
#include <fmt/format.h>

namespace
{
class X64Disassembler final : public HostDisassembler
{
public:
  size_t Disassemble(const u8* begin, const u8* end, std::ostream& stream) const override
  {
    size_t count = 0;
    for (; begin < end; ++count)
    {
      // The decoder reads no further than the instruction goes, which may be past `end`.
      ZydisDisassembledInstruction instruction;
      const bool valid = ZYAN_SUCCESS(
          ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LONG_64, reinterpret_cast<u64>(begin), begin,
                                ZYDIS_MAX_INSTRUCTION_LENGTH, &instruction));
      stream << fmt::format("{}\t{}\n", fmt::ptr(begin), valid ? instruction.text : "(invalid)");
      begin += valid ? instruction.info.length : 1;
    }
    return count;
  }
};
}  // namespace

std::unique_ptr<HostDisassembler> HostDisassembler::Create(Platform platform)
{
  if (platform == Platform::x86_64)
    return std::make_unique<X64Disassembler>();
  return std::make_unique<HostDisassembler>();
}

size_t HostDisassembler::Disassemble(const u8* begin, const u8* end, std::ostream& stream) const
{
  stream << fmt::format("{}\t{:02x}\n", fmt::ptr(begin), fmt::join(begin, end, ""));
  return 0;
}
