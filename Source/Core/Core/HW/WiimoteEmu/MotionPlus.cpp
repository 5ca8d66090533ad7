/*
 * A 256-byte register file and one countdown timer emulate the gyroscope attachment. Bus writes to
 * a few registers start activation, deactivation or the second handshake step, and
 * ApplyDesiredState, called once per update, counts the delay down and moves the stage on. The
 * status is derived from registers and timer, not stored, so changing either changes how Read,
 * Write and the detect pin behave. PrepareData refills registers 0-5 and has to run before a
 * report reads them. The static functions convert between angular velocity, counts and packed
 * bytes.
 */
#include "Core/HW/WiimoteEmu/MotionPlus.h"

#include <algorithm>
#include <cmath>

#include <mbedtls/bignum.h>

#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace WiimoteEmu
{
namespace
{
constexpr u8 DATA_REGISTER = 0x00;
constexpr u8 FAST_CALIBRATION_REGISTER = 0x20;
constexpr u8 SLOW_CALIBRATION_REGISTER = 0x30;
constexpr u8 PASSTHROUGH_CALIBRATION_REGISTER = 0x40;
constexpr u8 HANDSHAKE_REGISTER = 0x50;
constexpr u8 HANDSHAKE_BYTES = 64;
constexpr u8 DEACTIVATE_REGISTER = 0xF0;
constexpr u8 OPTION_REGISTER = 0xF1;
constexpr u8 PASSTHROUGH_ID_4_REGISTER = 0xF6;
constexpr u8 STAGE_REGISTER = 0xF7;
constexpr u8 PASSTHROUGH_ID_0_REGISTER = 0xF8;
constexpr u8 PASSTHROUGH_ID_5_REGISTER = 0xF9;
constexpr u8 IDENTIFIER_REGISTER = 0xFA;
constexpr u8 ACTIVATION_REGISTER = 0xFC;
constexpr u8 MODE_REGISTER = 0xFE;
constexpr u8 EXTENSION_INITIALISE = 0x55;

// Kept in STAGE_REGISTER, where the guest can read it. The stages run in the order listed; the
// step from the first answer to the second pending stage waits for the guest to write
// OPTION_REGISTER, the others for the timer.
enum Stage : u8
{
  STAGE_ACTIVATING = 0x00,
  STAGE_FIRST_PENDING = 0x02,
  STAGE_FIRST_ANSWERED = 0x0E,
  STAGE_SECOND_PENDING = 0x14,
  STAGE_SECOND_ANSWERED = 0x1A,
};

// Six bytes from 0xFA, so the third lands on ACTIVATION_REGISTER as INACTIVE_IDENTIFIER and the
// fifth leaves MODE_REGISTER at 0.
constexpr std::array<u8, 6> RESET_IDENTIFIER = {0x00, 0x00, 0xA6, 0x20, 0x00, 0x05};
// Three big-endian zeros, three scales, then the range in units of 6 degrees a second, in the
// order z, y, x. Here 0xC8 means 1200 and, in the slow block, 0x2D means 270. The scales of z and
// x lie below their zeros, so those axes count the other way.
constexpr std::array<u8, 14> FAST_CALIBRATION = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x3C,
                                                 0x00, 0xC4, 0x00, 0x3C, 0x00, 0xC8, 0x0B};
constexpr std::array<u8, 14> SLOW_CALIBRATION = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x3C,
                                                 0x00, 0xC4, 0x00, 0x3C, 0x00, 0x2D, 0xE9};

// The handshake's numbers are our own: the guest only ever reads back what is derived from them.
constexpr std::array<u8, 31> HANDSHAKE_MESSAGE = {
    0xC3, 0xB1, 0xFF, 0x98, 0x4B, 0xC0, 0xCE, 0x6E, 0x87, 0x31, 0x81, 0x46, 0x6E, 0x3D, 0x01, 0x54,
    0xE8, 0x47, 0xAE, 0xB3, 0x43, 0x1C, 0x98, 0x43, 0x80, 0xF9, 0xDA, 0xB2, 0xC5, 0x2F, 0x67};
