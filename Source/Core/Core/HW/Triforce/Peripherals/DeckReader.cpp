#include "Core/HW/Triforce/Peripherals/DeckReader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Common/JsonUtil.h"
#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"

namespace
{
constexpr u8 ECHO = 0xAA;
constexpr u8 CLOSE = 0x00;
constexpr u8 IC_CARD_FRAME = 0x00;
constexpr size_t FRAME_HEAD = 4;
constexpr size_t FRAME_EXTRA = 5;
// Updates without data after which a firmware update counts as complete.
constexpr u8 FIRMWARE_QUIET_UPDATES = 240;

struct CommandAnswer
{
  char letter;
  const char* name;
  std::vector<u8> answer;
};

std::vector<u8> VersionText(std::string_view text)
{
  std::vector<u8> bytes(text.begin(), text.end());
  bytes.resize(48, 0);
  return bytes;
}

const std::vector<CommandAnswer>& Commands()
{
  static const std::vector<CommandAnswer> commands = {
      {'t', "SelfTest", {0x00}},
      {'c', "SensLock", {0x01}},
      {'e', "SensCard", {0x01}},
      {'v', "ProgramVersion", VersionText("Version 1.22,2003/09/19,171-8213B")},
      {'b', "BootVersion", VersionText("Version 1.04,2003/06/17,171-8213B")},
      {'k', "ProgramChecksum", {0x89, 0xAB, 0xCD, 0xEF}},
      {'m', "BootChecksum", {0x01, 0x23, 0x45, 0x67}},
      {'h', "CameraCheck", std::vector<u8>(10, 0)},
      {'g', "ShutterGet", {0x49, 0x96, 0x02, 0xD2}},
      {'a', "ShutterAuto", {0x49, 0x96, 0x02, 0xD2}},
      {'i', "Shutter", {}},
      {'l', "Shutter", {}},
      {'o', "ShutterLoad", {}},
      {'s', "ShutterSave", {}},
  };
  return commands;
}

std::string FirmwarePath()
{
  return fmt::format("{}card_deck_reader_firmware.bin",
                     File::GetUserPath(UserPathIndex::TriforceUserDir));
}
}  // namespace

std::optional<std::vector<DeckReader::DeckEntry>> DeckReader::LoadCardDeckFromFile()
{
  const std::string path =
      fmt::format("{}tricard_{}_deck.json", File::GetUserPath(UserPathIndex::TriforceUserDir),
                  ConfigManager::GetInstance().GetGameID());
  std::string text;
  File::ReadFileToString(path, text);
  picojson::value root;
  std::string error;
  if (!ParseJson(text, &root, &error))
  {
    LOG_ERROR(SI_CARD, "LoadCardDeckFromFile: {}", error);
    return std::nullopt;
  }
  if (!root.is<picojson::object>())
  {
    LOG_ERROR(SI_CARD, "LoadCardDeckFromFile: Invalid JSON root object.");
    return std::nullopt;
  }
  const picojson::object& object = root.get<picojson::object>();
  const auto cards = object.find("cards");
  if (cards == object.end() || !cards->second.is<picojson::array>())
  {
    LOG_ERROR(SI_CARD, "LoadCardDeckFromFile: Invalid \"cards\" array.");
    return std::nullopt;
  }

  const auto number = [](const picojson::object& card, const char* key, double fallback) {
    const auto found = card.find(key);
    return found != card.end() && found->second.is<double>() ? found->second.get<double>()
                                                             : fallback;
  };
  std::vector<DeckEntry> deck;
  for (const picojson::value& element : cards->second.get<picojson::array>())
  {
    if (!element.is<picojson::object>())
      continue;
    const picojson::object& card = element.get<picojson::object>();
    const auto index = card.find("index");
    if (index == card.end() || !index->second.is<double>())
    {
      LOG_ERROR(SI_CARD, "LoadCardDeckFromFile: Invalid \"index\" field.");
      continue;
    }
    // Out-of-range numbers are cut to their low bits rather than being undefined.
    const auto integer = [](double value) { return u64(s64(std::clamp(value, -9e18, 9e18))); };
    const DeckEntry entry{u8(integer(number(card, "table", 0))),
                          u16(integer(index->second.get<double>()))};
    const u8 quantity = u8(integer(number(card, "quantity", 1)));
    deck.insert(deck.end(), quantity, entry);
  }
  return deck;
}

