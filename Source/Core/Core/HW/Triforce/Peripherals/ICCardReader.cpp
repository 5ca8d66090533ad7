/*
 * Answers framed commands from the serial line: Update takes a whole frame with a good checksum,
 * RunCommand fills a Reply, and SendReply wraps it with a status and a checksum. Commands that
 * work on a card name it by a session number from SELECT_CARD, which CardBySession turns into an
 * index in m_cards. Reads are answered from the card's bytes in memory, which LoadCard fills on
 * insertion, and writes change that memory before FlushData copies them to the card's file.
 */
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/DirectIOFile.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"

namespace
{
enum Command : u8
{
  GET_STATUS = 0x10,
  SET_BAUDRATE = 0x11,
  FIELD_ON = 0x14,
  FIELD_OFF = 0x15,
  EJECT_CARD = 0x16,
  INSERT_CHECK = 0x20,
  ANTI_COLLISION = 0x21,
  SELECT_CARD = 0x22,
  READ_PAGE = 0x24,
  WRITE_PAGE = 0x25,
  DECREASE_USE_COUNT = 0x26,
  HALT_CARD = 0x27,
  READ_PAGE_TOO = 0x33,
  READ_PAGES = 0x34,
  WRITE_PAGES = 0x35,
};

constexpr u16 STATUS_DONE = 0x0000;
constexpr u16 STATUS_ERROR = 0x0080;
constexpr u16 STATUS_FIELD_OFF = 0x0020;
constexpr u16 STATUS_FIELD_ON = 0x0030;
constexpr u16 STATUS_SEVERAL_CARDS = 0x0001;

constexpr u8 REPLY_MARK = 0x10;
constexpr size_t FRAME_HEAD = 4;
// The head of mark, command and two length bytes, plus the checksum at the end: 8 payload bytes
// make a frame of 13.
constexpr size_t FRAME_EXTRA = 5;
// The low byte of a session is the card's index in m_cards, so 0x2301 is the second card.
constexpr u16 SESSION_BASE = 0x2300;
// The header's page holds the card's kind; the game may not write it.
constexpr size_t HEADER_OFFSET = 32;
constexpr size_t HEADER_END = 40;

// Big-endian: bytes 12 34 give 0x1234. Both must lie inside the span, as nothing checks it here.
u16 Big16(std::span<const u8> bytes, size_t offset)
{
  return u16(bytes[offset] << 8 | bytes[offset + 1]);
}

std::string JoinHex(std::span<const u8> bytes)
{
  return fmt::format("{:02x}", fmt::join(bytes, " "));
}
}  // namespace

// Sets only the path and ID; the data comes later, from LoadCard or from a saved state. Slot 0
// gives the name "slot1" for index 0 and "slot1b" for index 1.
std::unique_ptr<ICCardReader::ICCard> ICCardReader::MakeCard(size_t index) const
{
  auto card = std::make_unique<ICCard>();
  std::string slot_name = fmt::format("slot{}", m_slot + 1);
  if (index > 0)
    slot_name += char('a' + index);
  card->path = fmt::format("{}tricard_{}_{}.bin", File::GetUserPath(UserPathIndex::TriforceUserDir),
                           ConfigManager::GetInstance().GetGameID(), slot_name);
  // The last two bytes are slot and index, so cards in one reader differ and SELECT_CARD can tell
  // them apart.
  card->id = {0x00, 0x00, 0x54, 0x4D, 0x50, 0x00, m_slot, u8(index)};
  return card;
}

// Does nothing while a card is in. The eject cooldown is not tested here; a caller that must
// respect it asks CanInsertCard first.
void ICCardReader::InsertCard()
{
  if (HasCard())
    return;
  LOG_NOTICE(SI_CARD, "InsertCard");
  m_cards.push_back(MakeCard(0));
  LoadCard(*m_cards.back());
}

