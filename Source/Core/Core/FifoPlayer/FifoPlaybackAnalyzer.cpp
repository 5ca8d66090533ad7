/*
 * Runs the opcode decoder over each frame and cuts the frame where primitives begin or end and
 * after copies. For each command a specific callback first notes the kind in m_command or updates
 * the CP state; OnCommand then consumes the note and may close a part. One Analyzer must take the
 * frames in order, because the CP state carries over from one frame to the next.
 */
#include "Core/FifoPlayer/FifoPlaybackAnalyzer.h"

#include <span>
#include <utility>

#include "Common/Assert.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"

namespace FifoPlaybackAnalyzer
{
namespace
{
class Analyzer final : public OpcodeDecoder::Callback
{
public:
  explicit Analyzer(const FifoDataFile& file) : m_cp_state(file.GetCPRegisters()) {}

  // Stops at a command that is cut off.
  FifoFrameAnalysis Analyze(const FifoLogFrame& frame)
  {
    m_offset = 0;
    m_part_start = 0;
    OpcodeDecoder::DecodeBuffer(frame.fifo_data, *this);

    const u32 part_start = m_part_start;
    const u32 offset = m_offset;
    // Both checks hold only if the decoder reached the frame's last byte and a part was closed
    // there.
    ASSERT(part_start == frame.fifo_data.size());
    ASSERT(offset == frame.fifo_data.size());
    return std::exchange(m_analysis, {});
  }

  void OnXF(u16, u8, const u8*) override {}
  void OnCP(u8 sub_address, u32 value) override { m_cp_state.LoadRegister(sub_address, value); }
  void OnBP(u8 address, u32) override
  {
    if (address == BPAddress::COPY_TRIGGER)
      m_command = Command::Copy;
  }
  void OnIndexedXF(u32, u32, u16, u8) override {}
  void OnPrimitiveCommand(OpcodeDecoder::Primitive, u8, u32, u16, const u8*) override
  {
    m_command = Command::Primitive;
  }
  void OnDisplayList(u32, u32) override {}
  void OnNop(u32) override { m_command = Command::Nop; }
  void OnUnknown(u8, const u8*) override {}

  // Padding belongs to whatever part it is in. A copy that directly follows a primitive only ends
  // the run of primitives.
  void OnCommand(const u8*, u32 size) override
  {
    // Resetting to Other makes a command whose callback notes no kind count as a state command.
    const Command command = std::exchange(m_command, Command::Other);
    const u32 start = std::exchange(m_offset, m_offset + size);
    if (command == Command::Nop)
      return;

    // Take state commands in bytes 0 to 10, primitives up to 50, more state up to 55 and a copy up
    // to 60: the parts are Commands 0 to 10, PrimitiveData 10 to 50 and EFBCopy 50 to 60. A frame
    // that opens with a primitive gets an empty Commands part first.
    const bool is_primitive = command == Command::Primitive;
    const bool was_primitive = std::exchange(m_in_primitives, is_primitive);
    if (is_primitive && !was_primitive)
    {
      EndPart(FramePartType::Commands, start, m_cp_state);
      m_primitives_cp_state = m_cp_state;
    }
    else if (was_primitive && !is_primitive)
    {
      EndPart(FramePartType::PrimitiveData, start, m_primitives_cp_state);
    }
    else if (command == Command::Copy)
    {
      EndPart(FramePartType::EFBCopy, m_offset, m_cp_state);
    }
  }

  CPState& CurrentCPState() override { return m_cp_state; }
  u32 VertexSizeFor(u8 table) override
  {
    // The size of a primitive command depends on this, so earlier CP writes must already be in
    // m_cp_state or decoding would lose its place.
    return VertexLoaderBase::GetVertexSize(m_cp_state.vtx_desc, m_cp_state.vtx_attr[table]);
  }

private:
  enum class Command
  {
    Other,
    Nop,
    Primitive,
    Copy,
  };

  void EndPart(FramePartType type, u32 end, const CPState& cp_state)
  {
    // The old start is taken and this end becomes the next start, so parts leave no gap between
    // them.
    m_analysis.parts.push_back({type, std::exchange(m_part_start, end), end, cp_state});
    ++m_analysis.part_counts[u32(type)];
  }

  CPState m_cp_state;
  // As it was before the command that ends the run.
  CPState m_primitives_cp_state;
  Command m_command = Command::Other;
  bool m_in_primitives = false;

  FifoFrameAnalysis m_analysis;
  u32 m_offset = 0;
  u32 m_part_start = 0;
};
}  // namespace

std::vector<FifoFrameAnalysis> AnalyzeFrames(const FifoDataFile& file)
{
  Analyzer analyzer(file);
  std::vector<FifoFrameAnalysis> frames;
  for (u32 i = 0; i < file.GetFrameCount(); ++i)
    frames.push_back(analyzer.Analyze(file.GetFrame(i)));
  return frames;
}
}  // namespace FifoPlaybackAnalyzer
