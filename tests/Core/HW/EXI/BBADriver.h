// The broadband adapter as a guest's driver sees it: its two register spaces on the expansion bus,
// a transmit through the FIFO port and a receive from the ring of pages.

#pragma once

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "Bus.h"
#include "Core/HW/EXI/Devices/Ethernet.h"

namespace Support::EXI
{
// Each register access selects the device, sends a command word with the address and then moves
// the data. A test calls Start once before it sends or receives frames.
class BBADriver
{
public:
  using MX = ExpansionInterface::CEXIETHERNET;

  static constexpr u16 RING_START = 1;
  static constexpr u16 RING_END = 15;

  BBADriver(Support::Machine& machine, u32 channel) : m_bus(machine, channel) {}

  void WriteMX(u16 address, u32 value, u32 size)
  {
    m_bus.Select(0);
    // The top bit chooses this register space and the next one marks a write; the address sits
    // above the low byte.
    m_bus.Write(0xC000'0000 | u32(address) << 8);
    // The bus takes data from the top of the word down, so a single byte 0x86 goes out as
    // 0x86000000. The size has to be 1 to 4.
    m_bus.Write(value << (32 - 8 * size), size);
  }

  u32 ReadMX(u16 address, u32 size)
  {
    m_bus.Select(0);
    m_bus.Write(0x8000'0000 | u32(address) << 8);
    return m_bus.Read(size) >> (32 - 8 * size);
  }

  void WriteEXI(u8 address, u8 value)
  {
    m_bus.Select(0);
    m_bus.Write(0x4000 | u32(address) << 8);
    m_bus.Write(u32(value) << 24, 1);
  }

  u32 ReadEXI(u8 address, u32 size)
  {
    m_bus.Select(0);
    m_bus.Write(u32(address) << 8);
    return m_bus.Read(size) >> (32 - 8 * size);
  }

  u16 ReadMX16(u16 address) { return u16(ReadMX(address, 1) | ReadMX(address + 1, 1) << 8); }
  void WriteMX16(u16 address, u16 value)
  {
    WriteMX(address, value & 0xFF, 1);
    WriteMX(address + 1, value >> 8, 1);
  }

  // What a driver does at start: reset, a ring of pages 1 to 15, interrupts, receiving on.
  void Start(u8 network_control_b = 0x11)
  {
    WriteMX(MX::NCRA, 0x01, 1);
    WriteMX16(MX::BP, RING_START);
    WriteMX16(MX::RHBP, RING_END);
    // Equal write and read pointers mean an empty ring.
    WriteMX16(MX::RWP, RING_START);
    WriteMX16(MX::RRP, RING_START);
    WriteMX(MX::NCRB, network_control_b, 1);
    WriteMX(MX::IMR, 0x86, 1);
    WriteEXI(2, 0x80);
    // Receiving is turned on last, when the ring is ready for frames.
    WriteMX(MX::NCRA, 0x08, 1);
  }

  void Transmit(const std::vector<u8>& frame)
  {
    // One selection covers the whole frame, so the words follow each other into the FIFO. A frame
    // of 61 bytes takes fifteen full words and one of a single byte.
    m_bus.Select(0);
    m_bus.Write(0xC000'0000 | u32(MX::WRTXFIFOD) << 8);
    for (std::size_t i = 0; i < frame.size(); i += 4)
    {
      u32 word = 0;
      const std::size_t bytes = std::min<std::size_t>(4, frame.size() - i);
      for (std::size_t j = 0; j < bytes; ++j)
        word |= u32(frame[i + j]) << (24 - 8 * j);
      m_bus.Write(word, u32(bytes));
    }
    // The bit 0x08 keeps receiving on while 0x04 starts the transmission.
    WriteMX(MX::NCRA, 0x08 | 0x04, 1);
  }

  // The next frame of the ring, once one has come.
  std::optional<std::vector<u8>>
  Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10))
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadMX16(MX::RWP) == ReadMX16(MX::RRP))
    {
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      std::this_thread::yield();
    }
    const u16 page = ReadMX16(MX::RRP);
    u32 descriptor = 0;
    for (u32 i = 0; i < 4; ++i)
      descriptor |= ReadMX(u16(page * 256 + i), 1) << 8 * i;
    // The descriptor is little-endian: 12 bits for the next page, then 12 for a length that
    // includes these four bytes, so 68 stands for a frame of 64.
    const u32 length = ((descriptor >> 12) & 0xFFF) - 4;
    std::vector<u8> frame;
    u16 current = page;
    u32 offset = 4;
    while (frame.size() < length)
    {
      frame.push_back(u8(ReadMX(u16(current * 256 + offset), 1)));
      if (++offset == 256)
      {
        offset = 0;
        // A frame of 300 bytes at page 15 takes 252 bytes there and goes on with 48 in page 1.
        current = current == RING_END ? RING_START : u16(current + 1);
      }
    }
    // Moving the read pointer to the next frame gives these pages back to the adapter.
    WriteMX16(MX::RRP, u16(descriptor & 0xFFF));
    return frame;
  }

  Bus& GetBus() { return m_bus; }

private:
  Bus m_bus;
};
}  // namespace Support::EXI
