// The table that turns an access to a hardware register into a call. Every register block installs
// a read method and a write method for each of its registers and widths.

#pragma once

#include <array>
#include <concepts>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Common/CommonTypes.h"

namespace Core
{
class System;
}

namespace MMIO
{
template <typename T>
concept AccessWidth = std::same_as<T, u8> || std::same_as<T, u16> || std::same_as<T, u32>;

template <AccessWidth T>
class ReadHandlingMethod;
template <AccessWidth T>
class WriteHandlingMethod;

// Visitors let compiled code inline the registers that are constants or plain variables.
template <AccessWidth T>
class ReadVisitor
{
public:
  virtual ~ReadVisitor() = default;
  virtual void VisitConstant(T value) = 0;
  virtual void VisitDirect(const T* variable, u32 mask) = 0;
  // The method lives as long as it stays installed.
  virtual void VisitComplex(const ReadHandlingMethod<T>& method) = 0;
};

template <AccessWidth T>
class WriteVisitor
{
public:
  virtual ~WriteVisitor() = default;
  virtual void VisitNop() = 0;
  virtual void VisitDirect(T* variable, u32 mask) = 0;
  virtual void VisitComplex(const WriteHandlingMethod<T>& method) = 0;
};

template <AccessWidth T>
class ReadHandlingMethod
{
public:
  virtual ~ReadHandlingMethod() = default;
  virtual T Read(Core::System& system, u32 address) const = 0;
  virtual void Accept(ReadVisitor<T>& visitor) const { visitor.VisitComplex(*this); }
};

template <AccessWidth T>
class WriteHandlingMethod
{
public:
  virtual ~WriteHandlingMethod() = default;
  virtual void Write(Core::System& system, u32 address, T value) const = 0;
  virtual void Accept(WriteVisitor<T>& visitor) const { visitor.VisitComplex(*this); }
};

template <AccessWidth T>
using ReadMethod = std::unique_ptr<ReadHandlingMethod<T>>;
template <AccessWidth T>
using WriteMethod = std::unique_ptr<WriteHandlingMethod<T>>;

constexpr u32 ALL_BITS = 0xFFFF'FFFF;

template <AccessWidth T>
ReadMethod<T> Constant(std::type_identity_t<T> value);
template <AccessWidth T>
WriteMethod<T> Nop();

// Reads give variable & mask; writes store value & mask.
template <AccessWidth T>
ReadMethod<T> DirectRead(const T* variable, u32 mask = ALL_BITS);
template <AccessWidth T>
WriteMethod<T> DirectWrite(T* variable, u32 mask = ALL_BITS);

// Log the access; a read gives 0 and a write is dropped.
template <AccessWidth T>
ReadMethod<T> InvalidRead();
template <AccessWidth T>
WriteMethod<T> InvalidWrite();

// Calls function(Core::System&, u32 address).
template <AccessWidth T, std::invocable<Core::System&, u32> Function>
ReadMethod<T> ComplexRead(Function function)
{
  struct Method final : ReadHandlingMethod<T>
  {
    explicit Method(Function&& f) : call(std::move(f)) {}
    T Read(Core::System& system, u32 address) const override { return T(call(system, address)); }
    Function call;
  };
  return std::make_unique<Method>(std::move(function));
}

// Calls function(Core::System&, u32 address, T value).
template <AccessWidth T, std::invocable<Core::System&, u32, T> Function>
WriteMethod<T> ComplexWrite(Function function)
{
  struct Method final : WriteHandlingMethod<T>
  {
    explicit Method(Function&& f) : call(std::move(f)) {}
    void Write(Core::System& system, u32 address, T value) const override
    {
      call(system, address, value);
    }
    Function call;
  };
  return std::make_unique<Method>(std::move(function));
}

// The short forms, for a block that has all it needs: function() and function(T value).
template <AccessWidth T, std::invocable Function>
ReadMethod<T> OnRead(Function function)
{
  return ComplexRead<T>([function](Core::System&, u32) { return function(); });
}

template <AccessWidth T, std::invocable<T> Function>
WriteMethod<T> OnWrite(Function function)
{
  return ComplexWrite<T>([function](Core::System&, u32, T value) { function(value); });
}

// The halves of a 32-bit variable that the guest sees as two registers.
inline u16* LowHalf(u32* variable)
{
  return reinterpret_cast<u16*>(variable);
}

inline u16* HighHalf(u32* variable)
{
  return LowHalf(variable) + 1;
}

// A slot of the table. An empty slot behaves as the invalid method.
template <AccessWidth T>
class ReadHandler
{
public:
  T Read(Core::System& system, u32 address) { return Method().Read(system, address); }
  void Visit(ReadVisitor<T>& visitor) { Method().Accept(visitor); }
  void ResetMethod(ReadMethod<T> method) { m_method = std::move(method); }

private:
  const ReadHandlingMethod<T>& Method()
  {
    if (!m_method) [[unlikely]]
      m_method = InvalidRead<T>();
    return *m_method;
  }

