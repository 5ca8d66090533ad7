// The client's side of the cheat-code synchronisation: the host's code lines become this machine's
// synced codes, which its cheat engines run instead of the player's own for the netplay game.

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/NetPlay/NetPlayClient.h"

namespace NetPlay
{
namespace
{
constexpr const char* SYNCED_CODE_NAME = "Synced Codes";

// Every line of the announced count, or nothing when the message ends before them.
template <typename Line>
std::optional<std::vector<Line>> ReadLines(sf::Packet& packet, u16 count)
{
  std::vector<Line> lines(count);
  for (Line& line : lines)
  {
    u32 first = 0;
    u32 second = 0;
    packet >> first >> second;
    line = {first, second};
  }
  if (!packet)
    return std::nullopt;
  return lines;
}
}  // namespace

void NetPlayClient::OnSyncCodes(sf::Packet& packet)
{
  u8 step_byte = 0xFF;
  packet >> step_byte;
  if (!packet)
    return;
  LOG_INFO(NETPLAY, "Processing OnSyncCodes sub id: {}", step_byte);

  const bool is_host = m_local_id == 1;
  switch (CodeSyncStep(step_byte))
  {
  case CodeSyncStep::Announce:
    m_gecko_codes_complete = false;
    m_ar_codes_complete = false;
    break;
  case CodeSyncStep::GeckoCount:
  case CodeSyncStep::ARCount:
  {
    if (is_host)
      break;
    const bool gecko = CodeSyncStep(step_byte) == CodeSyncStep::GeckoCount;
    u16 count = 0;
    packet >> count;
    if (!packet)
    {
      SendCodeFailure();
      break;
    }
    LOG_INFO(NETPLAY, "Receiving {} {} codelines", count, gecko ? "Gecko" : "AR");
    (gecko ? m_gecko_code_count : m_ar_code_count) = count;
    if (count > 0)
    {
      m_ui.AppendChat(gecko ? "Synchronizing Gecko codes..." : "Synchronizing AR codes...");
      break;
    }
    (gecko ? m_gecko_codes_complete : m_ar_codes_complete) = true;
    if (gecko)
      Gecko::SetSyncedCodes({});
    else
      ActionReplay::SetSyncedCodes({});
    ReportCodeResult();
    break;
  }
  case CodeSyncStep::GeckoLines:
    if (!is_host)
      ReceiveGeckoLines(packet);
    break;
  case CodeSyncStep::ARLines:
    if (!is_host)
      ReceiveARLines(packet);
    break;
  default:
    ALERT_WARNING("Unknown SYNC_CODES message received with id: {0}", step_byte);
    break;
  }
}

void NetPlayClient::ReceiveGeckoLines(sf::Packet& packet)
{
  // A count of 0 has completed this kind already.
  if (m_gecko_code_count == 0)
    return;
  const auto lines = ReadLines<Gecko::GeckoCode::Code>(packet, m_gecko_code_count);
  if (!lines)
  {
    SendCodeFailure();
    return;
  }
  Gecko::GeckoCode code{.name = SYNCED_CODE_NAME, .enabled = true};
  for (const Gecko::GeckoCode::Code& line : *lines)
  {
    LOG_INFO(NETPLAY, "Received {:08x} {:08x}", line.address, line.data);
    code.codes.push_back(line);
  }
  Gecko::SetSyncedCodes(std::span(&code, 1));
  m_gecko_codes_complete = true;
  ReportCodeResult();
}

void NetPlayClient::ReceiveARLines(sf::Packet& packet)
{
  if (m_ar_code_count == 0)
    return;
  const auto lines = ReadLines<ActionReplay::AREntry>(packet, m_ar_code_count);
  if (!lines)
  {
    SendCodeFailure();
    return;
  }
  // The lines arrive without the codes' boundaries, so they run as one code: an Action Replay code
  // that ends early or skips to its end there also cuts off the codes after it, which on the host
  // still run on their own.
  ActionReplay::ARCode code{.name = SYNCED_CODE_NAME, .enabled = true};
  for (const ActionReplay::AREntry& line : *lines)
  {
    LOG_INFO(NETPLAY, "Received {:08x} {:08x}", line.command_address, line.value);
    code.ops.push_back(line);
  }
  ActionReplay::SetSyncedCodes(std::span(&code, 1));
  m_ar_codes_complete = true;
  ReportCodeResult();
}

void NetPlayClient::ReportCodeResult()
{
  if (!m_gecko_codes_complete || !m_ar_codes_complete)
    return;
  m_ui.AppendChat("Codes received!");
  sf::Packet done = MakeMessage(MessageID::SyncCodes);
  done << u8(CodeSyncStep::Done);
  SendImmediate(done);
}

void NetPlayClient::SendCodeFailure()
{
  sf::Packet failed = MakeMessage(MessageID::SyncCodes);
  failed << u8(CodeSyncStep::Failed);
  SendImmediate(failed);
}
}  // namespace NetPlay
