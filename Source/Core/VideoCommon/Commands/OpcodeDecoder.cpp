/*
 * Executes the command stream, or pre-decodes it, with one callback class compiled for two passes.
 * The decoder in the header splits the bytes and calls the executor, which adds up cycles and
 * forwards register loads and draws. A display list is fed through the same executor, so its
 * cycles join those of the calling command. In deterministic dual core the pre-decoder saves each
 * list's body in the aux buffer, and the main pass takes it from there in the same order.
 */
#include "VideoCommon/Commands/OpcodeDecoder.h"

#include <limits>
#include <optional>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/Registers/BPStructs.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFStructs.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"

namespace OpcodeDecoder
{
namespace
{
using VertexLoaderManager::Pass;

// What the console's GPU takes for a command, in CPU cycles.
namespace Cycles
{
constexpr u32 SIMPLE_COMMAND = 6;
constexpr u32 REGISTER_LOAD = 12;
constexpr u32 XF_LOAD = 18;
constexpr u32 XF_WORD = 6;
constexpr u32 VERTEX = 12;
constexpr u32 UNKNOWN_OPCODE = 1;
}  // namespace Cycles

constexpr u32 DISPLAY_LIST_ALIGNMENT = 32;

// Both passes count the same cycles and keep their CP state; the main pass does everything else,
// except what the other has already done.
template <Pass PASS>
class Executor final : public Callback
{
public:
  void OnXF(u16 address, u8 count, const u8* data) override
  {
    // A load of 16 words costs 18 + 6 * 16 = 114 cycles.
    m_cycles += Cycles::XF_LOAD + Cycles::XF_WORD * count;
    if constexpr (IS_MAIN)
    {
      XFStructs::LoadXFReg(address, count, data);
      ++g_video_stats.frame_counters.num_xf_loads;
    }
  }

  void OnCP(u8 sub_address, u32 value) override
  {
    m_cycles += Cycles::REGISTER_LOAD;
    VertexLoaderManager::OnCPRegisterWrite(PASS, sub_address);
    if constexpr (IS_MAIN)
    {
      const u8 group = sub_address & CPAddress::GROUP_MASK;
      if (group == CPAddress::MATINDEX_A)
        m_system.GetXFStateManager().SetTexMatrixChangedA(value);
      else if (group == CPAddress::MATINDEX_B)
        m_system.GetXFStateManager().SetTexMatrixChangedB(value);
      ++g_video_stats.frame_counters.num_cp_loads;
    }
    CurrentCPState().LoadRegister(sub_address, value);
  }

  void OnBP(u8 address, u32 value) override
  {
    m_cycles += Cycles::REGISTER_LOAD;
    if constexpr (IS_MAIN)
    {
      // The count passed along is that of this run so far, with this load's 12 cycles included.
      LoadBPReg(address, value, m_cycles);
      ++g_video_stats.frame_counters.num_bp_loads;
    }
    else
    {
      LoadBPRegPreprocess(address, value, m_cycles);
    }
  }

  void OnIndexedXF(u32 array, u32 index, u16 address, u8 count) override
  {
    m_cycles += Cycles::SIMPLE_COMMAND;
    if constexpr (IS_MAIN)
      XFStructs::LoadIndexedXF(array, index, address, count);
    else
      XFStructs::PreprocessIndexedXF(array, index, count);
  }

  void OnPrimitiveCommand(Primitive primitive, u8 table, u32 vertex_size, u16 vertex_count,
                          const u8* data) override
  {
    // Four vertices cost 6 + 12 * 4 = 54 cycles, whatever their size in bytes.
    m_cycles += Cycles::SIMPLE_COMMAND + Cycles::VERTEX * vertex_count;
    if constexpr (IS_MAIN)
    {
      const u32 size = vertex_size * vertex_count;
      const u32 bytes = VertexLoaderManager::RunVertices(table, primitive, vertex_count, data);
      ASSERT(bytes == size);
    }
  }

  void OnDisplayList(u32 address, u32 size) override
  {
    m_cycles += Cycles::SIMPLE_COMMAND;
    // A list called from within a list is charged for the call but not run, which limits the
    // nesting to one level.
    if (m_in_display_list)
    {
      LOG_WARNING(Video, "recursive display list detected");
      return;
    }

    // Both are rounded down to 32 bytes: address 0x1234 becomes 0x1220, and size 0x50 becomes
    // 0x40.
    const auto body = FetchDisplayList(Common::AlignDown(address, DISPLAY_LIST_ALIGNMENT),
                                       Common::AlignDown(size, DISPLAY_LIST_ALIGNMENT));
    if (body)
      RunDisplayList(*body);
  }

