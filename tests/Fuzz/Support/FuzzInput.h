// What every fuzz target shares: the entry point that libFuzzer calls, and the input as a file for
// the parsers that open a path.

#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "Common/CommonTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size);

namespace Fuzz
{
// Every damaged input is meant to be refused, so the alerts that say so are not shown. The two
// calls below do this themselves.
void IgnoreAlerts();

// For a target's machine, whose boot may report what it misses before the first input: as a base
// class, it ignores alerts before the members of the class that derives from it are made.
struct Quiet
{
  Quiet() { IgnoreAlerts(); }
};

// A file of this program's own in the temporary folder, which each call replaces with `bytes`.
// It is removed when the program ends.
const std::string& AsFile(std::span<const u8> bytes, std::string_view extension = ".bin");

// A folder of this program's own, emptied on each call.
const std::string& EmptyFolder();
}  // namespace Fuzz
