/*
 * Runs the card device as a small state machine that the game drives by polling. A packet that
 * starts with STX only stores a command and its parameters and is answered with ACK or NAK. Each
 * ENQ then advances the command by one step, moves the simulated card's presence along, and sends
 * a status with the position, two error codes and any reply data. Commands share m_step, the card
 * position and the tracks in memory, which are loaded from the card file on capture and saved by a
 * write.
 */
#include "Core/HW/Triforce/Peripherals/MagneticCardReader.h"

#include <algorithm>
#include <numeric>

#include "Common/AtomicFile.h"
#include "Common/EnumFormatter.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Core.h"

namespace
{
constexpr u8 ENQ = 0x05;
constexpr u8 STX = 0x02;
constexpr u8 END_OF_TEXT = 0x03;
constexpr u8 ACK = 0x06;
constexpr u8 NAK = 0x15;

// What one poll is worth in the reader's time, and the delays it measures against it.
constexpr s64 POLL_TIME = 50'000'000;
constexpr s64 INSERTION_DELAY = 500'000'000;
constexpr s64 REMOVAL_DELAY = 100'000'000;

constexpr int MESSAGE_MS = 4000;
constexpr size_t PACKET_HEAD = 4;
constexpr size_t MIN_PACKET = 6;

constexpr char VERSION_TEXT[] = "AP:S1234-5678,OS:S9012-3456,0000";

// Indexed by CardPosition, so the order must follow that enum.
constexpr const char* POSITION_NAMES[] = {"NO_CARD", "READ_WRITE_HEAD", "THERMAL_HEAD",
                                          "DISPENSER_THERMAL", "ENTRY_SLOT"};

// Turns a command's track code into track indexes. Codes above '2' are combinations, not numbers:
// '4' means tracks 0 and 2. An unknown code gives an empty list, which ReadData and WriteData
// refuse.
std::vector<size_t> TrackList(u8 code)
{
  switch (code)
  {
  case '0':
  case '1':
  case '2':
    return {size_t(code - '0')};
  case '3':
    return {0, 1};
  case '4':
    return {0, 2};
  case '5':
    return {1, 2};
  case '6':
    return {0, 1, 2};
  default:
    return {};
  }
}

u8 XorOf(std::span<const u8> bytes, u8 seed = 0)
{
  return std::accumulate(bytes.begin(), bytes.end(), seed, std::bit_xor<u8>());
}
}  // namespace

MagneticCardReader::~MagneticCardReader()
{
  if (IsCardInside())
    LOG_WARNING(SI_CARD, "Shutdown before ejecting card!");
}

// A card in the entry slot is present but not inside, so reads and writes refuse it until it has
// been captured.
bool MagneticCardReader::IsCardInside() const
{
  return m_position == CardPosition::READ_WRITE_HEAD || m_position == CardPosition::THERMAL_HEAD ||
         m_position == CardPosition::DISPENSER_THERMAL;
}

// Joined without a separator, so card_directory has to end with one.
std::string MagneticCardReader::CardPath() const
{
  return m_settings.card_directory + m_settings.card_name;
}

// The move timer restarts only on a real change of place. SimulatePresence uses it to tell how
// long ago a card was ejected.
void MagneticCardReader::MoveCard(CardPosition position)
{
  if (position == m_position)
    return;
  LOG_INFO(SI_CARD, "MoveCard: {}", POSITION_NAMES[u8(position)]);
  m_position = position;
  m_time_since_move = 0;
}

// Step 0 means idle. Codes such as '3' for a running command or '4' for a wait for a card are
// cleared here, while '2' is kept so that later polls still report it.
void MagneticCardReader::FinishCommand()
{
  m_step = 0;
  if (m_s_error != '2')
    m_s_error = '0';
}

// FinishCommand touches only the S code, so the P code set here stays in each status until the
// next accepted packet.
void MagneticCardReader::SetPError(char code)
{
  LOG_WARNING(SI_CARD, "SetPError: {:02x}", code);
  m_p_error = code;
  FinishCommand();
}

void MagneticCardReader::SetSError(char code)
{
  LOG_WARNING(SI_CARD, "SetSError: {:02x}", code);
  m_s_error = code;
  FinishCommand();
}

