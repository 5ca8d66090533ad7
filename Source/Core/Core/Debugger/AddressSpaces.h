// The guest's memories as a debugger sees them: uniform big-endian access and a search, whichever
// memory it is and however it is addressed.

#pragma once

#include <optional>
#include <span>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

class GuestAddressSpace
{
public:
  using Guard = Core::CPUThreadGuard;

  enum class Kind
  {
    Effective,
    Physical,
    MEM1,
    MEM2,
    Auxiliary,
    FakeVMem,
  };

  // With the hardware's start and end.
  static void Init(Core::System& system);
  static void Shutdown();
  // While there is no hardware, a space without any address.
  static GuestAddressSpace& Get(Kind kind);

  virtual ~GuestAddressSpace() = default;

  // An access needs a valid address.
  virtual bool IsValidAddress(const Guard& guard, u32 address) const = 0;
  virtual u8 ReadU8(const Guard& guard, u32 address) const = 0;
  virtual void WriteU8(const Guard& guard, u32 address, u8 value) = 0;
  virtual u16 ReadU16(const Guard& guard, u32 address) const;
  virtual void WriteU16(const Guard& guard, u32 address, u16 value);
  virtual u32 ReadU32(const Guard& guard, u32 address) const;
  virtual void WriteU32(const Guard& guard, u32 address, u32 value);
  virtual u64 ReadU64(const Guard& guard, u32 address) const;
  virtual void WriteU64(const Guard& guard, u32 address, u64 value);
  float ReadF32(const Guard& guard, u32 address) const;

  // Null unless the space is one block of host memory.
  virtual const u8* begin() const { return nullptr; }
  virtual const u8* end() const { return nullptr; }

  // The address of the nearest match, looking from `start` on in the given direction.
  virtual std::optional<u32> Search(const Guard& guard, u32 start, std::span<const u8> needle,
                                    bool forward) const;
};

// Where a data access to the effective address would go, if that is RAM.
std::optional<u32> TranslateRAMAddress(const Core::CPUThreadGuard& guard, u32 address);
