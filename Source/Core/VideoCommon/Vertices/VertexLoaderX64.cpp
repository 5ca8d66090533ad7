/*
 * Generates the machine code that converts guest vertices to the host's layout. Create has the
 * Emit methods write a single loop, in which each attribute goes from an address to a load, a
 * conversion in XMM0 or RAX, and a store. The order of emission matters: TakeSource advances
 * m_src_ofs through the guest vertex, and a wide store relies on later ones to overwrite its
 * excess. When the code runs, it reads array addresses and strides from global state and leaves
 * data of the last vertices in g_vertex_caches.
 */
#include "VideoCommon/Vertices/VertexLoaderX64.h"

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/JitSymbolMap.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"

using namespace X64;

namespace
{
constexpr size_t CODE_SIZE = 4096;

// On Windows the third and fourth parameters arrive in R8 and R9, so EmitLoop copies both before
// ELEMENT or SCRATCH is written.
constexpr X64Register SOURCE = ABI_PARAM1;
constexpr X64Register DESTINATION = ABI_PARAM2;
// The element of an indexed attribute; scratch once that has been loaded.
constexpr X64Register ELEMENT = R8;
constexpr X64Register SCRATCH = R9;
// The vertices after the current one.
constexpr X64Register REMAINING = R10;
constexpr X64Register WRITTEN = R11;
// All data lies within 2 GiB of this, wherever the code is.
constexpr X64Register DATA_BASE = RBX;

const void* const g_pic_base = &g_main_cp_state.array_strides;
const u8* const g_zero_element = ZERO_ELEMENT.data();

// An x86-64 displacement is a signed 32-bit number, so data further away than that cannot be
// addressed from DATA_BASE.
s32 DataOffset(const void* data)
{
  const s64 distance = reinterpret_cast<intptr_t>(data) - reinterpret_cast<intptr_t>(g_pic_base);
  ASSERT_MSG(JIT, distance == s32(distance), "pointer offset out of range");
  return s32(distance);
}

X64Operand Data(const void* data)
{
  return Mem(DATA_BASE, DataOffset(data));
}

bool IsSigned(ComponentFormat format)
{
  return format == ComponentFormat::Byte || format == ComponentFormat::Short;
}

// Relies on the integer formats coming before Float in the enumeration. Float and whatever follows
// it are read as floats.
bool IsInteger(ComponentFormat format)
{
  return format < ComponentFormat::Float;
}

// The SSE form of PSHUFB faults on a memory operand that is not aligned to 16 bytes.
struct alignas(16) Shuffle
{
  std::array<u8, 16> bytes;
};

// Moves big-endian components into 32-bit lanes and clears the rest. Signed ones go to the top of
// their lanes, from where an arithmetic shift extends them.
constexpr Shuffle MakeShuffle(u32 size, bool at_top, u32 count)
{
  Shuffle shuffle;
  // PSHUFB writes zero wherever the top bit of the index byte is set.
  shuffle.bytes.fill(0xFF);
  for (u32 lane = 0; lane < count; ++lane)
  {
    // For the second of several signed 16-bit components this is 4 + 4 - 1 = 7. Byte 7 then takes
    // source byte 2, byte 6 takes source byte 3, and bytes 4 and 5 become zero.
    const u32 most_significant = lane * 4 + (at_top ? 4 : size) - 1;
    for (u32 i = 0; i < size; ++i)
      shuffle.bytes[most_significant - i] = u8(lane * size + i);
  }
  return shuffle;
}

constexpr std::array<Shuffle, 3> MakeShuffles(u32 size, bool at_top)
{
  return {MakeShuffle(size, at_top, 1), MakeShuffle(size, at_top, 2), MakeShuffle(size, at_top, 3)};
}

// By format, then by count.
constexpr std::array g_component_shuffles = {MakeShuffles(1, false), MakeShuffles(1, true),
                                             MakeShuffles(2, false), MakeShuffles(2, true),
                                             MakeShuffles(4, false)};

// By shift.
alignas(16) constexpr auto g_scale_factors = [] {
  // A factor fills all four lanes because MULPS multiplies a whole vector. A shift of 6 gives
  // 1/64, which turns a raw 96 into 1.5.
  std::array<float4, 32> factors;
  for (u32 shift = 0; shift < factors.size(); ++shift)
    factors[shift].fill(1.0f / float(1u << shift));
  return factors;
}();
}  // namespace

