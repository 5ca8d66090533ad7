/*
 * Drives the WFS title installer and file server as a guest program would, with request buffers
 * laid out by hand. Helpers place data in guest RAM, send its address and size in a request, and
 * compare the reply's code and out buffer. An install keeps a fixed order: a ticket in the NAND,
 * 0x02 with the TMD, 0x89, 0x03 with the content's ID, 0x04 for its data, 0x05 and 0x06. Results
 * are looked up through the server and also as plain files on the host, whose folder is emptied
 * before each test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/WFS/WFSSRV.h"
#include "DiscIO/Titles/IOSC.h"
#include "IPCClient.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

constexpr u64 TITLE_ID = 0x00010000'52545350;  // RTSP, in group "8P"
// The same ID must go into 0x03 and into the 0x04 requests that stream the data.
constexpr u32 CONTENT_ID = 100 + 0x0102;
constexpr const char* TITLE_FOLDER = "/vol/msc01/title/8P/RTSP";
// The two halves of TITLE_ID in hex: the upper one names the folder, the lower one the ticket.
constexpr const char* TICKET = "/ticket/00010000/52545350.tik";

// The in buffer of a request, big-endian as the guest writes it.
class Fields
{
public:
  // Bytes that no setter touches stay 0. Word, Half and Double do not grow the buffer, so their
  // offset and width must fit within the size given here.
  explicit Fields(size_t size = 0x40) : m_bytes(size) {}
  Fields& Word(size_t offset, u32 value)
  {
    Common::WriteBigEndian<u32>(&m_bytes[offset], value);
    return *this;
  }
  Fields& Half(size_t offset, u16 value)
  {
    Common::WriteBigEndian<u16>(&m_bytes[offset], value);
    return *this;
  }
  Fields& Double(size_t offset, u64 value)
  {
    Common::WriteBigEndian<u64>(&m_bytes[offset], value);
    return *this;
  }
  // Writes a 16-bit length and then the characters, without a terminator. At offset 32 in the
  // default 0x40 bytes there is room for 30 characters; a longer path grows the buffer.
  Fields& Path(size_t offset, std::string_view path)
  {
    if (m_bytes.size() < offset + 2 + path.size())
      m_bytes.resize(offset + 2 + path.size());
    Half(offset, u16(path.size()));
    std::ranges::copy(path, m_bytes.begin() + offset + 2);
    return *this;
  }
  // The span points into this object, so a temporary Fields may be passed straight to a call but
  // its span must not be kept beyond that statement.
  operator std::span<const u8>() const { return m_bytes; }

private:
  Bytes m_bytes;
};

Bytes Fixture(std::string_view name)
{
  // A fixture that cannot be read marks the test as failed but does not stop it.
  std::string text;
  EXPECT_TRUE(File::ReadFileToString(Support::BuildPath("fixtures/wii_titles/").append(name), text))
      << name;
  return {text.begin(), text.end()};
}

std::string NativeFolder()
{
  // Callers append "vol/..." directly, so they count on the path ending in a separator.
  return File::GetUserPath(UserPathIndex::WFSRootDir);
}

// The installer and the file server of an idle Wii program, reached through the IPC registers.
class WFS : public testing::Test
{
protected:
  WFS()
  {
    // The host folder outlives a test, so it is emptied here; otherwise files of an earlier test
    // could satisfy or upset the checks on what was written.
    File::DeleteDirRecursively(NativeFolder());
    // The key is state of the whole process: it is set before the machine starts, and the
    // destructor takes it back so that later tests do not inherit it.
    IOSC::SetCommonKey(IOSC::CommonKey::Standard, AESKey{'s', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                                         ' ', 'k', 'e', 'y', ' ', '0', '0', '0'});
    machine =
        std::make_unique<Support::Machine>(Support::Machine::Options{.program = "wii_idle.dol"});
    client = std::make_unique<Support::IPCClient>(*machine);
    // The NAND may be shared with other tests, which may have installed the title's ticket.
    NAND().Delete(0, 0, TICKET);
    // A constructor cannot use ASSERT, so a failed open is not caught here; the first test checks
    // both handles.
    wfsi = client->Open("/dev/wfsi");
    wfssrv = client->Open("/dev/usb/wfssrv");
    const std::string name = "msc01";
    Bytes in(name.begin(), name.end());
    // The device name is sent with a closing 0. It becomes the folder after /vol/ in the paths the
    // installer builds.
    in.push_back(0);
    EXPECT_EQ(client->IOCtl(wfsi, 0x82, in), 0);
  }
  ~WFS() override { IOSC::SetCommonKey(IOSC::CommonKey::Standard, std::nullopt); }

  // Fetched from the running machine at each call, so it can be used as soon as the machine
  // exists, even within the constructor.
  FS::FileSystem& NAND() { return *machine->GetSystem().GetIOS()->GetFS(); }

  // Needed before an import that is meant to start: without the ticket, StartImport answers
  // -11028.
  void InstallTicket()
  {
    ASSERT_EQ(NAND().CreateMissingDirectories(0, 0, TICKET, 0, {}), FS::ResultCode::Success);
    ASSERT_EQ(FS::WriteWholeFile(NAND(), 0, 0, TICKET, Fixture("ticket.bin")),
              FS::ResultCode::Success);
  }

  s32 StartImport(const Bytes& tmd, u32 patch_type = 0)
  {
    // The request carries no TMD itself, just the guest address and length of this copy.
    const u32 address = client->Place(tmd, u32(tmd.size()));
    return client->IOCtl(wfsi, 0x02,
                         Fields().Word(0, address).Word(4, u32(tmd.size())).Word(0x20, patch_type));
  }

  // Streams the content in two pieces, so that the cipher's chain runs across them.
  s32 ImportContent(const Bytes& content)
  {
    // Half the content rounded down to whole AES blocks of 16 bytes: 1040 bytes give 1040 / 32 *
    // 16 = 512, and the second piece takes the other 528. A cut inside a block would leave neither
    // piece decryptable by itself.
    const size_t half = content.size() / 32 * 16;
    for (const auto& [offset, size] :
         {std::pair(size_t(0), half), std::pair(half, content.size() - half)})
    {
      const u32 address = client->Place(std::span(content).subspan(offset, size), u32(size));
      const s32 result = client->IOCtl(
          wfsi, 0x04, Fields().Word(12, CONTENT_ID).Word(16, address).Word(20, u32(size)));
      // A refused piece ends the stream, and its code becomes the result of the whole content.
      if (result != 0)
        return result;
    }
    return 0;
  }

  // The descriptor is read from the out buffer even when the open fails, so fd means something
  // only after a result of 0. In these tests mode 1 opens an existing file for reading and mode 2
  // creates a file to write.
  s32 OpenFile(std::string_view path, u32 mode, u16* fd)
  {
    Bytes out;
    const s32 result =
        client->IOCtl(wfssrv, 0x1A, Fields(0x40).Word(0, mode).Path(32, path), &out, 0x20);
    *fd = Common::ReadBigEndian<u16>(&out[0x14]);
    return result;
  }

  // With a position the request is 0x48, an absolute read; without one it is 0x20, which continues
  // from the descriptor's own position. The result is the number of bytes read, or a negative
  // error.
  s32 Read(u16 fd, u32 size, Bytes* data, std::optional<u32> position = std::nullopt)
  {
    const u32 address = client->Place({}, size);
    Fields in;
    in.Word(0, address).Word(8, size).Half(12, fd);
    if (position)
      in.Word(4, *position);
    const s32 result = client->IOCtl(wfssrv, position ? 0x48 : 0x20, in);
    *data = client->Read(address, u32(std::max(result, 0)));
    // An error is clamped to 0 above before it serves as a length; cast to unsigned, -4 would ask
    // for almost 4 GiB.
    return result;
  }

  s32 Write(u16 fd, std::string_view text)
  {
    // The server reads the text from guest RAM, so it is copied there first. Unlike Read, a
    // successful write answers 0 and not a byte count.
    const u32 address = client->Place(
        std::span(reinterpret_cast<const u8*>(text.data()), text.size()), u32(text.size()));
    return client->IOCtl(wfssrv, 0x22,
                         Fields().Word(0, address).Word(8, u32(text.size())).Half(12, fd));
  }

  // The descriptor's place differs by request: offset 4 here, 0 when asking for the size, 12 for
  // transfers.
  s32 Close(u16 fd) { return client->IOCtl(wfssrv, 0x1E, Fields().Half(4, fd)); }

  Bytes ReadWFSFile(std::string_view path)
  {
    u16 fd;
    EXPECT_EQ(OpenFile(path, 1, &fd), 0) << path;
    Bytes out;
    // Asks for the size first, so that the read can demand the whole file and a short one fails
    // the test.
    EXPECT_EQ(client->IOCtl(wfssrv, 0x1B, Fields().Half(0, fd), &out, 4), 0);
    const u32 size = Common::ReadBigEndian<u32>(out.data());
    Bytes data;
    EXPECT_EQ(Read(fd, size, &data), s32(size));
    EXPECT_EQ(Close(fd), 0);
    return data;
  }

  WFSSRVDevice& Server()
  {
    // The cast is unchecked and relies on this name belonging to the file server. It lets tests
    // call path handling directly, which no request returns as text.
    return static_cast<WFSSRVDevice&>(
        *machine->GetSystem().GetIOS()->GetDeviceByName("/dev/usb/wfssrv"));
  }

  // Declared before the client, which is built on it: members are destroyed in reverse order, so
  // the client goes first.
  std::unique_ptr<Support::Machine> machine;
  std::unique_ptr<Support::IPCClient> client;
  s32 wfsi = -1;
  s32 wfssrv = -1;
};

// Every file below a host folder.
std::vector<std::string> FilesBelow(const std::string& folder)
{
  std::vector<std::string> files;
  // A lambda cannot name itself, so it is handed itself as an argument; the written return type is
  // needed for that recursive call. Folders are walked but not listed, so a tree of empty folders
  // gives an empty result.
  const auto walk = [&](const auto& self, const File::DirectoryTreeEntry& entry) -> void {
    for (const File::DirectoryTreeEntry& child : entry.children)
    {
      if (child.is_directory)
        self(self, child);
      else
        files.push_back(child.physical_name);
    }
  };
  walk(walk, File::ScanDirectoryTree(folder, true));
  return files;
}
}  // namespace

TEST_F(WFS, AnEncryptedTitleInstallsAndReadsBackThroughTheServer)
{
  ASSERT_GE(wfsi, 0);
  ASSERT_GE(wfssrv, 0);
  // The ticket has to be in the NAND before the TMD is sent.
  InstallTicket();
  const Bytes tmd = Fixture("tmd.bin");
  ASSERT_EQ(StartImport(tmd), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x89, {}), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x03, Fields().Word(8, CONTENT_ID)), 0);
  EXPECT_EQ(ImportContent(Fixture("content.bin")), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x05, {}), 0);
  // Until this step the content sits below _install/RTSP; afterwards it is expected in the title's
  // own folder.
  EXPECT_EQ(client->IOCtl(wfsi, 0x06, {}), 0);

  for (const char* name : {"a/x", "a/deeper/payload.bin", "y"})
  {
    EXPECT_EQ(ReadWFSFile(std::string(TITLE_FOLDER) + "/content/" + name),
              Fixture(std::string("expected/") + name))
        << name;
  }
  // The names that lead upwards stay inside the title's folder, under escaped names.
  size_t climbers = 0;
  // The search starts at the whole user folder and not at the WFS folder, so a file that had
  // climbed out would be found and fail the prefix check.
  for (const std::string& file : FilesBelow(File::GetUserPath(UserPathIndex::RootDir)))
  {
    if (file.ends_with("escape.bin") || file.find("__2e__") != std::string::npos)
    {
      EXPECT_TRUE(file.starts_with(NativeFolder() + "vol/msc01/title/8P/RTSP/content/")) << file;
      ++climbers;
    }
  }
  EXPECT_EQ(climbers, 2u);

  // The stored TMD reads back through the installer.
  const u32 address = client->Place({}, u32(tmd.size()));
  // The request names the title three ways: its full ID, the ID's lower half, and the group "8P"
  // as 0x3850. The reply holds the TMD's size, while the TMD itself lands at the guest address.
  Bytes out;
  EXPECT_EQ(
      client->IOCtl(
          wfsi, 0x8B,
          Fields().Double(0, TITLE_ID).Word(24, address).Word(32, 0x52545350).Half(36, 0x3850),
          &out, 4),
      0);
  EXPECT_EQ(Common::ReadBigEndian<u32>(out.data()), tmd.size());
  EXPECT_EQ(client->Read(address, u32(tmd.size())), tmd);
}

TEST_F(WFS, RefusedImportsChangeNothing)
{
  // The current title has a DOL that a refused patch must leave in place.
  const std::string dol = NativeFolder() + "vol/msc01/title/8P/RTSP/content/default.dol";
  // Written straight to the host, so there is something to lose before any import has run.
  ASSERT_TRUE(File::CreateFullPath(dol));
  ASSERT_TRUE(File::WriteStringToFile(dol, "the title's own DOL"));
  EXPECT_EQ(client->IOCtl(wfsi, 0x18, Fields().Double(0, TITLE_ID).Half(28, 0x3850)), 0);

  EXPECT_EQ(StartImport(Fixture("tmd.bin"), 2), -11028) << "there is no ticket";
  EXPECT_TRUE(File::Exists(dol));
  // The ticket is still absent, yet the code is not -11028: the size is checked before the ticket
  // is looked for.
  EXPECT_EQ(StartImport(Bytes(18917), 2), -4) << "too large a TMD";
  EXPECT_TRUE(File::Exists(dol));

  // Before any import has started there is nothing to decrypt with.
  EXPECT_EQ(client->IOCtl(wfsi, 0x04, Fields().Word(16, 0x80001000).Word(20, 16)), -10003);
  // From here on the import can start, so the refusals below come from the later requests
  // themselves.
  InstallTicket();
  ASSERT_EQ(StartImport(Fixture("tmd.bin"), 0), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x03, Fields().Word(8, 0x1234)), -10003) << "no such content";
  EXPECT_EQ(client->IOCtl(wfsi, 0x04, Fields().Word(16, 0x7000'0000).Word(20, 16)), -4)
      << "outside RAM";
  EXPECT_EQ(client->IOCtl(wfsi, 0x2F, Fields()), 0);
  // An unknown patch type does not stop the import from starting; it comes out at 0x2F, which
  // accepted type 0 just before.
  EXPECT_EQ(StartImport(Fixture("tmd.bin"), 7), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x2F, Fields()), -10003) << "a patch type of 7";
  EXPECT_EQ(client->IOCtl(wfsi, 0x95, {}), 1);
}

TEST_F(WFS, AnArchiveWithAWrongMagicWritesNothing)
{
  InstallTicket();
  ASSERT_EQ(StartImport(Fixture("tmd.bin")), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x89, {}), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x03, Fields().Word(8, CONTENT_ID)), 0);
  // The content decrypted with the wrong chain start is no archive.
  Bytes content = Fixture("content.bin");
  // With AES-CBC a single changed bit garbles the whole first block of 16 bytes, and the archive's
  // magic is in it.
  content[0] ^= 1;
  // Capturing starts before the data is sent, since the requests still answer 0 and the log is
  // what tells of the bad archive.
  Support::LogCapture log;
  EXPECT_EQ(ImportContent(content), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x05, {}), 0);
  EXPECT_TRUE(log.Contains("ARCUnpacker: invalid fourcc"));
  EXPECT_TRUE(FilesBelow(NativeFolder()).empty());
}

TEST_F(WFS, AFileThatCannotBeExtractedFailsTheContent)
{
  InstallTicket();
  ASSERT_EQ(StartImport(Fixture("tmd.bin")), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x89, {}), 0);
  // A folder stands where the archive's file "y" is to go.
  ASSERT_TRUE(File::CreateDirs(NativeFolder() + "vol/msc01/_install/RTSP/content/y"));
  EXPECT_EQ(client->IOCtl(wfsi, 0x03, Fields().Word(8, CONTENT_ID)), 0);
  // Streaming succeeds although "y" cannot be written; the failure is reported when 0x05 closes
  // the content.
  EXPECT_EQ(ImportContent(Fixture("content.bin")), 0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x05, {}), -10003);
}

TEST_F(WFS, APatchThatCannotBeMovedIntoPlaceIsKept)
{
  InstallTicket();
  EXPECT_EQ(client->IOCtl(wfsi, 0x18, Fields().Double(0, TITLE_ID).Half(28, 0x3850)), 0);
  // Patch type 1: the patch is kept in a _patch folder within the title's own folder until it is
  // moved into place.
  ASSERT_EQ(StartImport(Fixture("tmd.bin"), 1), 0);
  // The patch's DOL, and a folder where the title would take it.
  const std::string title = NativeFolder() + "vol/msc01/title/8P/RTSP/";
  const std::string patched_dol = title + "_patch/content/default.dol";
  ASSERT_TRUE(File::CreateFullPath(patched_dol));
  ASSERT_TRUE(File::WriteStringToFile(patched_dol, "the only DOL"));
  // A file cannot be moved onto a folder, so this makes the move fail on the host.
  ASSERT_TRUE(File::CreateDirs(title + "content/default.dol"));
  EXPECT_EQ(client->IOCtl(wfsi, 0x91, {}), -10003);
  EXPECT_EQ(client->IOCtl(wfsi, 0x06, {}), -10003);
  // Both requests have failed by now. The patch folder holds the one copy of the DOL, so it must
  // not be cleared away after a failed move.
  EXPECT_TRUE(File::Exists(patched_dol));
}

TEST_F(WFS, ChangingTitleSetsTheServersHomeFolder)
{
  EXPECT_EQ(client->IOCtl(wfsi, 0x18, Fields().Double(0, TITLE_ID).Half(28, 0x3850)), 0);
  // "~" becomes the home folder set by the title change, "." is dropped and ".." takes "b" away
  // with it.
  EXPECT_EQ(Server().NormalizePath("~/a/./b/../c"), "/vol/msc01/title/8P/RTSP/a/c");

  // A device name long enough that the home folder would pass 509 characters.
  std::string name(500, 'n');
  Bytes in(name.begin(), name.end());
  in.push_back(0);
  EXPECT_EQ(client->IOCtl(wfsi, 0x82, in), 0);
  // "/vol/" with 500 characters and "/title/8P/RTSP" makes 5 + 500 + 14 = 519, over the limit of
  // 509. The long device name itself was accepted; it is the title change that fails.
  EXPECT_EQ(client->IOCtl(wfsi, 0x18, Fields().Double(0, TITLE_ID).Half(28, 0x3850)), -3);
}

TEST_F(WFS, PathsAreNormalised)
{
  WFSSRVDevice& server = Server();
  server.SetHomeDir("/vol/msc01/usr");
  EXPECT_EQ(server.NormalizePath("~/a/./b/../c"), "/vol/msc01/usr/a/c");
  // A ".." with nothing before it to remove is kept as it stands, and a relative path is taken
  // from the root, not from the home folder.
  EXPECT_EQ(server.NormalizePath("../x"), "/../x");
  EXPECT_EQ(server.NormalizePath(""), "/");
  EXPECT_EQ(server.NormalizePath("/a//b/"), "/a/b");
}

TEST_F(WFS, DescriptorsAreReusedAndTheTableShrinksFromItsEnd)
{
  // The constructor has emptied the host folder, so the device's own folder has to be made before
  // files can be created in it.
  ASSERT_TRUE(File::CreateDirs(NativeFolder() + "vol/msc01"));
  u16 fds[3];
  for (u16 i = 0; i < 3; ++i)
  {
    EXPECT_EQ(OpenFile("/vol/msc01/f" + std::to_string(i), 2, &fds[i]), 0);
    EXPECT_EQ(fds[i], i);
  }
  EXPECT_EQ(Write(fds[1], "hello"), 0);
  EXPECT_EQ(Close(fds[1]), 0);
  // Closed in the middle of the table, the file's data is on the host at once.
  std::string text;
  EXPECT_TRUE(File::ReadFileToString(NativeFolder() + "vol/msc01/f1", text));
  EXPECT_EQ(text, "hello");
  // Descriptors 0 and 2 are still open, so the freed record 1 is taken in preference to a new
  // record 3.
  u16 reused;
  EXPECT_EQ(OpenFile("/vol/msc01/f1", 1, &reused), 0);
  EXPECT_EQ(reused, 1);
  // Closing 2 and then 1 frees the records at the end and leaves just record 0, so the next open
  // gets 1.
  EXPECT_EQ(Close(2), 0);
  EXPECT_EQ(Close(1), 0);
  u16 next;
  EXPECT_EQ(OpenFile("/vol/msc01/f2", 1, &next), 0);
  EXPECT_EQ(next, 1) << "the table has shrunk to one record";

  Bytes data;
  // Descriptor 7 lies beyond the table: it is answered with its own code, not the -10028 of a path
  // that does not exist.
  EXPECT_EQ(Read(7, 4, &data), -10026);
  EXPECT_EQ(client->IOCtl(wfssrv, 0x1B, Fields().Half(0, 7)), -10026);
  EXPECT_EQ(OpenFile("/vol/msc01/missing", 1, &next), -10028);
  EXPECT_EQ(OpenFile("/vol/msc01/f0", 9, &next), -10028) << "no such mode";
}

TEST_F(WFS, AbsoluteTransfersLeaveThePositionOfRelativeOnes)
{
  ASSERT_TRUE(File::CreateDirs(NativeFolder() + "vol/msc01"));
  u16 fd;
  ASSERT_EQ(OpenFile("/vol/msc01/file", 2, &fd), 0);
  EXPECT_EQ(Write(fd, "0123456789"), 0);
  EXPECT_EQ(Close(fd), 0);
  // Reopened so that reading starts at 0 and in a mode that allows no writes.
  ASSERT_EQ(OpenFile("/vol/msc01/file", 1, &fd), 0);
  Bytes data;
  EXPECT_EQ(Read(fd, 3, &data), 3);
  // The position moves 0 to 3 with the first read, stays at 3 during this one at 7, and reaches 6
  // with the next. Ten bytes asked for at 6 then give the remaining 4.
  EXPECT_EQ(Read(fd, 2, &data, 7), 2);
  EXPECT_EQ(data, (Bytes{'7', '8'}));
  EXPECT_EQ(Read(fd, 3, &data), 3);
  EXPECT_EQ(data, (Bytes{'3', '4', '5'}));
  EXPECT_EQ(Read(fd, 10, &data), 4) << "short at the end";
  EXPECT_EQ(Read(fd, 10, &data), 0) << "and reads go on";

  const u32 outside = 0x7000'0000;
  EXPECT_EQ(client->IOCtl(wfssrv, 0x20, Fields().Word(0, outside).Word(8, 4).Half(12, fd)), -4);
  // Opened to be read, the file takes no write, and the guest hears so.
  EXPECT_EQ(Write(fd, "abc"), -10003);
}

TEST_F(WFS, FoldersRenamesAndAttributes)
{
  const auto mkdir = [&](std::string_view path) {
    return client->IOCtl(wfssrv, 0x0C, Fields(0x40).Path(32, path));
  };
  ASSERT_TRUE(File::CreateDirs(NativeFolder() + "vol/msc01"));
  EXPECT_EQ(mkdir("/vol/msc01/dir"), 0);
  EXPECT_EQ(mkdir("/vol/msc01/dir"), -10027);
  // The parent has to exist: one request makes one folder, not the path leading to it.
  EXPECT_EQ(mkdir("/vol/msc01/missing/dir"), -10028);

  u16 fd;
  ASSERT_EQ(OpenFile("/vol/msc01/dir/file", 2, &fd), 0);
  EXPECT_EQ(Write(fd, "abc"), 0);
  const auto rename = [&](std::string_view from, std::string_view to) {
    // Both paths share one buffer of 0x400 bytes, the source in its first half and the target in
    // its second.
    return client->IOCtl(wfssrv, 0x16, Fields(0x400).Path(0, from).Path(512, to));
  };
  EXPECT_EQ(rename("/vol/msc01/dir/file", "/vol/msc01/dir/other"), -10032) << "it is open";
  EXPECT_EQ(Close(fd), 0);
  EXPECT_EQ(rename("/vol/msc01/dir/file", "/vol/msc01/dir/other"), 0);
  // The file has already moved, so the source is what is missing here.
  EXPECT_EQ(rename("/vol/msc01/dir/file", "/vol/msc01/dir/other"), -10028);

  Bytes out;
  // The 8 bytes of the reply are a size and then the attributes, in which 0x80000000 marks a
  // folder.
  EXPECT_EQ(client->IOCtl(wfssrv, 0x17, Fields(0x40).Path(0, "/vol/msc01/dir/other"), &out, 8), 0);
  EXPECT_EQ(Common::ReadBigEndian<u32>(&out[0]), 3u);
  EXPECT_EQ(client->IOCtl(wfssrv, 0x17, Fields(0x40).Path(0, "/vol/msc01/dir"), &out, 8), 0);
  EXPECT_EQ(Common::ReadBigEndian<u32>(&out[4]), 0x80000000u);
  EXPECT_EQ(client->IOCtl(wfssrv, 0x17, Fields(0x40).Path(0, "/vol/msc01/none"), &out, 8), -10028);
  // A path that runs past the in buffer.
  EXPECT_EQ(client->IOCtl(wfssrv, 0x17, Fields(4).Half(0, 100)), -4);
  EXPECT_EQ(client->IOCtl(wfssrv, 0x0E, {}), -10028) << "a listing ends at once";
}

TEST_F(WFS, HeldNotificationsAreAnsweredOnceAtShutdown)
{
  // Sent without waiting, because the server keeps the request open and a waiting call would not
  // return.
  const Support::IPCClient::Pending held = client->SendIOCtl(wfssrv, 0x2D, {}, 12);
  EXPECT_FALSE(client->IsAnsweredWithin(held, 0.01));
  // The shutdown is what completes the held request, so it has to come before the wait below.
  EXPECT_EQ(client->IOCtl(wfssrv, 0x03, {}), 0);
  EXPECT_EQ(client->WaitFor(held), 0);
  EXPECT_EQ(client->ReadBuffer(held, 0), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(client->IOCtl(wfssrv, 0x03, {}), 0) << "a second shutdown answers nothing again";
}
