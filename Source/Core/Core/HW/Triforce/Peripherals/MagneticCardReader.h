// The racing cabinets' magnetic card reader and writer: it takes a card in, moves it between its
// heads and its dispenser, reads and writes three tracks, dispenses new cards and ejects them. The
// player's card is a file, which the reader takes in by itself when it exists. Time passes in the
// reader only when the game polls it.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

struct CardFileSettings
{
  std::string card_name;
  std::string card_directory;
  u8 insert_enabled = 1;
  u8 dispenser_empty = 0;
};

class MagneticCardReader : public SerialPeripheral
{
public:
  static constexpr size_t TRACK_SIZE = 69;
  static constexpr size_t TRACK_COUNT = 3;

  enum class CardPosition : u8
  {
    NO_CARD = 0,
    READ_WRITE_HEAD = 1,
    THERMAL_HEAD = 2,
    DISPENSER_THERMAL = 3,
    ENTRY_SLOT = 4,
  };

  explicit MagneticCardReader(const CardFileSettings& settings) : m_settings(settings) {}
  ~MagneticCardReader() override;

  void Update() override;
  void DoState(PointerWrap& p) override;

protected:
  using Track = std::array<u8, TRACK_SIZE>;

  virtual u8 GetStatusByte() const;
  virtual bool IsInsertionAllowed() const { return true; }
  virtual void Command_10();
  virtual void Command_D0();

  bool IsCardPresent() const { return m_position != CardPosition::NO_CARD; }
  bool IsCardInside() const;
  void MoveCard(CardPosition position);
  void FinishCommand();
  void SetPError(char code);
  void SetSError(char code);
  void EjectCard();
  void DispenseCard();
  void ReadCardFile();
  bool WriteCardFile();
  std::string CardPath() const;

  const CardFileSettings& m_settings;
  CardPosition m_position = CardPosition::NO_CARD;
  char m_p_error = '0';
  char m_s_error = '0';
  u8 m_current_command = 0;
  std::vector<u8> m_reply_data;
  std::array<std::optional<Track>, TRACK_COUNT> m_tracks;
  std::vector<u8> m_parameters;
  s32 m_step = 0;
  s64 m_time_since_move = 0;
  s64 m_time_since_presence_change = 0;

private:
  bool ReceivePacket(std::span<const u8> packet);
  void SendStatus();
  void HandlePacket(s64 time_step);
  void RunCommandStep();
  void SimulatePresence(s64 time_step);
  void ReadData();
  void ReadAllTracks();
  void WriteData();
  void PassThermalHead();
  void CleanHeads();
  void Dispense();
};

// The variant with a shutter in front of its slot, which keeps cards out while it is closed.
class C1231BR final : public MagneticCardReader
{
public:
  using MagneticCardReader::MagneticCardReader;

  void DoState(PointerWrap& p) override;

private:
  u8 GetStatusByte() const override;
  bool IsInsertionAllowed() const override { return m_shutter != 0; }
  void Command_10() override;
  void Command_D0() override;

  u8 m_shutter = 1;
};
