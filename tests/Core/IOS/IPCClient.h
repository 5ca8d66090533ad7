// The guest's side of the IPC registers, played from the host: requests are built in guest memory,
// handed over through the registers and their replies taken from them, as a guest's library does.

#pragma once

#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Support/Machine.h"

namespace Support
{
class IPCClient
{
public:
  // A request that is under way, and the guest memory that its buffers use.
  struct Pending
  {
    u32 block;
    std::vector<std::pair<u32, u32>> buffers;
  };

  explicit IPCClient(Machine& machine) : m_machine(machine) {}

  s32 Open(std::string_view path);
  s32 Close(s32 fd);
  // The out buffer's bytes come back in `out`, resized to out_size.
  s32 IOCtl(s32 fd, u32 code, std::span<const u8> in, std::vector<u8>* out = nullptr,
            u32 out_size = 0);
  // The in-out vectors are sent with their bytes and come back with the device's.
  s32 IOCtlV(s32 fd, u32 code, const std::vector<std::vector<u8>>& in,
             std::vector<std::vector<u8>>& io);

  Pending SendIOCtl(s32 fd, u32 code, std::span<const u8> in, u32 out_size);
  Pending SendIOCtlV(s32 fd, u32 code, const std::vector<std::vector<u8>>& in,
                     const std::vector<std::vector<u8>>& io);
  // Runs the machine for at most the given time until the request is answered.
  std::optional<s32> WaitFor(const Pending& pending, double seconds = 0.1);
  // Whether an answer came within the given time.
  bool IsAnsweredWithin(const Pending& pending, double seconds);
  std::vector<u8> ReadBuffer(const Pending& pending, size_t index) const;
  // Whether the bytes just past a placed buffer are as they were placed.
  bool GuardIsIntact(const Pending& pending, size_t index) const;

  // Guest memory for buffers that a request points into: the bytes, zero-filled to the size, and
  // guard bytes after them.
  u32 Place(std::span<const u8> bytes, u32 size);
  std::vector<u8> Read(u32 address, u32 size) const;

private:
  u32 Allocate(u32 size);
  u32 NewBlock();
  void Send(u32 block);
  void Pump();
  u32 ControlRegister();

  Machine& m_machine;
  u32 m_next = 0;
  std::map<u32, s32> m_answers;
};
}  // namespace Support
