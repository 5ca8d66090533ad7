#include "Core/Debugger/AddressSpaces.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <vector>

#include "Common/Align.h"
#include "Core/Core.h"
#include "Core/HW/DSP.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace
{
using PowerPC::MMU;
using Needle = std::span<const u8>;

class NullSpace final : public GuestAddressSpace
{
public:
  bool IsValidAddress(const Guard&, u32) const override { return false; }
  u8 ReadU8(const Guard&, u32) const override { return 0; }
  void WriteU8(const Guard&, u32, u8) override {}
};

class EffectiveSpace final : public GuestAddressSpace
{
public:
  bool IsValidAddress(const Guard& guard, u32 address) const override
  {
    return MMU::HostIsRAMAddress(guard, address);
  }
  u8 ReadU8(const Guard& guard, u32 address) const override
  {
    return MMU::HostReadU8(guard, address);
  }
  u16 ReadU16(const Guard& guard, u32 address) const override
  {
    return MMU::HostReadU16(guard, address);
  }
  u32 ReadU32(const Guard& guard, u32 address) const override
  {
    return MMU::HostReadU32(guard, address);
  }
  u64 ReadU64(const Guard& guard, u32 address) const override
  {
    return MMU::HostReadU64(guard, address);
  }
  void WriteU8(const Guard& guard, u32 address, u8 value) override
  {
    MMU::HostWriteU8(guard, value, address);
  }
  void WriteU16(const Guard& guard, u32 address, u16 value) override
  {
    MMU::HostWriteU16(guard, value, address);
  }
  void WriteU32(const Guard& guard, u32 address, u32 value) override
  {
    MMU::HostWriteU32(guard, value, address);
  }
  void WriteU64(const Guard& guard, u32 address, u64 value) override
  {
    MMU::HostWriteU64(guard, value, address);
  }

  std::optional<u32> Search(const Guard& guard, u32 start, Needle needle,
                            bool forward) const override
  {
    const s64 step = forward ? 1 : -1;
    for (s64 address = start; std::in_range<u32>(address);)
    {
      const s64 page_start = Common::AlignDown(u32(address), PAGE_BYTES);
      const s64 next_page = forward ? page_start + PAGE_BYTES : page_start - 1;
      const Needle page = RestOfPage(guard, u32(page_start));
      for (; !page.empty() && address != next_page; address += step)
      {
        const bool may_match = needle.empty() || page[address - page_start] == needle.front();
        if (may_match && Matches(guard, address, needle))
          return u32(address);
      }
      address = next_page;
    }
    return std::nullopt;
  }

private:
  static constexpr u32 PAGE_BYTES = 0x1000;

  // Empty where no main memory is behind the address.
  static Needle RestOfPage(const Guard& guard, u32 address)
  {
    const std::optional<u32> physical = TranslateRAMAddress(guard, address);
    if (!physical || *physical >= Memory::L1_CACHE_BASE)
      return {};
    const u8* const block = guard.GetSystem()
                                .GetMemory()
                                .GetPhysicalLookupTable()[*physical >> PowerPC::BAT_BLOCK_SHIFT];
    if (!block)
      return {};
    return {block + (*physical & PowerPC::BAT_BLOCK_MASK), PAGE_BYTES - address % PAGE_BYTES};
  }

  static bool Matches(const Guard& guard, s64 address, Needle needle)
  {
    while (!needle.empty())
    {
      const Needle bytes = std::in_range<u32>(address) ? RestOfPage(guard, u32(address)) : Needle{};
      const size_t count = std::min(bytes.size(), needle.size());
      if (count == 0 || !std::ranges::equal(bytes.first(count), needle.first(count)))
        return false;
      address += s64(count);
      needle = needle.subspan(count);
    }
    return true;
  }
};

// One stretch of host memory, which is asked for at every access because it may be made anew.
class BlockSpace : public GuestAddressSpace
{
public:
  BlockSpace(std::function<u8*()> find_block, u32 size)
      : m_find_block(std::move(find_block)), m_size(size)
  {
  }

  bool IsValidAddress(const Guard&, u32 address) const override { return address < Bytes().size(); }
  u8 ReadU8(const Guard& guard, u32 address) const override
  {
    return IsValidAddress(guard, address) ? Bytes()[address] : 0;
  }
  void WriteU8(const Guard& guard, u32 address, u8 value) override
  {
    if (IsValidAddress(guard, address))
      Bytes()[address] = value;
  }

  const u8* begin() const override { return Bytes().data(); }
  const u8* end() const override { return Bytes().data() + Bytes().size(); }

  std::optional<u32> Search(const Guard& guard, u32 start, Needle needle,
                            bool forward) const override
  {
    if (u64{start} + needle.size() > Bytes().size())
      return std::nullopt;
    return SearchFrom(guard, start, needle, forward);
  }

protected:
  std::optional<u32> SearchFrom(const Guard& guard, u32 start, Needle needle, bool forward) const
  {
    if (needle.empty() || !IsValidAddress(guard, start) || (!forward && start < needle.size()))
      return std::nullopt;

    const size_t overhang = needle.size() - 1;
    const Needle ahead = Bytes().subspan(start);
    const Needle behind = Bytes().first(std::min(start + overhang, Bytes().size()));
    const auto match = forward ? std::ranges::search(ahead, needle)
                               : std::ranges::find_end(behind.subspan(overhang), needle);
    return match.empty() ? std::nullopt : std::optional(u32(&match.front() - begin()));
  }

private:
  std::span<u8> Bytes() const
  {
    u8* const block = m_find_block();
    return {block, block ? m_size : 0};
  }

  std::function<u8*()> m_find_block;
  u32 m_size;
};

// The audio RAM, which a Wii does not have.
class AuxiliarySpace final : public BlockSpace
{
public:
  explicit AuxiliarySpace(Core::System& system)
      : BlockSpace(
            [&system] { return system.IsWii() ? nullptr : system.GetDSP().GetARAMPointer(); },
            DSP::ARAM_SIZE)
  {
  }

  std::optional<u32> Search(const Guard& guard, u32 start, Needle needle,
                            bool forward) const override
  {
    return SearchFrom(guard, start, needle, forward);
  }
};

class CompositeSpace final : public GuestAddressSpace
{
public:
  struct Mapping
  {
    u32 base;
    GuestAddressSpace* space;
  };

  explicit CompositeSpace(std::vector<Mapping> mappings) : m_mappings(std::move(mappings)) {}

  bool IsValidAddress(const Guard& guard, u32 address) const override
  {
    return Find(guard, address) != nullptr;
  }
  u8 ReadU8(const Guard& guard, u32 address) const override
  {
    const Mapping* const mapping = Find(guard, address);
    return mapping ? mapping->space->ReadU8(guard, address - mapping->base) : 0;
  }
  void WriteU8(const Guard& guard, u32 address, u8 value) override
  {
    if (const Mapping* const mapping = Find(guard, address))
      mapping->space->WriteU8(guard, address - mapping->base, value);
  }

  std::optional<u32> Search(const Guard& guard, u32 start, Needle needle,
                            bool forward) const override
  {
    for (const auto& [base, space] : m_mappings)
    {
      if (const std::optional<u32> offset = space->Search(guard, start - base, needle, forward))
        return base + *offset;
    }
    return std::nullopt;
  }

private:
  const Mapping* Find(const Guard& guard, u32 address) const
  {
    const auto mapping = std::ranges::find_if(m_mappings, [&](const Mapping& candidate) {
      return candidate.space->IsValidAddress(guard, address - candidate.base);
    });
    return mapping == m_mappings.end() ? nullptr : &*mapping;
  }

  std::vector<Mapping> m_mappings;
};

struct Spaces
{
  explicit Spaces(Core::System& console) : system(console) {}

  Core::System& system;
  Memory::MemoryManager& memory = system.GetMemory();

  EffectiveSpace effective;
  AuxiliarySpace auxiliary{system};
  BlockSpace mem1{[this] { return memory.GetRAM(); }, memory.GetRamSizeReal()};
  BlockSpace mem2{[this] { return memory.GetEXRAM(); }, memory.GetExRamSizeReal()};
  BlockSpace fake{[this] { return memory.GetFakeVMEM(); }, memory.GetFakeVMemSize()};
  CompositeSpace gamecube_physical{{{Memory::MEM1_BASE, &mem1}}};
  CompositeSpace wii_physical{{{Memory::MEM1_BASE, &mem1}, {Memory::EXRAM_BASE, &mem2}}};
};

std::optional<Spaces> s_spaces;
NullSpace s_null_space;
}  // namespace

