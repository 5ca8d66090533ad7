// The remote's infrared camera. It sees the two lights of the sensor bar from the remote's pose and
// reports up to four bright spots, encoded in its result registers in the format that the guest
// chose.

#pragma once

#include <array>

#include "Common/KeptResult.h"
#include "Common/Math/Matrix.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/HW/WiimoteEmu/DeviceBus.h"

class PointerWrap;

namespace WiimoteEmu
{
using CameraPoints = std::array<IRPoint, 4>;

class IRCamera final : public BusDevice
{
public:
  static constexpr int WIDTH = 1024;
  static constexpr int HEIGHT = 768;
  static constexpr u8 RESULT_REGISTER = 0x37;
  static constexpr u8 RESULT_BYTES = 36;

  enum Mode : u8
  {
    BASIC = 1,
    EXTENDED = 3,
    FULL = 5,
  };

  // The points that a camera posed by `transform` sees; points 3 and 4 are always absent.
  static CameraPoints ProjectPoints(const Matrix4x4& transform, float field_of_view_x,
                                    float field_of_view_y);
  // The same, through the lens of those fields of view.
  static CameraPoints ProjectPoints(const Matrix4x4& transform, const Matrix4x4& lens);
  // The camera's perspective, turned so that it looks along the remote's y axis.
  static Matrix4x4 Lens(float field_of_view_x, float field_of_view_y);

  void EncodePoints(const CameraPoints& points);
  void Reset();
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  void DoState(PointerWrap& p);

  int Read(u8 bus_address, u8 offset, int count, u8* out) override;
  int Write(u8 bus_address, u8 offset, int count, const u8* in) override;

  const std::array<u8, 256>& GetRegisters() const { return m_registers; }

private:
  static constexpr u8 OBJECT_TRACKING_REGISTER = 0x30;
  static constexpr u8 OBJECT_TRACKING_ON = 8;
  static constexpr u8 MODE_REGISTER = 0x33;

  std::array<u8, 256> m_registers{};
  bool m_enabled = false;
};

// The lens of the last fields of view, made again only when a field of view has changed.
class CameraLens
{
public:
  const Matrix4x4& Of(float field_of_view_x, float field_of_view_y)
  {
    return m_kept.Of({field_of_view_x, field_of_view_y}, [](const std::array<float, 2>& fields) {
      return IRCamera::Lens(fields[0], fields[1]);
    });
  }

private:
  Common::KeptResult<std::array<float, 2>, Matrix4x4> m_kept;
};
}  // namespace WiimoteEmu