// The constructor is private, so make_unique cannot be used. A loader whose generation fails is
// destroyed here.
std::unique_ptr<VertexLoaderBase> VertexLoaderX64::Create(const VertexDescriptor& descriptor,
                                                          const VertexAttributeTable& table)
{
  std::unique_ptr<VertexLoaderX64> loader(new VertexLoaderX64(descriptor, table));
  return loader->GenerateVertexLoader() ? std::move(loader) : nullptr;
}

// Returns the number of vertices written, which is below count if some were skipped. The loop
// tests its counter at the end, so count must be at least one.
u32 VertexLoaderX64::RunVertices(const u8* source, u8* destination, u32 count)
{
  m_num_loaded_vertices += count;
  return m_function(source, destination, count, g_pic_base);
}

bool VertexLoaderX64::GenerateVertexLoader()
{
  if (!AllocCodeSpace(CODE_SIZE))
    return false;
  ClearCodeSpace();
  EmitLoop();
  WriteProtect(true);
  m_function = decltype(m_function)(GetRegionStart());

  // The loop steps by m_src_ofs, so if it differed from m_vertex_size, the vertices after the
  // first would be read from the wrong place.
  ASSERT_MSG(Video, m_vertex_size == m_src_ofs,
             "Vertex size from vertex loader ({}) does not match expected vertex size ({})!\nVtx "
             "desc: {:08x} {:08x}\nVtx attr: {:08x} {:08x} {:08x}",
             m_src_ofs, m_vertex_size, m_VtxDesc.low.hex, m_VtxDesc.high.hex, m_VtxAttr.group_a.hex,
             m_VtxAttr.group_b.hex, m_VtxAttr.group_c.hex);

  if (JitSymbolMap::IsEnabled())
  {
    JitSymbolMap::Register(GetRegionStart(), u32(GetCodePtr() - GetRegionStart()),
                           fmt::format("VertexLoaderX64\nVtx desc: \n{}\nVAT:\n{}",
                                       Describe(m_VtxDesc), Describe(m_VtxAttr)));
  }
  // Running out of code space does not stop the emitter, so it is checked once at the end.
  return !HasWriteFailed();
}

// The function calls nothing, so it needs no frame.
void VertexLoaderX64::EmitLoop()
{
  // DATA_BASE is RBX, which the calling conventions require a function to preserve.
  PUSH(DATA_BASE);
  MOV(64, DATA_BASE, ABI_PARAM4);
  MOV(32, WRITTEN, ABI_PARAM3);
  // One below the count, so that it is 0 for the last vertex and can serve as an index into the
  // caches.
  LEA(32, REMAINING, Mem(ABI_PARAM3, -1));

  const u8* const loop = GetCodePtr();
  if (m_VtxDesc.low.HasPosMatrixIndex())
    EmitPositionMatrixIndex();
  // In a guest vertex these bytes come before the position, but they are stored along with the
  // texture coordinates. Their places are noted now and used later.
  std::array<Source, NUM_VERTEX_TEXCOORDS> matrix_indices;
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    matrix_indices[i] = TakeSource(m_VtxDesc.low.HasTexMatrixIndex(i) ? 1 : 0);
  EmitPosition();
  if (IsPresent(m_VtxDesc.low.Normal()))
    EmitNormals();
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    EmitColor(i);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    EmitTexCoord(i, matrix_indices[i]);

  ADD(64, DESTINATION, Imm32(GetStride()));
  // A skipped vertex comes back here, past the step of DESTINATION, so the next vertex is written
  // over its output.
  const u8* const next_vertex = GetCodePtr();
  ADD(64, SOURCE, Imm32(m_src_ofs));
  SUB(32, REMAINING, Imm8(1));
  // Subtracting 1 from 0 borrows, which ends the loop. A count of 3 runs with REMAINING at 2, 1
  // and 0.
  J_CC(CC_AE, loop);

  MOV(32, ABI_RETURN, WRITTEN);
  POP(DATA_BASE);
  RET();

  // Only an indexed position sets this jump. WRITTEN started as the full count, so a skipped
  // vertex is taken off it.
  if (m_skip_jump)
  {
    SetJumpTarget(*m_skip_jump);
    SUB(32, WRITTEN, Imm8(1));
    JMP(next_vertex);
  }
}

