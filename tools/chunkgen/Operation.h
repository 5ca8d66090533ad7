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

  Kind kind = Kind::Untranslated;
  std::string_view text = {};
  std::string_view compared_type = {};
};

Operation FindOperation(const BlockAnalysis::AnalyzedOp& op);

// Puts the instruction's operands into the text. Guest register N becomes the local variable rN.
std::string FillInOperands(std::string_view text, const BlockAnalysis::AnalyzedOp& op);
}  // namespace ChunkGen
