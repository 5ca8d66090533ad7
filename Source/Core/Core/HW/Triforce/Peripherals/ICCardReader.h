// A contactless reader of the players' IC cards. The game switches its field on, finds and selects
// a card, and reads, writes and counts down 8-byte pages of its 2 KiB; each card is a file of the
// player's, made with a header of the game's when there is none.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

class ICCardReader final : public SerialPeripheral
{
public:
  // Updates after an eject before the next card may go in.
  static constexpr u8 EJECT_COOLDOWN = 120;

  explicit ICCardReader(u8 slot) : m_slot(slot) {}

  void Update() override;
  void DoState(PointerWrap& p) override;

  void InsertCard();
  void EjectCard();
  bool HasCard() const { return !m_cards.empty(); }
  bool CanInsertCard() const { return m_cards.empty() && m_eject_cooldown == 0; }
  u8 GetEjectCooldown() const { return m_eject_cooldown; }
  u8 GetInsertCheckCount() const { return m_insert_check_count; }

private:
  static constexpr size_t CARD_SIZE = 2048;
  static constexpr size_t PAGE_SIZE = 8;

  struct ICCard
  {
    std::array<u8, CARD_SIZE> data{};
    std::string path;
    std::array<u8, 8> id{};
    u8 halted = 0;
    // A file that exists but could not be read is never written.
    bool writable = true;
  };

  struct Reply
  {
    u16 status = 0;
    std::vector<u8> payload;
  };

  std::unique_ptr<ICCard> MakeCard(size_t index) const;
  void LoadCard(ICCard& card);
  bool FlushData(const ICCard& card, size_t offset, size_t size);
  std::vector<u8> ReadData(const ICCard& card, u32 page, u32 count) const;
  bool WriteData(ICCard& card, u32 page, std::span<const u8> bytes);
  ICCard* CardBySession(u16 session, Reply& reply);
  bool PayloadFits(u8 command, std::span<const u8> payload, size_t expected, Reply& reply);
  void RunCommand(u8 command, std::span<const u8> payload, Reply& reply);
  void SendReply(u8 command, const Reply& reply);

  std::vector<std::unique_ptr<ICCard>> m_cards;
  bool m_field_on = false;
  u8 m_slot;
  u8 m_eject_cooldown = 0;
  u8 m_insert_check_count = 0;
};