void MagneticCardReader::EjectCard()
{
  if (!IsCardInside())
    return;
  LOG_NOTICE(SI_CARD, "Ejecting card.");
  m_tracks = {};
  MoveCard(CardPosition::ENTRY_SLOT);
  Core::DisplayMessage("Ejected Magnetic Card", MESSAGE_MS);
}

// With an empty dispenser the code is set without finishing the command, so the poll at step 2
// reports '5' and step 3 clears it.
void MagneticCardReader::DispenseCard()
{
  if (IsCardInside())
    SetSError('2');
  else if (m_settings.dispenser_empty)
    m_s_error = '5';
  else
  {
    LOG_NOTICE(SI_CARD, "Dispensing a new card.");
    Core::DisplayMessage("Created Magnetic Card", MESSAGE_MS);
    MoveCard(CardPosition::DISPENSER_THERMAL);
  }
}

// A wrong size is logged but does not stop the load: whole tracks are taken and the others stay
// empty. A file of 100 bytes gives track 0 only, and one of 138 bytes gives tracks 0 and 1.
void MagneticCardReader::ReadCardFile()
{
  LOG_NOTICE(SI_CARD, "Reading card data from: {}", m_settings.card_name);
  m_tracks = {};
  File::IOFile file(CardPath(), "rb");
  const u64 size = file.GetSize();
  if (size == 0 || size % TRACK_SIZE != 0 || size > TRACK_SIZE * TRACK_COUNT)
    LOG_ERROR(SI_CARD, "ReadCardFile: Incorrect card file size: {}", size);
  const size_t count = size_t(std::min<u64>(size / TRACK_SIZE, TRACK_COUNT));
  for (size_t i = 0; i < count; ++i)
  {
    m_tracks[i].emplace();
    if (!file.ReadBytes(m_tracks[i]->data(), TRACK_SIZE))
    {
      LOG_ERROR(SI_CARD, "File read failed.");
      m_tracks[i].reset();
      break;
    }
  }
}

// The card is written whole to a new file, which replaces the old one only once it is complete.
bool MagneticCardReader::WriteCardFile()
{
  LOG_NOTICE(SI_CARD, "Writing card data to: {}", m_settings.card_name);
  File::CreateFullPath(CardPath());
  File::AtomicFile file(CardPath());
  for (size_t i = 0; i < TRACK_COUNT; ++i)
  {
    if (!m_tracks[i])
      continue;
    // Each track has a fixed place, at 0, 69 or 138, whether or not the ones before it are
    // present.
    file.Seek(s64(i * TRACK_SIZE));
    if (!file.WriteBytes(m_tracks[i]->data(), TRACK_SIZE))
      LOG_ERROR(SI_CARD, "File write failed.");
  }
  if (!file.Commit())
  {
    LOG_ERROR(SI_CARD, "File write failed.");
    return false;
  }
  return true;
}

void MagneticCardReader::Update()
{
  while (!GetReceived().empty())
  {
    const std::span<const u8> received = GetReceived();
    if (received[0] == ENQ)
    {
      // The order matters: the command step runs first, then the presence check, and the status
      // goes out last so that it shows the outcome of both.
      HandlePacket(POLL_TIME);
      SimulatePresence(POLL_TIME);
      SendStatus();
      ConsumeReceived(1);
    }
    else if (received[0] == STX)
    {
      // The length byte counts neither itself nor STX, hence the 2. An incomplete packet stays in
      // the buffer for a later call.
      if (received.size() < 2 || received.size() < size_t(received[1]) + 2)
        break;
      const size_t length = received[1];
      if (ReceivePacket(received.subspan(2, length)))
        SendByte(ACK);
      else
      {
        LOG_WARNING(SI_CARD, "Writing NACK");
        SendByte(NAK);
      }
      ConsumeReceived(length + 2);
    }
    else
    {
      LOG_ERROR(SI_CARD, "Process: Unexpected {:02x}", received[0]);
      ConsumeReceived(1);
    }
  }
}

