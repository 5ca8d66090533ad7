// The packed stream in which netplay carries whole files, byte buffers and folder trees inside a
// message: a u64 size, then pieces of 64 KiB compressed with LZO1X-1, each behind its u32 length,
// and a u32 0 at the end. A size of 0 stands alone and is the empty marker. A packed folder is a
// bool (the folder exists) and a record: the u64 number of entries, then for each its name, whether
// it is a folder, and either its own record or the packed stream of its contents.
//
// Every operation returns false, after a warning alert, when it fails; the message then holds
// whatever was written or consumed so far, and the caller abandons it.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SFML/Network/Packet.hpp>

#include "Common/CommonTypes.h"

namespace NetPlay
{
inline constexpr u32 PACKED_PIECE_SIZE = 65536;
// LZO1X-1's largest output for a whole piece.
inline constexpr u32 PACKED_BLOCK_MAX = PACKED_PIECE_SIZE + PACKED_PIECE_SIZE / 16 + 64 + 3;
// The largest buffer that a receiver allocates for an announced size.
inline constexpr u64 UNPACKED_BUFFER_MAX = 512ull << 20;
inline constexpr u32 PACKED_FOLDER_DEPTH_MAX = 64;

// Below the user folder: the NAND that a client writes the host's Wii saves to, and the folder of
// a redirected save. They last until the netplay game ends.
inline constexpr const char* WII_SYNC_FOLDER = "WiiNetPlayTemp/";
inline constexpr const char* REDIRECT_SYNC_FOLDER = "RedirectNetPlayTemp/";

bool PackBuffer(const std::vector<u8>& bytes, sf::Packet& message);
bool PackFile(const std::string& path, sf::Packet& message);
bool PackFolder(const std::string& path, sf::Packet& message);

std::optional<std::vector<u8>> UnpackToBuffer(sf::Packet& message);
// The empty marker leaves the path untouched.
bool UnpackToFile(sf::Packet& message, const std::string& path);
bool UnpackToFolder(sf::Packet& message, const std::string& path);

// Whether a name that a peer sent may become one file or folder inside a folder of ours: never a
// path of several parts, a parent, nothing, nor a name that this host would take for something
// else.
bool IsSafeEntryName(std::string_view name);
}  // namespace NetPlay
