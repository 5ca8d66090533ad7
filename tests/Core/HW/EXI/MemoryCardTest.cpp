/*
 * Tests the emulated memory card at two levels. The first fixture sends single commands over the
 * EXI bus and checks the answers, the wrap-around and the timing. The second runs a guest program
 * in a process of its own, several times on one user folder, so that what a run saved is what the
 * next one finds, on a raw image or in a folder of save files. The last tests only build a
 * machine, which is enough to convert an old raw card.
 */
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "../GCMemcard/Saves.h"
#include "Bus.h"
#include "Common/FileUtil.h"
#include "Core/HW/GCMemcard/GCMemcard.h"
#include "Support/AlertCapture.h"
#include "Support/GuestRun.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;
using namespace Support::EXI;
using Bytes = std::vector<u8>;

const std::string RAW_CARD = "Main.Core.SlotA=1";
const std::string SMALLEST_CARD = "Main.Core.MemoryCardSize=0";
const std::string AMERICAN = "Main.Core.FallbackRegion=1";

class MemoryCard : public testing::Test
{
protected:
  // Sends the command, and returns the answers that follow it.
  Bytes Run(const Bytes& command, size_t answers = 0)
  {
    // The bytes go one at a time in the top byte of the word. Clearing STATUS at the end deselects
    // the card and so ends the command; a pending interrupt bit survives, because it is cleared by
    // writing a one.
    bus.Select(0);
    for (const u8 byte : command)
      bus.Write(byte << 24, 1);
    Bytes answer(answers);
    for (u8& byte : answer)
      byte = u8(bus.Read(1) >> 24);
    bus.Set(STATUS, 0);
    return answer;
  }

  // Must come before the machine, which creates its card in this folder and has to be gone before
  // the folder is removed.
  ScratchUserFolder user;
  Machine machine{{.settings = {RAW_CARD, SMALLEST_CARD}}};
  Bus bus{machine, 0};
};

TEST_F(MemoryCard, IdentifiesItself)
{
  EXPECT_TRUE(bus.Get(STATUS) & PRESENT);
  // One byte, then the identification 00 00 00 04, which starts over when the guest reads on. The
  // answer to 0x85 likewise repeats its pair C2 21.
  EXPECT_EQ(Run({0x00}, 9), (Bytes{0x80, 0, 0, 0, 4, 0, 0, 0, 4}));
  EXPECT_EQ(Run({0x85}, 5), (Bytes{0xC2, 0xC2, 0x21, 0xC2, 0x21}));
  EXPECT_EQ(Run({0x83}, 2), (Bytes{0xC1, 0xC1}));
}

TEST_F(MemoryCard, ProgrammingWrapsAroundTheBufferAndThePage)
{
  // From the last two bytes of the first page of block 5.
  Bytes program = {0xF2, 0, 0x50, 3, 0x7E};
  // The buffer has 128 bytes, so 129 and 130 overwrite 1 and 2 in it. Programming still covers 130
  // bytes and goes around the buffer again: 129 and 130 land at offsets 510 and 511 of the page, 3
  // to 128 at 0 to 125, then 129 and 130 once more at 126 and 127. Offset 128 stays erased, as
  // 0xFF.
  for (int value = 1; value <= 130; ++value)
    program.push_back(u8(value));
  Run(program);
  EXPECT_EQ(Run({0x52, 0, 0x50, 3, 0x7E, 0, 0, 0, 0}, 4), (Bytes{129, 130, 3, 4}));
  EXPECT_EQ(Run({0x52, 0, 0x50, 0, 0x7D, 0, 0, 0, 0}, 4), (Bytes{128, 129, 130, 0xFF}));

  // An erase whose address is cut short must do nothing; the same command with both bytes clears
  // the block.
  Run({0xF1, 0});
  EXPECT_EQ(Run({0x52, 0, 0x50, 0, 0, 0, 0, 0, 0}, 1), Bytes{3});
  Run({0xF1, 0, 0x50});
  EXPECT_EQ(Run({0x52, 0, 0x50, 0, 0, 0, 0, 0, 0}, 1), Bytes{0xFF});
}

TEST_F(MemoryCard, AnEraseInterruptsWhenItIsDoneIfAskedTo)
{
  constexpr u32 DEVICE_INTERRUPT = 2;
  for (const u8 enabled : {0, 1})
  {
    Run({0x81, enabled});
    Run({0x89});
    // Writing the bit as a one clears what the round before left pending.
    bus.Set(STATUS, DEVICE_INTERRUPT);
    Run({0xF1, 0, 0x50});
    // The erase takes about 5000 ticks: at 4900 the card still answers busy, and at 5100 it is
    // done.
    machine.RunTicks(4900);
    EXPECT_EQ(Run({0x83}, 1), Bytes{0xC0});
    machine.RunTicks(200);
    EXPECT_EQ(Run({0x83}, 1), Bytes{0x41});
    EXPECT_EQ(bus.Get(STATUS) & DEVICE_INTERRUPT, enabled * DEVICE_INTERRUPT);
  }
}