// What is readable ends with the current guest vertex, so a wide load cannot run past the last
// one. With 6 bytes of a 16-byte vertex taken, 10 are readable.
VertexLoaderX64::Source VertexLoaderX64::TakeSource(u32 size)
{
  const Source source = {SOURCE, m_src_ofs, m_vertex_size - m_src_ofs};
  m_src_ofs += size;
  return source;
}

// An element that does not end within guest memory is replaced by zeros, without a branch.
VertexLoaderX64::Source VertexLoaderX64::EmitAttributeAddress(u32 array, VertexComponentFormat form,
                                                              u32 size)
{
  if (!IsIndexed(form))
    return TakeSource(size);

  const u32 index_bits = GetIndexSize(form) * 8;
  LoadByteSwapped(index_bits, RAX, TakeSource(GetIndexSize(form)).At());
  // A position index of all ones, 0xFF or 0xFFFF, means that the vertex is left out. The jump is
  // near because its target lies behind the whole loop.
  if (array == CPArray::POSITION)
  {
    CMP(32, RAX, Imm32((1u << index_bits) - 1));
    m_skip_jump = J_CC(CC_E, Jump::Near);
  }

  // Stride, address and size are read when the code runs, so changing them needs no new loader.
  // The 32-bit multiplication clears the upper half of RAX, on which the 64-bit additions depend.
  IMUL(32, RAX, Data(&g_main_cp_state.array_strides[array]));
  MOV(64, ELEMENT, Data(&g_vertex_arrays[array].data));
  ADD(64, ELEMENT, RAX);
  // RAX becomes the offset of the element's end. With index 5, a stride of 12 and a size of 12
  // that is 72, so an array of 72 bytes passes and one of 71 selects the zeros.
  ADD(64, RAX, Imm8(u8(size)));
  CMP(64, RAX, Data(&g_vertex_arrays[array].size));
  CMOVcc(64, ELEMENT, Data(&g_zero_element), CC_A);
  return {ELEMENT, 0, size};
}

// The comparison is unsigned: for 3, the code that follows runs with REMAINING at 2, 1 and 0. The
// caller must set the target of the returned jump.
JumpFixup VertexLoaderX64::EmitSkipUnlessAmongLast(u32 vertices)
{
  CMP(32, REMAINING, Imm8(u8(vertices)));
  return J_CC(CC_AE);
}

void VertexLoaderX64::EmitPositionMatrixIndex()
{
  MOVZX(32, 8, RAX, TakeSource(1).At());
  AND(32, RAX, Imm8(MATRIX_INDEX_MASK));
  MOV(32, Mem(DESTINATION, m_native_vtx_decl.posmtx.offset), RAX);

  const JumpFixup not_cached = EmitSkipUnlessAmongLast(VertexCaches::NUM_POSITIONS);
  const s32 cache = DataOffset(&g_vertex_caches.position_matrix_indices);
  MOV(32, MemIndexed(DATA_BASE, REMAINING, sizeof(u32), cache), RAX);
  SetJumpTarget(not_cached);
}