// A refused packet changes nothing, so a running command goes on. An accepted one replaces the
// running command, whatever its code.
bool MagneticCardReader::ReceivePacket(std::span<const u8> packet)
{
  const size_t length = packet.size();
  if (length < MIN_PACKET)
  {
    LOG_WARNING(SI_CARD, "ReceivePacket: Bad packet size!");
    return false;
  }
  if (packet[length - 2] != END_OF_TEXT)
  {
    LOG_WARNING(SI_CARD, "ReceivePacket: Missing END_OF_TEXT!");
    return false;
  }
  // The length byte is covered by the checksum but is not in the span, so it goes in as the seed.
  if (XorOf(packet, u8(length)) != 0)
  {
    LOG_WARNING(SI_CARD, "ReceivePacket: Bad checksum!");
    return false;
  }
  if (m_step > 0)
  {
    if (packet[0] == 0x40)
      LOG_INFO(SI_CARD, "ReceivePacket: Cancelling command: {:02x}", m_current_command);
    else
    {
      LOG_WARNING(SI_CARD, "ReceivePacket: Running command: {:02x} interrupted by command: {:02x}",
                  m_current_command, packet[0]);
    }
  }
  m_current_command = packet[0];
  m_parameters.assign(packet.begin() + PACKET_HEAD, packet.end() - 2);
  m_p_error = '0';
  m_s_error = '3';
  m_step = 1;
  // Reply data is kept until this point, so each poll after a finished read sends it again.
  m_reply_data.clear();
  return true;
}

void MagneticCardReader::SendStatus()
{
  // The length counts four code bytes, the data, the end mark and the checksum. Three full tracks
  // give 207 + 6 = 213, which still fits in a byte.
  std::vector<u8> body = {u8(m_reply_data.size() + 6), m_current_command, GetStatusByte(),
                          u8(m_p_error), u8(m_s_error)};
  body.insert(body.end(), m_reply_data.begin(), m_reply_data.end());
  body.push_back(END_OF_TEXT);
  body.push_back(XorOf(body));
  SendByte(STX);
  SendData(body);
}

u8 MagneticCardReader::GetStatusByte() const
{
  return u8('0' + u8(m_position));
}

// The step is 1 on the first poll after a packet and grows by one per poll. It is not raised once
// the command has finished, which leaves the reader idle.
void MagneticCardReader::HandlePacket(s64 time_step)
{
  m_time_since_move += time_step;
  if (m_step < 1)
    return;
  RunCommandStep();
  if (m_step > 0)
    ++m_step;
}

void MagneticCardReader::RunCommandStep()
{
  const auto finish_after = [this](s32 step) {
    if (m_step > step)
      FinishCommand();
  };

  switch (m_current_command)
  {
  case 0x10:
    Command_10();
    break;
  case 0x20:
  case 0x40:
  case 0x78:
  case 0x7A:
  case 0xC0:
  case 0xC1:
    m_p_error = m_s_error = '0';
    FinishCommand();
    break;
  case 0x33:
    ReadData();
    break;
  case 0x35:
    ReadAllTracks();
    break;
  case 0x53:
    WriteData();
    break;
  case 0x7B:
    if (!IsCardPresent())
      SetPError('5');
    else
    {
      m_p_error = m_s_error = '0';
      FinishCommand();
    }
    break;
  case 0x7C:
    if (m_parameters.size() < 3)
      SetPError('A');
    else
      PassThermalHead();
    break;
  case 0x7D:
    PassThermalHead();
    break;
  case 0x7E:
    if (m_step == 2 && !IsCardPresent())
      SetPError('8');
    else
      finish_after(1);
    break;
  case 0x80:
    if (m_step >= 3)
    {
      EjectCard();
      FinishCommand();
    }
    break;
  case 0xA0:
    CleanHeads();
    break;
  case 0xB0:
    Dispense();
    break;
  case 0xD0:
    Command_D0();
    break;
  case 0xF0:
    m_reply_data.insert(m_reply_data.end(), VERSION_TEXT, VERSION_TEXT + sizeof(VERSION_TEXT) - 1);
    m_p_error = m_s_error = '0';
    FinishCommand();
    break;
  default:
    LOG_WARNING(SI_CARD, "HandlePacket: Unhandled command {:02x}", m_current_command);
    SetSError('2');
  }
}

void MagneticCardReader::Command_10()
{
  EjectCard();
  m_p_error = m_s_error = '0';
  FinishCommand();
}

