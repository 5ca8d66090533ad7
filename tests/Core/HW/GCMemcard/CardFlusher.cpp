// Rewrites the one save of a folder card, which starts at block 5, and flushes it over and over
// until it kills itself the given number of microseconds after the card was inserted. It prints
// "flushing" and "flushed" around each flush, so that whoever runs it knows where the kill came.
//
//   card_flusher FOLDER BLOCKS MICROSECONDS

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"
#include "Saves.h"
#include "Support/Process.h"
#include "guestrun/Session.h"

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fputs("usage: card_flusher FOLDER BLOCKS MICROSECONDS\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const size_t blocks = std::stoul(argv[2]);
  const std::chrono::microseconds delay{std::stoll(argv[3])};
  Common::SetAlertHandler(Common::NonBlockingAlertHandler);
  File::SetUserPath(UserPathIndex::RootDir, folder + "user/");
  const GuestRun::Environment environment;

  Memcard::GCMemcardDirectory card(folder, ExpansionInterface::SlotId::A,
                                   MakeCardHeaderData({}, 128, false, 0, 0, 0),
                                   Memcard::GameNumberOf("GSAV01"));
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    Support::KillThisProcess();
  }).detach();

  for (u8 seed = 2;; ++seed)
  {
    const std::string data = Support::SaveData(blocks, seed);
    card.Write(5 * Support::CARD_BLOCK, u32(data.size()), reinterpret_cast<const u8*>(data.data()));
    std::printf("flushing %u\n", seed);
    std::fflush(stdout);
    card.FlushSaves();
    std::printf("flushed %u\n", seed);
    std::fflush(stdout);
  }
}