TEST_F(MemoryCard, ADMATakesAsLongAsItsBytes)
{
  // The time is proportional to the size: 512 bytes at 926 ticks for a read, 128 bytes at 4937 for
  // a write.
  for (const auto& [control, size, ticks] : {std::tuple{3, 512, 474'112}, {7, 128, 631'936}})
  {
    bus.Set(STATUS, 0x80 | TRANSFER_DONE);
    bus.Set(DMA_ADDRESS, 0x10'0000);
    bus.Set(DMA_LENGTH, size);
    // Written last, as this starts the transfer with the address and length set before it. The
    // checks stand 100 ticks before and after its expected end.
    bus.Set(CONTROL, control);
    machine.RunTicks(ticks - 100);
    EXPECT_FALSE(bus.Get(STATUS) & TRANSFER_DONE);
    machine.RunTicks(200);
    EXPECT_TRUE(bus.Get(STATUS) & TRANSFER_DONE);
  }
}

TEST_F(MemoryCard, SurvivesRandomCommands)
{
  const AlertCapture alerts;
  // A fixed seed makes a failing sequence repeat.
  std::mt19937 random(1);
  constexpr u8 COMMANDS[] = {0x00, 0x52, 0x53, 0x81, 0x83, 0x85, 0x89, 0xF1, 0xF2, 0xF4, 0x42};
  for (int round = 0; round < 500; ++round)
  {
    Bytes command(1 + random() % 12);
    // The random shift favours small values, which addresses and lengths near zero need in order
    // to turn up at all.
    for (u8& byte : command)
      byte = u8(random() >> random() % 32);
    command[0] = COMMANDS[random() % std::size(COMMANDS)];
    Run(command, random() % 4);
    bus.Select(0);
    bus.Set(DMA_ADDRESS, random() % 0x200'0000 + 0x10'0000);
    bus.Set(DMA_LENGTH, random() >> random() % 32);
    // Nothing waits for the transfer to finish, so the next command may meet one that is still
    // under way.
    bus.Set(CONTROL, random() % 2 ? 3 : 7);
  }
  EXPECT_EQ(Run({0x85}, 1), Bytes{0xC2});
}

const std::string FOLDER_CARD = "Main.Core.SlotA=8";

class SavingGuest : public testing::Test
{
protected:
  // Every run gets the same user folder, which is the state that the steps pass on to each other.
  ProcessResult RunSaves(const std::string& slot)
  {
    return RunGuest(
        "saves.dol", "jit",
        {"--user-dir", user.Path(), "--set", slot, "--set", SMALLEST_CARD, "--set", AMERICAN});
  }

  // The guest prints the step that it took, judging by the saves it finds, so the steps must run
  // in the order created, rewritten, kept.
  void RunStep(std::string_view step, const std::string& slot = FOLDER_CARD)
  {
    const ProcessResult result = RunSaves(slot);
    EXPECT_TRUE(Passed(result));
    EXPECT_TRUE(result.output.starts_with(step)) << result.output;
  }

  ScratchFolder user;
};

TEST_F(SavingGuest, KeepsItsSavesInAFolder)
{
  const std::string journal = "GC/USA/Card A/01-GSAV-journal.gci";
  const std::string draft = "GC/USA/Card A/01-GSAV-draft.gci";
  RunStep("created");
  EXPECT_TRUE(user.Read(journal) == SaveFile("GSAV01", "journal", 3, 1));
  EXPECT_TRUE(user.Read(draft) == SaveFile("GSAV01", "draft", 2, 7, 8));

  // The card is laid out anew each time, in the order of the files' names.
  RunStep("rewritten");
  RunStep("kept");
  // In the order of names the draft now comes first and takes blocks 5 and 6, so the journal
  // starts at 7. At its creation it had started at 5, with the draft behind it at 8.
  EXPECT_TRUE(user.Read(journal) == SaveFile("GSAV01", "journal", 3, 2, 7));
  EXPECT_TRUE(user.Read(draft + ".deleted") == SaveFile("GSAV01", "draft", 2, 7, 8));
  EXPECT_FALSE(File::Exists(user.Path(draft)));
}

TEST_F(SavingGuest, KeepsItsSavesOnARawCard)
{
  for (const char* step : {"created", "rewritten", "kept"})
    RunStep(step, RAW_CARD);

  const std::string name = "GC/MemoryCardA.USA.59.raw";
  const std::string image = user.Read(name);
  ASSERT_EQ(image.size(), 64 * CARD_BLOCK);
  // Block 2 holds a copy of the directory: the journal's entry, then the deleted draft's, filled
  // with 0xFF.
  EXPECT_EQ(image.substr(2 * CARD_BLOCK, 2 * CARD_ENTRY),
            SaveEntry("GSAV01", "journal", 3) + std::string(CARD_ENTRY, '\xFF'));
  // Deleting removes the entry and not the contents: the journal's three blocks are still followed
  // by the draft's two.
  EXPECT_TRUE(image.substr(5 * CARD_BLOCK, 5 * CARD_BLOCK) == SaveData(3, 2) + SaveData(2, 7));
  EXPECT_EQ(Memcard::GCMemcard::Open(user.Path(name)).first.problems, 0);
}

// Each case prepares a user folder, then the guest runs once more on it. The files named stay as
// they were, whether the guest managed to save or not.
TEST_F(SavingGuest, FailuresLeaveTheEarlierSavesWhole)
{
  const std::string raw = "GC/MemoryCardA.USA.59.raw";
  const std::string journal = "GC/USA/Card A/01-GSAV-journal.gci";
  const std::string empty = "GC/USA/Card A/01-GSAV-empty.gci";
  std::string damaged = CardImage();
  // Both copies of the directory are damaged, so that neither can stand in for the other.
  for (const size_t directory : {1 * CARD_BLOCK, 2 * CARD_BLOCK})
    damaged[directory + 0x100] ^= 1;

  struct Failure
  {
    const char* name;
    // A reference, so it must name a string that outlives the table, as the constants above do.
    const std::string& slot;
    std::function<void()> prepare;
    std::vector<std::string> kept;
    // What the guest prints, or nothing when it fails.
    std::string_view step;
  };
  // In the second case, writing a file below the card's path turns that path into a folder, which
  // cannot be opened as an image.
  const Failure failures[] = {
      {"damaged raw card", RAW_CARD, [&] { user.Write(raw, damaged); }, {raw}, {}},
      {"unreadable raw card",
       RAW_CARD,
       [&] { user.Write(raw + "/inside", "kept"); },
       {raw + "/inside"},
       {}},
      {"failed write into the folder",
       FOLDER_CARD,
       [&] {
         // A folder at the temporary path makes the atomic write of the journal fail, while the
         // guest itself goes on and reports success.
         RunStep("created");
         File::CreateDir(File::TempPathForAtomicWrite(user.Path(journal)));
       },
       {journal},
       "rewritten"},
      {"zero-block file in the folder",
       FOLDER_CARD,
       [&] { user.Write(empty, SaveFile("GSAV01", "empty", 0, 1)); },
       {empty},
       "created"},
  };
  for (const Failure& failure : failures)
  {
    SCOPED_TRACE(failure.name);
    // The cases share one user folder, so each starts by removing what the last one left.
    File::DeleteDirRecursively(user.Path("GC"));
    failure.prepare();
    std::vector<std::string> before;
    for (const std::string& name : failure.kept)
      before.push_back(user.Read(name));

    // RunStep() would demand success; here an empty step means that the guest has to fail.
    const ProcessResult result = RunSaves(failure.slot);
    EXPECT_EQ(Passed(result), !failure.step.empty());
    EXPECT_TRUE(result.output.starts_with(failure.step)) << result.output;
    for (size_t index = 0; index < before.size(); ++index)
      EXPECT_TRUE(user.Read(failure.kept[index]) == before[index]) << failure.kept[index];
  }
}

TEST(NewCardFolder, TakesOverTheRawCardAndMovesAFileOutOfItsWay)
{
  const ScratchUserFolder user;
  const AlertCapture alerts;
  user.Write("GC/MemoryCardA.USA.raw", CardImage());
  // A plain file occupies the path where the card's folder has to go.
  user.Write("GC/USA/Card A", "precious");
  const Machine machine({.settings = {AMERICAN}});

  EXPECT_TRUE(alerts.Contains("moved to *.original"));
  EXPECT_EQ(user.Read("GC/USA/Card A.original"), "precious");
  EXPECT_TRUE(user.Read("GC/USA/Card A/01-GSAV-journal.gci") ==
              SaveFile("GSAV01", "journal", 2, 9));
}

TEST(NewCardFolder, EndsTheProgramWithAFailureWhenAFileCannotBeMovedOutOfItsWay)
{
  // In this style the child process starts the test program afresh instead of going on from a
  // fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScratchUserFolder user;
  const AlertCapture alerts;
  user.Write("GC/USA/Card A", "precious");
  // With a folder that is not empty at the new name, the file cannot be moved there.
  user.Write("GC/USA/Card A.original/earlier", "also precious");

  EXPECT_EXIT(Machine({.settings = {AMERICAN}}), testing::ExitedWithCode(EXIT_FAILURE), "");
  EXPECT_EQ(user.Read("GC/USA/Card A"), "precious");
  EXPECT_EQ(user.Read("GC/USA/Card A.original/earlier"), "also precious");
}
}  // namespace
