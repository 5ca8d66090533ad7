/*
 * Answers a poll and a read request with the same two words. MapKeys looks up the codes of held
 * keys, and GetData packs them with the counter and a check byte. SendCommand advances the
 * counter, the one value that DoState has to keep.
 */
#include "Core/HW/SI/Devices/Keyboard.h"

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Controllers/Controllers.h"

namespace SerialInterface
{
namespace
{
constexpr u32 KEYBOARD_ID = 0x0820'0000;

constexpr auto KEY_CODES = [] {
  constexpr std::pair<u8, u8> RUNS[] = {{0x06, 0x0A}, {0x10, 0x51}, {0x53, 0x5F}, {0x61, 0x61}};
  std::array<u8, KeyboardStatus::KEY_COUNT> codes{};
  size_t key = 0;
  for (const auto& [first, last] : RUNS)
  {
    for (u8 code = first; code <= last; ++code)
      codes[key++] = code;
  }
  return codes;
}();
// The runs hold 5 + 66 + 13 + 1 = 85 codes. A larger KEY_COUNT would leave 0 at the end and fail
// here; a smaller one already fails in the loop, which can't write out of range at compile time.
static_assert(KEY_CODES.back() == 0x61);
}  // namespace

int CSIDevice_Keyboard::RunBuffer(TransferBuffer& buffer, int request_length)
{
  const auto request = Request(buffer[0]);
  if (AsksForID(request))
    return WriteIDResponse(KEYBOARD_ID, buffer);
  if (request != Request::ReadKeyboard)
  {
    LOG_ERROR(SI, "Unknown SI command     ({:#x})", buffer[0]);
    return REPLY_NOT_READY;
  }

  LOG_INFO(SI, "Keyboard - Direct (Request Length: {})", request_length);
  return WritePollWords(buffer);
}

PollResult CSIDevice_Keyboard::GetData(u32& high, u32& low)
{
  const auto [first, second, third] = MapKeys(Keyboard::GetStatus(GetChannel()));
  high = PackBytes(m_counter, 0, 0, 0);
  // With counter 5 and codes 0x10, 0x11 and 0, the check byte is 0x04 and the word 0x10110004.
  low = PackBytes(first, second, third, m_counter ^ first ^ second ^ third);
  return PollResult::NewData;
}

void CSIDevice_Keyboard::SendCommand(DirectCommand command, bool)
{
  if (command.GetKind() == DirectCommand::Kind::Keyboard)
    m_counter = (m_counter + 1) & 0x0F;
  else if (command.GetKind() != DirectCommand::Kind::None)
    LOG_ERROR(SI, "Unknown direct command     ({:#x})", command.hex);
}

void CSIDevice_Keyboard::DoState(PointerWrap& p)
{
  p.Do(m_counter);
}

std::array<u8, 3> CSIDevice_Keyboard::MapKeys(const KeyboardStatus& status)
{
  std::array<u8, 3> codes{};
  size_t count = 0;
  // Lower key indices win when more than three are down, whatever the order of pressing.
  for (size_t key = 0; key < KEY_CODES.size() && count < codes.size(); ++key)
  {
    if (status.IsDown(key))
      codes[count++] = KEY_CODES[key];
  }
  return codes;
}
}  // namespace SerialInterface
