/*
 * Each request for inputs starts from neutral values that the handlers then fill in, while new
 * outputs are compared with the last ones and just the changed bits go to the same handlers.
 */
#include "Core/HW/Triforce/Baseboard/IOPorts.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

void IOPorts::AddHandler(std::unique_ptr<IOPortsHandler> handler)
{
  handler->m_ports = this;
  m_handlers.push_back(std::move(handler));
}

void IOPorts::UpdateInputs()
{
  m_system_switches = 0;
  for (auto& player : m_players)
    player.fill(0);
  m_analog.fill(ANALOG_CENTER);
  m_coin_inserted.fill(0);
  for (const auto& handler : m_handlers)
    handler->UpdateInputs();
}

std::span<u8, 2> IOPorts::GetSwitchInputs(u32 player_index)
{
  ASSERT(player_index < PLAYER_COUNT);
  return m_players[std::min(player_index, PLAYER_COUNT - 1)];
}

void IOPorts::SetGenericOutputs(std::span<const u8> bytes)
{
  if (bytes.size() > m_outputs.size())
  {
    LOG_WARNING(SI_JVS, "SetGenericOutputs: Unexpected byte count: {}", bytes.size());
    bytes = bytes.first(m_outputs.size());
  }
  if (std::ranges::equal(bytes, std::span(m_outputs).first(bytes.size())))
    return;

  std::array<u8, 4> set{}, cleared{};
  for (size_t i = 0; i < bytes.size(); ++i)
  {
    // From 0xC0 to 0x60, set is 0x20 and cleared is 0x80. Outputs beyond a short report keep their
    // value.
    set[i] = bytes[i] & ~m_outputs[i];
    cleared[i] = m_outputs[i] & ~bytes[i];
    m_outputs[i] = bytes[i];
  }
  NotifyOutputs(set, cleared);
}

void IOPorts::ResetGenericOutputs()
{
  if (m_outputs == std::array<u8, 4>{})
    return;
  const std::array<u8, 4> cleared = std::exchange(m_outputs, {});
  NotifyOutputs({}, cleared);
}

void IOPorts::NotifyOutputs(const std::array<u8, 4>& set, const std::array<u8, 4>& cleared)
{
  for (const auto& handler : m_handlers)
    handler->HandleGenericOutputs(set, cleared);
}

void IOPorts::DoState(PointerWrap& p)
{
  p.Do(m_status_switches, m_outputs);
  // Handlers carry no tag in the state, so loading needs the same ones in the same order as
  // saving.
  for (const auto& handler : m_handlers)
    handler->DoState(p);
}
