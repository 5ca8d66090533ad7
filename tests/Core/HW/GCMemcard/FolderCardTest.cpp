/*
 * Runs a memory card that is kept as a folder of GCI files, one per save, through what a guest
 * does to it. Insert loads the files into a card; Read and Write reach it by block, with the
 * directory in blocks 1 and 2 and the block table in 3 and 4. Changes get to the files later,
 * through FlushSaves, a background flush or the end of the card, so the tests flush or reset the
 * card before they compare a file. The last test kills a helper process during such flushes.
 */
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Core/Config/SessionSettings.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"
#include "Saves.h"
#include "Support/AlertCapture.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/Process.h"
#include "Support/ScratchFolder.h"
#include "Support/Snapshot.h"
#include "guestrun/Session.h"

namespace
{
using namespace Memcard;
using namespace Support;

const std::string JOURNAL = SaveFile("GSAV01", "journal", 2, 1);

// card is declared last and so destroyed first: its last flush still finds the folder, the log and
// the settings.
class FolderCard : public testing::Test
{
protected:
  // emplace ends the card before it, with its last flush, and only then loads the folder again.
  // 128 megabits give 2048 blocks, of which 2043 are free; 4 megabits give 64 and 59.
  void Insert(std::string_view game_id = "GSAV01", u16 megabits = 128)
  {
    card.emplace(folder.Path(), SlotId::A, MakeCardHeaderData({}, megabits, false, 0, 0, 0),
                 GameNumberOf(game_id));
  }

  std::string Read(u32 block, u32 size)
  {
    std::string bytes(size, '\0');
    card->Read(block * CARD_BLOCK, size, reinterpret_cast<u8*>(bytes.data()));
    return bytes;
  }

  void Write(u32 block, std::string_view bytes)
  {
    card->Write(block * CARD_BLOCK, u32(bytes.size()), reinterpret_cast<const u8*>(bytes.data()));
  }

  // Updates the table and then the directory, as a game does. An entry of no blocks is a free one.
  void PutEntry(size_t index, const std::string& name, u16 first_block, u16 blocks)
  {
    // The table goes first because a write to the directory makes the card follow the new entry's
    // chain at once. For first_block 5 and 2 blocks, the word at byte 10 becomes 6 and the one at
    // byte 12 becomes 0xFFFF, the end of the chain. Counters and checksums stay as they were.
    std::string table = Read(3, CARD_BLOCK);
    for (u16 block = first_block, end = first_block + blocks; block < end; ++block)
      Common::WriteBigEndian<u16>(&table[2 * block], block + 1 == end ? 0xFFFF : block + 1);
    Write(3, table);
    Write(2, Read(2, CARD_BLOCK)
                 .replace(index * CARD_ENTRY, CARD_ENTRY,
                          blocks ? SaveEntry("GSAV01", name, blocks, first_block)
                                 : std::string(CARD_ENTRY, '\xFF')));
  }

  // Stops at the first entry that starts with 0xFF. It reads block 1, which PutEntry does not
  // write, so it tells how many saves were loaded.
  size_t CountEntries()
  {
    const std::string directory = Read(1, CARD_BLOCK);
    size_t count = 0;
    while (count < 127 && directory[count * CARD_ENTRY] != '\xFF')
      ++count;
    return count;
  }