constexpr const char* HANDSHAKE_MODULUS =
    "703679106545401484780449534328417826266401358519577621345975753941321723406149137782009591"
    "5048928584682789179349019841642293370022159880397802840436839371";
constexpr const char* HANDSHAKE_MULTIPLIER =
    "980780329466078670197609718690920768241104137431592953813887420713404358642747173241186448"
    "5163384748856478793065199926036076529581455571986379455672134852";

// In radians a second: at this speed the slow scale reaches 8192 counts from rest, the end of the
// 14-bit range.
constexpr float SLOW_LIMIT = 8.8703804f;
// Counts per radian a second, matching the calibration: 270 degrees a second gives 4352 counts,
// which is 0x4400 once widened to 16 bits, the distance between zero and scale. The fast scale
// gives the same at 1200.
constexpr float SLOW_SCALE = 923.52301f;
constexpr float FAST_SCALE = 207.79268f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr u16 MAX_VALUE = 0x3FFF;
constexpr u16 REST_VALUE = 0x2000;

// An mbedtls number that frees itself.
class BigNumber
{
public:
  BigNumber() { mbedtls_mpi_init(&m_value); }
  ~BigNumber() { mbedtls_mpi_free(&m_value); }
  // A copy would share the number's storage, and both destructors would free it.
  BigNumber(const BigNumber&) = delete;
  BigNumber& operator=(const BigNumber&) = delete;

  // Lets an object be passed as &number straight to the mbedtls functions, which also means that &
  // does not give the address of the BigNumber.
  mbedtls_mpi* operator&() { return &m_value; }

private:
  mbedtls_mpi m_value;
};

constexpr bool BitOf(u8 value, int bit)
{
  return (value >> bit & 1) != 0;
}

constexpr u8 WithBit(u8 value, int bit, bool on)
{
  return u8((value & ~(1 << bit)) | (on ? 1 << bit : 0));
}

u16 ReadBig16(const u8* at)
{
  return u16(at[0] << 8 | at[1]);
}
}  // namespace

MotionPlus::MotionPlus() : Extension("MotionPlus") {}

// Without the active identifier, a running timer means Deactivating and a stopped one Inactive.
// With it, only the stage counts, so the timer of a pending handshake does not take the attachment
// out of Active.
MotionPlus::ActivationStatus MotionPlus::GetActivationStatus() const
{
  if (m_registers[ACTIVATION_REGISTER] != ACTIVE_IDENTIFIER)
    return m_progress_timer == 0 ? ActivationStatus::Inactive : ActivationStatus::Deactivating;
  return m_registers[STAGE_REGISTER] == STAGE_ACTIVATING ? ActivationStatus::Activating
                                                         : ActivationStatus::Active;
}

// Both transitions read as unplugged, so the guest sees a disconnection whenever the attachment
// changes bus address.
bool MotionPlus::ReadDetectPin() const
{
  switch (GetActivationStatus())
  {
  case ActivationStatus::Active:
    return true;
  case ActivationStatus::Inactive:
    return m_passthrough_port.IsConnected();
  default:
    return false;
  }
}

void MotionPlus::Reset()
{
  m_registers.fill(0);
  std::ranges::copy(RESET_IDENTIFIER, m_registers.begin() + IDENTIFIER_REGISTER);
  m_progress_timer = 0;
  CalibrationRecord record{};
  std::ranges::copy(FAST_CALIBRATION, record.begin());
  std::ranges::copy(SLOW_CALIBRATION, record.begin() + 16);
  // Needs both blocks in place, since the checksum covers them.
  UpdateCalibrationChecksum(record);
  std::ranges::copy(record, m_registers.begin() + FAST_CALIBRATION_REGISTER);
}

void MotionPlus::DoState(PointerWrap& p)
{
  // The status needs no entry of its own, as these two fields determine it.
  p.Do(m_registers);
  p.Do(m_progress_timer);
}

void MotionPlus::UpdateCalibrationChecksum(CalibrationRecord& record)
{
  // One CRC runs over the first 14 bytes of both blocks, leaving out the four bytes that hold it.
  // Its high half ends the fast block and its low half the slow one: 0x12345678 is stored as 0x12,
  // 0x34 at 14 and 0x56, 0x78 at 30.
  u32 crc = CRC32Initial();
  crc = UpdateCRC32(crc, std::span(record).subspan(0, 14));
  crc = UpdateCRC32(crc, std::span(record).subspan(16, 14));
  record[14] = u8(crc >> 24);
  record[15] = u8(crc >> 16);
  record[30] = u8(crc >> 8);
  record[31] = u8(crc);
}

