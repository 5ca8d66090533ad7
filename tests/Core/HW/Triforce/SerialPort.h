// The arcade baseboard on the first controller port, driven through the serial interface's
// registers as a game drives it. Replies come one request late, so Exchange sends each request
// and then an empty one, and gives the reply to the first.

#pragma once

#include <vector>

#include "Common/Swap.h"
#include "Support/Machine.h"

namespace Support::Triforce
{
class SerialPort
{
public:
  static constexpr u32 SERIAL = 0x0C00'6400;
  static constexpr u32 CONTROL = SERIAL + 0x34;
  static constexpr u32 BUFFER = SERIAL + 0x80;
  static constexpr size_t BUFFER_SIZE = 128;

  struct Reply
  {
    std::vector<u8> bytes;

    // The sub-replies of a baseboard reply, by code, in their order. A request that found no
    // earlier reply to deliver gets its own bytes back, which are no reply.
    std::vector<u8> Of(u8 code) const
    {
      constexpr u8 REPLY_MARK = 0x01;
      std::vector<u8> found;
      if (bytes[0] != REPLY_MARK)
        return found;
      for (size_t at = 2; at + 1 < size_t(bytes[1]) + 2;)
      {
        const u8 size = bytes[at + 1];
        if (bytes[at] == code)
          found.insert(found.end(), bytes.begin() + at + 2, bytes.begin() + at + 2 + size);
        at += 2 + size;
      }
      return found;
    }
  };

  explicit SerialPort(Support::Machine& machine) : m_machine(machine) {}

  Reply Transfer(const std::vector<u8>& request, int channel = 0)
  {
    std::vector<u8> bytes = request;
    bytes.resize(BUFFER_SIZE);
    for (size_t i = 0; i < BUFFER_SIZE; i += 4)
      m_machine.WriteRegister<u32>(BUFFER + u32(i), Common::ReadBigEndian<u32>(&bytes[i]));
    const u32 length = u32(request.size()) % 128;
    m_machine.WriteRegister<u32>(CONTROL, length << 16 | channel << 1 | 1);

    Reply reply;
    reply.bytes.resize(BUFFER_SIZE);
    for (size_t i = 0; i < BUFFER_SIZE; i += 4)
      Common::WriteBigEndian<u32>(&reply.bytes[i], m_machine.ReadRegister<u32>(BUFFER + u32(i)));
    return reply;
  }

  // A baseboard command with its sub-commands, and the reply to it.
  Reply Exchange(const std::vector<u8>& sub_commands)
  {
    Command(sub_commands);
    return Command({});
  }

  Reply Command(const std::vector<u8>& sub_commands)
  {
    std::vector<u8> request = {0x70, u8(sub_commands.size())};
    request.insert(request.end(), sub_commands.begin(), sub_commands.end());
    return Transfer(request);
  }

private:
  Support::Machine& m_machine;
};
}  // namespace Support::Triforce