  GuestRun::Environment environment;
  ScratchFolder folder;
  LogCapture log;
  std::optional<GCMemcardDirectory> card;
};

TEST_F(FolderCard, UnfitFilesStayOffTheCardAndOnTheDisk)
{
  // a.gci takes 2 of the 59 blocks, so a save of 58 is one too many for the 57 left, and 2044 is
  // more than even a card of 128 megabits has free.
  const std::pair<std::string, std::string> unfit[] = {
      {JOURNAL, "same internal filename"},
      {SaveFile("GSAV01", "short", 2, 1).substr(0, 9000), "does not match the size"},
      {SaveFile("GSAV01", "empty", 0, 1), "claimed to be 0"},
      {SaveEntry("GSAV01", "huge", 2044), "claimed to be 2044"},
      {SaveFile("GSAV01", "large", 58, 1), "not enough free blocks"},
      {"GSAV", "Failed to load header"},
      {"\xFF" + SaveFile("GSAV01", "unknown", 2, 1).substr(1), "marks a free entry"},
  };
  folder.Write("a.gci", JOURNAL);
  for (const auto& [bytes, message] : unfit)
  {
    SCOPED_TRACE(message);
    folder.Write("b.gci", bytes);
    Insert("GSAV01", 4);
    EXPECT_TRUE(log.Contains(message));
    EXPECT_EQ(CountEntries(), 1u);
    EXPECT_TRUE(Read(5, 3 * CARD_BLOCK) == SaveData(2, 1) + std::string(CARD_BLOCK, '\xFF'));
    card.reset();
    EXPECT_TRUE(folder.Read("a.gci") == JOURNAL && folder.Read("b.gci") == bytes);
  }
  EXPECT_EQ(ListSavesOfGame(folder.Path(), "GSAV01"), std::vector{folder.Path("a.gci")});
}

// The guest takes the first file's entry for a free one and creates its next save there; the
// second's entry is one that a faulty game writes its save over.
TEST_F(FolderCard, AnotherGamesFileIsNeverWrittenOver)
{
  const struct
  {
    const char* name;
    std::string file;
    size_t alerts;
  } cases[] = {
      {"an entry that looks free", "\xFF" + SaveFile("GOTH01", "other", 3, 4).substr(1), 0},
      {"an entry that is written over", SaveFile("GOTH01", "other", 2, 4), 1},
  };
  for (const auto& [name, file, alerts] : cases)
  {
    SCOPED_TRACE(name);
    folder.Write("other.gci", file);
    const AlertCapture captured;
    Insert();
    // A loaded other.gci has entry 0 and starts at block 5, just where this save goes.
    PutEntry(0, "new", 5, 2);
    Write(5, SaveData(2, 3));
    card.reset();
    EXPECT_EQ(captured.Count("Data corruption"), alerts);
    EXPECT_TRUE(folder.Read("other.gci") == file);
    EXPECT_TRUE(folder.Read("01-GSAV-new.gci") == SaveFile("GSAV01", "new", 2, 3));
    File::Delete(folder.Path("01-GSAV-new.gci"));
  }
}

TEST_F(FolderCard, OtherGamesLeaveRoomForTheRunningOne)
{
  for (int index = 0; index < 128; ++index)
    folder.Write(fmt::format("{}.gci", index), SaveFile("GSAV01", std::to_string(index), 1, 0));

  Insert("GSAV01");
  EXPECT_EQ(CountEntries(), 127u);
  EXPECT_EQ(log.Count("is full"), 1u);
  Insert("GOTH01");
  // 127 entries less 14 that stay free for the running game.
  EXPECT_EQ(CountEntries(), 113u);
  Insert("GOTH01", 4);
  // Here the blocks run out first: each save takes one, and 5 of the 59 stay free.
  EXPECT_EQ(CountEntries(), 59u - 5);
  SetVolatileSetting(Config::Session::GCIFolderCurrentGameOnly, true);
  Insert("GOTH01");
  EXPECT_EQ(CountEntries(), 0u);
}

TEST_F(FolderCard, ANewSaveIsFlushedUnderAnUnusedName)
{
  std::string stem = "01-GSAV-a__2f__b";
  // Takes the plain name and those with 1 to 13 zeros added, so the 16 characters grow to 30
  // before a name is free. The slash of "a/b" appears as its code, 2f.
  for (; stem.size() < 30; stem += '0')
    folder.Write(stem + ".gci", "taken");
  Insert();
  PutEntry(0, "a/b", 5, 2);
  Write(5, SaveData(2, 3));

  // Nothing here calls FlushSaves, so the file comes from the card's own flush. That may run
  // before the data is written above, hence the reset before the comparison.
  while (!File::Exists(folder.Path(stem + ".gci")))
    std::this_thread::yield();
  card.reset();
  EXPECT_TRUE(folder.Read(stem + ".gci") == SaveFile("GSAV01", "a/b", 2, 3));
}

TEST_F(FolderCard, ASaveKeepsItsDataWhenOnlyItsEntryChanges)
{
  folder.Write("a.gci", JOURNAL);
  Insert();
  // Moves the save from block 5 to block 20 without writing data there; the card has to bring the
  // data along.
  PutEntry(0, "journal", 20, 2);
  card->FlushSaves();
  EXPECT_TRUE(folder.Read("a.gci") == SaveFile("GSAV01", "journal", 2, 1, 20));

  EXPECT_TRUE(Read(20, 2 * CARD_BLOCK) == SaveData(2, 1));
  PutEntry(0, "diary", 20, 3);
  card->FlushSaves();
  EXPECT_TRUE(folder.Read("a.gci") == SaveEntry("GSAV01", "diary", 3, 20) + SaveData(2, 1) +
                                          std::string(CARD_BLOCK, '\xFF'));
}

// A process that is killed during a flush leaves the same behind: the old file and a temporary one.
TEST_F(FolderCard, AFailedFlushLeavesTheFileAndIsTriedAgain)
{
  const std::string temporary = File::TempPathForAtomicWrite(folder.Write("a.gci", JOURNAL));
  // A directory in its place keeps the temporary file from being opened.
  File::CreateDir(temporary);
  Insert("GOTH01");
  Write(5, SaveData(2, 2));
  card->FlushSaves();
  EXPECT_TRUE(log.Contains("Failed to open file at"));
  EXPECT_TRUE(folder.Read("a.gci") == JOURNAL);

  File::DeleteDirRecursively(temporary);
  // Stands for the partial file of a killed flush; it must not be listed as a save nor hinder the
  // next flush.
  File::WriteStringToFile(temporary, JOURNAL.substr(0, 100));
  EXPECT_EQ(ListGCIFiles(folder.Path()).size(), 1u);
  card.reset();
  EXPECT_TRUE(folder.Read("a.gci") == SaveFile("GSAV01", "journal", 2, 2));
}

TEST_F(FolderCard, TheTemporaryFilesOfStoppedFlushesAreDeletedAtTheStart)
{
  const std::string temporary = File::TempPathForAtomicWrite(folder.Write("a.gci", JOURNAL));
  const std::string of_a_new_save = File::TempPathForAtomicWrite(folder.Path("01-GSAV-new.gci"));
  File::WriteStringToFile(temporary, JOURNAL.substr(0, 100));
  File::WriteStringToFile(of_a_new_save, "partial");
  Insert();
  EXPECT_FALSE(File::Exists(temporary));
  EXPECT_FALSE(File::Exists(of_a_new_save));
  EXPECT_TRUE(folder.Read("a.gci") == JOURNAL);
}

TEST_F(FolderCard, AFileThatCouldNotBeReloadedIsLeftAlone)
{
  folder.Write("a.gci", JOURNAL);
  Insert("GOTH01");
  card->FlushSaves();
  File::Rename(folder.Path("a.gci"), folder.Path("away"));
  // While a.gci is away the card cannot read back the save that this write changes. A file made
  // later from the new bytes alone would lose the rest.
  Write(5, "changed");
  File::Rename(folder.Path("away"), folder.Path("a.gci"));
  card.reset();
  EXPECT_TRUE(log.Contains("Failed to save data to"));
  EXPECT_TRUE(folder.Read("a.gci") == JOURNAL);
}

TEST_F(FolderCard, NothingChangesWhileSavesAreReadOnly)
{
  SetVolatileSetting(Config::Session::SaveDataWritable, false);
  folder.Write("a.gci", JOURNAL);
  Insert();
  PutEntry(0, "", 0, 0);
  card.reset();
  EXPECT_TRUE(folder.Read("a.gci") == JOURNAL);
}

TEST_F(FolderCard, AStateCannotReachFilesElsewhere)
{
  const ScratchFolder elsewhere;
  elsewhere.Write("a.gci", JOURNAL);
  card.emplace(elsewhere.Path(), SlotId::A, MakeCardHeaderData({}, 128, false, 0, 0, 0), 0);
  const std::vector<u8> state = Save(*card);

  Insert();
  // The state brings along the saves of the other folder. The steps below change one, add one and
  // free one, which covers each way to touch a file.
  ASSERT_TRUE(Load(*card, state));
  Write(5, SaveData(2, 2));
  PutEntry(1, "new", 7, 1);
  card->FlushSaves();
  PutEntry(0, "", 0, 0);
  card.reset();
  EXPECT_TRUE(log.Contains("Not writing to"));
  EXPECT_EQ(File::ScanDirectoryTree(elsewhere.Path(), false).size, 1u);
  EXPECT_TRUE(elsewhere.Read("a.gci") == JOURNAL);
}

TEST_F(FolderCard, AChainThatLoopsIsOnlyReported)
{
  const AlertCapture alerts;
  Insert();
  // Block 9 names itself as the next, so following the links alone would never end. The length is
  // passed because the string starts with a zero byte.
  Write(3, Read(3, CARD_BLOCK).replace(2 * 9, 2, std::string("\0\x09", 2)));
  Write(2, Read(2, CARD_BLOCK).replace(0, CARD_ENTRY, SaveEntry("GSAV01", "loop", 2, 9)));
  EXPECT_EQ(alerts.Count("does not match that of the loaded file header (2)"), 1u);
}

TEST_F(FolderCard, ABrokenChainOrAWriteToNoSaveEndsTheProgramWithAFailure)
{
  // This style starts the test program anew for each death check, since a plain fork would lack
  // the card's threads. The exit happens in the child, so the card here is unchanged for the
  // second check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const AlertCapture alerts;
  Insert();
  EXPECT_EXIT(Write(9, "stray"), testing::ExitedWithCode(EXIT_FAILURE), "");
  // Block 9 is free, so the chain of this entry ends in the middle of its save.
  EXPECT_EXIT(
      Write(2, Read(2, CARD_BLOCK).replace(0, CARD_ENTRY, SaveEntry("GSAV01", "broken", 2, 9))),
      testing::ExitedWithCode(EXIT_FAILURE), "");
}

// The process is killed from within at moments spread over its flushes, which rewrite a large save
// again and again: the file is always one whole version of it, and the next card reads that.
TEST(FolderCardKill, AProcessKilledDuringAFlushLeavesTheSaveWhole)
{
  constexpr u16 BLOCKS = 64;
  int killed_while_flushing = 0;
  for (int delay = 0; delay < 40'000; delay += 2'500)
  {
    SCOPED_TRACE(fmt::format("killed after {} us", delay));
    const ScratchFolder folder;
    folder.Write("a.gci", SaveFile("GSAV01", "journal", BLOCKS, 1));
    const ProcessResult result = RunProcess({ProgramPath("card_flusher"), folder.Path(),
                                             std::to_string(BLOCKS), std::to_string(delay)});
    ASSERT_EQ(result.exit_code, 128 + 9) << result.errors;
    // Skips the final line end to find the start of the last line. With one line or none, rfind
    // gives npos, and adding 1 makes that 0. A last line "flushing 3" means that the kill came
    // before "flushed 3".
    const size_t last_line = result.output.rfind('\n', result.output.size() - 2);
    killed_while_flushing += result.output.find("flushing", last_line + 1) != std::string::npos;

    const std::string file = folder.Read("a.gci");
    ASSERT_GT(file.size(), CARD_ENTRY);
    // The first data byte is the seed, so the whole file can be rebuilt from it; a mix of two
    // versions would differ.
    const u8 seed = u8(file[CARD_ENTRY]);
    EXPECT_TRUE(file == SaveFile("GSAV01", "journal", BLOCKS, seed));
    EXPECT_EQ(ListGCIFiles(folder.Path()), std::vector{folder.Path("a.gci")});

    const GuestRun::Environment environment;
    GCMemcardDirectory card(folder.Path(), SlotId::A, MakeCardHeaderData({}, 128, false, 0, 0, 0),
                            GameNumberOf("GSAV01"));
    std::string data(BLOCKS * CARD_BLOCK, '\0');
    card.Read(5 * CARD_BLOCK, u32(data.size()), reinterpret_cast<u8*>(data.data()));
    EXPECT_TRUE(data == SaveData(BLOCKS, seed));
  }
  // Without one kill inside a flush the runs above would prove nothing.
  EXPECT_GT(killed_while_flushing, 0);
}
}  // namespace