int MotionPlus::ReadRegisters(u8 offset, int count, u8* out) const
{
  return WiimoteEmu::ReadRegisters(m_registers, offset, count, out);
}

int MotionPlus::WriteRegisters(u8 offset, int count, const u8* in)
{
  return WiimoteEmu::WriteRegisters(m_registers, offset, count, in);
}

int MotionPlus::Read(u8 bus_address, u8 offset, int count, u8* out)
{
  switch (GetActivationStatus())
  {
  case ActivationStatus::Inactive:
    if (bus_address == INACTIVE_MOTION_PLUS_BUS_ADDRESS)
      return ReadRegisters(offset, count, out);
    return m_passthrough_bus.Read(bus_address, offset, count, out);
  case ActivationStatus::Active:
    return bus_address == EXTENSION_BUS_ADDRESS ? ReadRegisters(offset, count, out) : 0;
  // During a transition nothing answers, not even the extension behind; the caller sees zero bytes
  // moved.
  default:
    return 0;
  }
}

int MotionPlus::Write(u8 bus_address, u8 offset, int count, const u8* in)
{
  switch (GetActivationStatus())
  {
  case ActivationStatus::Inactive:
  {
    if (bus_address != INACTIVE_MOTION_PLUS_BUS_ADDRESS)
      return m_passthrough_bus.Write(bus_address, offset, count, in);
    // The bytes are stored first because HandleModeWrite reads the mode back from its register.
    // Only a write that starts at the mode register triggers it.
    const int moved = WriteRegisters(offset, count, in);
    if (offset == MODE_REGISTER)
      HandleModeWrite();
    return moved;
  }
  case ActivationStatus::Active:
  {
    if (bus_address != EXTENSION_BUS_ADDRESS)
      return 0;
    const int moved = WriteRegisters(offset, count, in);
    if (offset == MODE_REGISTER)
    {
      HandleModeWrite();
    }
    else if (offset == DEACTIVATE_REGISTER)
    {
      Deactivate();
      // The extension behind gets the same write, as it is the one that answers at this address
      // once deactivation ends.
      m_passthrough_bus.Write(EXTENSION_BUS_ADDRESS, DEACTIVATE_REGISTER, count, in);
    }
    else if (offset == OPTION_REGISTER && m_registers[STAGE_REGISTER] == STAGE_FIRST_ANSWERED)
    {
      // Accepted only after the first answer. The value chooses both the wait, 100 updates or 6,
      // and the formula in WriteAnswer.
      m_progress_timer =
          m_registers[OPTION_REGISTER] != 0 ? HANDSHAKE_DELAY : SHORT_HANDSHAKE_DELAY;
      m_registers[STAGE_REGISTER] = STAGE_SECOND_PENDING;
    }
    return moved;
  }
  default:
    return 0;
  }
}

// Modes 4, 5 and 7 activate an inactive attachment, and any other value deactivates an active one.
// Moving between the three while active changes nothing here; PrepareData picks up the new mode
// from the register.
void MotionPlus::HandleModeWrite()
{
  switch (PassthroughMode(m_registers[MODE_REGISTER]))
  {
  case PassthroughMode::Disabled:
  case PassthroughMode::Nunchuk:
  case PassthroughMode::Classic:
    if (GetActivationStatus() != ActivationStatus::Active)
      Activate();
    break;
  default:
    if (GetActivationStatus() != ActivationStatus::Inactive)
      Deactivate();
    break;
  }
}

void MotionPlus::Activate()
{
  m_registers[ACTIVATION_REGISTER] = ACTIVE_IDENTIFIER;
  m_registers[STAGE_REGISTER] = STAGE_ACTIVATING;
  m_progress_timer = ACTIVATION_DELAY;
  // Also clears two flags: the plugged bit in register 4, so that ProbePassthroughExtension treats
  // a connected extension as new, and the gyroscope bit in register 5, so that the first report
  // carries angular velocity.
  std::fill_n(m_registers.begin(), 0x15, u8{0});
}