void MagneticCardReader::Command_D0()
{
  SetSError('2');
}

void MagneticCardReader::ReadData()
{
  if (m_parameters.size() < 3)
  {
    SetPError('A');
    return;
  }
  const u8 mode = m_parameters[0];
  if (m_step == 1 && mode == '2')
    LOG_INFO(SI_CARD, "Command_33_ReadData: CardCapture");
  if (m_step == 2 && mode == '2')
  {
    if (!IsCardPresent())
    {
      // Waits for a card, a poll at a time.
      m_s_error = '4';
      // Offsets the increment HandlePacket makes after this return, so the next poll is step 2
      // again.
      --m_step;
      return;
    }
    if (m_position != CardPosition::READ_WRITE_HEAD)
    {
      LOG_NOTICE(SI_CARD, "Capturing Card.");
      MoveCard(CardPosition::READ_WRITE_HEAD);
      ReadCardFile();
      Core::DisplayMessage("Inserted Magnetic Card", MESSAGE_MS);
    }
  }
  else if (m_step == 2)
  {
    const std::vector<size_t> tracks = TrackList(m_parameters[2]);
    if (!IsCardInside() || tracks.empty())
    {
      SetPError('8');
      return;
    }
    for (const size_t track : tracks)
    {
      if (!m_tracks[track])
      {
        SetPError('1');
        LOG_WARNING(SI_CARD, "Command_33_ReadData: Empty track {:02x}", track);
        return;
      }
      m_reply_data.insert(m_reply_data.end(), m_tracks[track]->begin(), m_tracks[track]->end());
    }
  }
  if (m_step > 1)
    FinishCommand();
}

void MagneticCardReader::ReadAllTracks()
{
  if (m_step == 2)
  {
    if (!IsCardInside())
    {
      SetPError('8');
      return;
    }
    for (const auto& track : m_tracks)
    {
      if (!track)
      {
        SetPError('1');
        return;
      }
      m_reply_data.insert(m_reply_data.end(), track->begin(), track->end());
    }
  }
  if (m_step > 1)
    FinishCommand();
}

void MagneticCardReader::WriteData()
{
  if (m_parameters.size() < 3)
  {
    SetPError('A');
    return;
  }
  if (m_step <= 1)
    return;

  const std::vector<size_t> tracks = TrackList(m_parameters[2]);
  // Code '2' needs 3 + 69 = 72 parameter bytes and code '6' needs 3 + 207 = 210. Another length is
  // refused before a track changes.
  if (m_parameters[0] != '0' || !IsCardInside() || tracks.empty() ||
      m_parameters.size() != 3 + tracks.size() * TRACK_SIZE)
  {
    LOG_WARNING(SI_CARD, "Command_53_WriteData: Failed.");
    SetPError('8');
    return;
  }
  LOG_INFO(SI_CARD, "Command_53_WriteData: Writing {} track(s) to memory.", tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i)
  {
    Track& track = m_tracks[tracks[i]].emplace();
    std::copy_n(m_parameters.begin() + 3 + i * TRACK_SIZE, TRACK_SIZE, track.begin());
  }
  Core::DisplayMessage("Writing Magnetic Card", MESSAGE_MS);
  // A card that could not be written is reported, and the old file is kept.
  if (!WriteCardFile())
  {
    SetPError('8');
    return;
  }
  FinishCommand();
}

// The card is at the thermal head for the first poll and back at the read/write head on the
// second, so one status shows it there.
void MagneticCardReader::PassThermalHead()
{
  if (m_step == 1)
  {
    if (!IsCardPresent())
    {
      SetPError('5');
      return;
    }
    MoveCard(CardPosition::THERMAL_HEAD);
  }
  else if (m_step == 2)
    MoveCard(CardPosition::READ_WRITE_HEAD);
  if (m_step > 1)
    FinishCommand();
}

void MagneticCardReader::CleanHeads()
{
  if (m_step == 2 && !IsCardInside())
  {
    LOG_NOTICE(SI_CARD, "Inserting cleaning card.");
    Core::DisplayMessage("Inserting cleaning card", MESSAGE_MS);
    MoveCard(CardPosition::THERMAL_HEAD);
  }
  else if (m_step == 3)
    EjectCard();
  if (m_step > 2)
    FinishCommand();
}

