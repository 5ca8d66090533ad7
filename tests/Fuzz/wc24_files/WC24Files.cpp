// The WiiConnect24 files that the guest keeps in the NAND: the configuration, the receive, send
// and download lists. The first byte chooses the file; the rest is its content, and the lists are
// then asked everything that the network services ask.

#include <memory>
#include <string>

#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/Network/KD/NWC24Config.h"
#include "Core/IOS/Network/KD/NWC24DL.h"
#include "Core/IOS/Network/KD/NWC24Error.h"
#include "Core/IOS/Network/KD/WC24FriendList.h"
#include "Core/IOS/Network/KD/WC24Send.h"
#include "Core/IOS/Network/NCD/WiiNetConfig.h"
#include "Fuzz/Support/FuzzInput.h"

using namespace IOS::HLE;

namespace
{
// The index is the input's first byte modulo five, so the order of these paths gives that byte its
// meaning: 7 gives 7 % 5 = 2, the send list. Moving an entry makes existing inputs write a
// different file.
constexpr const char* PATHS[] = {"/shared2/wc24/nwc24msg.cfg", "/shared2/wc24/nwc24fl.bin",
                                 "/shared2/wc24/mbox/wc24send.ctl", "/shared2/wc24/nwc24dl.bin",
                                 "/shared2/sys/net/02/config.dat"};

void AskTheDownloadList(NWC24::NWC24DL& list)
{
  if (list.IsDisabled())
    return;
  for (u16 entry = 0; entry < NWC24::NWC24DL::MAX_ENTRIES; ++entry)
  {
    // Only entries that exist are asked further, and the subtask getters below run only once the
    // entry has subtasks and this one is valid.
    if (!list.DoesEntryExist(entry))
      continue;
    list.GetNextDownloadTime(entry);
    list.GetRetryTime(entry);
    list.GetDownloadMargin(entry);
    for (u8 subtask = 0; subtask < NWC24::NWC24DL::MAX_SUBTASKS; ++subtask)
    {
      if (list.HasSubtask(entry) && list.IsValidSubtask(entry, subtask))
      {
        list.GetLastSubtaskDownloadTime(entry, subtask);
        list.GetDownloadURL(entry, subtask);
        list.GetVFFContentName(entry, subtask);
      }
    }
    list.GetVFFPath(entry);
    list.GetWC24PubkMod(entry);
    // The time is set after the getters have run, so that they answer from the loaded content;
    // WriteDlList then stores the changed list.
    list.SetNextDownloadTime(entry, 3600, 1);
  }
  list.WriteDlList();
}

void AskTheSendList(NWC24::Mail::WC24SendList& list)
{
  if (list.IsDisabled())
    return;
  for (const u32 entry : list.GetMailToSend())
  {
    list.MailFileName(entry);
    list.GetMailSize(entry);
    // Deletion comes last because the name and size above are asked of the same entry.
    list.DeleteMessage(entry);
  }
  list.FindFreeEntry();
  list.WriteSendList();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static const Fuzz::Quiet quiet;
  if (size == 0)
    return 0;
  const auto fs = std::make_shared<FS::HostFileSystem>(Fuzz::EmptyFolder());
  const char* path = PATHS[data[0] % std::size(PATHS)];
  // The folders must exist before the file can be written, and the file must be there before the
  // readers below are built on the same file system.
  fs->CreateMissingDirectories(NWC24::WC24_UID, NWC24::WC24_GID, path, 0, {});
  // An input of one byte writes an empty file.
  FS::WriteWholeFile(*fs, NWC24::WC24_UID, NWC24::WC24_GID, path, std::span(data + 1, size - 1));

  // Every reader runs whichever path was chosen, so one input also exercises readers whose file
  // was not written here.
  NWC24::NWC24Config config(fs);
  config.AccountUrl();
  config.Password();
  NWC24::NWC24DL downloads(fs);
  AskTheDownloadList(downloads);
  NWC24::Mail::WC24SendList mail(fs);
  AskTheSendList(mail);
  const NWC24::Mail::WC24FriendList friends(fs);
  Net::WiiNetConfig network;
  network.Load(*fs);
  return 0;
}