void GuestAddressSpace::Init(Core::System& system)
{
  s_spaces.emplace(system);
}

void GuestAddressSpace::Shutdown()
{
  s_spaces.reset();
}

GuestAddressSpace& GuestAddressSpace::Get(Kind kind)
{
  if (!s_spaces)
    return s_null_space;

  switch (kind)
  {
  case Kind::Effective:
    return s_spaces->effective;
  case Kind::Physical:
    return s_spaces->system.IsWii() ? s_spaces->wii_physical : s_spaces->gamecube_physical;
  case Kind::MEM1:
    return s_spaces->mem1;
  case Kind::MEM2:
    return s_spaces->mem2;
  case Kind::Auxiliary:
    return s_spaces->auxiliary;
  case Kind::FakeVMem:
    return s_spaces->fake;
  }
  return s_null_space;
}

u16 GuestAddressSpace::ReadU16(const Guard& guard, u32 address) const
{
  return u16(ReadU8(guard, address) << 8 | ReadU8(guard, address + sizeof(u8)));
}

u32 GuestAddressSpace::ReadU32(const Guard& guard, u32 address) const
{
  return u32{ReadU16(guard, address)} << 16 | ReadU16(guard, address + sizeof(u16));
}

u64 GuestAddressSpace::ReadU64(const Guard& guard, u32 address) const
{
  return u64{ReadU32(guard, address)} << 32 | ReadU32(guard, address + sizeof(u32));
}

float GuestAddressSpace::ReadF32(const Guard& guard, u32 address) const
{
  return std::bit_cast<float>(ReadU32(guard, address));
}

void GuestAddressSpace::WriteU16(const Guard& guard, u32 address, u16 value)
{
  WriteU8(guard, address, u8(value >> 8));
  WriteU8(guard, address + sizeof(u8), u8(value));
}

void GuestAddressSpace::WriteU32(const Guard& guard, u32 address, u32 value)
{
  WriteU16(guard, address, u16(value >> 16));
  WriteU16(guard, address + sizeof(u16), u16(value));
}

void GuestAddressSpace::WriteU64(const Guard& guard, u32 address, u64 value)
{
  WriteU32(guard, address, u32(value >> 32));
  WriteU32(guard, address + sizeof(u32), u32(value));
}

std::optional<u32> GuestAddressSpace::Search(const Guard&, u32, Needle, bool) const
{
  return std::nullopt;
}

std::optional<u32> TranslateRAMAddress(const Core::CPUThreadGuard& guard, u32 address)
{
  if (!MMU::HostIsRAMAddress(guard, address))
    return std::nullopt;
  Core::System& system = guard.GetSystem();
  return system.GetPPCState().msr.DR() ? system.GetMMU().GetTranslatedAddress(address) : address;
}
