/*
 * Drives the console's network services, its SD slot and the launch of GameCube mode through IPC,
 * on a machine whose NAND is a scratch folder. Files are put into the NAND before the machine
 * boots, requests are sent through the client, and the results are checked in the replies and
 * again in the files. For sockets and TLS, the guest talks to small servers that run on threads of
 * their own; since they answer in real time, those requests are awaited against the host's clock.
 * The fixtures build on each other: NetworkDevices boots the machine, SocketService opens the
 * socket device and SSLService adds the TLS device.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <SFML/Network.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "Common/Crypto/Random.h"
#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/ES/ESDevice.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/IP/Top.h"
#include "Core/IOS/Network/KD/NWC24Error.h"
#include "Core/IOS/Network/KD/NetKDRequest.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Core/IOS/Network/NCD/Manage.h"
#include "Core/IOS/Network/SSL.h"
#include "Core/IOS/SDIO/SDIOSlot0.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/State.h"
#include "Core/System.h"
#include "Core/WC24PatchEngine.h"
#include "IPCClient.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "Support/WebServer.h"
#include "WiiFilesFixture.h"

using namespace IOS::HLE;
using namespace IOS::HLE::NWC24;

namespace
{
using Bytes = std::vector<u8>;

// Requests carry their numbers big-endian: Word(3) is 00 00 00 03.
Bytes Word(u32 value)
{
  Bytes bytes(4);
  Common::WriteBigEndian<u32>(bytes.data(), value);
  return bytes;
}

// A port that the system gave out and that nobody listens on any more.
u16 ClosedPort()
{
  // The listener closes when the function returns, after the port has been read. Connecting to
  // that port is then refused, as long as nobody else has taken it meanwhile.
  sf::TcpListener listener;
  EXPECT_EQ(listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  return listener.getLocalPort();
}

// The network services of a machine whose NAND is a scratch folder of its own.
class NetworkDevices : public testing::Test
{
protected:
  // May be called again within a test. The NAND folder is kept, so the new machine finds what the
  // one before it left.
  void Boot(std::vector<std::string> settings = {})
  {
    // The client works on the machine, so it goes first. The old machine is gone before the NAND's
    // path is set, and the new one is built after that, so that it starts on the scratch folder.
    client.reset();
    machine.reset();
    File::SetUserPath(UserPathIndex::SessionWiiRootDir, nand_folder.Path());
    machine = std::make_unique<Support::Machine>(
        Support::Machine::Options{.program = "wii_idle.dol", .settings = std::move(settings)});
    client = std::make_unique<Support::IPCClient>(*machine);
  }
  ~NetworkDevices() override
  {
    // The machine is destroyed while the path still leads to the scratch folder; the path is
    // cleared afterwards so that later tests don't inherit it.
    machine.reset();
    File::ClearUserPath(UserPathIndex::SessionWiiRootDir);
  }

  // Before the machine starts, as the guest would have left them.
  void Put(std::string_view path, u16 uid, const Bytes& bytes)
  {
    // The path names the file itself, and the folders above it are what gets made. A failed
    // assertion here ends Put but not the test that called it.
    ASSERT_EQ(fs->CreateMissingDirectories(uid, uid, path, 0, {}), FS::ResultCode::Success);
    ASSERT_EQ(FS::WriteWholeFile(*fs, uid, uid, path, bytes), FS::ResultCode::Success);
  }
  std::optional<Bytes> Get(std::string_view path, u16 uid)
  {
    // Reads through the test's own view of the folder, not through the machine, so it shows what
    // has really reached the host.
    return FS::ReadWholeFile(*fs, uid, uid, path);
  }

  Support::ScratchFolder nand_folder;
  Support::ScratchFolder settings_folder;
  // Initialized from nand_folder, which therefore has to be declared before it.
  std::shared_ptr<FS::FileSystem> fs = std::make_shared<FS::HostFileSystem>(nand_folder.Path());
  std::unique_ptr<Support::Machine> machine;
  std::unique_ptr<Support::IPCClient> client;
};
}  // namespace

TEST_F(NetworkDevices, TheConnectionSettingsAreKeptInMemoryAndInTheNAND)
{
  ASSERT_NO_FATAL_FAILURE(Boot({"Main.General.WirelessMac=00-17-ab-01-02-03"}));
  const s32 fd = client->Open("/dev/net/ncd/manage");
  ASSERT_GE(fd, 0);
  constexpr u32 SIZE = Net::WiiNetConfig::SIZE;

  Bytes settings;
  // READ and WRITE work on the file in the NAND, GET and SET on the copy in memory. The steps
  // below tell them apart by changing one and looking at the other.
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_READ_CONFIG, {}, &settings, SIZE), 0);
  EXPECT_EQ(settings[4], 2) << "a fresh console's settings";
  EXPECT_EQ(settings[8], 0xA7);

  // Filled with one byte value that differs from the fresh settings, so each comparison shows at
  // once which copy answered.
  Bytes changed(SIZE, 0x5A);
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_SET_CONFIG, changed), 0);
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_GET_CONFIG, {}, &settings, SIZE), 0);
  EXPECT_EQ(settings, changed);
  EXPECT_NE(Get("/shared2/sys/net/02/config.dat", 13), changed) << "set changes only memory";
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_READ_CONFIG, {}, &settings, SIZE), 0);
  EXPECT_NE(settings, changed) << "read takes the NAND's";

  // The write stores the block that SET had put into memory only, and from here on the file holds
  // it.
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_WRITE_CONFIG, changed), 0);
  EXPECT_EQ(Get("/shared2/sys/net/02/config.dat", 13), changed);

  Bytes mac;
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_GET_WIRELESS_MAC_ADDRESS, {}, &mac, 6),
            0);
  EXPECT_EQ(mac, (Bytes{0x00, 0x17, 0xAB, 0x01, 0x02, 0x03}));

  // One byte too few is refused on the way in, and the same size is refused on the way out. It has
  // a filler of its own, so a partial write would show in the file.
  const Bytes short_block(SIZE - 1, 0x33);
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_WRITE_CONFIG, short_block), IPC_EINVAL);
  EXPECT_EQ(client->IOCtl(fd, NetNCDManageDevice::IOCTL_NCD_GET_CONFIG, {}, &settings, SIZE - 1),
            IPC_EINVAL);
  EXPECT_EQ(client->IOCtl(fd, 0x77, {}), IPC_EINVAL);
  EXPECT_EQ(Get("/shared2/sys/net/02/config.dat", 13), changed) << "nothing of the refused write";
}

namespace
{
constexpr u64 TITLE_ID = 0x00010001'48415445;  // HATE
constexpr const char* DL_LIST = "/shared2/wc24/nwc24dl.bin";
// The folders are the two halves of TITLE_ID in hexadecimal, which is where the service looks for
// the title's image.
constexpr const char* TITLE_IMAGE = "/title/00010001/48415445/data/wc24dl.vff";

// A download list with one task of the title, whose content goes to "news.bin", retried every
// five minutes.
Bytes DownloadList(const std::string& url, u32 task_flags = 0x4)
{
  // The buffer starts out zeroed, which ends both strings and leaves the other entries unused.
  Bytes list(NWC24DL::FILE_SIZE);
  Common::WriteBigEndian<u32>(&list[0], NWC24DL::MAGIC);
  Common::WriteBigEndian<u32>(&list[4], NWC24DL::VERSION);
  // The list's first entry. It holds the low half of the title ID before the high half.
  u8* const entry = &list[0x800];
  Common::WriteBigEndian<u32>(entry + 0x04, task_flags);
  Common::WriteBigEndian<u32>(entry + 0x08, u32(TITLE_ID));
  Common::WriteBigEndian<u32>(entry + 0x0C, u32(TITLE_ID >> 32));
  Common::WriteBigEndian<u16>(entry + 0x1E, 5);
  std::ranges::copy(url, entry + 0x0B4);
  std::ranges::copy(std::string_view("news.bin"), entry + 0x1A0);
  return list;
}

// The entry's index fills the first two bytes, big-endian, and the rest are zero: entry 120 is 00
// 78 00 00.
Bytes DownloadTask(u16 entry_index)
{
  return {u8(entry_index >> 8), u8(entry_index), 0, 0};
}
}  // namespace

// The title's host patch sends the download to the test's server, and what it answers lands in
// the title's VFF image, with the task's next time recorded in the list.
TEST_F(NetworkDevices, ADownloadGoesToThePatchedHostAndIntoTheTitlesImage)
{
  const Support::WebServer server(
      [](const std::string&) { return std::string("the news of the day"); });
  // Names under "invalid" are reserved and never resolve, so the request can reach the server only
  // through the patch.
  const std::string url = fmt::format("http://news.wc24.invalid:{}/today", server.GetPort());
  Put(DL_LIST, WC24_UID, DownloadList(url));
  Put(TITLE_IMAGE, WC24_UID, BlankVFFImage());
  ASSERT_NO_FATAL_FAILURE(Boot());
  // As the title's game settings would give them when it boots.
  IniDocument patches;
  ASSERT_TRUE(patches.Load(
      settings_folder.Write("HATE.ini", "[WC24Patch]\n$Local\nnews.wc24.invalid:127.0.0.1:true\n"
                                        "[WC24Patch_Enabled]\n$Local\n")));
  // The patches aren't part of the machine object; they are loaded after Boot and before the
  // request that needs them.
  WC24PatchEngine::LoadPatches(patches);
  const s32 fd = client->Open("/dev/net/kd/request");
  ASSERT_GE(fd, 0);

  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, DownloadTask(0)), WC24_OK);
  const std::vector<std::string> requests = server.Requests();
  // The list of requests may be empty after a failure. The fallback turns that into a failed
  // comparison where back() would be undefined.
  const std::string last_request = requests.empty() ? std::string() : requests.back();
  EXPECT_TRUE(last_request.starts_with("GET /today ")) << last_request;
  // The answer has 19 characters, and the buffer's size says how many to read.
  Bytes news(19);
  EXPECT_EQ(ReadFromVFF(TITLE_IMAGE, "news.bin", *fs, news), WC24_OK);
  EXPECT_EQ(std::string(news.begin(), news.end()), "the news of the day");
  // Loaded anew from the NAND, so it shows what the service stored and not what it holds in
  // memory.
  const NWC24DL list(fs);
  // Five minutes are 300 seconds. A greater value means that the current time was added to the
  // retry interval.
  EXPECT_GT(list.GetNextDownloadTime(0), 300u) << "the console's clock and the retry time";

  // Entry 1 exists in the file but is all zeros.
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, DownloadTask(1)),
            WC24_ERR_NOT_FOUND)
      << "an entry that is not in use";
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, DownloadTask(120)),
            WC24_ERR_NOT_FOUND);
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, {}), IPC_EINVAL);
  // An empty document removes the patches, which would otherwise outlive this machine and redirect
  // names in later tests.
  WC24PatchEngine::LoadPatches(IniDocument());
}

TEST_F(NetworkDevices, ADownloadThatCannotBeMadeChangesNothing)
{
  // The three reasons to fail are a URL of the wrong kind, a flag that isn't supported and a
  // server that isn't there.
  struct Case
  {
    const char* name;
    std::string url;
    u32 task_flags;
    ErrorCode expected;
  };
  const std::string nobody = fmt::format("http://127.0.0.1:{}/news", ClosedPort());
  // 0xC is the flag 0x4 that the other cases use, with 0x8 added to mark the content as encrypted.
  const Case cases[] = {
      {"not on the web", "file:///etc/hostname", 0x4, WC24_ERR_NOT_FOUND},
      {"encrypted", nobody, 0xC, WC24_ERR_FATAL},
      {"no server", nobody, 0x4, WC24_ERR_FATAL},
  };
  Put(TITLE_IMAGE, WC24_UID, BlankVFFImage());
  // Each case writes its list while no machine runs and then boots a new one, because the service
  // takes the list in when it starts.
  for (const Case& c : cases)
  {
    Put(DL_LIST, WC24_UID, DownloadList(c.url, c.task_flags));
    ASSERT_NO_FATAL_FAILURE(Boot());
    const s32 fd = client->Open("/dev/net/kd/request");
    EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, DownloadTask(0)),
              c.expected)
        << c.name;
    // The image must be the blank one byte for byte. The unchanged list shows that no next
    // download time was recorded either.
    EXPECT_EQ(Get(TITLE_IMAGE, WC24_UID), BlankVFFImage()) << c.name;
    EXPECT_EQ(Get(DL_LIST, WC24_UID), DownloadList(c.url, c.task_flags)) << c.name;
    machine.reset();
  }

  // 100 bytes are far too few for a list, so the service must reject it by its size.
  Put(DL_LIST, WC24_UID, Bytes(100));
  ASSERT_NO_FATAL_FAILURE(Boot());
  const s32 fd = client->Open("/dev/net/kd/request");
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DOWNLOAD_NOW, DownloadTask(0)),
            WC24_ERR_FATAL)
      << "a list that was bad when the kernel started stays off";
}

namespace
{
constexpr const char* SEND_LIST = "/shared2/wc24/mbox/wc24send.ctl";
constexpr const char* SEND_BOX = "/shared2/wc24/mbox/wc24send.mbx";

// Two mails wait: entry 3 with ID 42 and entry 5 with ID 43.
Bytes SendList()
{
  // The words at the start hold the number of mails, their total size of 20 bytes and, at 0x1C,
  // 128.
  Bytes list(Mail::WC24SendList::FILE_SIZE);
  Common::WriteBigEndian<u32>(&list[0], Mail::WC24SendList::MAGIC);
  Common::WriteBigEndian<u32>(&list[4], Mail::WC24SendList::VERSION);
  Common::WriteBigEndian<u32>(&list[8], 2);
  Common::WriteBigEndian<u32>(&list[0x10], 11 + 9);
  Common::WriteBigEndian<u32>(&list[0x1C], 128);
  for (const auto& [index, id, size] : {std::tuple{3u, 42u, 11u}, std::tuple{5u, 43u, 9u}})
  {
    // Entries have 128 bytes and follow a header of the same size, so entry 3 begins at 512 and
    // entry 5 at 768. The ID comes first and the mail's size 8 bytes later.
    Common::WriteBigEndian<u32>(&list[128 + 128 * index], id);
    Common::WriteBigEndian<u32>(&list[128 + 128 * index + 8], size);
  }
  return list;
}

// A blank send box with its folder "mb", which takes the first cluster.
Bytes SendBox()
{
  // The folder is written straight into the FAT structures, because the helper used for the mails
  // stores files and needs the folder to be there already.
  Bytes image = BlankVFFImage();
  const std::optional<Common::Fat::Geometry> geometry =
      GetVFFGeometry(VFFHeader(BLANK_VFF_VOLUME_SIZE, 0x20));
  EXPECT_TRUE(geometry);
  // Sector 0 of the volume is the header, which is shorter.
  const auto at = [&](u64 sector) { return &image[512 * sector - (512 - VFF_HEADER_SIZE)]; };
  // The copies of the table have to agree, so each one gets the same entry.
  for (u32 fat = 0; fat < geometry->fat_count; ++fat)
  {
    u8* const entries = at(geometry->fat_start + u64(fat) * geometry->sectors_per_fat);
    // FAT12 packs two entries into three bytes, and cluster 2 takes byte 3 and the low half of
    // byte 4. FF 0F gives 0xFFF, the end of a chain, so the folder has this one cluster.
    entries[3] = 0xFF;
    entries[4] = 0x0F;
  }
  // A directory entry starts with an 11-character name padded with spaces. Byte 11 holds the
  // attributes, where 0x10 is a directory, and byte 26 the first cluster, here the one that was
  // marked above.
  u8* const folder = at(geometry->root);
  std::ranges::copy(std::string_view("MB         "), folder);
  folder[11] = 0x10;
  folder[26] = 2;
  return image;
}
}  // namespace

TEST_F(NetworkDevices, MailWaitingInTheSendBoxIsHandedOutAndRemovedOnceSent)
{
  Put(SEND_LIST, WC24_UID, SendList());
  Put(SEND_BOX, WC24_UID, SendBox());
  const std::string first = "Hello there";
  // The file's name is the mail's ID padded to seven digits, and its 11 bytes match the size in
  // SendList. Both mails are stored before the machine starts.
  ASSERT_EQ(WriteToVFF(SEND_BOX, "mb/s0000042.msg", *fs, Bytes(first.begin(), first.end())),
            WC24_OK);
  ASSERT_EQ(WriteToVFF(SEND_BOX, "mb/s0000043.msg", *fs, Bytes(9, 'x')), WC24_OK);
  ASSERT_NO_FATAL_FAILURE(Boot());
  const s32 fd = client->Open("/dev/net/kd/request");

  Bytes waiting;
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_GET_MAIL_TO_SEND, {}, &waiting, 16),
            WC24_OK);
  // The reply is the number of mails followed by their entry indexes, with the rest zero. The
  // indexes are places in the list, 3 and 5, not the mails' IDs.
  EXPECT_EQ(waiting, (Bytes{0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0}));
  Bytes mail;
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_READ_MAIL, Word(3), &mail, 16), WC24_OK);
  // The mail has 11 bytes and the buffer 16, so just the beginning is compared.
  EXPECT_EQ(std::string(mail.begin(), mail.begin() + 11), first);
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_READ_MAIL, Word(3), &mail, 10),
            IPC_EINVAL)
      << "a buffer too small for the mail";
  // Entry 4 lies between two that are in use but is itself empty.
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_READ_MAIL, Word(4), &mail, 16),
            WC24_ERR_NOT_FOUND);

  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DELETE_SENT_MAIL, Word(3)), WC24_OK);
  Bytes left(42);
  // Deleting has to change two files: the mail leaves the box here, and its entry leaves the list
  // below.
  EXPECT_EQ(ReadFromVFF(SEND_BOX, "mb/s0000042.msg", *fs, left), WC24_ERR_FILE_OPEN);
  const std::optional<Bytes> list = Get(SEND_LIST, WC24_UID);
  ASSERT_TRUE(list);
  EXPECT_EQ(Common::ReadBigEndian<u32>(&(*list)[8]), 1u) << "one mail waits";
  // An ID of zero marks the entry as free.
  EXPECT_EQ(Common::ReadBigEndian<u32>(&(*list)[128 + 128 * 3]), 0u);
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DELETE_SENT_MAIL, Word(3)),
            WC24_ERR_NOT_FOUND);
  // One mail is left, so the reply needs a word for the count and one for the index, 8 bytes in
  // total.
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_GET_MAIL_TO_SEND, {}, &waiting, 4),
            IPC_EINVAL)
      << "no room for the one index";
}

TEST_F(NetworkDevices, AnUnusableSendListOffersNoMail)
{
  // Too short for a list. There is no send box either, and the requests must fail without relying
  // on one.
  Put(SEND_LIST, WC24_UID, Bytes(100));
  ASSERT_NO_FATAL_FAILURE(Boot());
  const s32 fd = client->Open("/dev/net/kd/request");
  Bytes waiting;
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_GET_MAIL_TO_SEND, {}, &waiting, 16),
            WC24_ERR_FATAL);
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_READ_MAIL, Word(3), &waiting, 16),
            WC24_ERR_FATAL);
  EXPECT_EQ(client->IOCtl(fd, NetKDRequestDevice::IOCTL_KD_DELETE_SENT_MAIL, Word(3)),
            WC24_ERR_FATAL);
}

TEST_F(NetworkDevices, TheSDSlotHoldsTheUsersImageOrABlankCard)
{
  const std::string image = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  // The image lies in the user folder, not in the scratch NAND, so one left by another test has to
  // go first.
  File::Delete(image);
  ASSERT_NO_FATAL_FAILURE(Boot({"Main.Core.WiiSDCard=False"}));
  // The slot can be opened without a card; what is missing is the image behind it.
  const s32 empty_slot = client->Open("/dev/sdio/slot0");
  EXPECT_GE(empty_slot, 0);
  EXPECT_FALSE(File::Exists(image)) << "no card, no image";
  EXPECT_EQ(client->Close(empty_slot), 0);

  // Boots again with the default settings, where the slot has a card.
  ASSERT_NO_FATAL_FAILURE(Boot());
  const auto slot = std::static_pointer_cast<SDIOSlot0Device>(
      machine->GetSystem().GetIOS()->GetDeviceByName("/dev/sdio/slot0"));
  const s32 fd = client->Open("/dev/sdio/slot0");
  ASSERT_GE(fd, 0);
  // The card is present only while the device is open. Opening it made the missing image.
  EXPECT_TRUE(slot->HasCard());
  // The size is given in MiB, and shifting it by 20 turns it into bytes.
  EXPECT_EQ(File::GetSize(image), SDIOSlot0Device::BLANK_CARD_MIB << 20);
  EXPECT_EQ(client->Close(fd), 0);
  EXPECT_FALSE(slot->HasCard());

  // 21 bytes of text are no real card, but they can be opened as a file, and that is what counts.
  // A new blank card would show by its size.
  ASSERT_TRUE(File::WriteStringToFile(image, "the player's own card"));
  const s32 own = client->Open("/dev/sdio/slot0");
  EXPECT_GE(own, 0);
  EXPECT_TRUE(slot->HasCard());
  EXPECT_EQ(File::GetSize(image), 21u) << "an image that opens is left as it is";
  EXPECT_EQ(client->Close(own), 0);

  // Something that is there but cannot be opened as an image is never replaced.
  ASSERT_TRUE(File::Delete(image) && File::CreateDir(image));
  // The capture starts before the open, so that it sees the messages of this attempt.
  const Support::LogCapture log;
  EXPECT_GE(client->Open("/dev/sdio/slot0"), 0);
  EXPECT_FALSE(slot->HasCard());
  EXPECT_TRUE(log.Contains("could not be opened"));
  EXPECT_FALSE(log.Contains("making a blank one"));
  EXPECT_TRUE(File::IsDirectory(image));
  // The machine lets go of the slot before the folder is removed. The folder would otherwise stand
  // in the way of the image in later tests.
  machine.reset();
  File::DeleteDirRecursively(image);
}

TEST_F(NetworkDevices, LaunchingGameCubeModeTurnsTheConsoleIntoAGameCube)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  Core::System& system = machine->GetSystem();
  const s32 fd = client->Open("/dev/es");
  ASSERT_GE(fd, 0);
  Bytes title(8);
  // The buffer is reused for both launches. This title is well formed but isn't the one that may
  // be launched, whereas the empty request below fails for its size, with another error.
  Common::WriteBigEndian<u64>(title.data(), 0x00010001'48415445);
  EXPECT_EQ(client->IOCtl(fd, ESDevice::IOCTL_ES_LAUNCH, title), ES_EINVAL)
      << "no other title can be launched";
  EXPECT_EQ(client->IOCtl(fd, ESDevice::IOCTL_ES_LAUNCH, {}), IPC_EINVAL);
  EXPECT_TRUE(system.IsWii());

  Common::WriteBigEndian<u64>(title.data(), GAMECUBE_MODE_TITLE_ID);
  // Sent without waiting, because a launch that succeeds is never answered.
  const Support::IPCClient::Pending launch =
      client->SendIOCtl(fd, ESDevice::IOCTL_ES_LAUNCH, title, 0);
  // Waiting for the answer also lets the machine run, and that is when the switch happens. The
  // mode is checked after it for that reason.
  EXPECT_FALSE(client->IsAnsweredWithin(launch, 0.01)) << "the program that asked is gone";
  EXPECT_FALSE(system.IsWii());
  EXPECT_TRUE(system.IsMIOS());
}

namespace
{
// A server on the loopback that sends back whatever comes in, until its peer closes.
class EchoServer
{
public:
  // The listener is ready before the thread starts, so GetPort and a connect work as soon as the
  // constructor returns.
  EchoServer()
  {
    EXPECT_EQ(m_listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
    m_thread = std::thread([this] { Serve(); });
  }
  ~EchoServer()
  {
    // The thread looks at the flag at least every 20 ms while it waits, so the join is short even
    // if nobody ever connected.
    m_running = false;
    m_thread.join();
  }

  u16 GetPort() const { return m_listener.getLocalPort(); }

private:
  void Serve()
  {
    sf::SocketSelector selector;
    selector.add(m_listener);
    sf::TcpSocket socket;
    // Accept is tried only after the selector has reported the listener as ready, because accept
    // would block and the thread couldn't be stopped. One connection is served; after it the
    // thread never accepts again.
    while (m_running &&
           !(selector.wait(sf::milliseconds(20)) && m_listener.accept(socket) == sf::Socket::Done))
    {
    }
    selector.add(socket);
    char buffer[1024];
    while (m_running)
    {
      std::size_t received = 0;
      if (!selector.wait(sf::milliseconds(20)))
        continue;
      // Sends back as many bytes as arrived, which may be less than the peer sent at once. A
      // closed connection ends the thread here.
      if (socket.receive(buffer, sizeof(buffer), received) != sf::Socket::Done ||
          socket.send(buffer, received) != sf::Socket::Done)
      {
        return;
      }
    }
  }

  sf::TcpListener m_listener;
  // Written by the test's thread and read by the server's.
  std::atomic<bool> m_running = true;
  std::thread m_thread;
};

// Builds a request from big-endian words followed by raw bytes: Fields({5}, "x") is 00 00 00 05
// 78.
Bytes Fields(std::initializer_list<u32> words, std::string_view tail = {})
{
  Bytes bytes;
  for (const u32 word : words)
  {
    const Bytes field = Word(word);
    bytes.insert(bytes.end(), field.begin(), field.end());
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Ten bytes: the socket as a word, the four bytes of the address and the port, high byte first.
// Port 8080 ends the request with 1F 90.
Bytes Peer(s32 socket, const Bytes& address, u16 port)
{
  Bytes bytes = Word(u32(socket));
  bytes.insert(bytes.end(), address.begin(), address.end());
  bytes.push_back(u8(port >> 8));
  bytes.push_back(u8(port));
  return bytes;
}

class SocketService : public NetworkDevices
{
protected:
  void Boot(std::vector<std::string> settings = {})
  {
    // The base class has to boot first, since the open needs its client. The macro stops here if
    // that failed.
    ASSERT_NO_FATAL_FAILURE(NetworkDevices::Boot(std::move(settings)));
    fd = client->Open("/dev/net/ip/top");
    ASSERT_GE(fd, 0);
  }

  // The host's sockets answer in their own time, which the emulated clock does not measure.
  std::optional<s32> Await(const Support::IPCClient::Pending& pending)
  {
    // Up to 20 seconds of real time. Each turn lets the machine run for a moment of emulated time,
    // which gives the service the chance to look at its sockets again.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up)
    {
      if (const std::optional<s32> answer = client->WaitFor(pending, 0.001))
        return answer;
    }
    // An empty result differs from any number, so a caller that compares it with the expected
    // answer fails and doesn't hang.
    return std::nullopt;
  }
  // For requests that depend on the host's network. Those that are answered at once can go through
  // client->IOCtl.
  std::optional<s32> Ask(u32 code, const Bytes& in, u32 out_size = 0)
  {
    return Await(client->SendIOCtl(fd, code, in, out_size));
  }

  s32 fd = -1;
};

const Bytes LOOPBACK = {127, 0, 0, 1};
}  // namespace

// A web request to a name that the title's host patches send to the loopback: the name resolves
// there, the Host header is rewritten, and the capture shows both directions.
TEST_F(SocketService, AGuestTalksToAServerThroughTheHostsSockets)
{
  // Cleared before booting, so that the one capture found at the end belongs to this test.
  const std::string folder = File::GetUserPath(UserPathIndex::DumpSSLDir);
  File::DeleteDirRecursively(folder);
  ASSERT_NO_FATAL_FAILURE(Boot({"Main.Network.DumpAsPCAP=True"}));
  IniDocument patches;
  ASSERT_TRUE(patches.Load(
      settings_folder.Write("HATE.ini", "[WC24Patch]\n$Local\necho.wc24.invalid:127.0.0.1:false\n"
                                        "[WC24Patch_Enabled]\n$Local\n")));
  WC24PatchEngine::LoadPatches(patches);
  EchoServer server;

  const std::string name = "echo.wc24.invalid";
  Bytes address;
  EXPECT_EQ(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_RESOLVE, Bytes(name.begin(), name.end()),
                          &address, 4),
            IPC_SUCCESS);
  EXPECT_EQ(address, LOOPBACK);
  // Word(1) asks for a stream socket; the datagram test passes 2.
  const s32 socket = client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(1));
  ASSERT_GE(socket, 0);
  EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_CONNECT, Peer(socket, address, server.GetPort())),
            IPC_SUCCESS);

  // Asked before anything was sent, the receive waits for the echo.
  const Support::IPCClient::Pending receive =
      client->SendIOCtl(fd, NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(socket)), 256);
  const std::string request = "GET / HTTP/1.1\r\nHost: echo.wc24.invalid\r\n\r\n";
  EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_SEND, Fields({u32(socket)}, request)), s32(request.size()))
      << "the guest's own count, whatever the patch made of it";
  const std::string sent = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The echo may come back in more than one piece.
  std::string echoed;
  // The step sends the next receive before the length is tested again, so one more receive is
  // waiting when the text is complete. Closing the socket below disposes of it.
  for (Support::IPCClient::Pending next = receive; echoed.size() < sent.size();
       next = client->SendIOCtl(fd, NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(socket)), 256))
  {
    const std::optional<s32> received = Await(next);
    // Zero, an error and a timeout stop the test here; without this, the loop would go on for
    // good.
    ASSERT_GT(received.value_or(0), 0);
    const Bytes bytes = client->ReadBuffer(next, 0);
    echoed.append(bytes.begin(), bytes.begin() + *received);
  }
  EXPECT_EQ(echoed, sent);
  EXPECT_EQ(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_CLOSE, Word(u32(socket))), IPC_SUCCESS);
  // Removes the patches, which don't belong to the machine.
  WC24PatchEngine::LoadPatches(IniDocument());

  // Dropping the logger closes its file.
  machine->GetSystem().GetPowerPC().GetDebugInterface().Clear(machine->GetGuard());
  const File::DirectoryTreeEntry entries = File::ScanDirectoryTree(folder, false);
  ASSERT_EQ(entries.children.size(), 1u);
  std::string capture;
  ASSERT_TRUE(File::ReadFileToString(entries.children[0].physical_name, capture));
  // The server echoes the patched text, so the same string has to occur twice, once for each
  // direction. The search for the second starts one character after the first.
  const size_t first = capture.find(sent);
  ASSERT_NE(first, std::string::npos) << "what went out";
  EXPECT_NE(capture.find(sent, first + 1), std::string::npos) << "what came back";
  // The guest's own name for the host must not appear: the capture records what was really sent,
  // after the patch.
  EXPECT_EQ(capture.find("echo.wc24.invalid"), std::string::npos);
}

// A datagram socket takes its peer from a connection, and each send and receive is one datagram.
TEST_F(SocketService, DatagramsGoToThePeerAndComeBackWhole)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  sf::UdpSocket peer;
  // The peer is the test's own socket, so no server thread is needed.
  ASSERT_EQ(peer.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  const s32 socket = client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(2));
  ASSERT_GE(socket, 0);
  EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_CONNECT, Peer(socket, LOOPBACK, peer.getLocalPort())),
            IPC_SUCCESS);
  // Waits from before the first send, so it's answered by the datagram that the peer returns at
  // the end.
  const Support::IPCClient::Pending receive =
      client->SendIOCtl(fd, NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(socket)), 64);
  EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_SEND, Fields({u32(socket)}, "ping")), 4);

  sf::SocketSelector selector;
  selector.add(peer);
  // A receive on its own would block for good if the datagram never came.
  ASSERT_TRUE(selector.wait(sf::seconds(20)));
  char datagram[64];
  std::size_t size = 0;
  sf::IpAddress sender;
  unsigned short port = 0;
  // Also yields the address of the guest's socket on the host, which is where the answer has to
  // go.
  ASSERT_EQ(peer.receive(datagram, sizeof(datagram), size, sender, port), sf::Socket::Done);
  EXPECT_EQ(std::string(datagram, size), "ping");
  const std::string answer = "a longer answer";
  ASSERT_EQ(peer.send(answer.data(), answer.size(), sender, port), sf::Socket::Done);
  // 15 bytes into a buffer of 64: the result is the datagram's length, not the buffer's.
  EXPECT_EQ(Await(receive), s32(answer.size()));
  const Bytes received = client->ReadBuffer(receive, 0);
  EXPECT_EQ(std::string(received.begin(), received.begin() + answer.size()), answer);
}

TEST_F(SocketService, RequestsThatCannotBeCarriedOutAreRefused)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  // One socket that works, so that cases which use it fail for the reason in their name and not
  // for a missing socket.
  const s32 socket = client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(1));
  ASSERT_GE(socket, 0);
  struct Case
  {
    const char* name;
    u32 code;
    Bytes in;
    u32 out_size;
    s32 expected;
  };
  // The cases run in order on one machine. Bad sizes and values give IPC_EINVAL, while a bad
  // socket number, whether unused or out of range, gives SO_ENOSOCKET.
  const Case cases[] = {
      {"a kind of socket that does not exist", NetIPTopDevice::IOCTL_SO_SOCKET, Word(3), 0,
       IPC_EINVAL},
      {"no kind", NetIPTopDevice::IOCTL_SO_SOCKET, {}, 0, IPC_EINVAL},
      {"a socket never made", NetIPTopDevice::IOCTL_SO_RECEIVE, Word(20), 16,
       NetIPTopDevice::SO_ENOSOCKET},
      {"a socket beyond the table", NetIPTopDevice::IOCTL_SO_CLOSE, Word(0x8000'0000), 0,
       NetIPTopDevice::SO_ENOSOCKET},
      {"a peer without its port", NetIPTopDevice::IOCTL_SO_CONNECT, Fields({u32(socket)}), 0,
       IPC_EINVAL},
      {"a port that nobody listens on", NetIPTopDevice::IOCTL_SO_CONNECT,
       Peer(socket, LOOPBACK, ClosedPort()), 0, NetIPTopDevice::SO_EFAILED},
      {"a receive with no room", NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(socket)), 0,
       IPC_EINVAL},
      {"an empty name", NetIPTopDevice::IOCTL_SO_RESOLVE, Bytes(4, 0), 4, IPC_EINVAL},
      {"no room for the address", NetIPTopDevice::IOCTL_SO_RESOLVE, Bytes{'a'}, 3, IPC_EINVAL},
      {"a request that does not exist", 0x99, {}, 0, IPC_EINVAL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ask(c.code, c.in, c.out_size), c.expected) << c.name;

  // Starts at 1 because the first socket is still open. It also shows that the refused requests
  // above took no place in the table.
  for (size_t made = 1; made < NetIPTopDevice::MAX_SOCKETS; ++made)
    ASSERT_GE(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(2)), 0);
  EXPECT_EQ(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(2)),
            NetIPTopDevice::SO_ENOMORE);
}

// What waits on a socket is answered when the socket goes: closed by the guest, or lost to a state
// that cannot bring the host's socket back.
TEST_F(SocketService, RequestsWaitingOnASocketThatGoesAreAnswered)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  EchoServer server;
  // The numbers come from the guest's table, and the socket is connected when the lambda returns.
  const auto connected = [&] {
    const s32 socket = client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(1));
    EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_CONNECT, Peer(socket, LOOPBACK, server.GetPort())),
              IPC_SUCCESS);
    return socket;
  };

  const s32 socket = connected();
  const Support::IPCClient::Pending receive =
      client->SendIOCtl(fd, NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(socket)), 16);
  // Makes sure that the request is really waiting; an answer that was already there would make the
  // check after the close meaningless.
  EXPECT_FALSE(client->IsAnsweredWithin(receive, 0.01)) << "nothing has come";
  EXPECT_EQ(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_CLOSE, Word(u32(socket))), IPC_SUCCESS);
  // The waiting request gets the same error as a send that comes after the close.
  EXPECT_EQ(Await(receive), NetIPTopDevice::SO_ENOSOCKET);
  EXPECT_EQ(Ask(NetIPTopDevice::IOCTL_SO_SEND, Fields({u32(socket)}, "late")),
            NetIPTopDevice::SO_ENOSOCKET);

  Core::System& system = machine->GetSystem();
  // The server has served its one connection, but its listener still queues this one, so the
  // connect succeeds and nothing is ever sent back.
  const Support::IPCClient::Pending waiting =
      client->SendIOCtl(fd, NetIPTopDevice::IOCTL_SO_RECEIVE, Word(u32(connected())), 16);
  EXPECT_FALSE(client->IsAnsweredWithin(waiting, 0.01));
  const std::vector<u8> state = State::SaveToBuffer(system);
  // The state is loaded into the same machine, so the request's place in memory is as it was,
  // while the connection is not restored.
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  EXPECT_EQ(Await(waiting), NetIPTopDevice::SO_ENOSOCKET);
}

namespace
{
constexpr std::string_view TLS_HOST = "ssl.wc24.invalid";

// A missing fixture is reported here by name and gives empty bytes.
Bytes TlsFixture(std::string_view name)
{
  std::string text;
  EXPECT_TRUE(File::ReadFileToString(Support::BuildPath("fixtures/tls/").append(name), text))
      << name;
  return Bytes(text.begin(), text.end());
}

// A TLS server on the loopback with the certificate that the made-up root signed for TLS_HOST. For
// each connection it reads one request, answers it and says goodbye.
class TlsServer
{
public:
  explicit TlsServer(std::string reply) : m_reply(std::move(reply))
  {
    // The structures are initialized before anything can fail, so that the destructor may free
    // them in either case.
    mbedtls_x509_crt_init(&m_certificate);
    mbedtls_pk_init(&m_key);
    mbedtls_ssl_config_init(&m_config);
    Bytes certificate = TlsFixture("server.pem");
    Bytes key = TlsFixture("server.key");
    // mbedTLS recognizes PEM by its terminating zero, which has to be counted in the length.
    certificate.push_back(0);
    key.push_back(0);
    EXPECT_EQ(mbedtls_x509_crt_parse(&m_certificate, certificate.data(), certificate.size()), 0);
    EXPECT_EQ(mbedtls_pk_parse_key(&m_key, key.data(), key.size(), nullptr, 0), 0);
    EXPECT_EQ(mbedtls_ssl_config_defaults(&m_config, MBEDTLS_SSL_IS_SERVER,
                                          MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT),
              0);
    // A configuration has no source of random numbers by default, and the handshake needs one.
    mbedtls_ssl_conf_rng(
        &m_config,
        [](void*, unsigned char* output, size_t size) {
          Random::Generate(output, size);
          return 0;
        },
        nullptr);
    // The configuration keeps pointers to the certificate and the key, so both must live as long
    // as it does.
    EXPECT_EQ(mbedtls_ssl_conf_own_cert(&m_config, &m_certificate, &m_key), 0);
    EXPECT_EQ(m_listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
    m_thread = std::thread([this] { Serve(); });
  }
  ~TlsServer()
  {
    // The thread uses the configuration, the key and the certificate, so it has to be finished
    // before they are freed.
    m_running = false;
    m_thread.join();
    mbedtls_ssl_config_free(&m_config);
    mbedtls_pk_free(&m_key);
    mbedtls_x509_crt_free(&m_certificate);
  }

  u16 GetPort() const { return m_listener.getLocalPort(); }
  std::string LastRequest()
  {
    // The server's thread may be writing the string, so it's copied under the lock.
    const std::lock_guard lock(m_mutex);
    return m_last_request;
  }

private:
  // mbedTLS passes its callbacks a single pointer, so whatever they need is gathered here,
  // including the server for its stop flag.
  struct Connection
  {
    TlsServer& server;
    sf::TcpSocket socket;
    sf::SocketSelector selector;
  };

  void Serve()
  {
    sf::SocketSelector selector;
    selector.add(m_listener);
    while (m_running)
    {
      // Made anew for each turn, so no socket or selector entry is carried over from the
      // connection before.
      Connection connection{*this, {}, {}};
      // Nothing to accept within 20 ms leads back to the test of m_running.
      if (!selector.wait(sf::milliseconds(20)) ||
          m_listener.accept(connection.socket) != sf::Socket::Done)
      {
        continue;
      }
      connection.selector.add(connection.socket);
      mbedtls_ssl_context ssl;
      mbedtls_ssl_init(&ssl);
      if (mbedtls_ssl_setup(&ssl, &m_config) == 0)
      {
        // The connection is a local of this turn, and the context that points to it is freed
        // before the turn ends.
        mbedtls_ssl_set_bio(&ssl, &connection, &TlsServer::Send, &TlsServer::Receive, nullptr);
        Answer(ssl);
      }
      mbedtls_ssl_free(&ssl);
    }
  }

  void Answer(mbedtls_ssl_context& ssl)
  {
    // A client that rejects the certificate ends the connection here, and the server goes on to
    // the next one.
    if (mbedtls_ssl_handshake(&ssl) != 0)
      return;
    std::array<unsigned char, 1024> request;
    const int read = mbedtls_ssl_read(&ssl, request.data(), request.size());
    if (read <= 0)
      return;
    {
      const std::lock_guard lock(m_mutex);
      // Stored before the reply is written, so a test that has read the reply finds the request in
      // LastRequest.
      m_last_request.assign(request.begin(), request.begin() + read);
    }
    mbedtls_ssl_write(&ssl, reinterpret_cast<const unsigned char*>(m_reply.data()), m_reply.size());
    // Tells the client that nothing more will come, which is what ends ReadAll.
    mbedtls_ssl_close_notify(&ssl);
  }

  static int Send(void* self, const unsigned char* bytes, size_t size)
  {
    std::size_t sent = 0;
    // May report fewer bytes than it was given; mbedTLS asks again for the rest.
    return static_cast<Connection*>(self)->socket.send(bytes, size, sent) == sf::Socket::Done
               ? int(sent)
               : MBEDTLS_ERR_NET_SEND_FAILED;
  }
  static int Receive(void* self, unsigned char* buffer, size_t size)
  {
    Connection& connection = *static_cast<Connection*>(self);
    // Polls, so that a handshake or a read whose client has gone silent ends when the server is
    // destroyed.
    while (connection.server.m_running)
    {
      if (!connection.selector.wait(sf::milliseconds(20)))
        continue;
      std::size_t received = 0;
      // Zero tells mbedTLS that the stream has ended.
      return connection.socket.receive(buffer, size, received) == sf::Socket::Done ? int(received)
                                                                                   : 0;
    }
    return MBEDTLS_ERR_NET_RECV_FAILED;
  }

  std::string m_reply;
  mbedtls_x509_crt m_certificate;
  mbedtls_pk_context m_key;
  mbedtls_ssl_config m_config;
  sf::TcpListener m_listener;
  std::atomic<bool> m_running = true;
  std::mutex m_mutex;
  std::string m_last_request;
  std::thread m_thread;
};

// The socket service's sockets with TLS on them, as the guest asks for both.
class SSLService : public SocketService
{
protected:
  void Boot(std::vector<std::string> settings = {})
  {
    // The socket device is opened as well, because a context needs one of its sockets.
    ASSERT_NO_FATAL_FAILURE(SocketService::Boot(std::move(settings)));
    ssl = client->Open("/dev/net/ssl");
    ASSERT_GE(ssl, 0);
  }

  // A context on a new socket connected to the server; none when a step is refused.
  std::optional<s32> Context(u16 port, std::string_view host, bool trust_root)
  {
    // The order follows the guest's: connect the socket, make a context for the host name, add the
    // root if wanted, then tie the two together. The handshake is left to the caller, since its
    // result is what the tests look at.
    const s32 socket = client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_SOCKET, Word(1));
    if (socket < 0 ||
        Ask(NetIPTopDevice::IOCTL_SO_CONNECT, Peer(socket, LOOPBACK, port)) != IPC_SUCCESS)
    {
      return std::nullopt;
    }
    const s32 context =
        client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_NEW, Bytes(host.begin(), host.end()));
    if (context < 0)
      return std::nullopt;
    if (trust_root)
    {
      // The request is the context's number followed by the certificate in DER form.
      Bytes root = Word(u32(context));
      const Bytes der = TlsFixture("root.der");
      root.insert(root.end(), der.begin(), der.end());
      if (client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_SET_ROOT_CA, root) != IPC_SUCCESS)
        return std::nullopt;
    }
    if (client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_CONNECT, Fields({u32(context), u32(socket)})) !=
        IPC_SUCCESS)
    {
      return std::nullopt;
    }
    return context;
  }
  // Sends on the TLS device, where Ask would use the socket device, with the same limit in real
  // time.
  std::optional<s32> AskSSL(u32 code, const Bytes& in, u32 out_size = 0)
  {
    return Await(client->SendIOCtl(ssl, code, in, out_size));
  }
  // Everything that comes until the peer closes.
  std::string ReadAll(s32 context)
  {
    std::string text;
    for (;;)
    {
      // Texts longer than 64 bytes are gathered over several reads.
      const Support::IPCClient::Pending read =
          client->SendIOCtl(ssl, NetSSLDevice::IOCTL_SSL_READ, Word(u32(context)), 64);
      const std::optional<s32> count = Await(read);
      // The end, an error and a timeout look alike here. The caller notices by comparing the text.
      if (count.value_or(0) <= 0)
        return text;
      const Bytes bytes = client->ReadBuffer(read, 0);
      text.append(bytes.begin(), bytes.begin() + *count);
    }
  }
  std::string Capture()
  {
    // Clearing the debug interface drops the logger, which closes the file; before that, the
    // capture might be incomplete.
    machine->GetSystem().GetPowerPC().GetDebugInterface().Clear(machine->GetGuard());
    const File::DirectoryTreeEntry entries =
        File::ScanDirectoryTree(File::GetUserPath(UserPathIndex::DumpSSLDir), false);
    EXPECT_EQ(entries.children.size(), 1u);
    std::string capture;
    // With no file the result is empty, and the caller's searches fail without reading past the
    // list.
    if (!entries.children.empty())
      File::ReadFileToString(entries.children[0].physical_name, capture);
    return capture;
  }

  s32 ssl = -1;
};
}  // namespace

// With the SSL dumps on, the capture holds what the guest and the server said; with them off, what
// went over the wire, where the host name stands in the clear and the words do not.
TEST_F(SSLService, AGuestTalksToATrustedServerAndTheCaptureHoldsOneFormOfEachDirection)
{
  const std::string request = "GET /mail HTTP/1.1\r\n\r\n";
  const std::string reply = "two new letters, from a made-up friend";
  for (const bool dumps : {true, false})
  {
    // Each pass starts with an empty folder, since Capture expects exactly one file.
    File::DeleteDirRecursively(File::GetUserPath(UserPathIndex::DumpSSLDir));
    const std::string dump = dumps ? "True" : "False";
    ASSERT_NO_FATAL_FAILURE(
        Boot({"Main.Network.DumpAsPCAP=True", "Main.Network.SSLDumpRead=" + dump,
              "Main.Network.SSLDumpWrite=" + dump}));
    // Made within the loop, so each pass has its own server and LastRequest can't be left over
    // from the first.
    TlsServer server(reply);
    const std::optional<s32> context = Context(server.GetPort(), TLS_HOST, true);
    ASSERT_TRUE(context);
    EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(*context))), IPC_SUCCESS);
    EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_WRITE, Fields({u32(*context)}, request)),
              s32(request.size()));
    EXPECT_EQ(ReadAll(*context), reply);
    // Compared at the server's end of the connection, which shows that the text arrived decrypted
    // and complete.
    EXPECT_EQ(server.LastRequest(), request);
    EXPECT_EQ(client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_SHUTDOWN, Word(u32(*context))),
              IPC_SUCCESS);

    const std::string capture = Capture();
    // The three checks change together: the plain words are there exactly when the dumps are on.
    EXPECT_EQ(capture.find(request) != std::string::npos, dumps);
    EXPECT_EQ(capture.find(reply) != std::string::npos, dumps);
    // The client's first TLS message carries the server's name unencrypted, so the name is a sign
    // that wire traffic was recorded.
    EXPECT_EQ(capture.find(TLS_HOST) != std::string::npos, !dumps);
  }
}

TEST_F(SSLService, APeerThatIsNotVouchedForIsRefused)
{
  struct Case
  {
    const char* name;
    std::string_view host;
    bool trust_root;
    const char* verify;
    s32 expected;
  };
  // The first two cases each have one thing wrong, so either is enough for a refusal. The last has
  // both wrong and still succeeds, because the setting turns the check off.
  const Case cases[] = {
      {"no trusted root", TLS_HOST, false, "True", NetSSLDevice::SSL_EVERIFY},
      {"a certificate for another host", "other.wc24.invalid", true, "True",
       NetSSLDevice::SSL_EVERIFY},
      {"verification switched off", "other.wc24.invalid", false, "False", IPC_SUCCESS},
  };
  for (const Case& c : cases)
  {
    ASSERT_NO_FATAL_FAILURE(Boot({std::string("Main.Network.SSLVerifyCertificates=") + c.verify}));
    TlsServer server("hello");
    const std::optional<s32> context = Context(server.GetPort(), c.host, c.trust_root);
    // The refusal must come from the handshake; the steps before it succeed even for a peer that
    // will be rejected.
    ASSERT_TRUE(context) << c.name;
    EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(*context))), c.expected) << c.name;
  }
}

// A state keeps no connection: a read that waited when it was saved is answered after the load.
TEST_F(SSLService, AReadWaitingAcrossAStateLoadIsAnswered)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  TlsServer server("never read");
  const std::optional<s32> context = Context(server.GetPort(), TLS_HOST, true);
  ASSERT_TRUE(context);
  ASSERT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(*context))), IPC_SUCCESS);
  // Sent after the handshake but with no request written, so the server has no reason to reply and
  // the read has to wait.
  const Support::IPCClient::Pending read =
      client->SendIOCtl(ssl, NetSSLDevice::IOCTL_SSL_READ, Word(u32(*context)), 16);
  EXPECT_FALSE(client->IsAnsweredWithin(read, 0.01)) << "the server waits for a request";
  Core::System& system = machine->GetSystem();
  const std::vector<u8> state = State::SaveToBuffer(system);
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  // The error is the context's and not the socket's: after the load, the TLS device no longer
  // knows the context.
  EXPECT_EQ(Await(read), NetSSLDevice::SSL_ENOCONTEXT);
  EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_READ, Word(u32(*context)), 16),
            NetSSLDevice::SSL_ENOCONTEXT)
      << "the context is gone with its connection";
}

// A context stays on the socket that it was put on until the guest closes that socket: a connect
// to a socket that does not exist changes nothing, and once the socket is closed, the context
// answers as gone, even where TLS still holds the rest of a record that it took in.
TEST_F(SSLService, AContextGoesWithItsSocketAndOnlyWithIt)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  const std::string reply = "two new letters, from a made-up friend";
  TlsServer server(reply);
  const std::optional<s32> context = Context(server.GetPort(), TLS_HOST, true);
  ASSERT_TRUE(context);
  // No socket 9 was made. The handshake that follows still works, which shows that the context
  // kept its first socket.
  EXPECT_EQ(client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_CONNECT, Fields({u32(*context), 9})),
            NetSSLDevice::SSL_ENOCONTEXT);
  ASSERT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(*context))), IPC_SUCCESS);
  ASSERT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_WRITE, Fields({u32(*context)}, "GET")), 3);

  // Takes 4 of the reply's 38 bytes. TLS decrypts a record as a whole, so the other 34 are already
  // on the guest's side when the socket closes.
  const Support::IPCClient::Pending first =
      client->SendIOCtl(ssl, NetSSLDevice::IOCTL_SSL_READ, Word(u32(*context)), 4);
  ASSERT_EQ(Await(first), 4);
  const Bytes start = client->ReadBuffer(first, 0);
  EXPECT_EQ(std::string(start.begin(), start.begin() + 4), reply.substr(0, 4));
  // The context's socket, the first that the service made.
  ASSERT_EQ(client->IOCtl(fd, NetIPTopDevice::IOCTL_SO_CLOSE, Word(0)), IPC_SUCCESS);
  // The leftover bytes could still be delivered without touching the socket, so the service has to
  // check the socket before it asks TLS.
  EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_READ, Word(u32(*context)), 64),
            NetSSLDevice::SSL_ENOCONTEXT);
}

TEST_F(SSLService, RequestsWithoutAUsableContextAreRefused)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  // This context is never tied to a socket, which the handshake case below relies on.
  const s32 context =
      client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_NEW, Bytes(TLS_HOST.begin(), TLS_HOST.end()));
  ASSERT_GE(context, 0);
  struct Case
  {
    const char* name;
    u32 code;
    Bytes in;
    s32 expected;
  };
  // A malformed request gives IPC_EINVAL, while a number that leads to no usable context or socket
  // gives SSL_ENOCONTEXT.
  const Case cases[] = {
      {"an empty host name", NetSSLDevice::IOCTL_SSL_NEW, Bytes(4, 0), IPC_EINVAL},
      {"a root that is no certificate", NetSSLDevice::IOCTL_SSL_SET_ROOT_CA,
       Fields({u32(context)}, "not DER"), IPC_EINVAL},
      {"a socket never made", NetSSLDevice::IOCTL_SSL_CONNECT, Fields({u32(context), 9}),
       NetSSLDevice::SSL_ENOCONTEXT},
      {"a handshake with no socket", NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(context)),
       NetSSLDevice::SSL_ENOCONTEXT},
      {"a context never made", NetSSLDevice::IOCTL_SSL_WRITE, Fields({5}, "x"),
       NetSSLDevice::SSL_ENOCONTEXT},
      {"a context beyond the table", NetSSLDevice::IOCTL_SSL_READ, Word(0x100),
       NetSSLDevice::SSL_ENOCONTEXT},
      {"no context at all", NetSSLDevice::IOCTL_SSL_SHUTDOWN, {}, IPC_EINVAL},
  };
  // Each request has 16 bytes of room for a reply, so none is refused for lack of it.
  for (const Case& c : cases)
    EXPECT_EQ(AskSSL(c.code, c.in, 16), c.expected) << c.name;

  // The context has survived the refused requests, including the bad root, and can still be shut
  // down.
  EXPECT_EQ(client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_SHUTDOWN, Word(u32(context))), IPC_SUCCESS);
  EXPECT_EQ(AskSSL(NetSSLDevice::IOCTL_SSL_HANDSHAKE, Word(u32(context))),
            NetSSLDevice::SSL_ENOCONTEXT)
      << "a context that was shut down";
  // Counts from 0, unlike the socket test: the shutdown has freed the one context that existed, so
  // the whole table must be available again.
  for (size_t made = 0; made < NetSSLDevice::MAX_CONTEXTS; ++made)
    ASSERT_GE(client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_NEW, Bytes{'a'}), 0);
  EXPECT_EQ(client->IOCtl(ssl, NetSSLDevice::IOCTL_SSL_NEW, Bytes{'a'}), NetSSLDevice::SSL_ENOMORE);
}
