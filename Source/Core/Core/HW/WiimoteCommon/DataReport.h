// The fields of a data report in each of its modes, for building reports and for reading them. A
// manipulator holds a pointer to a report's payload, the bytes after its ID.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"

namespace WiimoteCommon
{
enum class IRFormat : u8
{
  None,
  Basic,
  Extended,
  FullFirstHalf,
  FullSecondHalf,
};

// Ten-bit accelerometer counts.
struct AccelData
{
  u16 x = 0;
  u16 y = 0;
  u16 z = 0;
};

// True for 0x30-0x37 and 0x3D-0x3F.
bool IsValidDataReportMode(u8 mode);

class DataReportManipulator
{
public:
  // The core-button bits of the button word; the others carry accelerometer bits.
  static constexpr u16 BUTTON_MASK = 0x9F1F;
  static constexpr u16 SPARE_BITS = 0x60E0;

  explicit DataReportManipulator(u8* payload) : m_payload(payload) {}
  virtual ~DataReportManipulator() = default;

  virtual bool HasButtons() const = 0;
  virtual bool HasAccelerometer() const = 0;
  virtual void ReadButtons(u16* buttons) const = 0;
  // The counts passed in keep what the report does not carry.
  virtual void ReadAcceleration(AccelData* accel) const = 0;
  virtual void WriteButtons(u16 buttons) = 0;
  virtual void WriteAcceleration(const AccelData& accel) = 0;
  virtual u8* IRField() = 0;
  virtual const u8* IRField() const = 0;
  virtual u32 IRFieldSize() const = 0;
  // Where the field begins in the camera's 36-byte result area.
  virtual u32 IRCameraOffset() const = 0;
  virtual IRFormat IRFieldFormat() const = 0;
  virtual u8* ExtensionField() = 0;
  virtual const u8* ExtensionField() const = 0;
  virtual u32 ExtensionFieldSize() const = 0;
  virtual u32 PayloadSize() const = 0;

  bool HasIR() const { return IRFieldSize() != 0; }
  bool HasExtension() const { return ExtensionFieldSize() != 0; }

protected:
  u8* m_payload;
};

enum class AccelLayout : u8
{
  None,
  Normal,
  // X with the high bits of Z, and Y with its middle bits.
  InterleavedX,
  InterleavedY,
};

// Where a mode keeps its fields; an offset is within the payload.
struct DataReportLayout
{
  u8 mode;
  bool buttons;
  AccelLayout accel;
  u8 ir_offset;
  u8 ir_size;
  IRFormat ir_format;
  u8 camera_offset;
  u8 extension_offset;
  u8 extension_size;
  u8 payload_size;
};

// Null for a mode that is not a data report's.
const DataReportLayout* FindDataReportLayout(u8 mode);

// The fields of any mode, as its layout places them.
class LayoutFields : public DataReportManipulator
{
public:
  LayoutFields(const DataReportLayout& layout, u8* payload)
      : DataReportManipulator(payload), m_layout(&layout)
  {
  }

  bool HasButtons() const override { return m_layout->buttons; }
  bool HasAccelerometer() const override { return m_layout->accel != AccelLayout::None; }
  void ReadButtons(u16* buttons) const override;
  void ReadAcceleration(AccelData* accel) const override;
  void WriteButtons(u16 buttons) override;
  void WriteAcceleration(const AccelData& accel) override;
  u8* IRField() override { return HasIR() ? m_payload + m_layout->ir_offset : nullptr; }
  const u8* IRField() const override { return HasIR() ? m_payload + m_layout->ir_offset : nullptr; }
  u32 IRFieldSize() const override { return m_layout->ir_size; }
  u32 IRCameraOffset() const override { return m_layout->camera_offset; }
  IRFormat IRFieldFormat() const override { return m_layout->ir_format; }
  u8* ExtensionField() override;
  const u8* ExtensionField() const override;
  u32 ExtensionFieldSize() const override { return m_layout->extension_size; }
  u32 PayloadSize() const override { return m_layout->payload_size; }

private:
  const DataReportLayout* m_layout;
};

// Null, after an assertion, for a mode that is not a data report's.
std::unique_ptr<DataReportManipulator> MakeDataReportManipulator(u8 mode, u8* payload);

// One outgoing data report, zeroed when made. It allocates nothing, so one is built every update.
class InputReportFrame
{
public:
  static constexpr u32 MAX_PAYLOAD = 21;

  // The mode must be valid.
  explicit InputReportFrame(u8 mode);

  DataReportManipulator& Fields() { return m_fields; }
  const u8* GetData() const { return m_bytes.data(); }
  u32 GetSize() const { return m_fields.PayloadSize() + 1; }

private:
  std::array<u8, MAX_PAYLOAD + 1> m_bytes{};
  LayoutFields m_fields;
};
}  // namespace WiimoteCommon
