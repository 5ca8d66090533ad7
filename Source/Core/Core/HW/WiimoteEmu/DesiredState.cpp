/*
 * Converts a DesiredState to and from a fixed bit stream behind a length byte. BitWriter and
 * BitReader each keep a running position, so the two functions must handle the same fields in the
 * same order and widths. A change to one needs the same change in the other and in PACKED_BITS.
 */
#include "Core/HW/WiimoteEmu/DesiredState.h"

namespace WiimoteEmu
{
namespace
{
// The eleven button bits, in the order of their masks.
constexpr u16 BUTTON_BITS[] = {BUTTON_LEFT, BUTTON_RIGHT, BUTTON_DOWN, BUTTON_UP,
                               BUTTON_PLUS, BUTTON_TWO,   BUTTON_ONE,  BUTTON_B,
                               BUTTON_A,    BUTTON_MINUS, BUTTON_HOME};
// The sum is 239 bits, which rounds up to 30 bytes and leaves one bit unused.
constexpr u32 PACKED_BITS = 11 + 3 * 10 + 4 * 25 + 46 + 4 + 48;
constexpr u8 PACKED_BYTES = (PACKED_BITS + 7) / 8;
static_assert(PACKED_BYTES == 30);

// Appends values lowest bit first, starting at byte 1. It only sets bits, so the bytes must be
// zero beforehand, and bits of a value above the given width are dropped. After the 11 buttons,
// for example, the next bit is bit 3 of byte 2.
class BitWriter
{
public:
  explicit BitWriter(SerializedDesiredState& bytes) : m_bytes(bytes) {}
  void Put(u32 value, u32 bits)
  {
    for (u32 i = 0; i < bits; ++i, ++m_position)
    {
      if (value >> i & 1)
        m_bytes[1 + m_position / 8] |= u8(1 << m_position % 8);
    }
  }

private:
  SerializedDesiredState& m_bytes;
  u32 m_position = 0;
};

class BitReader
{
public:
  explicit BitReader(const SerializedDesiredState& bytes) : m_bytes(bytes) {}
  u32 Get(u32 bits)
  {
    u32 value = 0;
    for (u32 i = 0; i < bits; ++i, ++m_position)
      value |= u32(m_bytes[1 + m_position / 8] >> m_position % 8 & 1) << i;
    return value;
  }

private:
  const SerializedDesiredState& m_bytes;
  u32 m_position = 0;
};

constexpr u16 ABSENT_COORDINATE = 0xFFFF;
}  // namespace

SerializedDesiredState PackDesiredState(const DesiredState& state)
{
  SerializedDesiredState packed{};
  packed[0] = PACKED_BYTES;
  BitWriter writer(packed);
  for (const u16 mask : BUTTON_BITS)
    writer.Put((state.buttons & mask) != 0, 1);
  for (const u16 count : state.acceleration)
    writer.Put(count, 10);
  for (const IRPoint& point : state.camera_points)
  {
    // Only x decides presence. An absent point still takes its 25 bits, as zeros, so that later
    // fields keep their places.
    const bool present = point.x != ABSENT_COORDINATE;
    writer.Put(present, 1);
    writer.Put(present ? point.x : 0, 10);
    writer.Put(present ? point.y : 0, 10);
    writer.Put(present ? point.size : 0, 4);
  }
  writer.Put(state.has_motion_plus, 1);
  const MotionPlusData& gyro = state.motion_plus;
  for (const u16 speed : {gyro.x, gyro.y, gyro.z})
    writer.Put(speed, 14);
  // Any nonzero flag is stored as 1.
  for (const u8 slow : {gyro.x_slow, gyro.y_slow, gyro.z_slow})
    writer.Put(slow != 0, 1);
  writer.Put(state.extension.tag, 4);
  for (const u8 byte : state.extension.payload)
    writer.Put(byte, 8);
  return packed;
}

bool UnpackDesiredState(const SerializedDesiredState& packed, DesiredState* state)
{
  if (packed[0] != PACKED_BYTES)
    return false;
  BitReader reader(packed);
  DesiredState result;
  for (const u16 mask : BUTTON_BITS)
    result.buttons |= reader.Get(1) ? mask : 0;
  for (u16& count : result.acceleration)
    count = u16(reader.Get(10));
  for (IRPoint& point : result.camera_points)
  {
    const bool present = reader.Get(1) != 0;
    // The braces guarantee that the reads run from left to right. They happen for absent points
    // too, to keep the position right, and such a point then keeps its all-ones default.
    const IRPoint read{u16(reader.Get(10)), u16(reader.Get(10)), u8(reader.Get(4))};
    if (present)
      point = read;
  }
  result.has_motion_plus = reader.Get(1) != 0;
  for (u16* speed : {&result.motion_plus.x, &result.motion_plus.y, &result.motion_plus.z})
    *speed = u16(reader.Get(14));
  for (u8* slow :
       {&result.motion_plus.x_slow, &result.motion_plus.y_slow, &result.motion_plus.z_slow})
  {
    *slow = u8(reader.Get(1));
  }
  result.extension.tag = u8(reader.Get(4));
  for (u8& byte : result.extension.payload)
    byte = u8(reader.Get(8));
  // Four bits can hold 10 to 15, which are no extension numbers. The result is built apart so that
  // a refusal here leaves the caller's state untouched.
  if (result.extension.tag > MAX_EXTENSION_NUMBER)
    return false;
  *state = result;
  return true;
}
}  // namespace WiimoteEmu
