// The DSU protocol: controller state, above all motion, that a server on the network sends in
// single UDP datagrams. Every message has a 16-byte header with a CRC-32 and a 32-bit type; its
// fields are little-endian.

#pragma once

#include <array>
#include <cstring>
#include <span>

#include "Common/CommonTypes.h"

namespace ciface::DualShockUDPClient::Proto
{
constexpr u16 PROTOCOL_VERSION = 1001;
constexpr u32 CLIENT_SIGNATURE = 0x4355'5344;  // "DSUC"
constexpr u32 SERVER_SIGNATURE = 0x5355'5344;  // "DSUS"
constexpr u32 PORT_INFORMATION = 0x10'0001;
constexpr u32 PAD_DATA = 0x10'0002;
constexpr u8 SLOT_CONNECTED = 2;
constexpr int SLOT_COUNT = 4;

// A message as bytes, with its fields by their offsets.
template <std::size_t SIZE>
struct Message
{
  template <typename T>
  T Get(std::size_t offset) const
  {
    T value;
    std::memcpy(&value, &bytes[offset], sizeof(T));
    return value;
  }

  template <typename T>
  void Set(std::size_t offset, T value)
  {
    std::memcpy(&bytes[offset], &value, sizeof(T));
  }

  std::array<u8, SIZE> bytes{};
};

namespace Header
{
constexpr std::size_t SIGNATURE = 0;
constexpr std::size_t VERSION = 4;
constexpr std::size_t LENGTH = 6;
constexpr std::size_t CRC = 8;
constexpr std::size_t SENDER = 12;
constexpr std::size_t TYPE = 16;
constexpr std::size_t SIZE = 16;
}  // namespace Header

// The part that port information and pad data share.
namespace Port
{
constexpr std::size_t SLOT = 20;
constexpr std::size_t STATE = 21;
constexpr std::size_t MODEL = 22;
constexpr std::size_t CONNECTION = 23;
constexpr std::size_t MAC = 24;
constexpr std::size_t BATTERY = 30;
constexpr std::size_t SIZE = 32;
}  // namespace Port

namespace Pad
{
constexpr std::size_t BUTTONS = 36;
constexpr std::size_t PS_BUTTON = 38;
constexpr std::size_t TOUCH_BUTTON = 39;
constexpr std::size_t LEFT_STICK_X = 40;
constexpr std::size_t LEFT_STICK_Y = 41;
constexpr std::size_t RIGHT_STICK_X = 42;
constexpr std::size_t RIGHT_STICK_Y = 43;
constexpr std::size_t DPAD_LEFT = 44;
constexpr std::size_t DPAD_DOWN = 45;
constexpr std::size_t DPAD_RIGHT = 46;
constexpr std::size_t DPAD_UP = 47;
constexpr std::size_t SQUARE = 48;
constexpr std::size_t CROSS = 49;
constexpr std::size_t CIRCLE = 50;
constexpr std::size_t TRIANGLE = 51;
constexpr std::size_t R1 = 52;
constexpr std::size_t L1 = 53;
constexpr std::size_t R2 = 54;
constexpr std::size_t L2 = 55;
constexpr std::size_t TOUCH_ID = 57;
constexpr std::size_t TOUCH_X = 58;
constexpr std::size_t TOUCH_Y = 60;
constexpr std::size_t ACCEL_X = 76;
constexpr std::size_t ACCEL_Y = 80;
constexpr std::size_t ACCEL_Z = 84;
constexpr std::size_t GYRO_PITCH = 88;
constexpr std::size_t GYRO_YAW = 92;
constexpr std::size_t GYRO_ROLL = 96;
constexpr std::size_t SIZE = 100;
}  // namespace Pad

constexpr std::size_t REQUEST_SIZE = 28;
constexpr std::size_t MAX_MESSAGE_SIZE = Pad::SIZE;

using PortInfo = Message<Port::SIZE>;
using PadData = Message<Pad::SIZE>;
using Request = Message<REQUEST_SIZE>;

// Asks for the four slots' state.
Request MakePortInfoRequest(u32 client_id);
// Asks for one slot's pad data, by its number.
Request MakePadDataRequest(u32 client_id, u8 slot);

// Whether the first `size` bytes of a received buffer are a message of `type` from a server. A
// bad CRC is logged.
bool IsAcceptable(std::span<const u8, MAX_MESSAGE_SIZE> buffer, u32 type, std::size_t size);
}  // namespace ciface::DualShockUDPClient::Proto
