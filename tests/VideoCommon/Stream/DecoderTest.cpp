/*
 * Checks how many bytes the opcode decoder takes, what they cost and what they change, with
 * commands written by hand and with random ones. RandomStream tracks the vertex format that its
 * own commands set, so that it can give a draw as many bytes as the decoder will take.
 * RunRandomStream sends such a stream in one threading mode and reduces the result to an Outcome
 * for comparison. A seed repeats a stream only if the calls on it come in the same order.
 */
#include <random>

#include "Gpu.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"

namespace
{
TEST(Decoder, CommandsHaveTheirSizesAndCyclesAndWaitUntilComplete)
{
  Gpu gpu;
  gpu.Decode(PlainFormat());
  gpu.Store(Gpu::DATA_ADDRESS, GpuCommands().BP(0x51, 1).PadToBurst().Get());
  GpuCommands triangle;

  // The call expects the 12 cycles of the stored BP load and 27 no-ops of 6, which is exactly one
  // burst: the address falls back by 31 and the length 63 counts as 32.
  const std::pair<GpuCommands, u32> cases[] = {
      {GpuCommands().U8(0), 6},
      {GpuCommands().CP(0xB0, 1), 12},
      {GpuCommands().BeginXF(0x100, 16).Bytes(std::vector<u8>(64)), 18 + 6 * 16},
      {GpuCommands().IndexedXF(15, 1, 0x200, 16), 6},
      {GpuCommands().Call(Gpu::DATA_ADDRESS + 31, 63), 6 + 12 + 27 * 6},
      {GpuCommands().U8(0x44), 6},
      {GpuCommands().U8(0x48), 6},
      {GpuCommands().BP(0x51, 2), 12},
      {GpuCommands().Begin(GpuCommands::TRIANGLES, 0), 6},
      {AddTriangle(triangle), 6 + 3 * 12},
      {GpuCommands().U8(0x01), 1},
  };
  for (const auto& [command, cycles] : cases)
  {
    SCOPED_TRACE(+command.Get()[0]);
    // Each shorter piece, down to no bytes at all, must be left untouched, since the rest of a
    // command may still be on its way.
    for (u32 size = 0; size < command.Size(); ++size)
    {
      const auto part = gpu.Decode(GpuCommands().Bytes(std::span(command.Get()).first(size)));
      EXPECT_EQ(part.bytes + part.cycles, 0u) << size;
    }
    const auto whole = gpu.Decode(command);
    EXPECT_EQ(whole.bytes, command.Size());
    EXPECT_EQ(whole.cycles, cycles);
  }
}

TEST(Decoder, ADisplayListCannotCallAnotherAndEndsWhereItIsCut)
{
  Gpu gpu;
  const Support::LogCapture log;
  constexpr u32 INNER = Gpu::DATA_ADDRESS + 64;
  gpu.Store(INNER, GpuCommands().BP(0x51, 9).PadToBurst().Get());
  // These are 5 + 9 + 15 = 29 bytes, so a list of 32 holds three of the five bytes of the last
  // load. That load must not run, and clear_depth stays 1.
  GpuCommands outer = GpuCommands().BP(0x51, 1).Call(INNER, 32).Bytes(std::vector<u8>(15));
  gpu.Store(Gpu::DATA_ADDRESS, outer.BP(0x51, 2).Get());

  g_video_stats.frame_counters = {};
  gpu.Decode(GpuCommands().Call(Gpu::DATA_ADDRESS, 32).BP(0x50, 3));
  EXPECT_EQ(bpmem.clear_depth, 1u);
  EXPECT_EQ(log.Count("recursive display list detected"), 1u);
  EXPECT_EQ(g_video_stats.frame_counters.num_bp_loads, 1);
  EXPECT_EQ(g_video_stats.frame_counters.num_bp_loads_in_dl, 1);
  EXPECT_EQ(g_video_stats.frame_counters.num_dlists_called, 1);
}

TEST(Decoder, OnlyTheFirstSeriousUnknownOpcodeRaisesAnAlert)
{
  Gpu gpu;
  const Support::LogCapture log(Common::Log::LogType::Video);
  const Support::AlertCapture alerts;
  // These two are unknown as well, but are only logged. The BP load at the end shows that decoding
  // goes on behind such bytes.
  gpu.Decode(GpuCommands().U8(0x05).U8(0x3F));
  EXPECT_EQ(alerts.Count(), 0u);
  gpu.Decode(GpuCommands().U8(0x17).U8(0xC0).BP(0x51, 4));
  EXPECT_EQ(alerts.Count(), 1u);
  EXPECT_TRUE(alerts.Contains("GFX FIFO: Unknown Opcode (0x17"));
  EXPECT_EQ(log.Count("FIFO: Unknown Opcode"), 4u);
  EXPECT_EQ(bpmem.clear_depth, 4u);
}

// Commands that are whole, with any values in them. Their addresses are often, not always, in RAM.
class RandomStream
{
public:
  static constexpr u32 DATA_SIZE = 0x10000;

