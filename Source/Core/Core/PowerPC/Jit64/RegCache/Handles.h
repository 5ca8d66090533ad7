// An emitter's hold on a register. It requests all registers of its instruction first, then
// realizes them, and only then takes their operands:
//
//   const auto [Rd, Ra] = Realized(gpr.BindHost(d, Write), gpr.UseAnywhere(a, Read));
//   MOV(32, Rd, Ra);

#pragma once

#include <tuple>
#include <utility>

#include "Core/PowerPC/Jit64/Conventions.h"

class JitRegCache;

// A guest register wherever it may be, a scratch register or a plain immediate.
class RCOperand
{
public:
  // Neither locks anything nor needs a cache.
  static RCOperand FromImmediate(u32 value) { return RCOperand(nullptr, Kind::Immediate, value); }
  static RCOperand FromHostRegister(X64Register reg)
  {
    return RCOperand(nullptr, Kind::Scratch, u64(reg));
  }

  RCOperand() = default;
  RCOperand(RCOperand&& other) noexcept { *this = std::move(other); }
  RCOperand& operator=(RCOperand&& other) noexcept;
  ~RCOperand() { Unlock(); }

  // Settles the register's place, which may emit loads and evictions.
  void Realize() const;
  void Unlock();

  X64Operand Location() const;
  operator X64Operand() const { return Location(); }
  bool IsImm() const { return Location().IsImm(); }
  bool IsSimpleReg() const { return Location().IsSimpleReg(); }
  X64Register GetSimpleReg() const { return Location().GetSimpleReg(); }
  u32 Imm32() const { return u32(Location().ImmValue()); }

protected:
  friend class JitRegCache;

  enum class Kind : u8
  {
    Empty,
    Scratch,
    Immediate,
    Guest,
  };

  RCOperand(JitRegCache* cache, Kind kind, u64 contents)
      : m_cache(cache), m_contents(contents), m_kind(kind)
  {
  }

  // For a guest register, the host register that holds it.
  X64Register HostRegister() const;

private:
  JitRegCache* m_cache = nullptr;
  // The host register's number, the immediate or the guest register's index.
  u64 m_contents = 0;
  Kind m_kind = Kind::Empty;
};

// An operand that is certain to be a host register.
class RCHostReg : public RCOperand
{
public:
  RCHostReg() = default;
  operator X64Register() const { return HostRegister(); }

private:
  friend class JitRegCache;
  using RCOperand::RCOperand;
};

template <typename... Handles>
[[nodiscard]] std::tuple<Handles...> Realized(Handles... handles)
{
  (handles.Realize(), ...);
  return {std::move(handles)...};
}