void VertexLoaderX64::EmitPosition()
{
  const VertexComponentFormat form = m_VtxDesc.low.Position();
  const ComponentFormat format = m_VtxAttr.PosFormat();
  const u32 count = CountOf(m_VtxAttr.PosElements());
  if (IsPresent(form))
  {
    const Source source =
        EmitAttributeAddress(CPArray::POSITION, form, count * GetElementSize(format));
    EmitReadVector(source, format, count, m_VtxAttr.Dequantize() ? m_VtxAttr.PosShift() : 0);
  }
  else
  {
    XORPS(XMM0, XMM0);
  }
  EmitStoreVector(m_native_vtx_decl.position.offset, count);

  const JumpFixup not_cached = EmitSkipUnlessAmongLast(VertexCaches::NUM_POSITIONS);
  // An address can scale its index by 8 at most, so the 16-byte step is multiplied out first.
  IMUL(32, RAX, REMAINING, Imm8(sizeof(float4)));
  MOVUPS(MemIndexed(DATA_BASE, RAX, 1, DataOffset(&g_vertex_caches.positions)), XMM0);
  SetJumpTarget(not_cached);
}

// With an index of its own, a vector still keeps its place within the element.
void VertexLoaderX64::EmitNormals()
{
  const VertexComponentFormat form = m_VtxDesc.low.Normal();
  const ComponentFormat format = m_VtxAttr.NormalFormat();
  const u32 vectors = CountOf(m_VtxAttr.NormalElements());
  const u32 vector_size = 3 * GetElementSize(format);
  const bool three_indices = IsIndexed(form) && m_VtxAttr.NormalThreeIndices();

  Source element{};
  // Without separate indices, the address found for the first vector serves the others too, so
  // nothing emitted in this loop may change ELEMENT.
  for (u32 i = 0; i < vectors; ++i)
  {
    // The range check has to reach the end of vector i. With 16-bit components the third vector
    // occupies bytes 12 to 17, so 18 bytes are checked and 12 skipped.
    if (three_indices)
      element = EmitAttributeAddress(CPArray::NORMAL, form, (i + 1) * vector_size);
    else if (i == 0)
      element = EmitAttributeAddress(CPArray::NORMAL, form, vectors * vector_size);
    EmitReadVector(element.Skip(i * vector_size), format, 3, GetNormalShift(format));
    EmitStoreVector(m_native_vtx_decl.normals[i].offset, 3);

    const JumpFixup not_cached = EmitSkipUnlessAmongLast(1);
    MOVUPS(Data(&g_vertex_caches.normals[i]), XMM0);
    SetJumpTarget(not_cached);
  }
}

void VertexLoaderX64::EmitColor(u32 index)
{
  const VertexComponentFormat form = m_VtxDesc.low.Color(index);
  if (!IsPresent(form))
    return;

  const ColorFormat format = m_VtxAttr.GetColorFormat(index);
  const X64Operand destination = Mem(DESTINATION, m_native_vtx_decl.colors[index].offset);
  if (!IsValid(format))
  {
    MOV(32, destination, Imm32(0));
    return;
  }
  EmitReadColor(EmitAttributeAddress(CPArray::COLOR0 + index, form, GetColorSize(format)), format,
                destination);
}

void VertexLoaderX64::EmitTexCoord(u32 index, Source matrix_index)
{
  const VertexComponentFormat form = m_VtxDesc.high.TexCoord(index);
  const bool has_matrix_index = m_VtxDesc.low.HasTexMatrixIndex(index);
  const s32 offset = m_native_vtx_decl.texcoords[index].offset;

  if (IsPresent(form))
  {
    const ComponentFormat format = m_VtxAttr.TexFormat(index);
    const u32 count = CountOf(m_VtxAttr.TexElements(index));
    const Source source =
        EmitAttributeAddress(CPArray::TEXCOORD0 + index, form, count * GetElementSize(format));
    EmitReadVector(source, format, count, m_VtxAttr.Dequantize() ? m_VtxAttr.TexShift(index) : 0);
    // The matrix index will be the third float. A lone component is therefore stored as two
    // floats, which sets the second to the zero in XMM0.
    EmitStoreVector(offset, has_matrix_index ? 2 : count);
  }
  else if (has_matrix_index)
  {
    MOV(64, Mem(DESTINATION, offset), Imm32(0));
  }

  if (has_matrix_index)
  {
    EmitReadVector(matrix_index, ComponentFormat::UByte, 1, 0);
    EmitStoreVector(offset + 2 * sizeof(float), 1);
  }
}

