/*
 * Turns the host's key state into messages for the guest. Update compares a fresh poll with the
 * state kept from the last one, translates newly pressed keys through the table of the chosen
 * layout and queues a message if anything changed. IOCtl hands out the queue from the front. Open
 * starts afresh, reading the layout from the configuration and clearing the queue and the
 * remembered keys.
 */
#include "Core/IOS/USB/USB_KBD/USB_KBD.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"
#include "Core/System.h"
#include "InputCommon/ControlReference/ControlReference.h"

namespace IOS::HLE
{
namespace
{
using KeyTable = std::array<u8, 256>;

// Windows virtual-key codes to USB HID keyboard usage IDs; 0 is a key that is ignored.
constexpr KeyTable MakeQwerty()
{
  // Entries that are not set stay 0, among them the modifier keys, which Update reads separately
  // so that they take none of the six key slots.
  KeyTable table{};
  table[0x08] = 0x2A;
  table[0x09] = 0x2B;
  table[0x0D] = 0x28;
  table[0x13] = 0x48;
  table[0x14] = 0x39;
  table[0x1B] = 0x29;
  table[0x20] = 0x2C;
  constexpr std::array<u8, 8> NAVIGATION = {0x4B, 0x4E, 0x4D, 0x4A, 0x50, 0x52, 0x4F, 0x51};
  for (size_t i = 0; i < NAVIGATION.size(); ++i)
    table[0x21 + i] = NAVIGATION[i];
  table[0x2C] = 0x46;
  table[0x2D] = 0x49;
  table[0x2E] = 0x4C;
  // Zero stands outside the loop because its usage comes after that of 9: 0x31 to 0x39 give 0x1E
  // to 0x26, and 0x30 gives 0x27. The keypad digits follow the same pattern.
  table[0x30] = 0x27;
  for (u8 i = 0; i < 9; ++i)
    table[0x31 + i] = u8(0x1E + i);
  for (u8 i = 0; i < 26; ++i)
    table[0x41 + i] = u8(0x04 + i);
  table[0x60] = 0x62;
  for (u8 i = 0; i < 9; ++i)
    table[0x61 + i] = u8(0x59 + i);
  table[0x6A] = 0x55;
  table[0x6B] = 0x57;
  table[0x6D] = 0x56;
  table[0x6E] = 0x63;
  table[0x6F] = 0x54;
  for (u8 i = 0; i < 12; ++i)
    table[0x70 + i] = u8(0x3A + i);
  table[0x90] = 0x53;
  table[0x91] = 0x47;
  constexpr std::array<u8, 7> OEM = {0x33, 0x2E, 0x36, 0x2D, 0x37, 0x38, 0x35};
  for (size_t i = 0; i < OEM.size(); ++i)
    table[0xBA + i] = OEM[i];
  table[0xDB] = 0x2F;
  table[0xDC] = 0x32;
  table[0xDD] = 0x30;
  table[0xDE] = 0x34;
  return table;
}

constexpr KeyTable MakeAzerty()
{
  // Usage IDs name key positions, so only the keys that sit elsewhere are changed. A (0x41) gets
  // 0x14, which QWERTY gives to Q, and Q gets 0x04 in return. A 0 makes the key ignored.
  KeyTable table = MakeQwerty();
  constexpr std::array<std::pair<u8, u8>, 15> CHANGES = {{
      {0x41, 0x14},
      {0x4D, 0x33},
      {0x51, 0x04},
      {0x57, 0x1D},
      {0x5A, 0x1A},
      {0xBA, 0x30},
      {0xBC, 0x10},
      {0xBD, 0x00},
      {0xBE, 0x36},
      {0xBF, 0x37},
      {0xC0, 0x34},
      {0xDB, 0x2D},
      {0xDD, 0x2F},
      {0xDE, 0x00},
      {0xDF, 0x38},
  }};
  for (const auto& [virtual_key, usage] : CHANGES)
    table[virtual_key] = usage;
  return table;
}

constexpr KeyTable QWERTY = MakeQwerty();
constexpr KeyTable AZERTY = MakeAzerty();

// Bit i of the modifier byte, as the boot keyboard has it.
constexpr std::array<u8, 8> MODIFIER_KEYS = {0xA2, 0xA0, 0xA4, 0x5B, 0xA3, 0xA1, 0xA5, 0x5C};

// A number without a table gives null; Update then reports no keys, though modifiers still go
// through.
const KeyTable* TableFor(s32 layout)
{
  switch (USB_KBD::Layout(layout))
  {
  case USB_KBD::Layout::Qwerty:
    return &QWERTY;
  case USB_KBD::Layout::Azerty:
    return &AZERTY;
  default:
    return nullptr;
  }
}

// Decimal, hexadecimal after 0x, or octal after a leading 0, within 32 bits; else none.
std::optional<s32> ParseLayout(const std::string& text)
{
  if (text.empty())
    return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for a new one.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  // The end pointer check refuses trailing text such as "1x". The range check comes before the
  // cast, which would turn 4294967296 into 0.
  if (errno != 0 || end != text.c_str() + text.size() || value < std::numeric_limits<s32>::min() ||
      value > std::numeric_limits<s32>::max())
  {
    return std::nullopt;
  }
  return s32(value);
}
}  // namespace

// Left Shift with A gives 2 in byte 3, modifiers 0x02 in byte 8 and usage 0x04 in byte 10; the
// unused bytes are 0.
std::array<u8, 16> USB_KBD::Message::Bytes() const
{
  std::array<u8, 16> bytes{};
  bytes[3] = u8(KEY_EVENT);
  bytes[8] = modifiers;
  std::ranges::copy(keys, bytes.begin() + 10);
  return bytes;
}

USB_KBD::USB_KBD(EmulationKernel& ios, const std::string& device_name) : Device(ios, device_name) {}

std::optional<IPCReply> USB_KBD::Open(const OpenRequest& request)
{
  LOG_INFO(IOS, "USB_KBD: Open");
  IniDocument ini;
  ini.Load(File::GetUserPath(UserPathIndex::MainConfigFile));
  std::string layout;
  const IniDocument::Section* section = ini.GetSection("USB Keyboard");
  // A missing section, a missing key or text that does not parse all fall back to 0, the QWERTY
  // layout.
  m_layout = section && section->Get("Layout", &layout) ? ParseLayout(layout).value_or(0) : 0;
  m_queue.clear();
  // With no key remembered as down, keys already held at opening count as new in the first poll.
  m_old_key_state = {};
  m_old_modifiers = 0;
  return Device::Open(request);
}

std::optional<IPCReply> USB_KBD::Write(const ReadWriteRequest&)
{
  return IPCReply(IPC_SUCCESS);
}

// Keys are read only while the host's input is the emulation's, so that what is typed into
// other programs never reaches the guest.
bool USB_KBD::IsWorking() const
{
  return Config::Core::WiiKeyboard.Get() && !Core::WantsDeterminism() &&
         ControllerEmu::ControlReference::GetInputGate();
}

std::optional<IPCReply> USB_KBD::IOCtl(const IOCtlRequest& request)
{
  // With nothing to hand out, the guest's buffer is left as it was and the reply is still success.
  if (IsWorking() && !m_queue.empty())
  {
    const std::array<u8, 16> message = m_queue.front().Bytes();
    Memory::MemoryManager& memory = GetSystem().GetMemory();
    // A buffer shorter than 16 bytes gets the start of the message, and the rest of it is lost.
    const u32 size = std::min<u32>(request.buffer_out_size, u32(message.size()));
    if (memory.IsRangeInRAM(request.buffer_out, size))
      memory.CopyToEmu(request.buffer_out, message.data(), size);
    m_queue.pop_front();
  }
  return IPCReply(IPC_SUCCESS);
}

void USB_KBD::Update()
{
  if (!IsWorking() || !m_is_active)
    return;
  HostKeyboard& keyboard = GetHostKeyboard();
  // Must come before the IsKeyDown calls, which on some hosts read what the last poll took.
  keyboard.Poll();
  const KeyTable* table = TableFor(m_layout);
  Message message;
  size_t slot = 0;
  bool changed = false;
  for (int key = 0; key < 256; ++key)
  {
    const bool down = keyboard.IsKeyDown(u8(key));
    if (down == m_old_key_state[key])
      continue;
    // A message lists newly pressed keys, not held ones. A release therefore adds no key but still
    // causes a message, which may have no keys at all.
    if (!down)
    {
      changed = true;
      m_old_key_state[key] = false;
      continue;
    }
    // A key without a usage is not remembered as down, so neither its press nor its release causes
    // a message.
    const u8 usage = table ? (*table)[key] : 0;
    if (usage == 0)
      continue;
    message.keys[slot++] = usage;
    // A sixth key ends the poll; it and those after it count as new in the next one.
    if (slot == message.keys.size())
      break;
    changed = true;
    m_old_key_state[key] = true;
  }

  for (size_t bit = 0; bit < MODIFIER_KEYS.size(); ++bit)
  {
    if (keyboard.IsKeyDown(MODIFIER_KEYS[bit]))
      message.modifiers |= u8(1 << bit);
  }
  // A modifier alone is enough for a message: pressing just left Shift queues one with modifiers
  // 0x02 and no keys.
  if (message.modifiers != m_old_modifiers)
  {
    m_old_modifiers = message.modifiers;
    changed = true;
  }
  if (changed)
    m_queue.push_back(message);
}
}  // namespace IOS::HLE
