/*
 * Builds IOS requests in guest memory, hands them over through the IPC registers and runs the
 * machine in small steps until they are answered. Send returns once a request is acknowledged, and
 * WaitFor then runs on until its reply has come. Pump moves replies from the registers into
 * m_answers by block address, so they may arrive in another order than the requests, or during the
 * Send of a later one.
 */
#include "IPCClient.h"

#include <algorithm>
#include <stdexcept>

#include "Common/Align.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/IOS/Device.h"

namespace Support
{
namespace
{
// Far above the idle program, in the first RAM region.
constexpr u32 ARENA = 0x0100'0000;
constexpr u32 ARENA_SIZE = 0x0040'0000;
// Every placed buffer is followed by these, so that a write past its end shows.
constexpr u32 GUARD_SIZE = 16;
constexpr u8 GUARD = 0xEE;

constexpr u32 PPC_MESSAGE = 0x0D00'0000;
constexpr u32 PPC_CONTROL = 0x0D00'0004;
constexpr u32 ARM_MESSAGE = 0x0D00'0008;
constexpr u32 CONTROL_SEND = 0x01;
constexpr u32 CONTROL_ACKNOWLEDGED = 0x02;
constexpr u32 CONTROL_REPLIED = 0x04;

constexpr u64 STEP_TICKS = 20'000;
}  // namespace

u32 IPCClient::Allocate(u32 size)
{
  const u32 address = ARENA + m_next;
  // At offset 0, a size of 32 takes 32 + 16 = 48 bytes, rounded up to 0x40, so the next address is
  // 0x01000040. The rounding keeps addresses 64-byte aligned, and the guard's room is counted for
  // blocks and tables too.
  m_next = Common::AlignUp(m_next + size + GUARD_SIZE, 0x40);
  if (m_next > ARENA_SIZE)
    m_next = 0;
  return address;
}

u32 IPCClient::Place(std::span<const u8> bytes, u32 size)
{
  const u32 address = Allocate(size);
  Memory::MemoryManager& memory = m_machine.GetSystem().GetMemory();
  // Zeroing comes first, so what the bytes do not cover stays 0. Open relies on this: it places a
  // path with a size one larger than its text and so gets the terminator.
  memory.Memset(address, 0, size);
  memory.CopyToEmu(address, bytes.data(), std::min<size_t>(bytes.size(), size));
  memory.Memset(address + size, GUARD, GUARD_SIZE);
  return address;
}

// An empty vector is recorded as address 0 and size 0 and has no guard, so ask this only of
// buffers that were placed. An index past the buffers throws.
bool IPCClient::GuardIsIntact(const Pending& pending, size_t index) const
{
  const auto [address, size] = pending.buffers.at(index);
  const std::vector<u8> guard = Read(address + size, GUARD_SIZE);
  return std::ranges::all_of(guard, [](u8 byte) { return byte == GUARD; });
}

std::vector<u8> IPCClient::Read(u32 address, u32 size) const
{
  std::vector<u8> bytes(size);
  m_machine.GetSystem().GetMemory().CopyFromEmu(bytes.data(), address, size);
  return bytes;
}

u32 IPCClient::NewBlock()
{
  const u32 block = Allocate(IOS::HLE::REQUEST_BLOCK_SIZE);
  // Arena memory is used again after it wraps, so the block is cleared; the fields that a command
  // does not set then read as 0.
  m_machine.GetSystem().GetMemory().Memset(block, 0, IOS::HLE::REQUEST_BLOCK_SIZE);
  return block;
}

u32 IPCClient::ControlRegister()
{
  return m_machine.ReadRegister<u32>(PPC_CONTROL);
}

// Takes whatever reply waits in the registers, so that the next can come.
void IPCClient::Pump()
{
  if (ControlRegister() & CONTROL_REPLIED)
  {
    // The block address is read before the bit is written back, because that write frees the
    // registers for the next reply, which replaces the address.
    const u32 block = m_machine.ReadRegister<u32>(ARM_MESSAGE);
    m_machine.WriteRegister<u32>(PPC_CONTROL, CONTROL_REPLIED);
    m_answers[block] = s32(m_machine.GetSystem().GetMemory().ReadU32(block + 4));
  }
}

void IPCClient::Send(u32 block)
{
  // The address has to be in place before the send bit, which makes IOS look at it.
  m_machine.WriteRegister<u32>(PPC_MESSAGE, block);
  m_machine.WriteRegister<u32>(PPC_CONTROL, CONTROL_SEND);
  // Gives up after 10,000 steps of 20,000 ticks, 200 million ticks in all.
  for (int step = 0; step < 10'000; ++step)
  {
    m_machine.RunTicks(STEP_TICKS);
    if (ControlRegister() & CONTROL_ACKNOWLEDGED)
    {
      m_machine.WriteRegister<u32>(PPC_CONTROL, CONTROL_ACKNOWLEDGED);
      return;
    }
    // An earlier request may be answered while this one waits to be acknowledged. Its reply is
    // kept in m_answers for its own WaitFor.
    Pump();
  }
  throw std::runtime_error("IOS never took the request");
}

std::optional<s32> IPCClient::WaitFor(const Pending& pending, double seconds)
{
  const u64 limit =
      u64(seconds * double(m_machine.GetSystem().GetSystemTimers().GetTicksPerSecond()));
  // Answers are looked for before the limit is checked, so even a wait of 0 seconds finds a reply
  // that is already there. Time passes in whole steps: a limit of 50,000 ticks runs three of them,
  // 60,000 ticks.
  for (u64 ticks = 0;; ticks += STEP_TICKS)
  {
    Pump();
    if (const auto answer = m_answers.find(pending.block); answer != m_answers.end())
    {
      const s32 result = answer->second;
      // An answer is handed out once. Left in the map, it would be taken for that of a later
      // request whose block gets the same address.
      m_answers.erase(answer);
      return result;
    }
    if (ticks >= limit)
      return std::nullopt;
    m_machine.RunTicks(STEP_TICKS);
  }
}

bool IPCClient::IsAnsweredWithin(const Pending& pending, double seconds)
{
  const std::optional<s32> answer = WaitFor(pending, seconds);
  // WaitFor has taken the answer out of the map, so it is put back for a later WaitFor on the same
  // request.
  if (answer)
    m_answers[pending.block] = *answer;
  return answer.has_value();
}

std::vector<u8> IPCClient::ReadBuffer(const Pending& pending, size_t index) const
{
  const auto [address, size] = pending.buffers.at(index);
  return Read(address, size);
}

s32 IPCClient::Open(std::string_view path)
{
  const std::vector<u8> text(path.begin(), path.end());
  const u32 name = Place(text, u32(text.size() + 1));
  const u32 block = NewBlock();
  Memory::MemoryManager& memory = m_machine.GetSystem().GetMemory();
  memory.WriteU32(IOS::HLE::IPC_CMD_OPEN, block);
  memory.WriteU32(name, block + 12);
  Send(block);
  return *WaitFor({block, {}});
}

s32 IPCClient::Close(s32 fd)
{
  const u32 block = NewBlock();
  Memory::MemoryManager& memory = m_machine.GetSystem().GetMemory();
  memory.WriteU32(IOS::HLE::IPC_CMD_CLOSE, block);
  memory.WriteU32(u32(fd), block + 8);
  Send(block);
  return *WaitFor({block, {}});
}

IPCClient::Pending IPCClient::SendIOCtl(s32 fd, u32 code, std::span<const u8> in, u32 out_size)
{
  // An empty side is sent as address 0 with length 0. The out buffer starts as zeros, so bytes
  // that the device leaves alone read back as 0.
  const u32 in_address = in.empty() ? 0 : Place(in, u32(in.size()));
  const u32 out_address = out_size == 0 ? 0 : Place({}, out_size);
  const u32 block = NewBlock();
  Memory::MemoryManager& memory = m_machine.GetSystem().GetMemory();
  memory.WriteU32(IOS::HLE::IPC_CMD_IOCTL, block);
  memory.WriteU32(u32(fd), block + 8);
  memory.WriteU32(code, block + 12);
  memory.WriteU32(in_address, block + 16);
  memory.WriteU32(u32(in.size()), block + 20);
  memory.WriteU32(out_address, block + 24);
  memory.WriteU32(out_size, block + 28);
  Send(block);
  return {block, {{out_address, out_size}}};
}

s32 IPCClient::IOCtl(s32 fd, u32 code, std::span<const u8> in, std::vector<u8>* out, u32 out_size)
{
  const Pending pending = SendIOCtl(fd, code, in, out_size);
  const std::optional<s32> result = WaitFor(pending);
  if (!result)
    throw std::runtime_error("ioctl " + std::to_string(code) + " was never answered");
  // The buffer is copied whatever the result, so a caller can also look at it after an error code.
  if (out)
    *out = ReadBuffer(pending, 0);
  return *result;
}

IPCClient::Pending IPCClient::SendIOCtlV(s32 fd, u32 code, const std::vector<std::vector<u8>>& in,
                                         const std::vector<std::vector<u8>>& io)
{
  Pending pending{NewBlock(), {}};
  // Each vector has an 8-byte entry, its address and then its size, with the inputs before the
  // in-out ones. One of each makes a 16-byte table, and the in-out vector has index 1 in
  // pending.buffers.
  const u32 table = Allocate(u32(8 * (in.size() + io.size())));
  Memory::MemoryManager& memory = m_machine.GetSystem().GetMemory();
  u32 entry = table;
  for (const auto* list : {&in, &io})
  {
    for (const std::vector<u8>& bytes : *list)
    {
      const u32 address = bytes.empty() ? 0 : Place(bytes, u32(bytes.size()));
      memory.WriteU32(address, entry);
      memory.WriteU32(u32(bytes.size()), entry + 4);
      pending.buffers.emplace_back(address, u32(bytes.size()));
      entry += 8;
    }
  }
  memory.WriteU32(IOS::HLE::IPC_CMD_IOCTLV, pending.block);
  memory.WriteU32(u32(fd), pending.block + 8);
  memory.WriteU32(code, pending.block + 12);
  memory.WriteU32(u32(in.size()), pending.block + 16);
  memory.WriteU32(u32(io.size()), pending.block + 20);
  memory.WriteU32(table, pending.block + 24);
  Send(pending.block);
  return pending;
}

s32 IPCClient::IOCtlV(s32 fd, u32 code, const std::vector<std::vector<u8>>& in,
                      std::vector<std::vector<u8>>& io)
{
  const Pending pending = SendIOCtlV(fd, code, in, io);
  const std::optional<s32> result = WaitFor(pending);
  if (!result)
    throw std::runtime_error("the ioctlv was never answered");
  // The inputs fill the first in.size() places, so in-out vector i is found after them. Its size
  // stays as it was sent.
  for (size_t i = 0; i < io.size(); ++i)
    io[i] = ReadBuffer(pending, in.size() + i);
  return *result;
}
}  // namespace Support
