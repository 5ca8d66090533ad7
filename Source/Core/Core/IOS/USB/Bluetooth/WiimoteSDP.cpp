#include "Core/IOS/USB/Bluetooth/WiimoteSDP.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace IOS::HLE::SDP
{
namespace
{
// SDP data elements, big-endian.
class ElementWriter
{
public:
  ElementWriter& U8(u8 value) { return Put({0x08, value}); }
  ElementWriter& U16(u16 value) { return Put({0x09, u8(value >> 8), u8(value)}); }
  ElementWriter& U32(u32 value)
  {
    return Put({0x0A, u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value)});
  }
  ElementWriter& UUID(u16 value) { return Put({0x19, u8(value >> 8), u8(value)}); }
  ElementWriter& Bool(bool value) { return Put({0x28, u8(value)}); }
  ElementWriter& Text(std::span<const u8> text)
  {
    Put({0x25, u8(text.size())});
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
  }
  ElementWriter& Text(std::string_view text)
  {
    return Text(std::span(reinterpret_cast<const u8*>(text.data()), text.size()));
  }
  ElementWriter& Sequence(const ElementWriter& content)
  {
    Put({0x35, u8(content.m_bytes.size())});
    m_bytes.insert(m_bytes.end(), content.m_bytes.begin(), content.m_bytes.end());
    return *this;
  }
  ElementWriter& Attribute(u16 id) { return U16(id); }

  // The record itself, as one sequence with a 16-bit size.
  std::vector<u8> AsRecord() const
  {
    std::vector<u8> record = {0x36, u8(m_bytes.size() >> 8), u8(m_bytes.size())};
    record.insert(record.end(), m_bytes.begin(), m_bytes.end());
    return record;
  }

private:
  ElementWriter& Put(std::initializer_list<u8> bytes)
  {
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
  }

  std::vector<u8> m_bytes;
};

ElementWriter Seq()
{
  return {};
}

constexpr u16 UUID_L2CAP = 0x0100;
constexpr u16 UUID_HIDP = 0x0011;
constexpr u16 UUID_SDP = 0x0001;
constexpr u16 UUID_HID = 0x1124;
constexpr u16 UUID_PNP = 0x1200;
constexpr u16 UUID_PUBLIC_BROWSE_GROUP = 0x1002;
constexpr std::string_view REMOTE_NAME = "Nintendo RVL-CNT-01";

struct Report
{
  u8 id;
  u8 size;
};
constexpr Report OUTPUT_REPORTS[] = {{0x11, 1},  {0x12, 2}, {0x13, 1},  {0x14, 1}, {0x15, 1},
                                     {0x16, 21}, {0x17, 6}, {0x18, 21}, {0x19, 1}, {0x1A, 1}};
constexpr Report INPUT_REPORTS[] = {{0x20, 6},  {0x21, 21}, {0x22, 4},  {0x30, 2},  {0x31, 5},
                                    {0x32, 10}, {0x33, 17}, {0x34, 21}, {0x35, 21}, {0x36, 21},
                                    {0x37, 21}, {0x3D, 21}, {0x3E, 21}, {0x3F, 21}};

std::vector<u8> BuildReportDescriptor()
{
  // A game pad of the generic desktop page; report 0x10 sets the field layout that all share.
  std::vector<u8> descriptor = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x10,
                                0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
                                0x01, 0x06, 0x00, 0xFF, 0x09, 0x01, 0x91, 0x00};
  const auto add = [&descriptor](const Report& report, u8 main_item) {
    descriptor.insert(descriptor.end(),
                      {0x85, report.id, 0x95, report.size, 0x09, 0x01, main_item, 0x00});
  };
  for (const Report& report : OUTPUT_REPORTS)
    add(report, 0x91);
  for (const Report& report : INPUT_REPORTS)
    add(report, 0x81);
  descriptor.push_back(0xC0);
  return descriptor;
}