void ICCardReader::EjectCard()
{
  if (!HasCard())
    return;
  LOG_NOTICE(SI_CARD, "EjectCard");
  m_cards.clear();
  m_eject_cooldown = EJECT_COOLDOWN;
  m_insert_check_count = 0;
}

// Of a file that is too long only the first 2048 bytes are used, and a short one leaves the rest
// of the card zero. A missing or unreadable file leads to a fresh header.
void ICCardReader::LoadCard(ICCard& card)
{
  if (File::Exists(card.path))
  {
    const u64 size = File::GetSize(card.path);
    if (size > CARD_SIZE)
      LOG_WARNING(SI_CARD, "Unexpected size of {} for file: {}", size, card.path);
    const size_t length = size_t(std::min<u64>(size, CARD_SIZE));
    File::IOFile file(card.path, "rb");
    if (!File::IsDirectory(card.path) && file.ReadBytes(card.data.data(), length))
    {
      LOG_INFO(SI_CARD, "Loaded {} bytes from file: {}", length, card.path);
      return;
    }
    // The player's card is kept as it is, and this run leaves it alone.
    LOG_ERROR(SI_CARD, "Failed to read from file: {}", card.path);
    card.data.fill(0);
    card.writable = false;
  }

  LOG_NOTICE(SI_CARD, "Creating new IC Card data.");
  card.data[32] = 0x95;
  card.data[33] = 0x71;
  using enum AMMediaboard::GameType;
  switch (AMMediaboard::GetGameType())
  {
  case VirtuaStriker3:
  case VirtuaStriker4:
    card.data[34] = 0x44;
    card.data[35] = 0x00;
    break;
  case GekitouProYakyuu:
    card.data[34] = 0x76;
    card.data[35] = 0x50;
    break;
  case KeyOfAvalon:
  {
    card.data[34] = 0x26;
    card.data[35] = 0x40;
    // The low nibble of byte 35 is the sum of the eight nibbles in bytes 36 to 39, modulo 10.
    // Bytes 12 34 00 00 would sum to 10 and give 0. Here the four bytes are still zero, so byte 35
    // stays 0x40.
    u32 nibbles = 0;
    for (size_t i = 36; i < 40; ++i)
      nibbles += (card.data[i] >> 4) + (card.data[i] & 0xF);
    card.data[35] |= u8(nibbles % 10);
    break;
  }
  default:
    break;
  }
  card.data[40] = 0xFF;
  card.data[41] = 0xFF;
  if (card.writable)
    FlushData(card, HEADER_OFFSET, 16);
}

// Copies a range of the card's memory to the same offset in its file. Callers change the memory
// first, so after a false return the two may differ.
bool ICCardReader::FlushData(const ICCard& card, size_t offset, size_t size)
{
  if (!card.writable)
  {
    LOG_ERROR(SI_CARD, "FlushData: Failed to write to: {}", card.path);
    return false;
  }
  File::CreateFullPath(card.path);
  DirectIOFile file(card.path, DirectIOFile::AccessMode::Write, DirectIOFile::OpenMode::Always);
  if (!file.IsOpen() || !file.OffsetWrite(offset, card.data.data() + offset, size))
  {
    LOG_ERROR(SI_CARD, "FlushData: Failed to write to: {}", card.path);
    return false;
  }
  return true;
}

// Callers take an empty result as failure, so a count of 0 fails too. One page at page 255 ends
// exactly at 2048 and passes; two pages there do not.
std::vector<u8> ICCardReader::ReadData(const ICCard& card, u32 page, u32 count) const
{
  if ((page + count) * PAGE_SIZE > CARD_SIZE)
  {
    LOG_WARNING(SI_CARD, "ReadData: Attempt to read beyond end of card.");
    return {};
  }
  const auto begin = card.data.begin() + page * PAGE_SIZE;
  return {begin, begin + count * PAGE_SIZE};
}

