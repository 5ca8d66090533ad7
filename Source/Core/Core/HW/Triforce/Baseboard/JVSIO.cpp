/*
 * Cuts JVS frames out of the bytes that the baseboard passes on and answers them from the I/O
 * ports. Update waits for a whole frame, undoes its escapes, checks the sum and hands the rest to
 * the broadcast or the node path. The node path runs the commands of a frame in order through the
 * virtual HandleCommand, where a board variant answers its own commands first and leaves the
 * others to the shared base. Replies are built unescaped, kept in m_last_reply for a retransmit
 * and escaped only on sending.
 */
#include "Core/HW/Triforce/Baseboard/JVSIO.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Triforce/Baseboard/IOPorts.h"

namespace
{
constexpr u8 SYNC = 0xE0;
constexpr u8 ESCAPE = 0xD0;
constexpr u8 BROADCAST = 0xFF;
constexpr u8 HOST_NODE = 0x00;
// Measures a reply before its sum is added. The length byte holds size - 1, so 256 gives 255, the
// largest value that fits.
constexpr size_t MAX_REPLY = 256;
constexpr u16 MAX_COINS = 0x3FFF;

// RESET and SET_ADDRESS are handled only in broadcast frames, and DATA_RETRANSMIT only as the
// first command of a frame to the node. Anywhere else they count as unknown commands.
enum Command : u8
{
  IO_IDENTIFY = 0x10,
  COMMAND_REVISION = 0x11,
  JVS_REVISION = 0x12,
  COMM_VERSION = 0x13,
  FEATURE_CHECK = 0x14,
  MAIN_ID = 0x15,
  SWITCH_INPUTS = 0x20,
  COIN_INPUTS = 0x21,
  ANALOG_INPUTS = 0x22,
  DATA_RETRANSMIT = 0x2F,
  COIN_DECREASE = 0x30,
  GENERIC_OUTPUTS = 0x32,
  COIN_INCREASE = 0x35,
  NAMCO_COMMAND = 0x70,
  RESET = 0xF0,
  SET_ADDRESS = 0xF1,
};

constexpr u8 RESET_CHECK = 0xD9;

// An escaped byte of the frame, from where the reader stands; nothing when the bytes end first.
struct Unescaper
{
  // The byte after an escape was sent one too low: D0 DF gives E0, and D0 CF gives D0. An escape
  // without its second byte is not consumed.
  std::optional<u8> Next()
  {
    if (at >= bytes.size())
      return std::nullopt;
    if (bytes[at] != ESCAPE)
      return bytes[at++];
    if (at + 1 >= bytes.size())
      return std::nullopt;
    const u8 value = u8(bytes[at + 1] + 1);
    at += 2;
    return value;
  }

  std::span<const u8> bytes;
  size_t at = 0;
};

JVSIO::Result ReportOf(JVSIO::Report report)
{
  return {false, u8(report)};
}

JVSIO::Result StatusOf(JVSIO::Status status)
{
  return {true, u8(status)};
}

constexpr u8 FEATURES_837_13551[] = {0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00,
                                     0x03, 0x08, 0x00, 0x00, 0x12, 0x06, 0x00, 0x00};
constexpr u8 FEATURES_837_13844[] = {0x01, 0x02, 0x0C, 0x00, 0x02, 0x02, 0x00, 0x00,
                                     0x03, 0x08, 0x00, 0x00, 0x12, 0x16, 0x00, 0x00};
constexpr u8 FEATURES_FCA1[] = {0x01, 0x01, 0x10, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x07,
                                0x00, 0x00, 0x12, 0x06, 0x00, 0x00, 0x13, 0x04, 0x00, 0x00};
}  // namespace

// A count beyond the end is cut short without an error, so handlers compare Left with what they
// need before they take.
std::span<const u8> JVSIO::Request::Take(size_t count)
{
  count = std::min(count, Left());
  const std::span<const u8> taken = m_bytes.subspan(m_at, count);
  m_at += count;
  return taken;
}

// Counts only the change from zero to nonzero, so a coin switch held over many updates counts
// once: the flags 0, 1, 1, 0, 1 add two coins.
void JVSIO::CountCoins()
{
  for (u32 slot = 0; slot < m_coin_counters.size(); ++slot)
  {
    const u8 inserted = m_ports.GetCoinInserted(slot);
    if (m_previous_coin_flags[slot] == 0 && inserted != 0)
      ++m_coin_counters[slot];
    m_previous_coin_flags[slot] = inserted;
  }
}