// Leaves the components in XMM0 as floats, and zeros in the other lanes.
void VertexLoaderX64::EmitReadVector(Source source, ComponentFormat format, u32 count, u32 shift)
{
  if (cpu_info.bSSSE3)
    EmitLoadAndShuffle(source, format, count);
  else
    EmitLoadOneByOne(source, format, count);

  // Floats are complete once their bytes are swapped, and no shift applies to them.
  if (!IsInteger(format))
    return;
  CVTDQ2PS(XMM0, XMM0);
  if (shift != 0)
    MULPS(XMM0, Data(&g_scale_factors[shift]));
}

void VertexLoaderX64::EmitLoadAndShuffle(Source source, ComponentFormat format, u32 count)
{
  const u32 size = GetElementSize(format);
  EmitLoadBytes(source, size * count);
  const ComponentFormat row = IsInteger(format) ? format : ComponentFormat::Float;
  PSHUFB(XMM0, Data(&g_component_shuffles[u32(row)][count - 1]));
  // The shuffle put a signed byte into bits 24 to 31 of its lane, so a shift by 24 extends it. A
  // 16-bit component needs a shift by 16.
  if (IsSigned(format))
    PSRAD(XMM0, 32 - size * 8);
}

void VertexLoaderX64::EmitLoadOneByOne(Source source, ComponentFormat format, u32 count)
{
  const u32 size = GetElementSize(format);
  for (u32 lane = 0; lane < count; ++lane)
  {
    LoadByteSwapped(size * 8, RAX, source.At(lane * size), IsSigned(format));
    // MOVD clears the upper lanes, which keeps the unused ones zero. Interleaving the second
    // component gives x, y, 0, 0, and the third then replaces the upper half.
    MOVD_xmm(lane == 0 ? XMM0 : XMM1, Reg(RAX));
    if (lane == 1)
      UNPCKLPS(XMM0, XMM1);
    else if (lane == 2)
      MOVLHPS(XMM0, XMM1);
  }
}

// Into the low bytes of XMM0: with one load if that stays within readable memory, else piecemeal.
void VertexLoaderX64::EmitLoadBytes(Source source, u32 size)
{
  // The shuffle drops any extra bytes. Three 16-bit components take 6 bytes: they are loaded as 8
  // if that many are readable, else as 4 and 2.
  const u32 wide_size = std::max(std::bit_ceil(size), 4u);
  switch (source.readable >= wide_size ? wide_size : size)
  {
  case 1:
  case 2:
    MOVZX(32, size * 8, RAX, source.At());
    MOVD_xmm(XMM0, Reg(RAX));
    break;
  case 3:
    EmitLoadThreeBytes(source);
    MOVD_xmm(XMM0, Reg(RAX));
    break;
  case 4:
    MOVD_xmm(XMM0, source.At());
    break;
  case 6:
    MOVD_xmm(XMM0, source.At());
    PINSRW(XMM0, source.At(4), 2);
    break;
  case 8:
    MOVQ_xmm(XMM0, source.At());
    break;
  case 12:
    MOVQ_xmm(XMM0, source.At());
    MOVD_xmm(XMM1, source.At(8));
    MOVLHPS(XMM0, XMM1);
    break;
  default:
    MOVDQU(XMM0, source.At());
    break;
  }
}

// Into the low bytes of EAX; the fourth is undefined.
void VertexLoaderX64::EmitLoadThreeBytes(Source source)
{
  if (source.readable > 3)
  {
    MOV(32, RAX, source.At());
    return;
  }
  MOVZX(32, 16, RAX, source.At());
  MOVZX(32, 8, SCRATCH, source.At(2));
  SHL(32, SCRATCH, Imm8(16));
  OR(32, RAX, SCRATCH);
}

