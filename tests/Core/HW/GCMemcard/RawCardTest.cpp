/*
 * Runs a memory card that is kept as a single image file. Guest writes change the card in memory,
 * and a timed write back or the end of the card puts them into the file by way of a temporary one.
 * Tests of the timer insert the card with a period of 1 ms; the others keep the default hour, so
 * their file changes only when the card ends.
 */
#include <algorithm>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Core/Config/SessionSettings.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/GCMemcard/GCMemcard.h"
#include "Core/HW/GCMemcard/GCMemcardRaw.h"
#include "Saves.h"
#include "Support/AlertCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "Support/Snapshot.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "guestrun/Session.h"

namespace
{
using namespace Memcard;
using namespace Support;
using namespace std::chrono_literals;

// card is declared last and so ends first, while the folder and the alerts are still there for its
// final write. environment is optional because one test drops it before it starts a machine.
class RawCard : public testing::Test
{
protected:
  void Insert(std::string_view name, std::chrono::milliseconds period = 1h)
  {
    card.emplace(folder.Path(name), SlotId::A, 8, SRAM::Default(), period);
  }

  void Scribble() { card->Write(5 * CARD_BLOCK, 1, reinterpret_cast<const u8*>("!")); }

  std::optional<GuestRun::Environment> environment{std::in_place};
  ScratchFolder folder;
  AlertCapture alerts;
  std::optional<GCMemcardRaw> card;
};

TEST_F(RawCard, AMissingFileIsFormattedAndAnExistingOneKeepsItsSize)
{
  Insert("new/card.JAP.raw");
  EXPECT_FALSE(File::Exists(folder.Path("new")));
  const std::vector<u8> state_of_larger_card = Save(*card);

  folder.Write("old.raw", CardImage());
  // Ends the first card, which writes its file and makes the folder for it; the checks at the end
  // rely on that.
  Insert("old.raw");
  EXPECT_EQ(card->GetMegabits(), 4);
  EXPECT_FALSE(Load(*card, state_of_larger_card));
  EXPECT_TRUE(Load(*card, Save(*card)));

  EXPECT_EQ(GCMemcard::Open(folder.Path("new/card.JAP.raw")).first.problems, 0);
  EXPECT_EQ(folder.Read("new/card.JAP.raw").substr(0x22, 4), std::string("\0\x08\0\x01", 4));
}

TEST_F(RawCard, AccessesBeyondTheCardChangeNothing)
{
  folder.Write("card", CardImage());
  Insert("card");
  u8 bytes[2] = {};
  // 524287 is the last byte, so two bytes reach past the end. 0xFFFFFFFF + 2 wraps to 1 in 32
  // bits, and a bare check of that sum would pass.
  EXPECT_EQ(card->Read(524287, 2, bytes), -1);
  EXPECT_EQ(card->Write(0xFFFF'FFFF, 2, bytes), -1);
  // Not the start of a block; the next call names the address just past the last block.
  card->ClearBlock(0x2001);
  card->ClearBlock(524288);
  card.reset();
  EXPECT_EQ(alerts.Count("invalid"), 4u);
  EXPECT_TRUE(folder.Read("card") == CardImage());
}

TEST_F(RawCard, TheTemporaryFileOfAStoppedWriteIsDeletedAtTheStart)
{
  const std::string temporary = File::TempPathForAtomicWrite(folder.Write("card", CardImage()));
  File::WriteStringToFile(temporary, CardImage().substr(0, 100));
  Insert("card");
  EXPECT_FALSE(File::Exists(temporary));
  EXPECT_TRUE(folder.Read("card") == CardImage());
}

// Only a complete write is announced, and only while a machine runs. The machine brings settings of
// its own.
TEST_F(RawCard, AFailedWriteIsReportedOnceAndTriedAgain)
{
  environment.reset();
  const Machine machine;
  const auto announced = [] {
    return std::ranges::count(OSD::GetMessageTexts(), "Wrote to Memory Card A");
  };
  const std::string obstacle = File::TempPathForAtomicWrite(folder.Write("card", CardImage()));
  File::CreateDir(obstacle);
  Insert("card", 1ms);
  Scribble();
  while (alerts.Count() == 0)
    std::this_thread::yield();
  // Leaves time for many more failed attempts, none of which may raise another alert.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(folder.Read("card") == CardImage());
  EXPECT_EQ(announced(), 0);

  File::DeleteDirRecursively(obstacle);
  while (announced() == 0)
    std::this_thread::yield();
  card.reset();
  EXPECT_TRUE(folder.Read("card") == CardImage().replace(5 * CARD_BLOCK, 1, "!"));
  EXPECT_EQ(alerts.Count("Could not write memory card file"), 1u);
  EXPECT_EQ(announced(), 1);
  // The messages belong to the whole process and would reach the next test.
  OSD::ClearMessages();
}

// Each write back copies only the blocks that changed since the one before.
TEST_F(RawCard, EachWriteBackHoldsAllChangesSinceTheLast)
{
  const auto file_becomes = [&](const std::string& image) {
    std::string bytes;
    while (!File::ReadFileToString(folder.Path("card"), bytes) || bytes != image)
      std::this_thread::yield();
  };
  folder.Write("card", CardImage());
  Insert("card", 1ms);
  const std::vector<u8> state = Save(*card);

  Scribble();
  std::string image = CardImage().replace(5 * CARD_BLOCK, 1, "!");
  file_becomes(image);
  card->ClearBlock(7 * CARD_BLOCK);
  file_becomes(image.replace(7 * CARD_BLOCK, CARD_BLOCK, CARD_BLOCK, '\xFF'));
  // Takes both changes back. They are in the file already, so the blocks that the state restores
  // have to be written as well.
  ASSERT_TRUE(Load(*card, state));
  card.reset();
  EXPECT_TRUE(folder.Read("card") == CardImage());
}

TEST_F(RawCard, ACardThatCouldNotBeReadIsNeverWritten)
{
  // Makes a directory where the card expects its file, so the read fails.
  folder.Write("card/in the way", "");
  Insert("card");
  EXPECT_TRUE(alerts.Contains("Could not read memory card file"));

  File::DeleteDirRecursively(folder.Path("card"));
  folder.Write("card", CardImage());
  // What the card holds did not come from the file that is there now, so even a changed block must
  // not reach it.
  Scribble();
  card.reset();
  EXPECT_TRUE(folder.Read("card") == CardImage());
}

TEST_F(RawCard, NothingIsWrittenWhileSavesAreReadOnly)
{
  SetVolatileSetting(Config::Session::SaveDataWritable, false);
  Insert("card");
  Scribble();
  card.reset();
  EXPECT_FALSE(File::Exists(folder.Path("card")));
}
}  // namespace