void JVSIO::Update()
{
  CountCoins();
  while (!GetReceived().empty())
  {
    const std::span<const u8> received = GetReceived();
    if (received[0] != SYNC)
    {
      LOG_ERROR(SI_JVS, "Expected JVSIO_SYNC");
      ConsumeReceived(1);
      continue;
    }

    Unescaper reader{received, 1};
    const std::optional<u8> node = reader.Next();
    const std::optional<u8> length = node ? reader.Next() : std::nullopt;
    // An incomplete frame consumes nothing: its bytes stay, and the next Update parses again from
    // the same SYNC.
    if (!length)
      return;
    std::vector<u8> data;
    for (u32 i = 0; i < *length; ++i)
    {
      const std::optional<u8> byte = reader.Next();
      if (!byte)
        return;
      data.push_back(*byte);
    }

    // The last data byte is the sum, modulo 256, of node, length and the data before it: in E0 01
    // 02 11 14, 01 + 02 + 11 = 14. The empty payload must be ruled out first, as there is no last
    // byte to read.
    if (*length == 0)
      LOG_ERROR(SI_JVS, "Empty payload");
    else if (u8(std::accumulate(data.begin(), data.end() - 1, u32(*node + *length))) != data.back())
    {
      LOG_ERROR(SI_JVS, "Bad checksum");
      // The sum is 0 + 2 + 3 = 5. A retransmit request now repeats this error reply.
      m_last_reply = {HOST_NODE, 2, u8(Status::ChecksumError), 5};
      SendFrame(m_last_reply);
    }
    else
    {
      Request request{std::span(data).first(data.size() - 1)};
      if (*node == BROADCAST)
        ProcessBroadcastFrame(request);
      else if (*node == m_node_address)
        ProcessFrame(request);
      else
        LOG_WARNING(SI_JVS, "Unexpected destination node: 0x{:02x}", *node);
      if (request.Left() != 0)
        LOG_WARNING(SI_JVS, "Excess request bytes: {}", request.Left());
    }
    // The position counts raw bytes, both halves of an escaped pair included, so exactly this
    // frame is removed, whether it was answered or not.
    ConsumeReceived(reader.at);
  }
}

void JVSIO::ProcessBroadcastFrame(Request& request)
{
  // A frame of nothing but its sum.
  if (request.Left() == 0)
  {
    LOG_ERROR(SI_JVS, "ProcessBroadcastFrame: UnknownCommand: none");
    return;
  }
  const u8 command = request.TakeByte();
  switch (command)
  {
  case RESET:
    if (request.Left() < 1)
    {
      LOG_ERROR(SI_JVS, "Reset: ParameterSizeError");
      return;
    }
    if (request.TakeByte() == RESET_CHECK)
    {
      LOG_NOTICE(SI_JVS, "Reset");
      // Raises the bit that the guest can read in the baseboard's status switches; SET_ADDRESS
      // lowers it again.
      m_node_address = 0;
      m_ports.SetStatusSwitches(m_ports.GetStatusSwitches() | IOPorts::STATUS_UNADDRESSED);
    }
    m_ports.ResetGenericOutputs();
    m_last_reply.clear();
    break;
  case SET_ADDRESS:
    if (request.Left() < 1)
    {
      LOG_ERROR(SI_JVS, "SetAddress: ParameterSizeError");
      return;
    }
    m_node_address = request.TakeByte();
    LOG_INFO(SI_JVS, "SetAddress: {}", m_node_address);
    m_ports.SetStatusSwitches(m_ports.GetStatusSwitches() & ~IOPorts::STATUS_UNADDRESSED);
    m_last_reply = {HOST_NODE, 3, u8(Status::Normal), u8(Report::Normal)};
    m_last_reply.push_back(u8(std::accumulate(m_last_reply.begin(), m_last_reply.end(), 0u)));
    SendFrame(m_last_reply);
    break;
  default:
    LOG_ERROR(SI_JVS, "ProcessBroadcastFrame: UnknownCommand: {:02x}", command);
  }
}

