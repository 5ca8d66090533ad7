/*
 * Builds the methods that fill the slots of the MMIO table, and the adapters that let a register
 * be reached at other widths than its own. A simple method answers an access through Read or Write
 * and a visitor through Accept; the two must agree, since code that inlines what the visitor was
 * told no longer calls Read or Write. The adapters hold pointers to other slots of the same
 * Mapping and go through them at access time, so the side effects stay with the registers behind
 * them.
 */
#include "Core/HW/MMIO.h"

#include "Common/Logging/Log.h"

namespace MMIO
{
namespace
{
template <typename T>
class ConstantMethod final : public ReadHandlingMethod<T>
{
public:
  explicit ConstantMethod(T value) : m_value(value) {}
  T Read(Core::System&, u32) const override { return m_value; }
  void Accept(ReadVisitor<T>& visitor) const override { visitor.VisitConstant(m_value); }

private:
  T m_value;
};

template <typename T>
class NopMethod final : public WriteHandlingMethod<T>
{
public:
  void Write(Core::System&, u32, T) const override {}
  void Accept(WriteVisitor<T>& visitor) const override { visitor.VisitNop(); }
};

// Holds a pointer, so a read gives what the variable contains at that moment, and the variable
// must outlive the installed method.
template <typename T>
class DirectReadMethod final : public ReadHandlingMethod<T>
{
public:
  DirectReadMethod(const T* variable, u32 mask) : m_variable(variable), m_mask(mask) {}
  T Read(Core::System&, u32) const override { return T(*m_variable & m_mask); }
  void Accept(ReadVisitor<T>& visitor) const override { visitor.VisitDirect(m_variable, m_mask); }

private:
  const T* m_variable;
  u32 m_mask;
};

// A write replaces the whole variable: bits outside the mask become 0 rather than keep their old
// value. With mask 0x00FF, writing 0x1234 stores 0x0034.
template <typename T>
class DirectWriteMethod final : public WriteHandlingMethod<T>
{
public:
  DirectWriteMethod(T* variable, u32 mask) : m_variable(variable), m_mask(mask) {}
  void Write(Core::System&, u32, T value) const override { *m_variable = T(value & m_mask); }
  void Accept(WriteVisitor<T>& visitor) const override { visitor.VisitDirect(m_variable, m_mask); }

private:
  T* m_variable;
  u32 m_mask;
};

// u32 would give itself, so the adapters built on this are instantiated for u8 and u16 only.
template <typename T>
using Larger = std::conditional_t<std::is_same_v<T, u8>, u16, u32>;

template <typename T>
constexpr u32 BITS = sizeof(T) * 8;
}  // namespace

template <AccessWidth T>
ReadMethod<T> Constant(std::type_identity_t<T> value)
{
  return std::make_unique<ConstantMethod<T>>(value);
}

template <AccessWidth T>
WriteMethod<T> Nop()
{
  return std::make_unique<NopMethod<T>>();
}

template <AccessWidth T>
ReadMethod<T> DirectRead(const T* variable, u32 mask)
{
  return std::make_unique<DirectReadMethod<T>>(variable, mask);
}

template <AccessWidth T>
WriteMethod<T> DirectWrite(T* variable, u32 mask)
{
  return std::make_unique<DirectWriteMethod<T>>(variable, mask);
}

// Built on ComplexRead rather than Constant(0): a visitor told of a constant could inline the 0,
// and the access would go unlogged.
template <AccessWidth T>
ReadMethod<T> InvalidRead()
{
  return ComplexRead<T>([](Core::System&, u32 address) {
    LOG_ERROR(MI, "Trying to read {} bits from an invalid MMIO (addr={:08x})", BITS<T>, address);
    return 0;
  });
}

template <AccessWidth T>
WriteMethod<T> InvalidWrite()
{
  return ComplexWrite<T>([](Core::System&, u32 address, T value) {
    LOG_ERROR(MI, "Trying to write {} bits to an invalid MMIO (addr={:08x}, val={:08x})", BITS<T>,
              address, value);
  });
}

template <AccessWidth T>
ReadMethod<T> ReadToLarger(Mapping* mapping, u32 larger_address, u32 shift)
{
  // Keeps the slot, not the method in it, so a method installed there later is the one that runs.
  // Slots sit in arrays inside the Mapping and do not move.
  auto* larger = &mapping->GetReadHandler<Larger<T>>(larger_address);
  return ComplexRead<T>([larger, shift](Core::System& system, u32 address) {
    // Rounds the accessed address down to the larger register, so a u8 read at 0x2003 asks for
    // 0x2002. The remainder keeps the shift defined for a u32, and the cast to T in ComplexRead
    // drops the bits above the wanted part.
    return u32{larger->Read(system, address & ~u32{sizeof(Larger<T>) - 1})} >> (shift % 32);
  });
}

ReadMethod<u32> ReadToSmaller(Mapping* mapping, u32 high_address, u32 low_address)
{
  auto* high = &mapping->GetReadHandler<u16>(high_address);
  auto* low = &mapping->GetReadHandler<u16>(low_address);
  return ComplexRead<u32>([=](Core::System& system, u32) {
    // A statement of its own because the operands of | have no fixed order of evaluation; in one
    // expression the low register might be read first.
    const u32 high_half = high->Read(system, high_address);
    return high_half << 16 | low->Read(system, low_address);
  });
}

// Writing 0x12345678 passes 0x1234 to the high register, then 0x5678 to the low one. Both see the
// addresses given here, not the one the guest accessed.
WriteMethod<u32> WriteToSmaller(Mapping* mapping, u32 high_address, u32 low_address)
{
  auto* high = &mapping->GetWriteHandler<u16>(high_address);
  auto* low = &mapping->GetWriteHandler<u16>(low_address);
  return ComplexWrite<u32>([=](Core::System& system, u32, u32 value) {
    high->Write(system, high_address, u16(value >> 16));
    low->Write(system, low_address, u16(value));
  });
}

// The mask is split like the variable: 0x03FFFFE0 lets the register at address keep 0x03FF and the
// one at address + 2 keep 0xFFE0.
void SetPlainHalves(Mapping* mapping, u32 address, u32* variable, u32 write_mask)
{
  SetPlainRegister(mapping, address, HighHalf(variable), write_mask >> 16);
  SetPlainRegister(mapping, address + 2, LowHalf(variable), u16(write_mask));
}

void PairRegisters(Mapping* mapping, u32 base, u32 size)
{
  // Widths have separate slots, so the 16-bit registers stay reachable on their own and may be
  // installed before or after this call.
  for (u32 address = base; address < base + size; address += sizeof(u32))
  {
    mapping->SetHandlers(address, ReadToSmaller(mapping, address, address + 2),
                         WriteToSmaller(mapping, address, address + 2));
  }
}

// Changes read slots only; writes of T keep whatever method they had.
template <AccessWidth T>
void SplitRegisterReads(Mapping* mapping, u32 base, u32 size)
{
  for (u32 address = base; address < base + size; address += sizeof(Larger<T>))
  {
    // The lower address holds the upper part. If the 16-bit register at 0x2000 reads 0x1234, a u8
    // read there shifts by 8 and gives 0x12, while one at 0x2001 shifts by 0 and gives 0x34.
    mapping->GetReadHandler<T>(address).ResetMethod(ReadToLarger<T>(mapping, address, BITS<T>));
    mapping->GetReadHandler<T>(address + sizeof(T))
        .ResetMethod(ReadToLarger<T>(mapping, address, 0));
  }
}

// The header only declares these templates, so a width that other files use must be instantiated
// here or they will not link.
#define INSTANTIATE_METHODS(T)                                                                     \
  template ReadMethod<T> Constant<T>(T);                                                           \
  template WriteMethod<T> Nop<T>();                                                                \
  template ReadMethod<T> DirectRead<T>(const T*, u32);                                             \
  template WriteMethod<T> DirectWrite<T>(T*, u32);                                                 \
  template ReadMethod<T> InvalidRead<T>();                                                         \
  template WriteMethod<T> InvalidWrite<T>()

INSTANTIATE_METHODS(u8);
INSTANTIATE_METHODS(u16);
INSTANTIATE_METHODS(u32);

template ReadMethod<u8> ReadToLarger<u8>(Mapping*, u32, u32);
template ReadMethod<u16> ReadToLarger<u16>(Mapping*, u32, u32);
template void SplitRegisterReads<u8>(Mapping*, u32, u32);
template void SplitRegisterReads<u16>(Mapping*, u32, u32);
}  // namespace MMIO