void MotionPlus::Deactivate()
{
  m_registers[ACTIVATION_REGISTER] = INACTIVE_IDENTIFIER;
  // The running timer is what makes the status Deactivating; it turns Inactive when the count
  // reaches 0.
  m_progress_timer = ACTIVATION_DELAY;
}

void MotionPlus::ApplyDesiredState(const DesiredExtensionState&)
{
  // Activation sets 4, so the fourth update moves to the first pending stage and sets 100, and the
  // hundredth update after that writes the answer.
  if (m_progress_timer != 0)
    --m_progress_timer;
  if (m_progress_timer == 0)
  {
    if (GetActivationStatus() == ActivationStatus::Inactive)
      return;
    if (m_registers[STAGE_REGISTER] == STAGE_ACTIVATING &&
        m_registers[ACTIVATION_REGISTER] == ACTIVE_IDENTIFIER)
    {
      m_registers[STAGE_REGISTER] = STAGE_FIRST_PENDING;
      m_progress_timer = HANDSHAKE_DELAY;
    }
  }
  if (GetActivationStatus() != ActivationStatus::Active)
    return;

  // Comes before the timer check so that plugging and unplugging are noticed while an answer is
  // still pending.
  ProbePassthroughExtension();
  if (m_progress_timer != 0)
    return;
  if (m_registers[STAGE_REGISTER] == STAGE_FIRST_PENDING)
  {
    WriteAnswer(false);
    m_registers[STAGE_REGISTER] = STAGE_FIRST_ANSWERED;
  }
  else if (m_registers[STAGE_REGISTER] == STAGE_SECOND_PENDING)
  {
    WriteAnswer(true);
    m_registers[STAGE_REGISTER] = STAGE_SECOND_ANSWERED;
  }
}

// When an extension is plugged in behind, it is initialised and its identity and calibration are
// kept where the guest looks for them.
void MotionPlus::ProbePassthroughExtension()
{
  const bool plugged = m_passthrough_port.IsConnected();
  // Bit 0 of register 4 holds the state last seen, so the bus is used only on a change.
  if (plugged == BitOf(m_registers[4], 0))
    return;
  if (plugged)
  {
    const u8 initialise = EXTENSION_INITIALISE;
    // Has to precede the reads of identity and calibration.
    m_passthrough_bus.Write(EXTENSION_BUS_ADDRESS, DEACTIVATE_REGISTER, 1, &initialise);
    std::array<u8, 6> identifier{};
    m_passthrough_bus.Read(EXTENSION_BUS_ADDRESS, IDENTIFIER_REGISTER, 6, identifier.data());
    m_registers[PASSTHROUGH_ID_0_REGISTER] = identifier[0];
    m_registers[PASSTHROUGH_ID_4_REGISTER] = identifier[4];
    m_registers[PASSTHROUGH_ID_5_REGISTER] = identifier[5];
    m_passthrough_bus.Read(EXTENSION_BUS_ADDRESS, 0x20, 16,
                           m_registers.data() + PASSTHROUGH_CALIBRATION_REGISTER);
  }
  // Recorded on unplugging too, so that the next extension is probed again.
  m_registers[4] = WithBit(m_registers[4], 0, plugged);
}