std::vector<u8> BuildHIDRecord()
{
  const std::vector<u8> report_descriptor = BuildReportDescriptor();
  ElementWriter record;
  record.Attribute(0x0000).U32(HID_SERVICE_HANDLE);
  record.Attribute(0x0001).Sequence(Seq().UUID(UUID_HID));
  record.Attribute(0x0004).Sequence(
      Seq().Sequence(Seq().UUID(UUID_L2CAP).U16(0x0011)).Sequence(Seq().UUID(UUID_HIDP)));
  record.Attribute(0x0005).Sequence(Seq().UUID(UUID_PUBLIC_BROWSE_GROUP));
  record.Attribute(0x0006).Sequence(Seq().U16(0x656E).U16(0x006A).U16(0x0100));
  record.Attribute(0x0009).Sequence(Seq().Sequence(Seq().UUID(UUID_HID).U16(0x0100)));
  record.Attribute(0x000D).Sequence(Seq().Sequence(
      Seq().Sequence(Seq().UUID(UUID_L2CAP).U16(0x0013)).Sequence(Seq().UUID(UUID_HIDP))));
  record.Attribute(0x0100).Text(REMOTE_NAME);
  record.Attribute(0x0101).Text(REMOTE_NAME);
  record.Attribute(0x0102).Text("Nintendo");
  record.Attribute(0x0200).U16(0x0100);
  record.Attribute(0x0201).U16(0x0111);
  record.Attribute(0x0202).U8(0x04);
  record.Attribute(0x0203).U8(0x33);
  record.Attribute(0x0204).Bool(false);
  record.Attribute(0x0205).Bool(true);
  record.Attribute(0x0206).Sequence(Seq().Sequence(Seq().U8(0x22).Text(report_descriptor)));
  record.Attribute(0x0207).Sequence(Seq().Sequence(Seq().U16(0x0409).U16(0x0100)));
  record.Attribute(0x0208).Bool(false);
  record.Attribute(0x0209).Bool(true);
  record.Attribute(0x020A).Bool(true);
  record.Attribute(0x020B).U16(0x0100);
  record.Attribute(0x020C).U16(0x0C80);
  record.Attribute(0x020D).Bool(false);
  record.Attribute(0x020E).Bool(false);
  return record.AsRecord();
}

std::vector<u8> BuildPnPRecord()
{
  ElementWriter record;
  record.Attribute(0x0000).U32(PNP_SERVICE_HANDLE);
  record.Attribute(0x0001).Sequence(Seq().UUID(UUID_PNP));
  record.Attribute(0x0004).Sequence(
      Seq().Sequence(Seq().UUID(UUID_L2CAP).U16(0x0001)).Sequence(Seq().UUID(UUID_SDP)));
  record.Attribute(0x0005).Sequence(Seq().UUID(UUID_PUBLIC_BROWSE_GROUP));
  record.Attribute(0x0009).Sequence(Seq().Sequence(Seq().UUID(UUID_PNP).U16(0x0100)));
  record.Attribute(0x0200).U16(0x0100);
  record.Attribute(0x0201).U16(0x057E);
  record.Attribute(0x0202).U16(0x0306);
  record.Attribute(0x0203).U16(0x0600);
  record.Attribute(0x0204).Bool(true);
  record.Attribute(0x0205).U16(0x0002);
  return record.AsRecord();
}

const std::vector<u8>& HIDRecord()
{
  static const std::vector<u8> record = BuildHIDRecord();
  return record;
}

const std::vector<u8>& PnPRecord()
{
  static const std::vector<u8> record = BuildPnPRecord();
  return record;
}

// The HID record goes out in pieces of 118 bytes.
constexpr u16 HID_FRAGMENT_SIZE = 118;
}  // namespace

std::span<const u8> GetAttributeList(u32 service_handle)
{
  if (service_handle == HID_SERVICE_HANDLE)
    return HIDRecord();
  if (service_handle == PNP_SERVICE_HANDLE)
    return PnPRecord();
  return {};
}

std::optional<Fragment> FindFragment(u32 service_handle, u16 offset)
{
  if (service_handle == PNP_SERVICE_HANDLE)
    return Fragment{PnPRecord(), std::nullopt};
  if (service_handle != HID_SERVICE_HANDLE)
    return std::nullopt;

  const std::span<const u8> record = HIDRecord();
  if (offset % HID_FRAGMENT_SIZE != 0 || offset >= record.size())
    return std::nullopt;
  const size_t size = std::min<size_t>(HID_FRAGMENT_SIZE, record.size() - offset);
  const bool is_last = offset + size == record.size();
  return Fragment{record.subspan(offset, size),
                  is_last ? std::nullopt : std::optional<u16>(u16(offset + size))};
}
}  // namespace IOS::HLE::SDP