// Three components are stored as four. What follows overwrites the last, or it lands in the spare
// bytes.
void VertexLoaderX64::EmitStoreVector(s32 offset, u32 count)
{
  const X64Operand destination = Mem(DESTINATION, offset);
  if (count == 1)
    MOVSS(destination, XMM0);
  else if (count == 2)
    MOVLPS(destination, XMM0);
  else
    MOVUPS(destination, XMM0);
}

// Packed colours are unpacked with red in the top byte, and stored the other way round.
void VertexLoaderX64::EmitReadColor(Source source, ColorFormat format,
                                    const X64Operand& destination)
{
  switch (format)
  {
  case ColorFormat::RGB888:
  case ColorFormat::RGB888x:
    EmitLoadThreeBytes(source);
    OR(32, RAX, Imm32(0xFF00'0000));
    MOV(32, destination, RAX);
    return;

  case ColorFormat::RGBA8888:
    MOV(32, RAX, source.At());
    MOV(32, destination, RAX);
    return;

  case ColorFormat::RGB565:
    LoadByteSwapped(16, RAX, source.At());
    // Blue lands in bits 11 to 15, green in 18 to 23 and red in 27 to 31. Repeating the top bits
    // lets a full field reach 255: a red of 10110 becomes 10110000, then 10110101.
    EmitDeposit(0xF8FC'F800);
    EmitRepeatTopBits(5, 0x0700'0700);
    EmitRepeatTopBits(6, 0x0003'0000);
    OR(32, RAX, Imm32(0xFF));
    break;

  case ColorFormat::RGBA4444:
    LoadByteSwapped(16, RAX, source.At());
    EmitDeposit(0xF0F0'F0F0);
    EmitRepeatTopBits(4, 0x0F0F'0F0F);
    break;

  case ColorFormat::RGBA6666:
    EmitLoadThreeBytes(source);
    // The swap brings the undefined fourth byte to the bottom, and the shift drops it.
    BSWAP(32, RAX);
    SHR(32, RAX, Imm8(8));
    EmitDeposit(0xFCFC'FCFC);
    EmitRepeatTopBits(6, 0x0303'0303);
    break;
  }
  StoreByteSwapped(32, destination, RAX);
}

// Spreads the low bits of EAX over the set bits of the mask.
void VertexLoaderX64::EmitDeposit(u32 mask)
{
  if (cpu_info.bFastBMI2)
  {
    MOV(32, SCRATCH, Imm32(mask));
    PDEP(32, RAX, RAX, SCRATCH);
    return;
  }

  // The colour has been loaded by now, so ELEMENT is free.
  MOV(32, ELEMENT, RAX);
  XOR(32, RAX, RAX);
  for (int taken = 0; mask != 0;)
  {
    // Each pass moves one run of mask bits, the lowest first. For 0xF8FC'F800 the runs are 5, 6
    // and 5 bits wide and the shifts are 11, 13 and 16.
    const int first = std::countr_zero(mask);
    const int width = std::countr_one(mask >> first);
    const u32 field = ((1u << width) - 1) << first;
    MOV(32, SCRATCH, ELEMENT);
    SHL(32, SCRATCH, Imm8(u8(first - taken)));
    AND(32, SCRATCH, Imm32(field));
    OR(32, RAX, SCRATCH);
    taken += width;
    mask &= ~field;
  }
}

// Fills the bits below fields that sit at the top of their bytes.
void VertexLoaderX64::EmitRepeatTopBits(u8 field_width, u32 low_bits)
{
  // With a width of 4, 0xA0 is shifted to 0x0A and combined to 0xAA. The mask removes bits shifted
  // in from elsewhere and selects the fields, so RGB565 needs one call for each width.
  MOV(32, SCRATCH, RAX);
  SHR(32, SCRATCH, Imm8(field_width));
  AND(32, SCRATCH, Imm32(low_bits));
  OR(32, RAX, SCRATCH);
}