void DeckReader::Update()
{
  if (m_firmware_countdown > 0)
    ReceiveFirmware();
  else if (const std::span<const u8> received = GetReceived(); !received.empty())
  {
    if (received[0] == IC_CARD_FRAME)
    {
      if (received.size() >= FRAME_HEAD)
      {
        const size_t frame_size = size_t(received[2] << 8 | received[3]) + FRAME_EXTRA;
        if (received.size() >= frame_size)
        {
          m_ic_card_reader.ReceiveData(received.first(frame_size));
          ConsumeReceived(frame_size);
        }
      }
    }
    else
    {
      const u8 command = received[0];
      SendByte(ECHO);
      SendByte(command);
      RunCommand(command);
      SendByte(CLOSE);
      ConsumeReceived(1);
    }
  }

  m_ic_card_reader.Update();
  AppendSendQueue(m_ic_card_reader);
}

void DeckReader::ReceiveFirmware()
{
  const std::span<const u8> received = GetReceived();
  if (received.empty())
  {
    if (--m_firmware_countdown == 0)
    {
      SendData(std::array<u8, 3>{ECHO, 'f', CLOSE});
      LOG_INFO(SI_CARD, "Fake FirmwareUpdate done.");
      m_firmware_file.Close();
    }
    return;
  }
  if (m_firmware_file.IsOpen() && !m_firmware_file.WriteBytes(received.data(), received.size()))
    LOG_ERROR(SI_CARD, "Failed to write {} bytes to firmware.", received.size());
  ConsumeReceived(received.size());
  m_firmware_countdown = FIRMWARE_QUIET_UPDATES;
}

void DeckReader::RunCommand(u8 command)
{
  for (const CommandAnswer& known : Commands())
  {
    if (known.letter == char(command))
    {
      LOG_INFO(SI_CARD, "{}", known.name);
      SendData(known.answer);
      return;
    }
  }

  switch (command)
  {
  case 'r':
    LOG_INFO(SI_CARD, "ReadCard");
    SendDeck();
    break;
  case 'f':
  {
    LOG_INFO(SI_CARD, "FirmwareUpdate");
    m_firmware_countdown = FIRMWARE_QUIET_UPDATES;
    const std::string path = FirmwarePath();
    File::CreateFullPath(path);
    if (m_firmware_file.Open(path, "wb"))
      LOG_NOTICE(SI_CARD, "Writing firmware to: {}", path);
    else
      LOG_ERROR(SI_CARD, "Failed to open: {}", path);
    break;
  }
  default:
    LOG_ERROR(SI_CARD, "Unknown command: {:02x}", command);
  }
}

// The reply's length byte counts three bytes an entry, so a larger deck is cut, not wrapped.
void DeckReader::SendDeck()
{
  SendByte(ECHO);
  SendByte('r');
  std::optional<std::vector<DeckEntry>> deck = LoadCardDeckFromFile();
  if (!deck)
  {
    SendByte(0);
    return;
  }
  if (deck->size() > MAX_ENTRIES)
  {
    LOG_WARNING(SI_CARD, "ReadCard: The deck holds {} entries; sending the first {}.", deck->size(),
                MAX_ENTRIES);
    deck->resize(MAX_ENTRIES);
  }
  SendByte(u8(3 * deck->size()));
  for (const DeckEntry& entry : *deck)
  {
    SendByte(entry.table);
    SendByte(u8(entry.index >> 8));
    SendByte(u8(entry.index));
  }
}

void DeckReader::DoState(PointerWrap& p)
{
  SerialPeripheral::DoState(p);
  m_ic_card_reader.DoState(p);
  p.Do(m_firmware_countdown);
  if (p.IsReading())
    m_firmware_file.Close();
}