  void OnNop(u32 count) override { m_cycles += s64{Cycles::SIMPLE_COMMAND} * count; }

  void OnUnknown(u8 opcode, const u8* data) override
  {
    if (opcode == Opcode::UPDATE_METRICS || opcode == Opcode::INVALIDATE_VERTEX_CACHE)
    {
      m_cycles += Cycles::SIMPLE_COMMAND;
      return;
    }
    m_system.GetCommandProcessor().ReportUnknownOpcode(opcode, data, !IS_MAIN);
    // The decoder steps over this one byte and tries the next as an opcode.
    m_cycles += Cycles::UNKNOWN_OPCODE;
  }

  // A size of 0 means an incomplete command and ends decoding before this call.
  void OnCommand(const u8*, u32 size) override { ASSERT(size >= 1); }

  // Each pass has its own state because the pre-decoder runs ahead: a register it has loaded may
  // change the vertex size while the main pass still has older draws to execute.
  CPState& CurrentCPState() override { return IS_MAIN ? g_main_cp_state : g_preprocess_cp_state; }
  u32 VertexSizeFor(u8 table) override { return VertexLoaderManager::GetVertexSize(PASS, table); }

  DecodeResult Run(std::span<const u8> data)
  {
    const u32 bytes = DecodeBuffer(data, *this);
    // The sum is kept in 64 bits and capped, so the result also fits callers that count in s32.
    return {bytes, u32(std::min<s64>(m_cycles, std::numeric_limits<s32>::max()))};
  }

private:
  static constexpr bool IS_MAIN = PASS == Pass::Main;

  // Both passes get a list's body, or neither does.
  std::optional<std::span<const u8>> FetchDisplayList(u32 address, u32 size)
  {
    Fifo::FifoManager& fifo = m_system.GetFifo();
    // The guest may have overwritten the list since it was pre-decoded, so the main pass uses the
    // saved copy. Both passes round the size alike, so the pop asks for as much as was pushed.
    if (IS_MAIN && fifo.IsDeterministic())
      return fifo.PopAuxData(size);

    const u8* const pointer = m_system.GetMemory().GetPointerForRange(address, size);
    if (!pointer)
    {
      // The main pass will still pop for this call, so the skip keeps pushes and pops paired.
      if (!IS_MAIN)
        fifo.SkipAuxData();
      return std::nullopt;
    }

    const std::span body(pointer, size);
    if (!IS_MAIN && !fifo.PushAuxData(body))
      return std::nullopt;
    return body;
  }

  void RunDisplayList(std::span<const u8> body)
  {
    m_in_display_list = true;
    if constexpr (IS_MAIN)
      g_video_stats.SwapDisplayListCounters();

    // The returned size is ignored: an incomplete command at the end of a list is dropped, not
    // continued by the bytes after the call.
    DecodeBuffer(body, *this);

    if constexpr (IS_MAIN)
    {
      ++g_video_stats.frame_counters.num_dlists_called;
      g_video_stats.SwapDisplayListCounters();
    }
    m_in_display_list = false;
  }

  Core::System& m_system = Core::System::GetInstance();
  s64 m_cycles = 0;
  bool m_in_display_list = false;
};
}  // namespace

void Detail::CheckXFLoadHeader(XFLoadHeader header)
{
  // Count() uses the low four bits alone. For a header of 0x00131000 this field is 0x13, which
  // fails the check, while Count() gives 3 + 1 = 4.
  const u32 stream_size_temp = header.WideCountField();
  ASSERT_MSG(Video, stream_size_temp < 16, "cmd2 = 0x{:08X}", header.hex);
}

DecodeResult DecodeVideoRange(std::span<const u8> data)
{
  // A new executor for each call starts the cycle count at zero; the CP state lives outside it and
  // carries over.
  return Executor<Pass::Main>().Run(data);
}

DecodeResult PreprocessVideoRange(std::span<const u8> data)
{
  return Executor<Pass::Preprocess>().Run(data);
}
}  // namespace OpcodeDecoder
