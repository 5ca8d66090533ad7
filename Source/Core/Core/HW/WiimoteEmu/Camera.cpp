/*
 * Turns the remote's pose into light points and packs points into the registers that the guest
 * reads over the bus. ProjectPoints is static and touches no register; EncodePoints takes a set of
 * points and writes them in the layout that the mode register selects. The guest sets that
 * register through Write, so a new mode shows at the next EncodePoints. Read and Write answer only
 * while the camera is enabled, whereas EncodePoints works regardless.
 */
#include "Core/HW/WiimoteEmu/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Common/PointerWrap.h"

namespace WiimoteEmu
{
namespace
{
constexpr float NEAR_PLANE = 0.001f;
constexpr float FAR_PLANE = 1000;
// The sensor bar's two lights, 0.2 m apart.
constexpr std::array<Vec3f, 2> SENSOR_BAR_LIGHTS = {Vec3f{-0.1f, 0, 0}, Vec3f{0.1f, 0, 0}};

// The byte that carries the two high bits of a point's coordinates.
u8 HighBits(const IRPoint& point, int shift)
{
  return u8(((point.x >> 8 & 3) << (shift + 0)) | ((point.y >> 8 & 3) << (shift + 2)));
}

void WriteExtended(u8* out, const IRPoint& point)
{
  out[0] = u8(point.x);
  out[1] = u8(point.y);
  // Size takes bits 0-3, x bits 4-5 and y bits 6-7: x 0x380, y 0x2A2 and size 3 become 0x80, 0xA2,
  // 0xB3.
  out[2] = u8((point.size & 0xF) | HighBits(point, 4));
}

void WriteBasicPair(u8* out, const IRPoint& a, const IRPoint& b)
{
  out[0] = u8(a.x);
  out[1] = u8(a.y);
  // An absent point is all ones and so packs to ones, which is why BASIC needs no test for it.
  out[2] = u8(HighBits(b, 0) | HighBits(a, 4));
  out[3] = u8(b.x);
  out[4] = u8(b.y);
}

void WriteFull(u8* out, const IRPoint& point)
{
  WriteExtended(out, point);
  const int size = point.size;
  const u8 x_min = u8(std::max(point.x - size, 0) & 0x7F);
  const u8 y_min = u8(std::max(point.y - size, 0) & 0x7F);
  const u8 x_max = u8(std::min(point.x + size, IRCamera::WIDTH) & 0x7F);
  const u8 y_max = u8(std::min(point.y + size, IRCamera::HEIGHT) & 0x7F);
  out[3] = x_min;
  out[4] = y_min;
  out[5] = x_max;
  out[6] = y_max;
  out[7] = 0;
  // The intensity follows the box as it is stored, cut to seven bits.
  const int area = (y_max - y_min) * (x_max - x_min);
  // The division by 64 is in integers: at x 600, y 400, size 4 stores an 8 by 8 box, area 64, and
  // gives 1, while size 3 has area 36 and gives 0.
  const long value = std::lround(double(area / 64) * (2 * std::numbers::pi) * 0.125);
  out[8] = value >= 255 ? 255 : u8(value);
}
}  // namespace

Matrix4x4 IRCamera::Lens(float field_of_view_x, float field_of_view_y)
{
  const Matrix4x4 perspective = Matrix4x4::Perspective(
      field_of_view_y, field_of_view_x / field_of_view_y, NEAR_PLANE, FAR_PLANE);
  // The rotation stands on the right, so it acts on a point before the perspective does.
  return perspective * Matrix4x4::FromMatrix3x3(Matrix3x3::RotateX(float(std::numbers::pi / 2)));
}

CameraPoints IRCamera::ProjectPoints(const Matrix4x4& transform, float field_of_view_x,
                                     float field_of_view_y)
{
  return ProjectPoints(transform, Lens(field_of_view_x, field_of_view_y));
}

CameraPoints IRCamera::ProjectPoints(const Matrix4x4& transform, const Matrix4x4& lens)
{
  const Matrix4x4 view = lens * transform;
  CameraPoints points{};
  for (std::size_t i = 0; i < SENSOR_BAR_LIGHTS.size(); ++i)
  {
    const Vec4f p =
        view.Transform({SENSOR_BAR_LIGHTS[i].x, SENSOR_BAR_LIGHTS[i].y, SENSOR_BAR_LIGHTS[i].z, 1});
    // A skipped light keeps the all-ones default in its own slot; the other light does not move
    // up.
    if (p.z < 0)
      continue;
    // A light on the axis lands at 512, 384; the sign flip makes x and y grow as the projected
    // coordinates fall.
    const int x = int((1 - p.x / p.w) * WIDTH * 0.5f);
    const int y = int((1 - p.y / p.w) * HEIGHT * 0.5f);
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT)
      continue;
    const long size = std::lroundf(std::pow(p.z, -0.778f) * 2.37f);
    points[i] = {u16(x), u16(y), u8(std::clamp(size, 1L, 15L))};
  }
  return points;
}

void IRCamera::EncodePoints(const CameraPoints& points)
{
  u8* const result = m_registers.data() + RESULT_REGISTER;
  // All ones means no point, so this covers absent points, tracking turned off and an unknown
  // mode.
  std::fill_n(result, RESULT_BYTES, 0xFF);
  if (m_registers[OBJECT_TRACKING_REGISTER] != OBJECT_TRACKING_ON)
    return;
  switch (m_registers[MODE_REGISTER])
  {
  case BASIC:
    WriteBasicPair(result, points[0], points[1]);
    WriteBasicPair(result + 5, points[2], points[3]);
    break;
  case EXTENDED:
    for (std::size_t i = 0; i < points.size(); ++i)
    {
      if (points[i].x < WIDTH)
        WriteExtended(result + 3 * i, points[i]);
    }
    break;
  case FULL:
    for (std::size_t i = 0; i < points.size(); ++i)
    {
      // WriteFull would store a zero byte and a box even for an absent point, so it must be
      // skipped.
      if (points[i].x < WIDTH)
        WriteFull(result + 9 * i, points[i]);
    }
    break;
  default:
    break;
  }
}

void IRCamera::Reset()
{
  m_registers.fill(0);
  m_enabled = false;
}

void IRCamera::DoState(PointerWrap& p)
{
  p.Do(m_registers);
}

int IRCamera::Read(u8 bus_address, u8 offset, int count, u8* out)
{
  // Returning 0 lets DeviceBus offer the access to its next device.
  if (bus_address != CAMERA_BUS_ADDRESS || !m_enabled)
    return 0;
  return ReadRegisters(m_registers, offset, count, out);
}

int IRCamera::Write(u8 bus_address, u8 offset, int count, const u8* in)
{
  if (bus_address != CAMERA_BUS_ADDRESS || !m_enabled)
    return 0;
  return WriteRegisters(m_registers, offset, count, in);
}
}  // namespace WiimoteEmu
