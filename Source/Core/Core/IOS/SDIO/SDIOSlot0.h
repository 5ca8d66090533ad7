// "/dev/sdio/slot0": the console's SD slot. While the guest holds it open, the card in the slot is
// the SD image of the user folder; a blank card of 128 MiB takes its place when there is none, and
// an image that is there but cannot be opened leaves the slot empty.

#pragma once

#include <optional>

#include "Common/IOFile.h"
#include "Core/IOS/Device.h"

namespace IOS::HLE
{
class SDIOSlot0Device final : public Device
{
public:
  // The size of the card that a missing or unreadable image is replaced with.
  static constexpr u64 BLANK_CARD_MIB = 128;

  using Device::Device;

  std::optional<IPCReply> Open(const OpenRequest& request) override;
  std::optional<IPCReply> Close(u32 fd) override;
  void DoState(PointerWrap& p) override;

  // Whether a card is in the slot, which is so while the guest holds it open.
  bool HasCard() const { return m_card.IsOpen(); }

private:
  void InsertCard();

  File::IOFile m_card;
};
}  // namespace IOS::HLE
