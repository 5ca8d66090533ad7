/*
 * Checks the files WiiConnect24 keeps in the emulated file system, along with the network settings
 * and host patches it works with. The fixture builds valid images of those files, and a test
 * damages a chosen field, stores the bytes and constructs the class that loads them. As loading
 * happens in the constructors, a test must store its file and start capturing the log beforehand.
 * The checks then look at the object, the log and the stored file, because a bad file may be kept,
 * replaced or deleted depending on which one it is.
 */
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/IniDocument.h"
#include "Common/Swap.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/NWC24Config.h"
#include "Core/IOS/Network/KD/NWC24DL.h"
#include "Core/IOS/Network/KD/WC24FriendList.h"
#include "Core/IOS/Network/KD/WC24Send.h"
#include "Core/IOS/Network/MACUtils.h"
#include "Core/IOS/Network/NCD/WiiNetConfig.h"
#include "Core/WC24PatchEngine.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "WiiFilesFixture.h"

using namespace IOS::HLE;
using namespace IOS::HLE::NWC24;
using Common::ReadBigEndian;
using Common::WriteBigEndian;

namespace
{
constexpr const char* CONFIG = "/shared2/wc24/nwc24msg.cfg";
constexpr const char* BACKUP = "/shared2/wc24/nwc24msg.cbk";
constexpr const char* SEND_LIST = "/shared2/wc24/mbox/wc24send.ctl";
constexpr const char* DL_LIST = "/shared2/wc24/nwc24dl.bin";

// Adds builders for the file images. They return plain bytes, so a test can break one field before
// storing them.
class WiiConnect24 : public WiiFiles
{
protected:
  void Store(std::string_view path, const std::vector<u8>& bytes)
  {
    ASSERT_EQ(fs->CreateMissingDirectories(WC24_UID, WC24_GID, path, 0, {}),
              FS::ResultCode::Success);
    ASSERT_EQ(FS::WriteWholeFile(*fs, WC24_UID, WC24_GID, path, bytes), FS::ResultCode::Success);
  }
  // Empty when the file cannot be read, which the tests use to see that it was deleted or never
  // written.
  std::optional<std::vector<u8>> Stored(std::string_view path)
  {
    return FS::ReadWholeFile(*fs, WC24_UID, WC24_GID, path);
  }

  // A valid configuration, as a fresh one is written.
  std::vector<u8> ValidConfig()
  {
    // Constructed for its effect: with no file stored, the constructor writes the fresh
    // configuration that is read back below.
    const NWC24Config config(fs);
    return *Stored(CONFIG);
  }

  // Adds up the 255 big-endian words before offset 0x3FC, wrapping at 32 bits, and stores the sum
  // there. Call it after the last change to a configuration; otherwise the checksum is reported in
  // addition to the fault a test wants to show.
  static void Seal(std::vector<u8>& config)
  {
    u32 sum = 0;
    for (size_t offset = 0; offset < 0x3FC; offset += 4)
      sum += ReadBigEndian<u32>(&config[offset]);
    WriteBigEndian<u32>(&config[0x3FC], sum);
  }

  // The count in the header and the number of filled entries are given separately, so that tests
  // can make them disagree. At most 127 entries fit after the 128-byte header.
  static std::vector<u8> SendList(u32 mails, u32 used_entries, u32 next_entry = 128)
  {
    std::vector<u8> list(Mail::WC24SendList::FILE_SIZE);
    WriteBigEndian<u32>(&list[0], Mail::WC24SendList::MAGIC);
    WriteBigEndian<u32>(&list[4], Mail::WC24SendList::VERSION);
    WriteBigEndian<u32>(&list[8], mails);
    WriteBigEndian<u32>(&list[0x1C], next_entry);
    for (u32 i = 0; i < used_entries; ++i)
    {
      // A mail's ID, from 40 upwards, so that an ID cannot be mistaken for its index. Entries not
      // filled here keep the ID 0.
      WriteBigEndian<u32>(&list[128 + 128 * i], 40 + i);
      WriteBigEndian<u32>(&list[128 + 128 * i + 8], 1000);
    }
    WriteBigEndian<u32>(&list[0x10], 1000 * used_entries);
    return list;
  }