bool ICCardReader::WriteData(ICCard& card, u32 page, std::span<const u8> bytes)
{
  const size_t offset = page * PAGE_SIZE;
  // Catches a write that overlaps the header anywhere, not only one that starts there. Two pages
  // from page 3 cover bytes 24 to 39 and are refused; one page ends at 32 and is allowed.
  if (offset < HEADER_END && offset + bytes.size() > HEADER_OFFSET)
  {
    LOG_WARNING(SI_CARD, "WriteData: Read-only page.");
    return false;
  }
  if (offset + bytes.size() > CARD_SIZE)
  {
    LOG_WARNING(SI_CARD, "WriteData: Attempt to write beyond end of card.");
    return false;
  }
  std::ranges::copy(bytes, card.data.begin() + offset);
  return FlushData(card, offset, bytes.size());
}

// Sets the error status itself, so callers need only test for null. The card still belongs to
// m_cards, and an eject destroys it.
ICCardReader::ICCard* ICCardReader::CardBySession(u16 session, Reply& reply)
{
  if ((session >> 8) == (SESSION_BASE >> 8) && (session & 0xFF) < m_cards.size())
    return m_cards[session & 0xFF].get();
  LOG_ERROR(SI_CARD, "Unexpected card session: {:04x}", session);
  reply.status = STATUS_ERROR;
  return nullptr;
}

// A short payload is an error because the handlers index it without further checks. Extra bytes
// are only logged and then ignored.
bool ICCardReader::PayloadFits(u8 command, std::span<const u8> payload, size_t expected,
                               Reply& reply)
{
  if (payload.size() < expected)
  {
    LOG_ERROR(SI_CARD, "Undersized payload size {} for command: {:02x}", payload.size(), command);
    reply.status = STATUS_ERROR;
    return false;
  }
  if (payload.size() > expected)
    LOG_WARNING(SI_CARD, "Oversized payload size {} for command: {:02x}", payload.size(), command);
  return true;
}

// Handles at most one frame per call, and an incomplete one stays in the buffer. The cooldown
// counts calls, whether or not anything was received.
void ICCardReader::Update()
{
  if (m_eject_cooldown > 0)
    --m_eject_cooldown;

  const std::span<const u8> received = GetReceived();
  if (received.size() < FRAME_HEAD)
    return;
  const size_t frame_size = Big16(received, 2) + FRAME_EXTRA;
  if (received.size() < frame_size)
    return;
  const std::span<const u8> frame = received.first(frame_size);
  // A good frame XORs to zero, its checksum included. After a mismatch only one byte is dropped,
  // so the next call tries for a frame one byte further on.
  if (std::accumulate(frame.begin(), frame.end(), u8(0), std::bit_xor<u8>()) != 0)
  {
    LOG_ERROR(SI_CARD, "Bad checksum!");
    ConsumeReceived(1);
    return;
  }

  const u8 command = frame[1];
  // The counter measures an unbroken run of insert checks, so another command ends the run.
  if (command != INSERT_CHECK)
    m_insert_check_count = 0;
  Reply reply;
  RunCommand(command, frame.subspan(FRAME_HEAD, frame_size - FRAME_EXTRA), reply);
  SendReply(command, reply);
  ConsumeReceived(frame_size);
}

// The length field counts the two status bytes too: 8 payload bytes give a length of 10 and a
// frame of 15 bytes. The closing XOR is the one Update tests for.
void ICCardReader::SendReply(u8 command, const Reply& reply)
{
  std::vector<u8> frame = {REPLY_MARK,
                           command,
                           u8((reply.payload.size() + 2) >> 8),
                           u8(reply.payload.size() + 2),
                           u8(reply.status >> 8),
                           u8(reply.status)};
  frame.insert(frame.end(), reply.payload.begin(), reply.payload.end());
  frame.push_back(std::accumulate(frame.begin(), frame.end(), u8(0), std::bit_xor<u8>()));
  SendData(frame);
}

