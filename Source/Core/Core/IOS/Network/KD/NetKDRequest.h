// "/dev/net/kd/request": the WiiConnect24 process. It holds the configuration, the download list
// and the mail lists for as long as the kernel runs, fetches a title's download into its VFF image
// when the guest asks, and hands out and removes the mails that wait in the send box.

#pragma once

#include <optional>

#include "Core/IOS/Device.h"
#include "Core/IOS/Network/KD/NWC24Config.h"
#include "Core/IOS/Network/KD/NWC24DL.h"
#include "Core/IOS/Network/KD/WC24FriendList.h"
#include "Core/IOS/Network/KD/WC24Send.h"

namespace IOS::HLE
{
class NetKDRequestDevice final : public Device
{
public:
  // The numbering of the requests is the system's own. Each answers a WiiConnect24 result.
  enum Request : u32
  {
    // In: the entry's index (u16), whether a subtask is meant (u8) and its number (u8).
    IOCTL_KD_DOWNLOAD_NOW = 1,
    // Out: the number of mails to send now (u32), then the index of each in the send list (u32).
    IOCTL_KD_GET_MAIL_TO_SEND = 2,
    // In: an index of the send list (u32). Out: the mail's bytes, exactly its size.
    IOCTL_KD_READ_MAIL = 3,
    // In: an index of the send list (u32), whose mail has gone out.
    IOCTL_KD_DELETE_SENT_MAIL = 4,
  };

  NetKDRequestDevice(EmulationKernel& ios, std::string device_name);

  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;

private:
  NWC24::ErrorCode DownloadNow(const IOCtlRequest& request);
  NWC24::ErrorCode GetMailToSend(const IOCtlRequest& request);
  NWC24::ErrorCode ReadMail(const IOCtlRequest& request);
  NWC24::ErrorCode DeleteSentMail(const IOCtlRequest& request);
  // The index of the send list that the in buffer names, if it names one.
  std::optional<u32> MailIndex(const IOCtlRequest& request) const;

  NWC24::NWC24Config m_config;
  NWC24::NWC24DL m_dl_list;
  NWC24::Mail::WC24SendList m_send_list;
  NWC24::Mail::WC24FriendList m_friend_list;
};
}  // namespace IOS::HLE