  RandomStream(u32 seed, bool with_copies) : m_random(seed), m_with_copies(with_copies) {}

  std::vector<u8> Noise(u32 size)
  {
    std::vector<u8> bytes(size);
    for (u8& byte : bytes)
      byte = u8(m_random());
    return bytes;
  }

  // The display lists go into the GPU's memory, each to a place of its own.
  GpuCommands Generate(Gpu& gpu, int count)
  {
    GpuCommands commands;
    for (int i = 0; i < count; ++i)
    {
      // Of 32 values, 30 give a plain command, 0 gives a stored list, and 1 gives a call of 64
      // bytes that starts 32 bytes before the end of RAM or 16 MiB further on.
      if (const u32 kind = m_random() % 32; kind > 1)
        AddCommand(commands);
      else if (kind == 1)
        commands.Call(Gpu::RAM_END - 32 + m_random() % 2 * 0x100'0000, 64);
      else
        AddDisplayList(gpu, commands);
    }
    return commands;
  }

private:
  // Half of the values are sparse: a bit survives both ANDs in one case of eight, so about 4 of 32
  // are set.
  u32 Value() { return m_random() % 2 ? m_random() : m_random() & m_random() & m_random(); }

  void AddDisplayList(Gpu& gpu, GpuCommands& commands)
  {
    GpuCommands list;
    for (int i = 0; i < 8; ++i)
      AddCommand(list);
    // Generate stores its lists before the caller sends a single command, so a place used twice
    // would lose the earlier list.
    gpu.Store(m_next_list, list.PadToBurst().Get());
    commands.Call(m_next_list, list.Size());
    m_next_list += list.Size();
  }

  void AddCommand(GpuCommands& commands)
  {
    switch (m_random() % 8)
    {
    case 0:
    case 1:
      if (const u8 address = u8(m_random()); address != BPAddress::COPY_TRIGGER || m_with_copies)
        commands.BP(address, Value());
      break;
    case 2:
    case 3:
      AddCPLoad(commands, u8(m_random()));
      break;
    case 4:
    {
      const u32 count = 1 + m_random() % 16;
      // Half of the loads start near 0x1000 and may cross it: 16 words from 0xFF8 end at 0x1007.
      commands.BeginXF(m_random() % 2 ? m_random() % 0x700 : 0xFF0 + m_random() % 0x70, count);
      commands.Bytes(Noise(count * 4));
      break;
    }
    case 5:
      commands.IndexedXF(12 + m_random() % 4, m_random() % 256, m_random() % 0x1000,
                         1 + m_random() % 16);
      break;
    default:
      AddDraw(commands);
    }
  }

  void AddCPLoad(GpuCommands& commands, u8 address)
  {
    u32 value = Value();
    if ((address & CPAddress::GROUP_MASK) == CPAddress::ARRAY_BASE)
    {
      const u32 regions[] = {Gpu::DATA_ADDRESS, Gpu::RAM_END - DATA_SIZE, Gpu::RAM_END};
      value = regions[m_random() % 3] + m_random() % DATA_SIZE;
    }
    // Small strides keep the elements away from memory that changes during the test.
    if ((address & CPAddress::GROUP_MASK) == CPAddress::ARRAY_STRIDE)
      value %= 13;
    // m_state has to follow each CP load, since AddDraw takes the vertex size from it. After a
    // missed one the decoder could read vertex bytes as opcodes.
    commands.CP(address, value);
    m_state.LoadRegister(address, value);
  }

  // The stages mostly agree, or nothing would be drawn.
  void AddDraw(GpuCommands& commands)
  {
    if (m_random() % 4 != 0)
    {
      // Bit 6 is cleared so that the field at bit 4 fits the two bits sent to 0x1009: mode 0x25
      // gives 5 to 0x103F and 2 to 0x1009. The full mask goes first because a random write to 0xFE
      // may have left one that blocks bits of the next write.
      const u32 mode = m_random() & ~(1 << 6);
      commands.BP(0xFE, 0xFFFFFF).BP(0, mode).XF(0x103F, mode & 15).XF(0x1009, mode >> 4 & 3);
    }
    const u32 table = m_random() % 8;
    const u32 count = m_random() % 12;
    commands.Begin(0x80 + m_random() % 8 * 8, count, table);
    commands.Bytes(
        Noise(count * VertexLoaderBase::GetVertexSize(m_state.vtx_desc, m_state.vtx_attr[table])));
  }

  std::mt19937 m_random;
  bool m_with_copies;
  CPState m_state;
  u32 m_next_list = 0x0040'0000;
};

void FillData(Gpu& gpu, RandomStream& stream)
{
  gpu.Store(Gpu::DATA_ADDRESS, stream.Noise(RandomStream::DATA_SIZE));
  gpu.Store(Gpu::RAM_END - RandomStream::DATA_SIZE, stream.Noise(RandomStream::DATA_SIZE));
}

struct Outcome
{
  std::vector<u32> registers;
  std::vector<u32> vertices;
};

Outcome RunRandomStream(Threading threading)
{
  Support::AlertCapture alerts;
  Gpu gpu(threading);
  RandomStream stream(1, false);
  FillData(gpu, stream);
  gpu.ProgramFifo();

  Outcome outcome;
  for (int round = 0; round < 10; ++round)
  {
    alerts.Clear();
    gpu.Send(stream.Generate(gpu, 1000));
    EXPECT_FALSE(alerts.Contains("Unknown Opcode") || alerts.Contains("not synced"));

    for (const RecordedDraw& draw : gpu.TakeDraws())
    {
      // A batch of vertices that form nothing is not drawn, and batches differ between the modes.
      for (const u16 index : draw.indices)
      {
        // The index is scaled by the words per vertex: with 30 words for 10 vertices, index 4
        // starts at word 12. 0xFFFF restarts a primitive and names no vertex. The bits are
        // compared as u32 because noise can contain NaN, which does not equal itself.
        if (index != 0xFFFF && draw.type != PrimitiveType::TriangleStrip)
          outcome.vertices.push_back(
              std::bit_cast<u32>(draw.words[index * draw.words.size() / draw.vertex_count]));
      }
    }
    // The cast wraps the address, so the BP words repeat along the XF ones and each value covers
    // both. TakeDraws has synced the GPU before they are read.
    for (u32 address = 0; address < XFAddress::END; ++address)
      outcome.registers.push_back(xfmem.Word(address) ^ bpmem.Word(u8(address)));
  }
  return outcome;
}

TEST(RandomCommands, HaveTheSameEffectInEveryThreadingMode)
{
  const Outcome expected = RunRandomStream(Threading::SingleCore);
  EXPECT_GT(expected.vertices.size(), 1000u);
  for (const Threading threading : {Threading::DualCore, Threading::Deterministic})
  {
    const Outcome outcome = RunRandomStream(threading);
    EXPECT_TRUE(outcome.registers == expected.registers) << threading;
    EXPECT_TRUE(outcome.vertices == expected.vertices) << threading;
  }
}

TEST(RandomCommands, EvenDamagedOnesLeaveTheGpuWorking)
{
  Support::AlertCapture alerts;
  Gpu gpu;
  RandomStream stream(2, true);
  FillData(gpu, stream);
  std::mt19937 random(3);
  for (int round = 0; round < 600; ++round)
  {
    // Every fourth round is pure noise; the others get one to three bytes of a whole stream
    // overwritten.
    std::vector<u8> bytes = round % 4 == 0 ? stream.Noise(300) : stream.Generate(gpu, 40).Get();
    for (int i = 0; i < round % 4; ++i)
      bytes[random() % bytes.size()] = u8(random());

    // Whatever swallows the rest of the bytes is stepped over.
    for (std::span<const u8> rest = bytes; !rest.empty();)
      rest = rest.subspan(std::max(OpcodeDecoder::DecodeVideoRange(rest).bytes, 1u));
    gpu.TakeDraws();
    alerts.Clear();
  }

  // A mask left by the random rounds applies to the next BP write, so the first BP(0, 0) uses it
  // up and the second takes full effect.
  GpuCommands commands = PlainFormat().BP(0, 0).BP(0, 0).XF(0x103F, 0).XF(0x1009, 0);
  gpu.Decode(AddTriangle(commands, 3));
  EXPECT_EQ(gpu.TakeDraws().at(0).words.at(2), 3);
}
}  // namespace