// The first answer is the message squared, modulo the modulus. The second is the message times the
// multiplier, modulo the same, or the bare message when the option register is 0.
void MotionPlus::WriteAnswer(bool second)
{
  BigNumber message, modulus, answer;
  mbedtls_mpi_read_binary(&message, HANDSHAKE_MESSAGE.data(), HANDSHAKE_MESSAGE.size());
  mbedtls_mpi_read_string(&modulus, 10, HANDSHAKE_MODULUS);
  if (!second)
  {
    BigNumber square;
    mbedtls_mpi_mul_mpi(&square, &message, &message);
    mbedtls_mpi_mod_mpi(&answer, &square, &modulus);
  }
  else if (m_registers[OPTION_REGISTER] != 0)
  {
    BigNumber multiplier, product;
    mbedtls_mpi_read_string(&multiplier, 10, HANDSHAKE_MULTIPLIER);
    mbedtls_mpi_mul_mpi(&product, &message, &multiplier);
    mbedtls_mpi_mod_mpi(&answer, &product, &modulus);
  }
  else
  {
    mbedtls_mpi_copy(&answer, &message);
  }

  std::array<u8, HANDSHAKE_BYTES> bytes{};
  // Pads with leading zeros to 64 bytes; on failure the registers keep their old contents.
  if (mbedtls_mpi_write_binary(&answer, bytes.data(), bytes.size()) != 0)
    return;
  // The number is stored least significant byte first, at 0x50 to 0x8F. The bare message has 31
  // bytes, so 0x6F onwards are then zero.
  std::ranges::reverse_copy(bytes, m_registers.begin() + HANDSHAKE_REGISTER);
}

void MotionPlus::PrepareData(const MotionPlusData& data)
{
  if (GetActivationStatus() != ActivationStatus::Active)
    return;
  u8* const registers = m_registers.data() + DATA_REGISTER;
  // Bit 1 of register 5 marks gyroscope data. If it is set, the last report carried that and the
  // extension has its turn; if its read falls short, gyroscope data is written again below.
  if (BitOf(registers[5], 1))
  {
    const u8 mode = m_registers[MODE_REGISTER];
    if (mode == u8(PassthroughMode::Nunchuk) || mode == u8(PassthroughMode::Classic))
    {
      const bool plugged = BitOf(registers[4], 0);
      std::array<u8, 6> extension;
      if (m_passthrough_bus.Read(EXTENSION_BUS_ADDRESS, 0, 6, extension.data()) == 6)
      {
        const u8 own_5 = extension[5];
        if (mode == u8(PassthroughMode::Nunchuk))
        {
          // Makes room for two flag bits by dropping bits 2, 4 and 6 and packing the rest. A byte
          // of 0xFF with bit 0 of byte 4 clear becomes 0x7C. Bit 1 ends up clear, which marks
          // extension data.
          u8 byte_5 = u8(own_5 & 0x20);
          byte_5 = WithBit(byte_5, 7, BitOf(extension[4], 0));
          byte_5 = WithBit(byte_5, 6, BitOf(own_5, 7));
          byte_5 = WithBit(byte_5, 4, BitOf(own_5, 3));
          byte_5 = WithBit(byte_5, 3, BitOf(own_5, 1));
          byte_5 = WithBit(byte_5, 2, BitOf(own_5, 0));
          extension[5] = byte_5;
        }
        else
        {
          // Bits 0 and 1 of the last byte move into bit 0 of the first two bytes, whose own lowest
          // bits are lost, leaving the flag bits clear.
          extension[0] = WithBit(extension[0], 0, BitOf(own_5, 0));
          extension[1] = WithBit(extension[1], 0, BitOf(own_5, 1));
          extension[5] = u8(own_5 & ~3);
        }
        // Must follow the repacking, which in Nunchuk mode still needs the old bit 0 of byte 4.
        extension[4] = WithBit(extension[4], 0, plugged);
        std::ranges::copy(extension, registers);
        return;
      }
    }
    else if (mode != u8(PassthroughMode::Disabled))
    {
      LOG_ERROR(IOS_WIIMOTE, "M+ unknown passthrough-mode {}", mode);
    }
  }

  registers[0] = u8(data.z);
  registers[1] = u8(data.y);
  registers[2] = u8(data.x);
  // The high six bits of each value sit above two flags. At rest, 0x2000 with the slow flags set,
  // the three low bytes are 0 and the next are 0x83, 0x82 (0x83 when plugged) and 0x82.
  registers[3] = u8((data.z >> 8 & 0x3F) << 2 | (data.z_slow ? 2 : 0) | (data.x_slow ? 1 : 0));
  registers[4] = u8((data.y >> 8 & 0x3F) << 2 | (data.y_slow ? 2 : 0) | (registers[4] & 1));
  registers[5] = u8((data.x >> 8 & 0x3F) << 2 | 2);
}