void JVSIO::ProcessFrame(Request& request)
{
  // Leaves m_last_reply as it is, so the same reply can be asked for repeatedly. Commands behind
  // this one are not run.
  if (request.Left() != 0 && request.Peek() == DATA_RETRANSMIT)
  {
    LOG_INFO(SI_JVS, "DataRetransmit");
    request.TakeByte();
    SendFrame(m_last_reply);
    return;
  }

  // Node, length and status, the last two filled in at the end. A lone COMMAND_REVISION gives 00
  // 04 01 01 11 17: length 4, status 1, report 1, the answer 11 and the sum 17.
  std::vector<u8> reply = {HOST_NODE, 0, 0};
  Status status = Status::Normal;
  while (request.Left() != 0)
  {
    // The report stands before the command's data but is known only after the handler has run. Its
    // place is kept as an index, since the vector may move as it grows.
    const size_t placeholder = reply.size();
    reply.push_back(0);
    const u8 command = request.TakeByte();
    const Result result = HandleCommand(command, request, reply);
    // A status or a bad report ends the loop, because unread parameters of the failed command
    // would otherwise run as commands. The answers of earlier commands stay in the reply.
    if (result.is_status)
    {
      LOG_ERROR(SI_JVS, "HandleCommand: cmd:{:02x} StatusCode:{}", command, result.code);
      status = Status(result.code);
      break;
    }
    reply[placeholder] = result.code;
    if (result.code != u8(Report::Normal))
    {
      LOG_ERROR(SI_JVS, "HandleCommand: cmd:{:02x} ReportCode:{}", command, result.code);
      break;
    }
  }

  // A reply too long for its length byte goes as its head alone.
  if (reply.size() > MAX_REPLY)
    reply.resize(3);
  else
  {
    reply[1] = u8(reply.size() - 1);
    reply[2] = u8(status);
    reply.push_back(u8(std::accumulate(reply.begin(), reply.end(), 0u)));
  }
  m_last_reply = reply;
  SendFrame(reply);
}

void JVSIO::SendFrame(const std::vector<u8>& reply)
{
  // Only the opening SYNC goes out bare; an E0 within the reply becomes D0 DF. The sum was taken
  // over the plain bytes.
  SendByte(SYNC);
  for (const u8 byte : reply)
  {
    if (byte == SYNC || byte == ESCAPE)
    {
      SendByte(ESCAPE);
      SendByte(u8(byte - 1));
    }
    else
      SendByte(byte);
  }
}

JVSIO::Result JVSIO::HandleCommand(u8 command, Request& request, std::vector<u8>& reply)
{
  const auto needs = [&](size_t count) { return request.Left() >= count; };
  switch (command)
  {
  case COMMAND_REVISION:
    LOG_INFO(SI_JVS, "CommandRevision");
    reply.push_back(0x11);
    return ReportOf(Report::Normal);
  case JVS_REVISION:
    LOG_INFO(SI_JVS, "JVSRevision");
    reply.push_back(0x20);
    return ReportOf(Report::Normal);
  case COMM_VERSION:
    LOG_INFO(SI_JVS, "CommVersion");
    reply.push_back(0x10);
    return ReportOf(Report::Normal);
  case MAIN_ID:
  {
    // The closing zero is taken too, so the text AB uses up three bytes. Without a zero, the start
    // of the next command cannot be found.
    const std::span<const u8> all = request.Rest();
    const auto end = std::ranges::find(all, u8(0));
    if (end == all.end())
      return ReportOf(Report::ParameterDataError);
    LOG_INFO(SI_JVS, "MainID: {}", std::string(all.begin(), end));
    request.Take(size_t(end - all.begin()) + 1);
    return ReportOf(Report::Normal);
  }
  case SWITCH_INPUTS:
  {
    if (!needs(2))
      return ReportOf(Report::ParameterSizeError);
    const u8 players = request.TakeByte();
    const u8 bytes = request.TakeByte();
    // One system byte, then equally many bytes for each player. Three players of three bytes give
    // 1 + 9: two real bytes and a zero for each of the first two, and three zeros for the third.
    reply.push_back(m_ports.GetSystemSwitches());
    for (u32 player = 0; player < players; ++player)
    {
      // The ports hold two players; any others are answered with nothing pressed.
      const size_t known = player < IOPorts::PLAYER_COUNT ? std::min<size_t>(bytes, 2) : 0;
      if (known)
      {
        const std::span<const u8, 2> switches = m_ports.GetSwitchInputs(player);
        reply.insert(reply.end(), switches.begin(), switches.begin() + known);
      }
      reply.insert(reply.end(), bytes - known, 0);
    }
    return ReportOf(Report::Normal);
  }
  case COIN_INPUTS:
  {
    if (!needs(1))
      return ReportOf(Report::ParameterSizeError);
    const u8 slots = request.TakeByte();
    for (u32 slot = 0; slot < slots; ++slot)
    {
      if (slot < m_coin_counters.size())
      {
        // High byte first, so 0x0123 goes as 01 23. The mask clears the top two bits, which keeps
        // a count distinct from the 80 00 of an unknown slot.
        reply.push_back(u8(m_coin_counters[slot] >> 8 & 0x3F));
        reply.push_back(u8(m_coin_counters[slot]));
      }
      else
      {
        reply.push_back(0x80);
        reply.push_back(0x00);
      }
    }
    return ReportOf(Report::Normal);
  }
  case ANALOG_INPUTS:
  {
    if (!needs(1))
      return ReportOf(Report::ParameterSizeError);
    const u8 channels = request.TakeByte();
    for (u32 channel = 0; channel < channels; ++channel)
    {
      const u16 value =
          channel < IOPorts::ANALOG_CHANNELS ? m_ports.GetAnalogInput(channel) : 0x8000;
      reply.push_back(u8(value >> 8));
      reply.push_back(u8(value));
    }
    return ReportOf(Report::Normal);
  }
  case COIN_DECREASE:
  case COIN_INCREASE:
  {
    if (!needs(3))
      return ReportOf(Report::ParameterSizeError);
    const u8 slot = request.TakeByte();
    const std::span<const u8> amount = request.Take(2);
    // Signed arithmetic lets a decrease go below zero and clamp instead of wrapping: 3 coins less
    // 5 leave 0. For an unknown slot the amount is still taken, so the next command is found.
    const int magnitude = amount[0] << 8 | amount[1];
    const int adjustment = command == COIN_DECREASE ? -magnitude : magnitude;
    LOG_NOTICE(SI_JVS, "CoinCounter: slot:{} adjustment:{}", slot, adjustment);
    if (slot < m_coin_counters.size())
      m_coin_counters[slot] =
          u16(std::clamp(m_coin_counters[slot] + adjustment, 0, int(MAX_COINS)));
    return ReportOf(Report::Normal);
  }
  case GENERIC_OUTPUTS:
  {
    if (!needs(1))
      return ReportOf(Report::ParameterSizeError);
    const u8 count = request.TakeByte();
    if (!needs(count))
      return ReportOf(Report::ParameterSizeError);
    m_ports.SetGenericOutputs(request.Take(count));
    return ReportOf(Report::Normal);
  }
  default:
    return StatusOf(Status::UnknownCommand);
  }
}

