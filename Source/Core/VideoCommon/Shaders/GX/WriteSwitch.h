// How uber shaders choose among alternatives at run time: by a balanced tree of comparisons, which
// GPUs run faster than a `switch`.

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// Chooses the statement for the value of the shader's uint `variable`, from `first` up to `end`.
inline void WriteDecisionTree(ShaderCode& out, std::string_view variable, u32 first, u32 end,
                              u32 indent, const std::function<std::string(u32)>& statement)
{
  if (end == first + 1)
  {
    out.Write("{:{}}{}\n", "", indent, statement(first));
    return;
  }

  const u32 middle = first + (end - first) / 2;
  out.Write("{:{}}if ({} < {}u) {{\n", "", indent, variable, middle);
  WriteDecisionTree(out, variable, first, middle, indent + 2, statement);
  out.Write("{:{}}}} else {{\n", "", indent);
  WriteDecisionTree(out, variable, middle, end, indent + 2, statement);
  out.Write("{:{}}}}\n", "", indent);
}

// The same for the values of an enumeration up to LAST.
template <auto LAST>
void WriteSwitch(ShaderCode& out, std::string_view variable, u32 indent, auto statement)
{
  WriteDecisionTree(out, variable, 0, u32(LAST) + 1, indent, [&](u32 index) {
    const auto value = decltype(LAST)(index);
    return fmt::format("{}  // {}", statement(value), value);
  });
}
