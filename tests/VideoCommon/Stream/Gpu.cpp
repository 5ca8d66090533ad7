/*
 * Runs a machine whose draws are recorded instead of rendered, and gives tests ways to feed its
 * GPU. Commands go either straight to the decoder with Decode or through the gather pipe and the
 * FIFO with Write and Send, which need ProgramFifo first. Vertices collect in
 * RecordingVertexManager until a batch ends, and its draws land in m_draws, where TakeDraws
 * fetches them.
 */
#include "Gpu.h"

#include <algorithm>
#include <utility>

#include "Core/HW/GPFifo.h"
#include "Core/HW/Memmap.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
class RecordingVertexManager final : public VertexManagerBase
{
public:
  explicit RecordingVertexManager(std::vector<RecordedDraw>& draws) : m_draws(draws) {}

private:
  void DrawCurrentBatch(u32, u32 index_count, u32) override
  {
    // The batch is copied because its buffers are used again. Its size in bytes must be a multiple
    // of four, or the words would not hold all of it.
    std::vector<float> words((m_cur_buffer_pointer - m_base_buffer_pointer) / sizeof(float));
    std::ranges::copy(m_base_buffer_pointer, m_cur_buffer_pointer,
                      reinterpret_cast<u8*>(words.data()));
    const std::span<u16> indices = GetCPUIndexBuffer().first(index_count);
    m_draws.push_back({m_current_primitive_type,
                       m_index_generator.GetVertexCount(),
                       std::move(words),
                       {indices.begin(), indices.end()}});
  }

  // Belongs to the Gpu, which must stay in place for as long as this manager may draw.
  std::vector<RecordedDraw>& m_draws;
};
}  // namespace

std::ostream& operator<<(std::ostream& out, Threading threading)
{
  // In the order of the enumerators, since the value is the index.
  constexpr const char* names[] = {"SingleCore", "DualCore", "DualCoreWithBudget", "Deterministic"};
  return out << names[int(threading)];
}

std::vector<std::string> SettingsFor(Threading threading)
{
  switch (threading)
  {
  case Threading::SingleCore:
    return {"Main.Core.CPUThread=False"};
  case Threading::DualCore:
    return {"Main.Core.CPUThread=True"};
  case Threading::DualCoreWithBudget:
    return {"Main.Core.CPUThread=True", "Main.Core.SyncGPU=True",
            "Main.Core.SyncGpuMaxDistance=2000", "Main.Core.SyncGpuMinDistance=-2000"};
  default:
    return {"Main.Core.CPUThread=True", "Main.Core.GPUDeterminismMode=fake-completion"};
  }
}

Gpu::Gpu(Threading threading, const std::string& program)
    : m_machine({.program = program, .settings = SettingsFor(threading)})
{
  EXPECT_EQ(GetSystem().IsDualCoreMode(), threading != Threading::SingleCore);
  EXPECT_EQ(GetSystem().GetFifo().IsDeterministic(), threading == Threading::Deterministic);
  // The manager is replaced where the GPU's work is done, and the constructor returns only after
  // that. Draws made earlier are not recorded.
  GpuThreadRequests::GetInstance().RunBlocking([this] {
    g_vertex_manager = std::make_unique<RecordingVertexManager>(m_draws);
    g_vertex_manager->Initialize();
  });
}

// Goes straight to RAM and not through the FIFO, so it has to come before the commands that read
// the bytes.
void Gpu::Store(u32 address, std::span<const u8> bytes)
{
  GetSystem().GetMemory().CopyToEmu(address, bytes.data(), bytes.size());
}

OpcodeDecoder::DecodeResult Gpu::Decode(const GpuCommands& commands)
{
  // A copy without spare capacity lets the address sanitizer see a read beyond the commands.
  return OpcodeDecoder::DecodeVideoRange(std::vector(commands.Get()));
}

void Gpu::ProgramFifo(u32 size)
{
  // The end is the address of the last burst, not the one behind it: a size of 96 gives the start
  // plus 64.
  const u32 end = FIFO_ADDRESS + size - 32;
  const std::pair<u32, u32> pointers[] = {
      {0x20, FIFO_ADDRESS}, {0x24, end},         {0x28, size}, {0x2C, 0}, {0x30, 0},
      {0x34, FIFO_ADDRESS}, {0x38, FIFO_ADDRESS}};
  // Reading is off while the pointers change and is turned on by the last write, so the GPU cannot
  // start with half of them set.
  m_machine.WriteRegister<u16>(CP_BASE + 0x02, 0);
  for (const auto& [offset, value] : pointers)
  {
    m_machine.WriteRegister<u16>(CP_BASE + offset, u16(value));
    m_machine.WriteRegister<u16>(CP_BASE + offset + 2, u16(value >> 16));
  }
  m_machine.WriteRegister<u32>(PI_BASE + 0x0C, FIFO_ADDRESS);
  m_machine.WriteRegister<u32>(PI_BASE + 0x10, end);
  m_machine.WriteRegister<u32>(PI_BASE + 0x14, FIFO_ADDRESS);
  m_machine.WriteRegister<u16>(CP_BASE + 0x02, 0x11);
}

void Gpu::Write(const GpuCommands& commands)
{
  // The pipe passes on whole bursts of 32 bytes, so a tail without padding stays in it.
  for (const u8 byte : commands.Get())
    GetSystem().GetGPFifo().Write8(byte);
}

// This thread stands in for the halted CPU, whose look at the status register lets the GPU go on.
void Gpu::Send(GpuCommands commands)
{
  constexpr u16 COMMAND_IDLE = 1 << 3;
  Fifo::FifoManager& fifo = GetSystem().GetFifo();
  fifo.SetEmulatorRunning(true);
  Write(commands.PadToBurst());
  while (!(m_machine.ReadRegister<u16>(CP_BASE) & COMMAND_IDLE))
    fifo.WaitGpuIdle();
  // The GPU is halted again, so the caller can look at registers and memory between two sends.
  fifo.PauseAndLock();
}

std::vector<RecordedDraw> Gpu::TakeDraws()
{
  // The commands have to be through before the flush, which turns the vertices still waiting into
  // a last draw. The exchange leaves the list empty, so each call returns new draws only.
  GetSystem().GetFifo().SyncGPU();
  return GpuThreadRequests::GetInstance().RunBlocking([this] {
    g_vertex_manager->Flush();
    return std::exchange(m_draws, {});
  });
}

GpuCommands PlainFormat()
{
  GpuCommands commands;
  // A vertex is just a position of three floats in the stream, 12 bytes. AddTriangle relies on
  // this.
  commands.CP(0x50, 1 << 9).CP(0x60, 0).CP(0x70, 1 << 30 | 4 << 1 | 1).XF(0x1008, 0);
  // The rows of an identity matrix, which leaves positions as they are.
  commands.XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  commands.XFFloats(0x101A, {320, -240, 16777215, 662, 582, 16777215});
  commands.XFFloats(0x1020, {1, 0, 1, 0, 1, 0}).XF(0x1026, 1);
  return commands;
}

GpuCommands& AddTriangle(GpuCommands& commands, float z)
{
  return commands.Begin(GpuCommands::TRIANGLES, 3).Floats({0, 0, z, 0, 0.5f, z, 0.5f, 0, z});
}
