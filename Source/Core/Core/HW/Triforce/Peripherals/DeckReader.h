// The card game's deck reader on serial port A: it reports the player's deck of cards, answers its
// camera, shutter and sensor queries, takes firmware updates, and passes IC card frames to the IC
// card reader that sits inside it. The deck is a JSON file of the player's.

#pragma once

#include <optional>
#include <vector>

#include "Common/IOFile.h"
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"
#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

class DeckReader final : public SerialPeripheral
{
public:
  struct DeckEntry
  {
    u8 table;
    u16 index;
  };

  // The most entries whose length fits the reply's length byte.
  static constexpr size_t MAX_ENTRIES = 85;

  void Update() override;
  void DoState(PointerWrap& p) override;

  ICCardReader& GetICCardReader() { return m_ic_card_reader; }
  static std::optional<std::vector<DeckEntry>> LoadCardDeckFromFile();

private:
  void RunCommand(u8 command);
  void SendDeck();
  void ReceiveFirmware();

  ICCardReader m_ic_card_reader{0};
  u8 m_firmware_countdown = 0;
  File::IOFile m_firmware_file;
};
