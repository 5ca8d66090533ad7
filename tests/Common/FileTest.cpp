/*
 * Checks file and folder helpers, an atomic writer, two file classes and the directory searches
 * against real files on disk. The shared fixture gives a test its own scratch folder, where Path,
 * Write and Read take relative names, and a log capture that shows which failures are reported and
 * which stay silent. Write makes missing parent folders and returns the full path, so it can stand
 * as an argument of the call under test. Steps build on files left by earlier lines, so their
 * order matters.
 */
#include <gmock/gmock.h>

#include "Common/AtomicFile.h"
#include "Common/DirectIOFile.h"
#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using Access = DirectIOFile::AccessMode;
using Mode = DirectIOFile::OpenMode;

namespace
{
class Files : public testing::Test, protected Support::ScratchFolder
{
protected:
  Support::LogCapture m_log;
};

TEST_F(Files, FoldersAreCreatedOnceAndNeverOverAFile)
{
  // What follows the last slash counts as a file name: this makes the folder a and leaves "file"
  // missing, while the trailing slash below makes b a folder too. Creating them again succeeds
  // without a log line.
  EXPECT_TRUE(File::CreateFullPath(Path("ゲーム/a/file")));
  EXPECT_TRUE(File::CreateFullPath(Path("ゲーム/b/")));
  EXPECT_TRUE(File::CreateDirs(Path("ゲーム/a")));
  EXPECT_TRUE(File::CreateDir(Path("ゲーム/b/")));
  EXPECT_TRUE(File::IsDirectory(Path("ゲーム/b/")));
  EXPECT_TRUE(File::IsMissing(Path("ゲーム/a/file")));
  EXPECT_FALSE(File::IsFile(Path("ゲーム")));
  EXPECT_EQ(File::GetSize(Path("ゲーム")), 0u);
  EXPECT_THAT(m_log.Texts(), IsEmpty());

  // CreateDir makes one level, so the missing parent x fails it. CreateDirs fails because a plain
  // file has the name.
  EXPECT_FALSE(File::CreateDir(Path("x/y")));
  EXPECT_FALSE(File::CreateDirs(Write("file", "")));
  EXPECT_THAT(m_log.Texts(),
              ElementsAre(StartsWith("CreateDir: failed on"), StartsWith("CreateDirs: failed on")));
}

TEST_F(Files, DeletingWhatIsMissingSucceeds)
{
  Write("tree/a/b", "x");
  EXPECT_TRUE(File::Delete(Write("file", "x")));
  // Delete refuses folders. A missing path counts as success, but is logged unless Quiet is
  // passed.
  EXPECT_FALSE(File::Delete(Path("tree")));
  EXPECT_TRUE(File::Delete(Path("file")));
  EXPECT_TRUE(File::Delete(Path("file"), File::MissingPathReport::Quiet));
  EXPECT_TRUE(File::DeleteDirRecursively(Path("tree/")));
  EXPECT_TRUE(File::DeleteDirRecursively(Path("tree")));
  EXPECT_TRUE(File::DeleteDirRecursively(Write("plain", "x")));

  // A search without endings lists folders as well as files, so an empty result shows that "tree"
  // and "plain" are both gone.
  EXPECT_THAT(Common::DoFileSearch({Path()}), IsEmpty());
  EXPECT_THAT(m_log.Texts(), ElementsAre("Delete failed: " + Path("tree") + " is a directory",
                                         "Delete: " + Path("file") + " does not exist"));
}

TEST_F(Files, CopyReplacesOnlyWhenAllowed)
{
  // Text mode on Windows would change \r\n and stop at \x1A, so equal contents show a byte for
  // byte copy.
  const std::string file = Write("from/sub/a", "new\r\n\x1A");
  Write("to/sub/a", "old");
  EXPECT_TRUE(File::Copy(file, file, true));
  EXPECT_FALSE(File::Copy(Path("from"), Path("to"), false));
  EXPECT_EQ(Read("to/sub/a"), "old");
  EXPECT_THAT(m_log.Texts(), ElementsAre(testing::HasSubstr("(preserve)")));

  EXPECT_TRUE(File::Copy(Path("from"), Path("to"), true));
  // The target lies inside the source. A copy that kept walking into its own output would not end.
  EXPECT_TRUE(File::Copy(Path("from"), Path("from/inside")));
  EXPECT_TRUE(File::CopyRegularFile(file, Write("single", "old")));
  // Unlike Copy, this refuses a file as its own target. The loop below also checks that the
  // refusal left the contents alone.
  EXPECT_FALSE(File::CopyRegularFile(file, file));
  for (const char* name : {"from/sub/a", "to/sub/a", "from/inside/sub/a", "single"})
    EXPECT_EQ(Read(name), "new\r\n\x1A") << name;
}

TEST_F(Files, MovingMergesTrees)
{
  Write("from/sub/same", "new");
  Write("from/sub/deep/added", "added");
  Write("to/sub/same", "old");
  Write("to/sub/kept", "kept");
  EXPECT_TRUE(File::MoveWithOverwrite(Path("from"), Path("to")));
  EXPECT_EQ(Read("to/sub/same") + Read("to/sub/deep/added") + Read("to/sub/kept"), "newaddedkept");
  EXPECT_FALSE(File::Exists(Path("from")));
  EXPECT_FALSE(File::MoveWithOverwrite(Path("from"), Path("to")));
  EXPECT_FALSE(File::Rename(Path("from"), Path("elsewhere")));
}

TEST_F(Files, AtomicFileReplacesTheTargetWholeOrNotAtAll)
{
  const std::string path = Write("save", "old");
  {
    // Leaving the scope without Commit drops the written text and keeps the old file.
    File::AtomicFile abandoned(path);
    abandoned.WriteString("half");
  }
  {
    File::AtomicFile failed(path);
    failed.WriteString("half");
    // Seeking before the start fails, and the failure is remembered, so Commit must refuse.
    failed.Seek(-100);
    EXPECT_FALSE(failed.Commit());
  }
  EXPECT_EQ(Read("save"), "old");
  EXPECT_THAT(Common::DoFileSearch({Path()}), ElementsAre(path));

  EXPECT_TRUE(File::WriteFileAtomically(path, "new"));
  EXPECT_EQ(Read("save"), "new");
  EXPECT_THAT(Common::DoFileSearch({Path()}), ElementsAre(path));
  EXPECT_THAT(m_log.Texts(), IsEmpty());
}

TEST_F(Files, IOFileRemembersAFailureUntilItIsReopened)
{
  File::IOFile file;
  EXPECT_EQ(file.Tell(), ~u64(0));
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.Open(Path(), "rb"));
  ASSERT_TRUE(file.Open(Write("file", "abcde"), "rb"));
  // An unknown origin is refused without marking the file as failed, unlike the short read below.
  EXPECT_FALSE(file.Seek(0, File::SeekOrigin(3)));
  EXPECT_TRUE(file.IsGood());

