// Installing a WAD file's title into the NAND, as the console's installer does: the ticket, the
// TMD, each content decrypted and checked against its hash, and the title's data folder.

#pragma once

namespace DiscIO
{
class Volume;
}

namespace IOS::HLE
{
namespace FS
{
class FileSystem;
}

// False, with nothing of the title left half written, when the WAD cannot be installed.
bool InstallWAD(FS::FileSystem& fs, const DiscIO::Volume& wad);
}  // namespace IOS::HLE
