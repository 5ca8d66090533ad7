// The real machine with a vertex manager that records what it is asked to draw, and the means to
// send it commands without a guest program.

#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/GpuCommands.h"
#include "Support/Machine.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/Gfx/PrimitiveType.h"

using Support::GpuCommands;

enum class Threading
{
  SingleCore,
  DualCore,
  DualCoreWithBudget,
  Deterministic,
};

constexpr Threading ALL_THREADINGS[] = {Threading::SingleCore, Threading::DualCore,
                                        Threading::DualCoreWithBudget, Threading::Deterministic};

std::ostream& operator<<(std::ostream& out, Threading threading);
std::vector<std::string> SettingsFor(Threading threading);

struct RecordedDraw
{
  PrimitiveType type;
  u32 vertex_count;
  // The vertices, as the floats that most of their words are.
  std::vector<float> words;
  std::vector<u16> indices;
};

class Gpu
{
public:
  static constexpr u32 FIFO_ADDRESS = 0x0100'0000;
  static constexpr u32 FIFO_SIZE = 0x0040'0000;
  // Memory that a test may use.
  static constexpr u32 DATA_ADDRESS = 0x0010'0000;
  static constexpr u32 RAM_END = 0x0180'0000;

  static constexpr u32 CP_BASE = 0x0C00'0000;
  static constexpr u32 PE_BASE = 0x0C00'1000;
  static constexpr u32 PI_BASE = 0x0C00'3000;

  explicit Gpu(Threading threading = Threading::SingleCore, const std::string& program = {});

  Support::Machine& GetMachine() { return m_machine; }
  Core::System& GetSystem() const { return m_machine.GetSystem(); }

  void Store(u32 address, std::span<const u8> bytes);

  // Straight into the decoder, in single core.
  OpcodeDecoder::DecodeResult Decode(const GpuCommands& commands);

  // Through the gather pipe and the FIFO. Send waits until the commands have been executed.
  void ProgramFifo(u32 size = FIFO_SIZE);
  void Write(const GpuCommands& commands);
  void Send(GpuCommands commands);

  // Draws what is pending first.
  std::vector<RecordedDraw> TakeDraws();
  // Those that have been forced out so far.
  size_t CountDraws() const { return m_draws.size(); }

private:
  // Outlives the vertex manager.
  std::vector<RecordedDraw> m_draws;
  Support::Machine m_machine;
};

// Vertices of three floats, which the identity matrix and projection leave as they are.
GpuCommands PlainFormat();
GpuCommands& AddTriangle(GpuCommands& commands, float z = 0);
