// A controller that plays a fixed script in place of a player's hands. Each poll of the controllers
// takes it one poll further, so the same script gives the same input at the same poll on every run
// and on every machine. The files "NAME.txt" in the folder InputScripts of the user's Config folder
// become the devices "Script/0/NAME".

#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "InputCommon/ControllerInterface/InputBackend.h"

namespace ciface::Script
{
// Those of a standard gamepad, so that the profile of a gamepad binds them.
constexpr std::array INPUT_NAMES = {
    "Button S", "Button E",  "Button W",  "Button N", "Shoulder L", "Shoulder R", "Start",
    "Left X-",  "Left X+",   "Left Y-",   "Left Y+",  "Right X-",   "Right X+",   "Right Y-",
    "Right Y+", "Trigger L", "Trigger R", "Pad N",    "Pad S",      "Pad W",      "Pad E",
};

// What every input reads for a number of consecutive polls.
struct Step
{
  u32 polls = 0;
  std::array<double, INPUT_NAMES.size()> states{};

  bool operator==(const Step&) const = default;
};

// A line is a number of polls followed by the inputs held for them, separated by commas; an input
// reads 1 unless "= VALUE" gives it a value from 0 to 1. "#" begins a comment. The error names the
// line.
std::expected<std::vector<Step>, std::string> ParseInputScript(std::string_view text);

std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner);
}  // namespace ciface::Script