  ReadMethod<T> m_method;
};

template <AccessWidth T>
class WriteHandler
{
public:
  void Write(Core::System& system, u32 address, T value) { Method().Write(system, address, value); }
  void Visit(WriteVisitor<T>& visitor) { Method().Accept(visitor); }
  void ResetMethod(WriteMethod<T> method) { m_method = std::move(method); }

private:
  const WriteHandlingMethod<T>& Method()
  {
    if (!m_method) [[unlikely]]
      m_method = InvalidWrite<T>();
    return *m_method;
  }

  WriteMethod<T> m_method;
};

class Mapping
{
public:
  template <AccessWidth T>
  void SetHandlers(u32 address, ReadMethod<T> read, WriteMethod<T> write)
  {
    GetReadHandler<T>(address).ResetMethod(std::move(read));
    GetWriteHandler<T>(address).ResetMethod(std::move(write));
  }

  template <AccessWidth T>
  T Read(Core::System& system, u32 address)
  {
    return GetReadHandler<T>(address).Read(system, address);
  }

  template <AccessWidth T>
  void Write(Core::System& system, u32 address, std::type_identity_t<T> value)
  {
    GetWriteHandler<T>(address).Write(system, address, value);
  }

  template <AccessWidth T>
  ReadHandler<T>& GetReadHandler(u32 address)
  {
    return std::get<Slots<T>>(m_slots).reads[SlotOf<T>(address)];
  }

  template <AccessWidth T>
  WriteHandler<T>& GetWriteHandler(u32 address)
  {
    return std::get<Slots<T>>(m_slots).writes[SlotOf<T>(address)];
  }

private:
  static constexpr u32 WINDOW_SIZE = 0x10000;
  static constexpr u32 WII_WINDOW_BIT = 0x0100'0000;

  template <AccessWidth T>
  struct Slots
  {
    std::array<ReadHandler<T>, 2 * WINDOW_SIZE / sizeof(T)> reads;
    std::array<WriteHandler<T>, 2 * WINDOW_SIZE / sizeof(T)> writes;
  };

  // The hardware decodes no other address bits, so both windows have many aliases.
  template <AccessWidth T>
  static constexpr u32 SlotOf(u32 address)
  {
    const u32 window = (address & WII_WINDOW_BIT) ? WINDOW_SIZE : 0;
    return (window + address % WINDOW_SIZE) / sizeof(T);
  }

  std::tuple<Slots<u8>, Slots<u16>, Slots<u32>> m_slots;
};

// A read of T (u8 or u16) that takes its part of the register of twice the width.
template <AccessWidth T>
ReadMethod<T> ReadToLarger(Mapping* mapping, u32 larger_address, u32 shift);

// 32-bit accesses made of two 16-bit registers, the high one first.
ReadMethod<u32> ReadToSmaller(Mapping* mapping, u32 high_address, u32 low_address);
WriteMethod<u32> WriteToSmaller(Mapping* mapping, u32 high_address, u32 low_address);

// A register that keeps the bits of the mask and does nothing else.
template <AccessWidth T>
void SetPlainRegister(Mapping* mapping, u32 address, T* variable, u32 write_mask = ALL_BITS)
{
  mapping->SetHandlers(address, DirectRead(variable), DirectWrite(variable, write_mask));
}

// Two such registers that make up one variable, the upper half at the lower address.
void SetPlainHalves(Mapping* mapping, u32 address, u32* variable, u32 write_mask = ALL_BITS);

// Lets a block of 16-bit registers take 32-bit accesses, the upper half at the lower address.
void PairRegisters(Mapping* mapping, u32 base, u32 size);

// Lets a block of registers twice as wide as T (u8 or u16) take reads of T.
template <AccessWidth T>
void SplitRegisterReads(Mapping* mapping, u32 base, u32 size);
}  // namespace MMIO
