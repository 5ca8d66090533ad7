// Accesses for debuggers and tools, which must leave no trace in the guest's state.

#include "Core/PowerPC/MMU.h"

#include "Common/Assert.h"
#include "Core/Core.h"
#include "Core/System.h"

namespace PowerPC
{
namespace
{
// The Host functions work on the MMU of the guard's system, not on an object of their own.
MMU& MMUOf(const Core::CPUThreadGuard& guard)
{
  return guard.GetSystem().GetMMU();
}
}  // namespace

// A probe takes the ordinary path of a load, but in the page-table search it neither fills nor
// reorders the TLB, nor sets the R and C bits. The result is 64 bits wide, and callers narrow it
// to the size they asked for.
u64 MMU::ProbeLoad(u32 address, u32 size)
{
  return LoadFromAddress(AccessKind::Probe, Addressing::Effective, address, size);
}

// Mind the order of the arguments: the value comes first here, but after the address in
// StoreToAddress.
void MMU::ProbeStore(u32 value, u32 address, u32 size)
{
  StoreToAddress(AccessKind::Probe, Addressing::Effective, address, value, size);
}

u8 MMU::HostReadU8(const Core::CPUThreadGuard& guard, u32 address)
{
  return u8(MMUOf(guard).ProbeLoad(address, sizeof(u8)));
}

u16 MMU::HostReadU16(const Core::CPUThreadGuard& guard, u32 address)
{
  return u16(MMUOf(guard).ProbeLoad(address, sizeof(u16)));
}

u32 MMU::HostReadU32(const Core::CPUThreadGuard& guard, u32 address)
{
  return u32(MMUOf(guard).ProbeLoad(address, sizeof(u32)));
}

u64 MMU::HostReadU64(const Core::CPUThreadGuard& guard, u32 address)
{
  return MMUOf(guard).ProbeLoad(address, sizeof(u64));
}

u32 MMU::HostReadInstruction(const Core::CPUThreadGuard& guard, u32 address)
{
  MMU& mmu = MMUOf(guard);
  // The fetch probe looks in the instruction TLB and respects a segment's no-execute bit, so the
  // result can differ from HostReadU32 at the same address.
  return u32(
      mmu.LoadFromAddress(AccessKind::FetchProbe, Addressing::Effective, address, sizeof(u32)));
}

void MMU::HostWriteU8(const Core::CPUThreadGuard& guard, u32 value, u32 address)
{
  MMUOf(guard).ProbeStore(value, address, sizeof(u8));
}

void MMU::HostWriteU16(const Core::CPUThreadGuard& guard, u32 value, u32 address)
{
  MMUOf(guard).ProbeStore(value, address, sizeof(u16));
}

void MMU::HostWriteU32(const Core::CPUThreadGuard& guard, u32 value, u32 address)
{
  MMUOf(guard).ProbeStore(value, address, sizeof(u32));
}

void MMU::HostWriteU64(const Core::CPUThreadGuard& guard, u64 value, u32 address)
{
  // The high half goes to the lower address, as the guest is big-endian: 0x1122334455667788 at
  // 0x1000 puts 0x11223344 at 0x1000 and 0x55667788 at 0x1004. Each half is translated on its own,
  // so the two may lie in different pages.
  HostWriteU32(guard, u32(value >> 32), address);
  HostWriteU32(guard, u32(value), address + sizeof(u32));
}

bool MMU::IsRAMAddress(AccessKind probe, AddressSpace space, u32 address)
{
  if (space == AddressSpace::Physical)
    return IsPhysicalRAMAddress(address);
  // Other address spaces are a mistake of the caller. Where the assertion does not stop the
  // program, the answer is false.
  if (space != AddressSpace::Effective && space != AddressSpace::Logical)
  {
    ASSERT(false);
    return false;
  }
  // Without translation an effective address is simply a physical one. A logical address has
  // meaning only under translation, so it is refused.
  if (!IsTranslating(probe))
    return space == AddressSpace::Effective && IsPhysicalRAMAddress(address);

  // A successful translation is not enough, since a page may also map hardware registers; the
  // physical address must be in RAM as well.
  const Translation where = Translate(probe, address);
  return where.Succeeded() && IsPhysicalRAMAddress(where.address);
}

bool MMU::HostIsRAMAddress(const Core::CPUThreadGuard& guard, u32 address, AddressSpace space)
{
  return MMUOf(guard).IsRAMAddress(AccessKind::Probe, space, address);
}

bool MMU::HostIsInstructionRAMAddress(const Core::CPUThreadGuard& guard, u32 address,
                                      AddressSpace space)
{
  // Instructions are aligned to words, so an address such as 0x80003002 is refused before the MMU
  // is asked.
  return address % sizeof(u32) == 0 &&
         MMUOf(guard).IsRAMAddress(AccessKind::FetchProbe, space, address);
}

template <typename T>
std::optional<HostReadResult<T>> MMU::HostTryRead(const Core::CPUThreadGuard& guard, u32 address,
                                                  AddressSpace space)
{
  // An address outside RAM gives an empty result, which callers can tell apart from a value of
  // zero.
  if (!HostIsRAMAddress(guard, address, space))
    return std::nullopt;

  MMU& mmu = MMUOf(guard);
  // The flag is false for the physical space, and also for the effective space while data
  // translation is off. It both selects the addressing of the load and is returned, so the caller
  // learns how the address was taken.
  const bool translated = space != AddressSpace::Physical && mmu.m_ppc_state.msr.DR();
  const Addressing addressing = translated ? Addressing::Effective : Addressing::Physical;
  return {{translated, T(mmu.LoadFromAddress(AccessKind::Probe, addressing, address, sizeof(T)))}};
}

template <typename T>
std::optional<HostWriteResult> MMU::HostTryWrite(const Core::CPUThreadGuard& guard, T value,
                                                 u32 address, AddressSpace space)
{
  if (!HostIsRAMAddress(guard, address, space))
    return std::nullopt;

  MMU& mmu = MMUOf(guard);
  // This has to follow the same rule as HostTryRead, or a value written in one address space could
  // not be read back through the same one.
  const bool translated = space != AddressSpace::Physical && mmu.m_ppc_state.msr.DR();
  const Addressing addressing = translated ? Addressing::Effective : Addressing::Physical;
  mmu.StoreToAddress(AccessKind::Probe, addressing, address, value, sizeof(T));
  return HostWriteResult{translated};
}

// The templates are defined in this source file, so other files can link only to the widths
// instantiated below. A new width needs a line of its own here.
#define INSTANTIATE_TRY_ACCESS(T)                                                                  \
  template std::optional<HostReadResult<T>> MMU::HostTryRead<T>(const Core::CPUThreadGuard&, u32,  \
                                                                AddressSpace);                     \
  template std::optional<HostWriteResult> MMU::HostTryWrite<T>(const Core::CPUThreadGuard&, T,     \
                                                               u32, AddressSpace)

INSTANTIATE_TRY_ACCESS(u8);
INSTANTIATE_TRY_ACCESS(u16);
INSTANTIATE_TRY_ACCESS(u32);

template <typename Char>
std::basic_string<Char> MMU::ProbeString(u32 address, size_t max_length)
{
  const auto is_ram = [this](u32 at) {
    return IsRAMAddress(AccessKind::Probe, AddressSpace::Effective, at);
  };

  std::basic_string<Char> text;
  // A limit of zero means no limit, and otherwise it counts characters, not bytes. Both the first
  // and the last byte are checked, because a char16_t at an address ending in 0xFFF has its second
  // byte in the next page. Leaving RAM ends the text without an error, so a bad start address
  // gives an empty string.
  while ((max_length == 0 || text.size() < max_length) && is_ram(address) &&
         is_ram(address + sizeof(Char) - 1))
  {
    const Char character = Char(ProbeLoad(address, sizeof(Char)));
    // The terminator ends the text and is not part of it.
    if (character == 0)
      break;
    text += character;
    address += sizeof(Char);
  }
  return text;
}

std::string MMU::HostGetString(const Core::CPUThreadGuard& guard, u32 address, size_t max_length)
{
  return MMUOf(guard).ProbeString<char>(address, max_length);
}

std::u16string MMU::HostGetU16String(const Core::CPUThreadGuard& guard, u32 address,
                                     size_t max_length)
{
  return MMUOf(guard).ProbeString<char16_t>(address, max_length);
}
}  // namespace PowerPC
