// The variables in which specialised and uber shaders alike keep the state of the TEV.

#pragma once

#include <string_view>

#include "Common/EnumMap.h"
#include "VideoCommon/Registers/BPTev.h"

// Maps the TEV's registers and combiner inputs to the shader expressions that hold them, and gives
// the text that declares and loads those variables. The maps are indexed by enumeration value, so
// the position of an entry decides what selects it. TEV_VARIABLES has to be written before text
// that uses the names.
constexpr Common::EnumMap<std::string_view, TevOutput::Color2> TEV_REGISTERS = {"prev", "c0", "c1",
                                                                                "c2"};

constexpr Common::EnumMap<std::string_view, TevColorArg::Zero> TEV_COLOR_INPUTS = {
    "prev.rgb",
    "prev.aaa",
    "c0.rgb",
    "c0.aaa",
    "c1.rgb",
    "c1.aaa",
    "c2.rgb",
    "c2.aaa",
    "textemp.rgb",
    "textemp.aaa",
    "rastemp.rgb",
    "rastemp.aaa",
    "int3(255, 255, 255)",
    "int3(128, 128, 128)",
    "konsttemp.rgb",
    "int3(0, 0, 0)",
};

// Alpha inputs are scalars, which complete an `int4` beside a colour input of three components.
constexpr Common::EnumMap<std::string_view, TevAlphaArg::Zero> TEV_ALPHA_INPUTS = {
    "prev.a", "c0.a", "c1.a", "c2.a", "textemp.a", "rastemp.a", "konsttemp.a", "0",
};

constexpr std::string_view TEV_VARIABLES = R"(
  int4 prev = int4(0), c0 = int4(0), c1 = int4(0), c2 = int4(0);
  int4 rawtextemp = int4(0, 0, 0, 0), textemp = int4(0, 0, 0, 0);
  int4 rastemp = int4(0, 0, 0, 0), konsttemp = int4(0, 0, 0, 0);
  int2 tevcoord = int2(0, 0);
  int alphabump = 0;
  const int3 comp16 = int3(1, 256, 0), comp24 = int3(1, 256, 256 * 256);
)";

// Assigns without declaring, so it has to follow TEV_VARIABLES in the same function.
constexpr std::string_view LOAD_TEV_REGISTERS = R"(
  prev = color[0];
  c0 = color[1];
  c1 = color[2];
  c2 = color[3];
)";

// The hardware's coordinates have 24 bits.
constexpr std::string_view TRUNCATE_TEV_COORDINATE = "  tevcoord = (tevcoord << 8) >> 8;\n";