void ICCardReader::RunCommand(u8 command, std::span<const u8> payload, Reply& reply)
{
  const auto fits = [&](size_t expected) { return PayloadFits(command, payload, expected, reply); };
  const auto not_halted = [this] {
    return std::ranges::count_if(m_cards, [](const auto& card) { return !card->halted; });
  };

  switch (command)
  {
  case GET_STATUS:
    LOG_INFO(SI_CARD, "GetStatus");
    if (fits(0))
      reply.status = m_field_on ? STATUS_FIELD_ON : STATUS_FIELD_OFF;
    break;
  case SET_BAUDRATE:
    if (fits(8))
      LOG_INFO(SI_CARD, "SetBaudrate: {}", JoinHex(payload));
    break;
  case FIELD_ON:
    LOG_INFO(SI_CARD, "FieldOn");
    if (fits(0))
      m_field_on = true;
    break;
  case FIELD_OFF:
    LOG_INFO(SI_CARD, "FieldOff");
    if (fits(0))
    {
      m_field_on = false;
      for (const auto& card : m_cards)
        card->halted = 0;
    }
    break;
  case EJECT_CARD:
    LOG_NOTICE(SI_CARD, "EjectCard");
    if (fits(0))
      EjectCard();
    break;
  case INSERT_CHECK:
    if (!fits(8))
      break;
    LOG_INFO(SI_CARD, "InsertCheck: {}", Big16(payload, 0));
    // Halted cards do not count as inserted. The counter stops at 255 instead of wrapping to 0.
    if (not_halted() == 0)
      reply.status = STATUS_ERROR;
    else if (m_insert_check_count < 255)
      ++m_insert_check_count;
    break;
  case ANTI_COLLISION:
  {
    if (!fits(16))
      break;
    LOG_INFO(SI_CARD, "AntiCollision: unk0:{:04x} unk1:{}", Big16(payload, 0),
             JoinHex(payload.subspan(2, 8)));
    // With two cards in, this gives the first one's ID and STATUS_SEVERAL_CARDS. Once that card is
    // halted, the next call gives the second one's ID and STATUS_DONE.
    const auto card = std::ranges::find_if(m_cards, [](const auto& c) { return !c->halted; });
    if (card == m_cards.end())
    {
      reply.status = STATUS_ERROR;
      break;
    }
    reply.payload.assign((*card)->id.begin(), (*card)->id.end());
    reply.status = not_halted() > 1 ? STATUS_SEVERAL_CARDS : STATUS_DONE;
    break;
  }
  case SELECT_CARD:
  {
    if (!fits(8))
      break;
    LOG_INFO(SI_CARD, "SelectCard: {}", JoinHex(payload.first(8)));
    const auto card = std::ranges::find_if(m_cards, [&](const auto& c) {
      return std::equal(c->id.begin(), c->id.end(), payload.begin());
    });
    if (card == m_cards.end())
    {
      LOG_WARNING(SI_CARD, "SelectCard: Unexpected Card ID.");
      reply.status = STATUS_ERROR;
      break;
    }
    const u16 session = u16(SESSION_BASE + (card - m_cards.begin()));
    reply.payload = {u8(session >> 8), u8(session), 0, 0, 0, 0, 0, 0};
    break;
  }
  case READ_PAGE:
  case READ_PAGE_TOO:
  {
    if (!fits(8))
      break;
    LOG_INFO(SI_CARD, "ReadPage: session:{:04x} page:{}", Big16(payload, 0), payload[3]);
    if (ICCard* card = CardBySession(Big16(payload, 0), reply))
    {
      reply.payload = ReadData(*card, payload[3], 1);
      if (reply.payload.empty())
        reply.status = STATUS_ERROR;
    }
    break;
  }
  case WRITE_PAGE:
  {
    if (!fits(16))
      break;
    LOG_INFO(SI_CARD, "WritePage: session:{:04x} unk:{} page:{}", Big16(payload, 0),
             Big16(payload, 2), payload[5]);
    if (ICCard* card = CardBySession(Big16(payload, 0), reply))
    {
      if (!WriteData(*card, payload[5], payload.subspan(6, PAGE_SIZE)))
        reply.status = STATUS_ERROR;
    }
    break;
  }
  case DECREASE_USE_COUNT:
  {
    if (!fits(8))
      break;
    const u32 page = payload[3];
    const u16 amount = Big16(payload, 4);
    LOG_INFO(SI_CARD, "DecreaseUseCount: session:{:04x}, page:{} amount:{}", Big16(payload, 0),
             page, amount);
    ICCard* const card = CardBySession(Big16(payload, 0), reply);
    if (!card)
      break;
    const size_t offset = page * PAGE_SIZE;
    const u16 count = Big16(card->data, offset);
    // Stops at zero: 5 less 7 gives 0, while 258 less 3 gives 255, stored as 00 FF.
    const u16 remaining = count > amount ? u16(count - amount) : 0;
    LOG_NOTICE(SI_CARD, "DecreaseUseCount: {} -> {}", count, remaining);
    card->data[offset] = u8(remaining >> 8);
    card->data[offset + 1] = u8(remaining);
    if (!FlushData(*card, offset, 2))
      reply.status = STATUS_ERROR;
    reply.payload = {u8(remaining >> 8), u8(remaining), 0, 0, 0, 0, 0, 0};
    break;
  }
  case HALT_CARD:
    if (!fits(8))
      break;
    LOG_INFO(SI_CARD, "HaltCard: session:{:04x}", Big16(payload, 0));
    if (ICCard* card = CardBySession(Big16(payload, 0), reply))
      card->halted = 1;
    break;
  case READ_PAGES:
  {
    if (!fits(8))
      break;
    const u16 count = Big16(payload, 4);
    LOG_INFO(SI_CARD, "ReadPages: session:{:04x} page:{} page_count:{}", Big16(payload, 0),
             payload[3], count);
    if (ICCard* card = CardBySession(Big16(payload, 0), reply))
    {
      reply.payload = ReadData(*card, payload[3], count);
      if (reply.payload.empty())
        reply.status = STATUS_ERROR;
    }
    break;
  }
  case WRITE_PAGES:
  {
    // The full size depends on the count inside the payload, so its first 8 bytes must exist
    // before that is read. A count of 2 then needs 8 + 16 = 24 bytes.
    if (payload.size() < 8)
    {
      LOG_ERROR(SI_CARD, "WritePages: Undersized payload size: {}", payload.size());
      reply.status = STATUS_ERROR;
      break;
    }
    const u16 count = Big16(payload, 4);
    LOG_INFO(SI_CARD, "WritePages: session:{:04x} page:{} page_count:{}", Big16(payload, 0),
             payload[3], count);
    ICCard* const card = CardBySession(Big16(payload, 0), reply);
    if (!card || !fits(8 + PAGE_SIZE * count))
      break;
    if (!WriteData(*card, payload[3], payload.subspan(6, PAGE_SIZE * count)))
      reply.status = STATUS_ERROR;
    break;
  }
  default:
    LOG_ERROR(SI_CARD, "Unknown command: {:02x}", command);
  }
}

void ICCardReader::DoState(PointerWrap& p)
{
  SerialPeripheral::DoState(p);
  u8 count = u8(m_cards.size());
  p.Do(count);
  // The loop below must run over as many cards as were saved, or the rest of the state would be
  // read from the wrong place. Rebuilt cards get their paths from MakeCard, since the state holds
  // none.
  if (p.IsReading() && count != m_cards.size())
  {
    m_cards.clear();
    for (size_t i = 0; i < count; ++i)
      m_cards.push_back(MakeCard(i));
  }
  for (const auto& card : m_cards)
    p.Do(card->data, card->id, card->halted);
  p.Do(m_field_on, m_eject_cooldown, m_insert_check_count);
}
