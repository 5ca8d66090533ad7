// Bytes as lower-case hexadecimal text.

#pragma once

#include <span>
#include <string>

#include "Common/CommonTypes.h"

// Two digits a byte and nothing else.
std::string HexOfBytes(std::span<const u8> bytes);

// A line feed follows every `line_length` bytes (never, if that is 0), and with `spaces` a space
// follows each of the others.
std::string BytesToHexString(std::span<const u8> bytes, std::size_t line_length = 20,
                             bool spaces = true);

// Lines of an offset, sixteen bytes and their printable characters.
std::string HexDump(std::span<const u8> bytes);