  static std::vector<u8> DownloadList()
  {
    std::vector<u8> list(NWC24DL::FILE_SIZE);
    WriteBigEndian<u32>(&list[0], NWC24DL::MAGIC);
    WriteBigEndian<u32>(&list[4], NWC24DL::VERSION);
    // Entries start at 0x800 and take 512 bytes each. This first one describes a complete task.
    u8* entry = &list[0x800];
    WriteBigEndian<u32>(entry + 0x08, 2);
    WriteBigEndian<u32>(entry + 0x0C, 1);
    // The retry interval in minutes: 5 is read back as 300 seconds.
    WriteBigEndian<u16>(entry + 0x1E, 5);
    entry[0x25] = 5;
    // Sets bits 7 and 1. Bit 7 makes subtask 7 a valid one while 6 is not, and the clear bit 0
    // leaves the content name without a suffix.
    WriteBigEndian<u32>(entry + 0x28, 0x0000'0082);
    const std::string url = "https://news.wc24.invalid/feed";
    std::ranges::copy(url, entry + 0xB4);
    const std::string name = "news.bin";
    std::ranges::copy(name, entry + 0x1A0);
    // The second entry gets a subtask type and flags but no application, so it does not count as
    // existing although its flags can be asked for.
    u8* second = &list[0x800 + 512];
    second[0x25] = 3;
    WriteBigEndian<u32>(second + 0x04, 1 << 3 | 1 << 2);
    return list;
  }
};
}  // namespace

TEST_F(WiiConnect24, AMissingConfigurationIsMadeAfresh)
{
  const NWC24Config config(fs);
  const std::optional<std::vector<u8>> stored = Stored(CONFIG);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), NWC24Config::FILE_SIZE);
  EXPECT_EQ(std::string(stored->begin(), stored->begin() + 4), "WcCf");
  EXPECT_EQ(ReadBigEndian<u32>(&(*stored)[4]), 8u);
  // The stored sum must be the one computed from the loaded bytes, or the next start would report
  // the new file as damaged.
  EXPECT_EQ(ReadBigEndian<u32>(&(*stored)[0x3FC]), config.ComputeChecksum());
  EXPECT_EQ(config.UserId(), 0u);
  EXPECT_EQ(config.CreationStage(), 0u);
  EXPECT_EQ(config.AccountUrl(), "https://account.wc24.invalid/cgi-bin/account.cgi");
  EXPECT_EQ(config.CheckUrl(), "http://check.wc24.invalid/cgi-bin/check.cgi");
  EXPECT_EQ(config.SendUrl(), "https://mail.wc24.invalid/cgi-bin/send.cgi");
  // Read as a C string, so the comparison ends at the first 0 after the domain.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*stored)[0x18])), "@wc24.invalid");
  EXPECT_FALSE(Stored(BACKUP)) << "a reset writes no backup";
}

TEST_F(WiiConnect24, ABrokenConfigurationIsReportedAndKept)
{
  std::vector<u8> valid = ValidConfig();
  struct Case
  {
    const char* name;
    std::vector<u8> bytes;
    std::vector<std::string> messages;
  };
  std::vector<u8> wrong_magic = valid;
  // "X" is one more than "W" in the top byte of the first word, so the sum grows by 0x01000000.
  // Flipping the lowest bit of the checksum's top byte adds the same amount when that byte is
  // even, so the magic remains the one fault.
  wrong_magic[0] = 'X';
  wrong_magic[0x3FC] ^= 1;
  std::vector<u8> version_7 = valid;
  WriteBigEndian<u32>(&version_7[4], 7);
  Seal(version_7);
  std::vector<u8> id_generation = valid;
  // The counter runs from 0 to 31, so 32 is the first value out of range.
  WriteBigEndian<u32>(&id_generation[0x10], 32);
  Seal(id_generation);
  std::vector<u8> checksum = valid;
  // Not sealed again on purpose, so that the stored sum no longer fits.
  checksum[0x20] ^= 0xFF;
  const Case cases[] = {
      {"magic", wrong_magic, {"Magic mismatch"}},
      {"version", version_7, {}},
      {"id generation", id_generation, {"Id gen error"}},
      {"checksum", checksum, {"Checksum mismatch expected"}},
  };
  for (const Case& c : cases)
  {
    Store(CONFIG, c.bytes);
    Support::LogCapture log(Common::Log::LogType::IOS_WC24);
    const NWC24Config config(fs);
    // On top of its own messages, a fault gives one summary line with a code: -27 for the version,
    // -14 for the others.
    std::vector<std::string> expected = c.messages;
    expected.push_back(std::string("There is an error in the config for for WC24: ") +
                       (c.bytes == version_7 ? "-27" : "-14"));
    // The exact number of messages matters: an extra one would mean that the case has a second
    // fault.
    EXPECT_EQ(log.Texts().size(), expected.size()) << c.name;
    for (const std::string& message : expected)
      EXPECT_TRUE(log.Contains(message)) << c.name << ": " << message;
    // A damaged file of the right size is neither rewritten nor dropped, and the object goes on
    // with the damaged bytes.
    EXPECT_EQ(Stored(CONFIG), c.bytes) << c.name;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), config.GetBytes().begin())) << c.name;
  }

  // One byte short, and every byte left is valid, so the length alone causes the replacement.
  std::vector<u8> short_file(valid.begin(), valid.end() - 1);
  Store(CONFIG, short_file);
  const NWC24Config replaced(fs);
  EXPECT_EQ(Stored(CONFIG)->size(), NWC24Config::FILE_SIZE) << "a short file counts as missing";
}