// Mode '2' moves no card: step 2 reports '5' for an empty dispenser or '7' for a stocked one, and
// step 3 clears the code.
void MagneticCardReader::Dispense()
{
  const u8 mode = m_parameters.empty() ? '1' : m_parameters[0];
  if (m_step == 2)
  {
    if (mode == '2')
      m_s_error = m_settings.dispenser_empty ? '5' : '7';
    else
      DispenseCard();
  }
  else if (m_step == 3 && m_position == CardPosition::DISPENSER_THERMAL)
    MoveCard(CardPosition::READ_WRITE_HEAD);
  if (m_step > 2)
    FinishCommand();
}

void MagneticCardReader::SimulatePresence(s64 time_step)
{
  m_time_since_presence_change += time_step;
  if (IsCardInside())
    return;

  if (m_position == CardPosition::NO_CARD)
  {
    // At 50'000'000 a poll, the tenth poll only reaches the delay and the eleventh exceeds it.
    if (m_settings.insert_enabled && IsInsertionAllowed() &&
        m_time_since_presence_change > INSERTION_DELAY && File::Exists(CardPath()))
    {
      LOG_NOTICE(SI_CARD, "Inserting card.");
      // Set directly and not through MoveCard, so the move timer stays ahead of the presence timer
      // and the card is not taken for an ejected one.
      m_position = CardPosition::ENTRY_SLOT;
      m_time_since_presence_change = 0;
    }
  }
  else if (m_position == CardPosition::ENTRY_SLOT)
  {
    // A card that came to the slot by a move, such as an eject, is taken away.
    const bool taken =
        m_time_since_move > REMOVAL_DELAY && m_time_since_move < m_time_since_presence_change;
    // An ejected card goes on the third poll after the eject, when 150'000'000 exceeds the delay.
    // A card in the slot whose file has vanished goes without a delay.
    if (taken || !File::Exists(CardPath()))
    {
      LOG_NOTICE(SI_CARD, "Removing card.");
      m_position = CardPosition::NO_CARD;
      m_time_since_presence_change = 0;
    }
  }
}

void MagneticCardReader::DoState(PointerWrap& p)
{
  SerialPeripheral::DoState(p);
  p.DoInRange(m_position, CardPosition::NO_CARD, CardPosition::ENTRY_SLOT);
  p.Do(m_p_error, m_s_error, m_current_command);
  p.DoByteVector(m_reply_data);
  p.DoByteVector(m_parameters);
  p.Do(m_step);
  for (std::optional<Track>& track : m_tracks)
  {
    bool present = track.has_value();
    // The flag comes first so that loading knows whether track bytes follow.
    p.Do(present);
    if (p.IsReading())
      track = present ? std::optional<Track>(Track{}) : std::nullopt;
    if (track)
      p.Do(*track);
  }
  p.Do(m_time_since_move, m_time_since_presence_change);
}

u8 C1231BR::GetStatusByte() const
{
  // Indexed by CardPosition. A card at the read/write head, with a stocked dispenser and an open
  // shutter, gives 0x20 | 0x18 | 0x80 = 0xB8.
  constexpr u8 POSITION_CODES[] = {0x00, 0x18, 0x07, 0x1C, 0x01};
  return u8((m_settings.dispenser_empty ? 0 : 0x20) | POSITION_CODES[u8(m_position)] |
            (m_shutter ? 0x80 : 0x40));
}

void C1231BR::Command_10()
{
  if (!m_parameters.empty() && m_parameters[0] == '1')
  {
    m_shutter = 1;
    MoveCard(CardPosition::ENTRY_SLOT);
  }
  FinishCommand();
}

void C1231BR::Command_D0()
{
  if (m_parameters.empty())
  {
    SetPError('A');
    return;
  }
  // A first parameter other than '1' closes the shutter, and IsInsertionAllowed then stops
  // SimulatePresence from inserting a card.
  m_shutter = m_parameters[0] == '1';
  LOG_INFO(SI_CARD, "Shutter: {}", m_shutter ? "Open" : "Close");
  FinishCommand();
}

void C1231BR::DoState(PointerWrap& p)
{
  MagneticCardReader::DoState(p);
  p.Do(m_shutter);
}
