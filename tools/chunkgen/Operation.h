// The C++ text of one instruction, made from the module's table of operations.

#pragma once

#include <string>
#include <string_view>

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"

namespace ChunkGen
{
struct Operation
{
  // As in Operations.inc, and the two kinds that it leaves out.
  enum class Kind
  {
    Untranslated,
    Branch,
    Result,
    Compare,
    Action,
    MayLeave,
  };

  // Whether the text is a load or store that leaves the RAM window through a slow path, which
  // writes back what the code holds in locals first.
  bool HasSlowPath() const { return text.find(WRITE_BACK) != std::string_view::npos; }

  // The name by which the text calls that write-back.
  static constexpr std::string_view WRITE_BACK = "write_back";

  Kind kind = Kind::Untranslated;
  std::string_view text = {};
  std::string_view compared_type = {};
};

Operation FindOperation(const BlockAnalysis::AnalyzedOp& op);

// Puts the instruction's operands into the text. Guest register N becomes the local variable rN.
std::string FillInOperands(std::string_view text, const BlockAnalysis::AnalyzedOp& op);

// Whether the text names the state block `s`, through which it may reach any register.
bool NamesStateBlock(std::string_view text);
}  // namespace ChunkGen