  u16 words[4];
  std::size_t count = 0;
  // Five bytes hold two whole u16 values. Asking for four marks the file as failed, which then
  // blocks even a valid Seek.
  EXPECT_FALSE(file.ReadArray(words, 4, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(file.Seek(0));

  // The move takes the failure along with the handle and leaves the source closed but good.
  const File::IOFile moved = std::move(file);
  EXPECT_TRUE(moved.IsOpen() && !moved.IsGood());
  EXPECT_TRUE(!file.IsOpen() && file.IsGood());
}

TEST_F(Files, IOFileResizesAndSeeksBeyondFourGiB)
{
  File::IOFile file(Path("file"), "w+b");
  file.WriteString("abcdef");
  file.Resize(2);
  // Growing again fills with zeros: "ab" is followed by two null bytes, not by the old "cd".
  file.Resize(4);
  // Cut to 32 bits this offset would be 1. Seeking past the end doesn't enlarge the file.
  file.Seek(0x1'0000'0001);
  EXPECT_EQ(file.GetSize(), 4u);
  EXPECT_EQ(file.Tell(), 0x1'0000'0001u);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Read("file"), std::string("ab\0\0", 4));
}

TEST_F(Files, DirectIOFileOpenModes)
{
  const struct
  {
    Access access;
    Mode mode;
    bool creates, opens_existing, truncates;
  } cases[] = {
      {Access::Read, Mode::Default, false, true, false},
      {Access::Read, Mode::Truncate, false, false, false},
      {Access::Write, Mode::Default, true, true, true},
      {Access::Write, Mode::Always, true, true, false},
      {Access::Write, Mode::CreateNew, true, false, false},
      {Access::ReadAndWrite, Mode::Default, false, true, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    // An earlier row may have created "new", and the creation check needs it missing.
    File::Delete(Path("new"));
    EXPECT_EQ(DirectIOFile(Path("new"), c.access, c.mode).IsOpen(), c.creates);
    EXPECT_EQ(DirectIOFile(Write("old", "x"), c.access, c.mode).IsOpen(), c.opens_existing);
    EXPECT_EQ(Read("old").empty(), c.truncates);
  }
  EXPECT_FALSE(DirectIOFile(Path(), Access::Read).IsOpen());
}

TEST_F(Files, DirectIOFileCopiesKeepTheirOwnPosition)
{
  DirectIOFile file(Write("file", "abcdef"), Access::ReadAndWrite);
  char text[3] = {};
  EXPECT_TRUE(file.Seek(2));
  // The copy starts at position 2 and keeps it while the original writes and closes, so it reads
  // "XY" from there and ends at 4.
  DirectIOFile copy = file;
  EXPECT_TRUE(file.Write("XY", 2));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(copy.Read(text, 2));
  EXPECT_STREQ(text, "XY");

  // Two bytes are left after position 4, so reading three fails and the position stays.
  EXPECT_FALSE(copy.Read(text, 3));
  EXPECT_FALSE(copy.Seek(-5, File::SeekOrigin::Current));
  EXPECT_FALSE(copy.OffsetRead(0x1'0000'0000, text, 1));
  EXPECT_FALSE(copy.OffsetRead(~u64(1), text, 1));
  EXPECT_FALSE(file.OffsetRead(0, text, 1));
  EXPECT_EQ(copy.Tell(), 4u);
  EXPECT_TRUE(copy.Seek(10, File::SeekOrigin::End));
  EXPECT_EQ(copy.Tell(), 16u);
  // One for each refused read: three on the copy and one on the closed file.
  EXPECT_EQ(m_log.Count("OverlappedTransfer"), 4u);
}

// Writes an entry as name:size with its children in brackets, recursively, so that one comparison
// covers names, sizes, nesting and order.
std::string Describe(const File::DirectoryTreeEntry& entry)
{
  std::string text = fmt::format("{}:{}", entry.virtual_name, entry.size);
  for (const File::DirectoryTreeEntry& child : entry.children)
    text += " (" + Describe(child) + ")";
  return text;
}

TEST_F(Files, ScansAreSortedAndCountEntries)
{
  for (const char* name : {"_z", "b", "Sub/deep/ü", "Sub/c", "A"})
    Write(name, "12345");
  const File::DirectoryTreeEntry root = File::ScanDirectoryTree(Path(), true);
  // A folder's size counts the entries at all depths below it: Sub has c, deep and ü, so the root
  // has 4 + 3 = 7. Names sort as if in upper case, which puts "_" (0x5F) after "S" (0x53).
  ASSERT_EQ(Describe(root), ":7 (A:5) (b:5) (Sub:3 (c:5) (deep:1 (ü:5))) (_z:5)");
  EXPECT_EQ(root.children[2].children[0].physical_name, Path("Sub/c"));
  EXPECT_EQ(Describe(File::ScanDirectoryTree(Path(), false)), ":4 (A:5) (b:5) (Sub:0) (_z:5)");

  EXPECT_FALSE(File::ScanDirectoryTree(Path("missing"), true).is_directory);
  EXPECT_THAT(m_log.Texts(), ElementsAre(StartsWith("ScanDirectoryTree error on")));
}

TEST_F(Files, SearchMatchesEndingsOfFilesOnly)
{
  for (const char* name : {"b.dds", "A.PNG", "c.txt", "d.png/e.png"})
    Write(name, "");
  // Endings match in either case, a folder named twice is searched once, and a missing one is
  // skipped. The folder d.png isn't a result.
  EXPECT_THAT(Common::DoFileSearch({Path(), Path("missing"), Path()}, {".png", ".dds"}),
              ElementsAre(Path("A.PNG"), Path("b.dds")));
  EXPECT_THAT(Common::DoFileSearch({Path()}, {".png"}, true),
              ElementsAre(Path("A.PNG"), Path("d.png/e.png")));
  // Without endings the folder d.png counts beside the three files.
  EXPECT_EQ(Common::DoFileSearch({Path()}).size(), 4u);
}
}  // namespace