JVSIO::Result JVSIO::Identify(u8 command, std::string_view identity, std::span<const u8> features,
                              Request& request, std::vector<u8>& reply)
{
  switch (command)
  {
  case IO_IDENTIFY:
    LOG_INFO(SI_JVS, "IOIdentify");
    reply.insert(reply.end(), identity.begin(), identity.end());
    reply.push_back(0);
    return ReportOf(Report::Normal);
  case FEATURE_CHECK:
    LOG_INFO(SI_JVS, "FeatureCheck");
    reply.insert(reply.end(), features.begin(), features.end());
    reply.push_back(0);
    return ReportOf(Report::Normal);
  default:
    // Naming the base class makes the call non-virtual. A virtual call would land in the variant's
    // override again and never end.
    return JVSIO::HandleCommand(command, request, reply);
  }
}

void JVSIO::DoState(PointerWrap& p)
{
  // Fields are read back in the order they were written. The ports are missing here because the
  // baseboard saves them itself.
  SerialPeripheral::DoState(p);
  p.Do(m_node_address);
  p.DoByteVector(m_last_reply);
  p.Do(m_coin_counters, m_previous_coin_flags);
}

JVSIO::Result JVSIO_837_13551::HandleCommand(u8 command, Request& request, std::vector<u8>& reply)
{
  return Identify(command, "SEGA ENTERPRISES,LTD.;I/O BD JVS;837-13551 ;Ver1.00;98/10",
                  FEATURES_837_13551, request, reply);
}

JVSIO::Result JVSIO_837_13844::HandleCommand(u8 command, Request& request, std::vector<u8>& reply)
{
  return Identify(command, "SEGA ENTERPRISES,LTD.;837-13844-01 I/O CNTL BD2 ;Ver1.00;99/07",
                  FEATURES_837_13844, request, reply);
}

JVSIO::Result JVSIO_FCA1::HandleCommand(u8 command, Request& request, std::vector<u8>& reply)
{
  if (command != NAMCO_COMMAND)
  {
    return Identify(command, "namco ltd.;FCA-1;Ver1.01;JPN,Multipurpose + Rotary Encoder",
                    FEATURES_FCA1, request, reply);
  }
  if (request.Left() < 1)
    return ReportOf(Report::ParameterSizeError);
  const u8 subcommand = request.TakeByte();
  // How many parameters another subcommand has is not known here, so the error report ends the
  // frame.
  if (subcommand != 0x18)
  {
    LOG_ERROR(SI_JVS, "Unknown NAMCO_COMMAND: {:02x}", subcommand);
    return ReportOf(Report::ParameterDataError);
  }
  if (request.Left() < 4)
    return ReportOf(Report::ParameterSizeError);
  const std::string bytes = fmt::format("{:02x}", fmt::join(request.Take(4), " "));
  LOG_INFO(SI_JVS, "NAMCO_COMMAND({:02x}): {}", subcommand, bytes);
  reply.push_back(0xFF);
  return ReportOf(Report::Normal);
}
