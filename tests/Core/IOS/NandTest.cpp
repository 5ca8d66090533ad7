/*
 * Checks the emulated NAND as it lies in a folder of the host, first through the file system's own
 * calls and then through the title and save code built on it. The fixture gives each test a new
 * scratch folder with the NAND in "nand", so a test can also look beside it for files that went
 * astray. Open handles matter to the order of the steps: they block renames and deletes and use up
 * descriptors until they are destroyed. The later tests write title metadata and saves as plain
 * files and read them back through ESCore and WiiSave.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/WiiSave/WiiSave.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;
using FS::Mode;
using FS::ResultCode;

namespace
{
// Copies the characters without a terminating zero, so Bytes("short") has five bytes.
std::vector<u8> Bytes(std::string_view text)
{
  return {text.begin(), text.end()};
}

class Nand : public testing::Test
{
protected:
  // Dereferences the result unchecked, so the file has to exist.
  std::vector<u8> ReadAll(std::string_view path) { return *FS::ReadWholeFile(fs, 0, 0, path); }

  // The file system takes its root from the scratch folder, so the folder must be declared first;
  // it's also destroyed last.
  Support::ScratchFolder scratch;
  FS::HostFileSystem fs{scratch.Path("nand")};
};
}  // namespace

TEST_F(Nand, FilesAreWrittenSeekedReadRenamedAndDeleted)
{
  // The path ends in a slash, and "sys" is made along with "shared2". The file created next needs
  // it as its parent.
  ASSERT_EQ(fs.CreateMissingDirectories(1, 2, "/shared2/sys/", 0, {}), ResultCode::Success);
  ASSERT_EQ(fs.CreateFile(1, 2, "/shared2/sys/file", 0, {}), ResultCode::Success);
  EXPECT_EQ(fs.CreateFile(1, 2, "/shared2/sys/file", 0, {}), ResultCode::AlreadyExists);
  EXPECT_EQ(fs.CreateFile(1, 2, "/missing/file", 0, {}), ResultCode::NotFound);
  {
    // The handle lives in a block of its own, so that it's closed before the rename and delete
    // further down.
    FS::Result<FS::FileHandle> file = fs.OpenFile(1, 2, "/shared2/sys/file", Mode::ReadWrite);
    ASSERT_TRUE(file);
    const std::vector<u8> text = Bytes("hello, nand");
    EXPECT_EQ(file->Write(std::span<const u8>(text)), 11u);
    // Offset 7 is the "n" of "nand". Four bytes are left for a buffer of eight.
    EXPECT_EQ(file->Seek(7, FS::SeekMode::Set), 7u);
    std::array<u8, 8> tail{};
    EXPECT_EQ(file->Read(std::span(tail)), 4u) << "a short read at the end";
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + 4), "nand");
    // The offset is unsigned, so -5 wraps around and still counts backwards from the end: 11 - 5 =
    // 6. The five bytes read next end exactly at the end of the file.
    EXPECT_EQ(file->Seek(u32(-5), FS::SeekMode::End), 6u);
    EXPECT_EQ(file->Read(std::span(tail).first(5)), 5u) << "reads go on after a short one";
    EXPECT_FALSE(file->Seek(1, FS::SeekMode::End)) << "beyond the end";
    EXPECT_EQ(file->GetStatus()->size, 11u);
  }
  {
    // This handle stays open through the rename and the delete below, and that is why both are
    // refused.
    const FS::Result<FS::FileHandle> read_only = fs.OpenFile(0, 0, "/shared2/sys/file", Mode::Read);
    ASSERT_TRUE(read_only);
    EXPECT_FALSE(read_only->Write(std::span<const u8>(Bytes("x")))) << "opened to read";
    EXPECT_EQ(fs.Rename(0, 0, "/shared2/sys/file", "/shared2/renamed"), ResultCode::InUse);
    EXPECT_EQ(fs.Delete(0, 0, "/shared2"), ResultCode::InUse) << "a folder with an open file";
  }

  // The same rename as before succeeds now that the handle is gone.
  EXPECT_EQ(fs.Rename(0, 0, "/shared2/sys/file", "/shared2/renamed"), ResultCode::Success);
  const auto listing = fs.ReadDirectory(0, 0, "/shared2");
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 2u);
  // The order of the listing is part of the check: "renamed" comes before "sys".
  EXPECT_EQ((*listing)[0].name, "renamed");
  EXPECT_TRUE((*listing)[0].is_file);
  EXPECT_EQ((*listing)[0].size, 11u);
  EXPECT_EQ((*listing)[1].name, "sys");
  // Deleting a folder takes its contents with it, so the file inside is gone as well.
  EXPECT_EQ(fs.Delete(0, 0, "/shared2"), ResultCode::Success);
  EXPECT_EQ(fs.Delete(0, 0, "/shared2"), ResultCode::NotFound);
  EXPECT_EQ(fs.OpenFile(0, 0, "/shared2/renamed", Mode::Read).error(), ResultCode::NotFound);
}

TEST_F(Nand, GuestNamesStayInsideTheRoot)
{
  // These names mean something to a host's file system, or look like an escaped form of one that
  // does, yet to the guest they are ordinary file names.
  const std::string names[] = {"/..", "/.", "/a:b", "/x\\y", "/__2e__", "/con?"};
  for (const std::string& name : names)
  {
    ASSERT_EQ(fs.CreateFile(0, 0, name, 0, {}), ResultCode::Success) << name;
    ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, name, Bytes(name)), ResultCode::Success) << name;
  }
  // Reading starts after every file has been written. If two names led to the same host file, the
  // later text would have replaced the earlier one.
  for (const std::string& name : names)
    EXPECT_EQ(ReadAll(name), Bytes(name)) << "each name is a file of its own: " << name;

  // Counts what lies next to the NAND's root, which is where a "/.." taken literally would lead.
  size_t outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
    outside += entry.path().filename() != "nand";
  EXPECT_EQ(outside, 0u);
  const auto listing = fs.ReadDirectory(0, 0, "/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), std::size(names) + 1) << "the names and /tmp";
}

TEST_F(Nand, MalformedPathsAreRefused)
{
  // The slash makes this one character longer than MAX_PATH_LENGTH.
  const std::string too_long = "/" + std::string(FS::MAX_PATH_LENGTH, 'a');
  for (const std::string_view path : {std::string_view("relative"), std::string_view(),
                                      std::string_view("/ends/"), std::string_view(too_long)})
  {
    EXPECT_EQ(fs.CreateFile(0, 0, path, 0, {}), ResultCode::Invalid) << path;
    EXPECT_EQ(fs.OpenFile(0, 0, path, Mode::Read).error(), ResultCode::Invalid) << path;
  }
  EXPECT_EQ(fs.Delete(0, 0, "/"), ResultCode::Invalid);
}

TEST(HostFileSystem, WithoutAFolderNothingIsTouched)
{
  // With an empty root, joining root and path would give "/shared2" on the host itself, so the
  // calls must be refused and the host's root left alone.
  FS::HostFileSystem nowhere("");
  EXPECT_EQ(nowhere.CreateDirectory(0, 0, "/shared2", 0, {}), ResultCode::Invalid);
  EXPECT_EQ(FS::WriteWholeFile(nowhere, 0, 0, "/file", Bytes("x")), ResultCode::Invalid);
  EXPECT_FALSE(File::Exists("/shared2"));
}

TEST_F(Nand, DescriptorsRunOutAndComeBackWithTheirHandles)
{
  ASSERT_EQ(fs.CreateFile(0, 0, "/file", 0, {}), ResultCode::Success);
  std::vector<FS::FileHandle> handles;
  // Sixteen handles can be open at once. The seventeenth open fails until pop_back destroys a
  // handle and thereby frees its descriptor.
  for (int i = 0; i < 16; ++i)
    handles.push_back(*fs.OpenFile(0, 0, "/file", Mode::Read));
  EXPECT_EQ(fs.OpenFile(0, 0, "/file", Mode::Read).error(), ResultCode::NoFreeHandle);
  handles.pop_back();
  EXPECT_TRUE(fs.OpenFile(0, 0, "/file", Mode::Read));
}

TEST_F(Nand, WholeFilesReplaceTheOldOnesWithoutTheirTails)
{
  // The missing folders "deep" and "er" are made by the call.
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, "/deep/er/file", Bytes("a longer text")),
            ResultCode::Success);
  // Written over the old text in place, "short" would leave "shortger text" behind.
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, "/deep/er/file", Bytes("short")), ResultCode::Success);
  EXPECT_EQ(ReadAll("/deep/er/file"), Bytes("short"));
  EXPECT_TRUE(fs.ReadDirectory(0, 0, "/tmp")->empty()) << "no temporary file is left";

  const FS::Result<FS::FileHandle> file = fs.OpenOrCreateFile(0, 0, "/deep/new", {});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetStatus()->size, 0u);
}

TEST_F(Nand, RedirectedFoldersLieElsewhereOnTheHost)
{
  // Paths below "/title/00010000" go to the other folder, with that prefix taken off.
  // "/title/00010001" differs in its last digit and stays in the NAND.
  FS::HostFileSystem redirected(scratch.Path("nand"), {{"/title/00010000", scratch.Path("other")}});
  ASSERT_EQ(FS::WriteWholeFile(redirected, 0, 0, "/title/00010000/data", Bytes("moved")),
            ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(redirected, 0, 0, "/title/00010001", Bytes("kept")),
            ResultCode::Success);
  EXPECT_TRUE(File::IsFile(scratch.Path("other/data")));
  EXPECT_TRUE(File::IsFile(scratch.Path("nand/title/00010001")));
}

TEST_F(Nand, InstalledTitlesAreListedAndTheirTMDsFound)
{
  constexpr u64 TITLE = 0x0001'0001'5242'5345;
  // Builds the smallest metadata that serves the test: a zeroed header and one content record. The
  // signature type, the title ID, the content count of 1 and the content's ID 0x42 are filled in,
  // and the content's index stays 0.
  std::vector<u8> tmd(TMDReader::HEADER_SIZE + TMDReader::CONTENT_RECORD_SIZE);
  Common::WriteBigEndian<u32>(tmd.data(), 0x10001);  // RSA-2048
  Common::WriteBigEndian<u64>(&tmd[0x18C], TITLE);
  Common::WriteBigEndian<u16>(&tmd[0x1DE], 1);
  Common::WriteBigEndian<u32>(&tmd[TMDReader::HEADER_SIZE], 0x42);
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, NandTitleMetadataFile(TITLE), tmd), ResultCode::Success);
  // A folder whose name isn't a title's number must not turn up in the list.
  ASSERT_EQ(fs.CreateMissingDirectories(0, 0, "/title/00010002/notatitle/", 0, {}),
            ResultCode::Success);

  const ESCore es(fs);
  EXPECT_EQ(es.ListInstalledTitles(), std::vector<u64>{TITLE});
  const TMDReader found = es.FindInstalledTMD(TITLE);
  ASSERT_TRUE(found.IsValid());
  EXPECT_EQ(found.GetTitleId(), TITLE);
  ASSERT_TRUE(found.FindContentById(0x42));
  EXPECT_EQ(found.FindContentById(0x42)->index, 0);
  EXPECT_FALSE(found.FindContentById(0x43));
  EXPECT_FALSE(es.FindInstalledTMD(TITLE + 1).IsValid());
  // Metadata alone was installed, so there is no ticket to find.
  EXPECT_FALSE(es.FindSignedTicket(TITLE).IsValid());
  u64 running = 0;
  EXPECT_LT(es.GetCurrentTitleId(&running), 0) << "no title runs";
}

TEST_F(Nand, SavesCopyFromOneNandToAnother)
{
  constexpr u64 TITLE = 0x0001'0000'5253'4245;
  const std::string data = NandTitleDataPath(TITLE);
  // The banner travels in the save's header, not in its file list; that is why four entries in the
  // folder become three files below.
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, data + "/banner.bin", Bytes("BANNER")),
            ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, data + "/slot0.dat", Bytes("progress")),
            ResultCode::Success);
  ASSERT_EQ(FS::WriteWholeFile(fs, 0, 0, data + "/folder/inner.dat", Bytes("deeper")),
            ResultCode::Success);

  const auto source = WiiSave::MakeNandStorage(&fs, TITLE);
  ASSERT_TRUE(source->SaveExists());
  const std::optional<WiiSave::Header> header = source->ReadHeader();
  const std::optional<std::vector<WiiSave::SaveFile>> files = source->ReadFiles();
  const std::optional<WiiSave::BkHeader> bk = source->ReadBkHeader();
  ASSERT_TRUE(header && files && bk);
  EXPECT_EQ(header->banner_size, 6u);
  EXPECT_EQ(header->tid, TITLE);
  ASSERT_EQ(files->size(), 3u);
  // A folder comes before what it contains, so the entries can be written in list order.
  EXPECT_EQ((*files)[0].path, "folder");
  EXPECT_EQ((*files)[1].path, "folder/inner.dat");
  EXPECT_EQ((*files)[2].path, "slot0.dat");
  EXPECT_EQ(bk->number_of_files, 3u);
  // Each of the three entries has a 0x80-byte header. The 6 and 8 bytes of data are each padded to
  // 0x40 and the folder has none, which gives 384 + 128 = 512 bytes.
  EXPECT_EQ(bk->size_of_files, 3 * 0x80u + 2 * 0x40u);
  EXPECT_EQ(bk->magic, WiiSave::BK_HEADER_MAGIC);

  // A second NAND with nothing in it, so whatever is found there came through the target.
  FS::HostFileSystem other(scratch.Path("other"));
  const auto target = WiiSave::MakeNandStorage(&other, TITLE);
  EXPECT_FALSE(target->SaveExists());
  ASSERT_TRUE(target->WriteHeader(*header));
  ASSERT_TRUE(target->WriteBkHeader(*bk));
  ASSERT_TRUE(target->WriteFiles(*files));
  EXPECT_EQ(*FS::ReadWholeFile(other, 0, 0, data + "/folder/inner.dat"), Bytes("deeper"));
  // WriteFiles wasn't given the banner; it comes back out of the header.
  EXPECT_EQ(*FS::ReadWholeFile(other, 0, 0, data + "/banner.bin"), Bytes("BANNER"));
}

TEST_F(Nand, SaveFilesMayNotNameTheirWayOut)
{
  const auto storage = WiiSave::MakeNandStorage(&fs, 0x0001'0000'4141'4141);
  for (const std::string_view path : {"../escape", "a/../../b", "/rooted", "a//b", "."})
  {
    WiiSave::SaveFile file;
    file.path = path;
    // The data are produced on demand, so the entry is complete and the path is the one reason to
    // refuse it.
    file.data = std::make_shared<Common::Lazy<std::optional<std::vector<u8>>>>(
        [] { return std::optional(Bytes("x")); });
    EXPECT_FALSE(storage->WriteFiles({file})) << path;
  }
  // The folder may be missing or empty; both mean that no write got through.
  const auto titles = fs.ReadDirectory(0, 0, "/title/00010000");
  EXPECT_FALSE(titles && !titles->empty()) << "nothing was written";
}
