// An arcade cabinet in the test's process, booted from a disc of ours, whose media board the test
// drives through the drive's registers with commands scrambled as a game scrambles them.

#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/HW/Memmap.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace Support::Triforce
{
enum : u32
{
  DRIVE = 0x0C00'6000,
  DRIVE_STATUS = DRIVE + 0x00,
  DRIVE_COMMAND = DRIVE + 0x08,
  DRIVE_DMA_ADDRESS = DRIVE + 0x14,
  DRIVE_DMA_LENGTH = DRIVE + 0x18,
  DRIVE_CONTROL = DRIVE + 0x1C,
  DRIVE_IMMEDIATE = DRIVE + 0x20,
  DRIVE_CONFIGURATION = DRIVE + 0x24,

  TRANSFER_INTERRUPT = 1 << 4,
  // Guest memory that the tests use for their transfers.
  BUFFER = 0x0010'0000,
};

class Cabinet
{
public:
  // The board's boot firmware is a file of the player's; the tests give it one of their own.
  explicit Cabinet(const std::string& disc, std::vector<std::string> settings = {})
      : m_firmware(WriteFirmware()), m_machine({.program = disc, .settings = std::move(settings)})
  {
    ReloadKeys();
  }

  Support::Machine& GetMachine() { return m_machine; }
  Memory::MemoryManager& GetMemory() { return m_machine.GetSystem().GetMemory(); }

  // Sends the plain words scrambled, and returns the immediate register afterwards.
  u32 Command(u32 word0, u32 word1, u32 word2, u32 address = BUFFER, u32 length = 0)
  {
    const std::array plain = {word0, word1, word2};
    for (u32 i = 0; i < plain.size(); ++i)
      m_machine.WriteRegister<u32>(DRIVE_COMMAND + 4 * i, plain[i] ^ m_keys[i]);
    for (u32& key : m_keys)
      key *= word0 >> 16;
    if (m_keys[0] == 0)
      ReloadKeys();

    m_machine.WriteRegister<u32>(DRIVE_DMA_ADDRESS, address);
    m_machine.WriteRegister<u32>(DRIVE_DMA_LENGTH, length);
    m_machine.WriteRegister<u32>(DRIVE_CONTROL, 1);
    return m_machine.ReadRegister<u32>(DRIVE_IMMEDIATE);
  }

  // Transfers between the board's address space and guest memory at BUFFER, in whole cache lines
  // as the drive moves them; a write is padded with zeros.
  void Write(u32 board_address, std::vector<u8> bytes, u32 extra_key_factor = 0)
  {
    bytes.resize((bytes.size() + 31) / 32 * 32);
    GetMemory().CopyToEmu(BUFFER, bytes.data(), bytes.size());
    Command(extra_key_factor << 16 | 0xAA, board_address >> 2, u32(bytes.size()), BUFFER,
            u32(bytes.size()));
  }

  std::vector<u8> Read(u32 board_address, u32 length, u32 extra_key_factor = 0)
  {
    const u32 lines = (length + 31) / 32 * 32;
    Command(extra_key_factor << 16 | 0xA8, board_address >> 2, lines, BUFFER, lines);
    return GuestBytes(BUFFER, length);
  }

  std::vector<u8> GuestBytes(u32 address, u32 length)
  {
    std::vector<u8> bytes(length);
    GetMemory().CopyFromEmu(bytes.data(), address, length);
    return bytes;
  }

  // A request block of little-endian words, as the protocols take them.
  static std::vector<u8> Request(const std::vector<u32>& words)
  {
    std::vector<u8> bytes(32);
    for (size_t i = 0; i < words.size(); ++i)
      std::memcpy(&bytes[4 * i], &words[i], sizeof(u32));
    return bytes;
  }

  static u32 WordOf(const std::vector<u8>& bytes, size_t index)
  {
    u32 word;
    std::memcpy(&word, &bytes[4 * index], sizeof(word));
    return word;
  }

private:
  static bool WriteFirmware()
  {
    const std::string folder = File::GetUserPath(UserPathIndex::TriforceUserDir);
    File::CreateFullPath(folder);
    return File::WriteStringToFile(folder + "segaboot.gcm", std::string(0x1000, '\x5A'));
  }

  void ReloadKeys()
  {
    const Memory::MemoryManager& memory = GetMemory();
    m_keys = {memory.ReadU32(0), memory.ReadU32(4), memory.ReadU32(8)};
  }

  bool m_firmware;
  Support::Machine m_machine;
  std::array<u32, 3> m_keys{};
};
}  // namespace Support::Triforce