TEST_F(WiiConnect24, TheIdentityFieldsAreSetAsTheServicesAsk)
{
  NWC24Config config(fs);
  config.SetUserId(0x0123'4567'89AB'CDEF);
  // A fresh configuration starts at 0, so 32 steps lead once round.
  for (int i = 0; i < 32; ++i)
    config.AdvanceIdGeneration();
  EXPECT_EQ(config.IdGeneration(), 0u) << "wraps from 31 to 0";
  // The 40 characters are cut to 31, and the reload further down shows that the cut form is what
  // gets stored.
  config.SetPassword(std::string(40, 'p'));
  EXPECT_EQ(config.Password(), std::string(31, 'p'));
  config.SetMailCheckId("short");
  EXPECT_EQ(config.MailCheckId(), "short");
  // The sum covers the fields set above, so it is taken after the last of them and before the file
  // is written.
  config.SetChecksum(config.ComputeChecksum());
  config.Save();
  config.SaveBackup();
  EXPECT_EQ(Stored(BACKUP), Stored(CONFIG));
  const NWC24Config reloaded(fs);
  EXPECT_EQ(reloaded.UserId(), 0x0123'4567'89AB'CDEFu);
  EXPECT_EQ(reloaded.Password(), std::string(31, 'p'));
}

TEST_F(WiiConnect24, SendListsThatCannotBeUsedAreDisabledAndDeleted)
{
  // One byte too few and clearly too many: a size that differs in either direction makes the list
  // unusable.
  for (const size_t size : {size_t(16383), size_t(20000)})
  {
    Store(SEND_LIST, std::vector<u8>(size));
    Support::LogCapture log(Common::Log::LogType::IOS_WC24);
    // The constructor deletes the file, so each round stores its own.
    const Mail::WC24SendList list(fs);
    EXPECT_TRUE(list.IsDisabled()) << size;
    EXPECT_FALSE(Stored(SEND_LIST)) << size;
    EXPECT_TRUE(log.Contains("Mail will be unavailable for this IOS session.")) << size;
  }

  std::vector<u8> wrong_magic = SendList(0, 0);
  wrong_magic[0] = 'X';
  Store(SEND_LIST, wrong_magic);
  const Mail::WC24SendList kept(fs);
  EXPECT_FALSE(kept.IsDisabled()) << "a wrong magic is only reported";
  EXPECT_TRUE(Stored(SEND_LIST));
}

TEST_F(WiiConnect24, TheSendListFindsItsMailAndItsNextEntry)
{
  struct Case
  {
    u32 used;
    u32 next_entry;
    u32 repaired;
  };
  // 200 is no multiple of 128 and 16384 lies past the last entry; both are repaired to the first
  // free entry, 128 + 3 * 128 = 512. A full list has none, so it falls back to 128, the first
  // entry. 0 is left alone.
  const Case offsets[] = {{3, 200, 128 + 3 * 128}, {127, 200, 128}, {3, 0, 0}, {3, 16384, 512}};
  for (const Case& c : offsets)
  {
    Store(SEND_LIST, SendList(c.used, c.used, c.next_entry));
    const Mail::WC24SendList list(fs);
    EXPECT_EQ(ReadBigEndian<u32>(&list.GetBytes()[0x1C]), c.repaired) << c.next_entry;
  }

  // 30 entries are filled and the header claims 20, but one call hands out no more than 16. The
  // search for a free entry goes by the entries and finds 30.
  Store(SEND_LIST, SendList(20, 30));
  const Mail::WC24SendList many(fs);
  std::vector<u32> first_sixteen(16);
  std::iota(first_sixteen.begin(), first_sixteen.end(), 0);
  EXPECT_EQ(many.GetMailToSend(), first_sixteen);
  EXPECT_EQ(many.FindFreeEntry(), 30u);
  // Entry 2 has the ID 40 + 2, and the file is named after the ID and not the index.
  EXPECT_EQ(many.MailFileName(2), "mb/s0000042.msg");

  // The header claims 5 mails where 3 exist; empty entries must not be handed out to make up the
  // number.
  Store(SEND_LIST, SendList(5, 3));
  EXPECT_EQ(Mail::WC24SendList(fs).GetMailToSend(), (std::vector<u32>{0, 1, 2}));
}

TEST_F(WiiConnect24, AMailThatCannotBeDeletedFromItsBoxStaysListed)
{
  Store(SEND_LIST, SendList(3, 3));
  Mail::WC24SendList list(fs);
  // A copy, so the comparison at the end shows whether a failed delete changed the list.
  const auto before = list.GetBytes();
  EXPECT_EQ(list.DeleteMessage(1), WC24_ERR_NOT_FOUND) << "there is no mail box";
  // Indices end at 126, as 128 + 127 * 128 is already the file's 16384 bytes.
  EXPECT_EQ(list.DeleteMessage(127), WC24_ERR_FATAL) << "beyond the last entry";
  EXPECT_EQ(list.GetBytes(), before);
}

TEST_F(WiiConnect24, DownloadTasksAnswerTheSchedulersQuestions)
{
  Store(DL_LIST, DownloadList());
  NWC24DL list(fs);
  ASSERT_FALSE(list.IsDisabled());
  EXPECT_TRUE(list.DoesEntryExist(0));
  EXPECT_FALSE(list.DoesEntryExist(1));
  EXPECT_EQ(list.GetRetryTime(0), 300u);
  EXPECT_EQ(list.GetRetryTime(1), 86400u) << "0 means a day";
  // Times are kept in whole minutes: 119 / 60 is 1, which reads back as 60 seconds. The subtask
  // given here gets the same time as its entry.
  list.SetNextDownloadTime(0, 119, 7);
  EXPECT_EQ(list.GetNextDownloadTime(0), 60u);
  EXPECT_EQ(list.GetLastSubtaskDownloadTime(0, 7), 60u);
  // The subtask number is appended with two digits; without a subtask the URL stays as stored.
  EXPECT_EQ(list.GetDownloadURL(0, 7), "https://news.wc24.invalid/feed.07");
  EXPECT_EQ(list.GetDownloadURL(0, std::nullopt), "https://news.wc24.invalid/feed");
  EXPECT_EQ(list.GetVFFContentName(0, 7), "news.bin") << "bit 0 is clear";
  // The two folder names come from the words at 0x0C and 0x08 of the entry, in that order.
  EXPECT_EQ(list.GetVFFPath(0), "/title/00000001/00000002/data/wc24dl.vff");
  EXPECT_FALSE(list.HasSubtask(0)) << "subtask type 5";
  EXPECT_TRUE(list.HasSubtask(1));
  EXPECT_TRUE(list.IsValidSubtask(0, 7));
  EXPECT_FALSE(list.IsValidSubtask(0, 6));
  EXPECT_TRUE(list.IsEncrypted(1));
  EXPECT_FALSE(list.IsRSASigned(1));
  // Entry 0 has no flags set and counts as signed, so a clear flag stands for a signature.
  EXPECT_TRUE(list.IsRSASigned(0));
  EXPECT_FALSE(list.GetWC24PubkMod(0));

  // The new time is in memory until this call; the second object can see it only through the file.
  list.WriteDlList();
  const NWC24DL reloaded(fs);
  EXPECT_EQ(reloaded.GetNextDownloadTime(0), 60u);
}

TEST_F(WiiConnect24, ABadDownloadListIsDisabledOrLeftAsItWas)
{
  Store(DL_LIST, DownloadList());
  NWC24DL list(fs);
  // Set but not written, so the 600 further down can only come from the list in memory.
  list.SetNextDownloadTime(0, 600, std::nullopt);
  // The guest has since damaged the file: a second read fails and keeps the good list.
  std::vector<u8> version_2 = DownloadList();
  WriteBigEndian<u32>(&version_2[4], 2);
  Store(DL_LIST, version_2);
  // A failed reload differs from a failed first load: the object keeps its list and stays enabled.
  EXPECT_FALSE(list.ReadDlList());
  EXPECT_FALSE(list.IsDisabled());
  EXPECT_EQ(list.Version(), 1u);
  EXPECT_EQ(list.GetNextDownloadTime(0), 600u);

  Support::LogCapture log(Common::Log::LogType::IOS_WC24);
  // The same damaged file is now met by a constructor, which has no earlier list to fall back on:
  // it disables itself and deletes the file.
  const NWC24DL bad(fs);
  EXPECT_TRUE(bad.IsDisabled());
  EXPECT_FALSE(Stored(DL_LIST));
  EXPECT_TRUE(log.Contains("DL list version mismatch"));
  EXPECT_TRUE(log.Contains("WiiConnect24 downloading will be unavailable"));
}

TEST_F(WiiConnect24, TheReceiveListIsOnlyChecked)
{
  std::vector<u8> list(Mail::WC24FriendList::FILE_SIZE);
  // The rest of the first word is 0, so the magic reads as 0x58000000, the 1476395008 of the
  // message.
  list[0] = 'X';
  Store("/shared2/wc24/nwc24fl.bin", list);
  Support::LogCapture log(Common::Log::LogType::IOS_WC24);
  const Mail::WC24FriendList friends(fs);
  EXPECT_TRUE(log.Contains("Receive List magic mismatch (1476395008 != 1466123884)"));
}

TEST_F(WiiConnect24, AShortNetworkConfigurationIsReplacedByTheDefault)
{
  const char* path = "/shared2/sys/net/02/config.dat";
  // This file belongs to user and group 13, unlike the WiiConnect24 files.
  ASSERT_EQ(fs->CreateMissingDirectories(13, 13, path, 0, {}), FS::ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(*fs, 13, 13, path, std::vector<u8>(7000, 0x55)),
            FS::ResultCode::Success);
  Net::WiiNetConfig config;
  config.Load(*fs);
  // The default is zeros except for these two bytes. The old file was filled with 0x55, so any
  // byte carried over from it would show.
  std::vector<u8> expected(Net::WiiNetConfig::SIZE);
  expected[4] = 2;
  expected[8] = 0xA7;
  EXPECT_EQ(FS::ReadWholeFile(*fs, 13, 13, path), expected);
  EXPECT_TRUE(std::ranges::equal(config.GetBytes(), expected));
}

TEST_F(WiiConnect24, TheConsoleMacAddressComesFromTheSettingOrIsMadeUp)
{
  struct Case
  {
    const char* setting;
    const char* address;
  };
  // Separators are skipped and the first 12 hex digits count, so the last four of the second
  // setting are ignored.
  const Case valid[] = {
      {"00-17-ab-01-02-03", "00:17:ab:01:02:03"},
      {"0017AB0102030405", "00:17:ab:01:02:03"},
  };
  for (const Case& c : valid)
  {
    SetBaseSetting(Config::General::WirelessMac, c.setting);
    EXPECT_EQ(Common::MacAddressToString(IOS::Net::ConsoleMacAddress()), c.address);
    // The setting keeps the form it was typed in; it is not rewritten in the form with colons.
    EXPECT_EQ(Config::General::WirelessMac.Get(), c.setting) << "a valid setting is kept";
  }
  for (const char* invalid : {"0017AB01020", ""})
  {
    SetBaseSetting(Config::General::WirelessMac, invalid);
    Support::LogCapture log(Common::Log::LogType::IOS_NET);
    const std::string made = Common::MacAddressToString(IOS::Net::ConsoleMacAddress());
    EXPECT_TRUE(made.starts_with("00:17:ab:")) << made;
    // The address made up is written back to the setting, which is how later calls arrive at the
    // same one.
    EXPECT_EQ(Config::General::WirelessMac.Get(), made);
    EXPECT_EQ(log.Contains("The MAC provided (0017AB01020) is invalid"), *invalid != '\0');
    EXPECT_EQ(Common::MacAddressToString(IOS::Net::ConsoleMacAddress()), made)
        << "later calls keep it";
  }
}

TEST_F(WiiConnect24, HostPatchesComeFromTheGameSettings)
{
  ConfigManager::CreateInstance();
  IniDocument settings;
  // Four rules survive: the one before any "$" name, two under News and one under Both. "maybe" is
  // no boolean and "A:8080:B:true" has one field too many, so both lines are dropped.
  settings.Load(user.Write("patches.ini", "[WC24Patch]\n"
                                          "before:first:false\n"
                                          "$News\n"
                                          "news.old:news.new:false\n"
                                          "dl.old:dl.new:true\n"
                                          "A:B:maybe\n"
                                          "A:8080:B:true\n"
                                          "$Both\n"
                                          "both.old:both.new:false\n"
                                          "[WC24Patch_Enabled]\n"
                                          "$News\n"
                                          "$Both\n"
                                          "[WC24Patch_Disabled]\n"
                                          "$Both\n"));
  // Clears the rules of an earlier title first, so that the count below covers this file alone.
  WC24PatchEngine::ReloadPatches();
  WC24PatchEngine::LoadPatches(settings);
  ASSERT_EQ(WC24PatchEngine::GetPatches().size(), 4u);
  EXPECT_EQ(WC24PatchEngine::GetPatches()[0].name, "");
  EXPECT_EQ(WC24PatchEngine::FindReplacementHost("news.old", false), "news.new");
  // The flag must match the rule's last field: news.old is listed with false and so is not found
  // with true.
  EXPECT_EQ(WC24PatchEngine::FindReplacementHost("news.old", true), std::nullopt);
  EXPECT_EQ(WC24PatchEngine::FindReplacementHost("dl.old", true), "dl.new");
  EXPECT_EQ(WC24PatchEngine::FindReplacementHost("both.old", false), std::nullopt)
      << "enabled and disabled ends disabled";
  EXPECT_EQ(WC24PatchEngine::FindReplacementHost("before", false), std::nullopt) << "never enabled";

  // Turns text into bytes and back. An empty result means that the request is to be sent
  // unchanged.
  const auto patch = [](std::string_view request) -> std::optional<std::string> {
    const auto patched = WC24PatchEngine::PatchHostHeader(
        std::span(reinterpret_cast<const u8*>(request.data()), request.size()));
    if (!patched)
      return std::nullopt;
    return std::string(patched->begin(), patched->end());
  };
  EXPECT_EQ(patch("GET / HTTP/1.1\r\nHost: news.old\r\nAccept: */*\r\n\r\n"),
            "GET / HTTP/1.1\r\nHost: news.new\r\nAccept: */*\r\n\r\n");
  // A Host line at the very end is patched even without a line break after it.
  EXPECT_EQ(patch("GET / HTTP/1.1\r\nHost: news.old"), "GET / HTTP/1.1\r\nHost: news.new");
  EXPECT_EQ(patch("GET / HTTP/1.1\r\nHost: other\r\nHost: news.old\r\n"), std::nullopt)
      << "the first Host line ends the search";
  // The header's name is matched with its exact case.
  EXPECT_EQ(patch("GET / HTTP/1.1\r\nhost: news.old\r\n"), std::nullopt);
  // Shorter than "Host: ", so the search must stop at the end of the data.
  EXPECT_EQ(patch("Host"), std::nullopt);

  // A title without host patches has none, whatever its settings say.
  WC24PatchEngine::ReloadPatches();
  EXPECT_TRUE(WC24PatchEngine::GetPatches().empty());
  ConfigManager::DestroyInstance();
}