MotionPlusData MotionPlus::DecodeData(const u8* data)
{
  MotionPlusData result;
  // Undoes the packing in PrepareData: a low byte of 0 with 0x83 gives 0x20 << 8, or 0x2000.
  result.z = u16(data[0] | (data[3] >> 2) << 8);
  result.y = u16(data[1] | (data[4] >> 2) << 8);
  result.x = u16(data[2] | (data[5] >> 2) << 8);
  result.z_slow = BitOf(data[3], 1);
  result.x_slow = BitOf(data[3], 0);
  result.y_slow = BitOf(data[4], 1);
  return result;
}

MotionPlusData MotionPlus::EncodeAngularVelocity(const Vec3f& angular_velocity)
{
  // Slow speeds use the finer scale: 1 radian a second gives 924 counts above rest, 9116. At 10
  // the fast scale gives 10270, and beyond about 39.4 the value stays at the limit.
  const auto encode = [](float omega, u16* value, u8* slow) {
    *slow = std::abs(omega) < SLOW_LIMIT;
    const float scaled = std::round(omega * (*slow ? SLOW_SCALE : FAST_SCALE));
    *value = u16(std::clamp(scaled + float(REST_VALUE), 0.0f, float(MAX_VALUE)));
  };
  MotionPlusData data;
  encode(angular_velocity.x, &data.x, &data.x_slow);
  encode(angular_velocity.y, &data.y, &data.y_slow);
  encode(angular_velocity.z, &data.z, &data.z_slow);
  return data;
}

Vec3f MotionPlus::ConvertToAngularVelocity(const MotionPlusData& data,
                                           const CalibrationData& calibration)
{
  const auto convert = [&](u16 value, bool slow, int k) {
    const u8* block = calibration.data() + (slow ? 13 : 0);
    // Widens 14 bits to the calibration's 16 by repeating the lowest bit, so 0x3FFF becomes 0xFFFF
    // and 0x2000 becomes 0x8000.
    const u16 widened = u16(value << 2 | ((value & 1) ? 3 : 0));
    const float zero = ReadBig16(block + 2 * k);
    const float scale = ReadBig16(block + 6 + 2 * k);
    if (scale == zero)
      return 0.0f;
    const float range = float(block[12] * 6);
    // With the calibration from Reset, a slow y of 9116 widens to 36464, and 3696 / 17408 of 270
    // degrees is about 1 radian a second.
    return (float(widened) - zero) / (scale - zero) * range * DEGREES_TO_RADIANS;
  };
  // The minus signs undo the reversed direction of the x and z scales.
  return {-convert(data.x, data.x_slow, 2), convert(data.y, data.y_slow, 1),
          -convert(data.z, data.z_slow, 0)};
}

void MotionPlus::ApplyPassthroughBits(PassthroughMode mode, u8* p)
{
  if (mode == PassthroughMode::Nunchuk)
  {
    // Copied because byte 5 is rebuilt below. The bits lost in packing are filled from the bit
    // above each, so 0x7C turns back into 0xFF.
    const u8 a = p[5];
    p[4] = WithBit(p[4], 0, BitOf(a, 7));
    u8 b = 0;
    b = WithBit(b, 0, BitOf(a, 2));
    b = WithBit(b, 1, BitOf(a, 3));
    b = WithBit(b, 2, BitOf(a, 4));
    b = WithBit(b, 3, BitOf(a, 4));
    b = WithBit(b, 4, BitOf(a, 5));
    b = WithBit(b, 5, BitOf(a, 5));
    b = WithBit(b, 6, BitOf(a, 6));
    b = WithBit(b, 7, BitOf(a, 6));
    p[5] = b;
  }
  else if (mode == PassthroughMode::Classic)
  {
    // The two moved bits are taken back before bit 0 of the first bytes is overwritten with a copy
    // of bit 1.
    p[5] = WithBit(p[5], 0, BitOf(p[0], 0));
    p[5] = WithBit(p[5], 1, BitOf(p[1], 0));
    p[0] = WithBit(p[0], 0, BitOf(p[0], 1));
    p[1] = WithBit(p[1], 0, BitOf(p[1], 1));
    p[4] = WithBit(p[4], 0, true);
  }
}
}  // namespace WiimoteEmu
