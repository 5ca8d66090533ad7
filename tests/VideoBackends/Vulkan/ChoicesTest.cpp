// What the back end makes of what other drivers and surfaces than the test machine's would say.

#include <cstring>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"
#include "VideoBackends/Vulkan/Device/DeviceInfo.h"
#include "VideoBackends/Vulkan/Device/PipelineCache.h"
#include "VideoBackends/Vulkan/Resources/Rectangles.h"
#include "VideoBackends/Vulkan/Resources/VKVertexFormat.h"
#include "VideoBackends/Vulkan/VKSwapChain.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace
{
using namespace Vulkan;

// Fields left out of a row are zero or empty. The driver ID outweighs the vendor ID: 0x10DE alone
// gives NVIDIA, but with driver ID 24 it gives Mesa. Vendor and kind are separate answers, so Mesa
// can be recognized while the kind stays Unknown.
TEST(VulkanChoices, DriversAreKnownByIdOrName)
{
  const struct
  {
    VulkanDeviceInfo device;
    DriverVendor vendor;
    DriverKind kind;
  } cases[] = {
      {{.vendorID = 0x10DE}, DriverVendor::NVIDIA, DriverKind::NVIDIA},
      {{.vendorID = 0x10DE, .driverID = 24}, DriverVendor::Mesa, DriverKind::Nouveau},
      {{.vendorID = 0x10005, .driverID = 13}, DriverVendor::Mesa, DriverKind::Unknown},
      {{.driverID = 26}, DriverVendor::Mesa, DriverKind::Unknown},
      {{.deviceName = "RX (RADV NAVI10)", .vendorID = 0x1002},
       DriverVendor::Mesa,
       DriverKind::MesaRadeon},
      {{.deviceName = "AMD Radeon RX 7600"}, DriverVendor::ATI, DriverKind::AMD},
      {{.vendorID = 0x1022}, DriverVendor::ATI, DriverKind::AMD},
      {{.deviceName = "Intel(R) Arc(tm) A770"}, DriverVendor::Intel, DriverKind::Intel},
      {{.vendorID = 0x5143}, DriverVendor::Qualcomm, DriverKind::Qualcomm},
      {{.deviceName = "Mali-G78"}, DriverVendor::ARM, DriverKind::ARM},
      {{.vendorID = 0x1010}, DriverVendor::Imagination, DriverKind::Imagination},
      {{.deviceName = "Apple M2"}, DriverVendor::Apple, DriverKind::AppleVulkan},
      {{.vendorID = 0x8086, .driverID = 14}, DriverVendor::Intel, DriverKind::AppleVulkan},
      {{.deviceName = "Nameless", .vendorID = 0xABCD}, DriverVendor::Unknown, DriverKind::Unknown},
  };
  for (const auto& [device, vendor, kind] : cases)
  {
    const Support::LogCapture log;
    // Writes the global driver info that the next lines read, so each row replaces the result of
    // the one before.
    DetectDriver(device);
    EXPECT_EQ(GetDriverInfo().vendor, vendor) << device.vendorID << device.deviceName;
    EXPECT_EQ(GetDriverInfo().driver, kind) << device.vendorID << device.deviceName;
    // Checks both directions: the warning appears for an unknown vendor and stays away for a known
    // one, even where the driver kind is Unknown.
    EXPECT_EQ(log.Contains("Unknown Vulkan driver vendor, please report it to us."),
              vendor == DriverVendor::Unknown)
        << device.deviceName;
  }
  const Support::LogCapture log;
  DetectDriver({.deviceName = "Nameless", .vendorID = 0xABCD});
  EXPECT_TRUE(log.Contains("Vendor ID: 0XABCD, Device Name: Nameless"));
}

TEST(VulkanChoices, VertexAttributesKeepTheShadersLocationsAndTheirTypes)
{
  // Each attribute gives its component type, component count, offset, whether it is enabled and,
  // last, whether the shader reads it as an integer. That flag makes texcoords[1] UINT, while
  // texcoords[0] without it becomes SNORM.
  PortableVertexDeclaration declaration = {.stride = 40};
  declaration.position = {ComponentFormat::Float, 3, 0, true};
  declaration.colors[1] = {ComponentFormat::UByte, 4, 12, true};
  declaration.texcoords[0] = {ComponentFormat::Short, 2, 16, true};
  declaration.texcoords[1] = {ComponentFormat::UShort, 2, 20, true, true};
  declaration.posmtx = {ComponentFormat::UByte, 1, 24, true, true};
  // Disabled, so it must not appear among the attributes, although its other fields are filled in.
  declaration.normals[0] = {ComponentFormat::Byte, 3, 28, false};

  const VKVertexFormat format(declaration);
  const VkPipelineVertexInputStateCreateInfo input = format.GetVertexInputStateInfo();
  ASSERT_EQ(input.vertexBindingDescriptionCount, 1u);
  EXPECT_EQ(input.pVertexBindingDescriptions->stride, 40u);
  EXPECT_EQ(input.pVertexBindingDescriptions->inputRate, VK_VERTEX_INPUT_RATE_VERTEX);

  // Locations are fixed per attribute and leave gaps for absent ones: colors[1] is at 6 with no
  // colors[0] before it. The rows are compared by index, so they follow the order in which the
  // format lists its attributes, with posmtx last despite its location 1.
  const struct
  {
    u32 location;
    VkFormat format;
    u32 offset;
  } expected[] = {
      {0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {6, VK_FORMAT_R8G8B8A8_UNORM, 12},
      {8, VK_FORMAT_R16G16_SNORM, 16},    {9, VK_FORMAT_R16G16_UINT, 20},
      {1, VK_FORMAT_R8_UINT, 24},
  };
  // Must stop the test on a mismatch, because a longer list would make the loop read past the end
  // of the expected rows.
  ASSERT_EQ(input.vertexAttributeDescriptionCount, std::size(expected));
  for (u32 i = 0; i < input.vertexAttributeDescriptionCount; ++i)
  {
    const VkVertexInputAttributeDescription& attribute = input.pVertexAttributeDescriptions[i];
    EXPECT_EQ(attribute.location, expected[i].location) << i;
    EXPECT_EQ(attribute.binding, 0u) << i;
    EXPECT_EQ(attribute.format, expected[i].format) << i;
    EXPECT_EQ(attribute.offset, expected[i].offset) << i;
  }
}

TEST(VulkanChoices, TheBestSurfaceFormatWins)
{
  using enum AbstractTextureFormat;
  // The colour space is left at zero, which is VK_COLOR_SPACE_SRGB_NONLINEAR_KHR.
  constexpr VkSurfaceFormatKHR SRGB = {VK_FORMAT_B8G8R8A8_SRGB};
  constexpr VkSurfaceFormatKHR DEEP = {VK_FORMAT_A2B10G10R10_UNORM_PACK32};
  constexpr VkSurfaceFormatKHR WIDE = {VK_FORMAT_R16G16B16A16_SFLOAT,
                                       VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
  // With HDR the order of preference is WIDE, DEEP, then eight bits, wherever they stand in the
  // list. Without HDR, WIDE is passed over even when it comes first, and when it is the only offer
  // nothing is chosen. An sRGB format is answered with plain BGRA8, and a lone VK_FORMAT_UNDEFINED
  // with RGBA8.
  const struct
  {
    std::vector<VkSurfaceFormatKHR> offered;
    bool hdr;
    AbstractTextureFormat chosen;
  } cases[] = {
      {{SRGB}, false, BGRA8},         {{{VK_FORMAT_UNDEFINED}}, true, RGBA8},
      {{SRGB, DEEP}, true, RGB10_A2}, {{SRGB, WIDE, DEEP}, true, RGBA16F},
      {{WIDE, SRGB}, false, BGRA8},   {{WIDE}, false, Undefined},
  };
  // No choice becomes a default SurfaceFormat, whose format the last row expects to be Undefined.
  for (const auto& [offered, hdr, chosen] : cases)
    EXPECT_EQ(ChooseSurfaceFormat(offered, hdr).value_or(SurfaceFormat{}).format, chosen);
}

TEST(VulkanChoices, WithoutVSyncTearingIsPreferred)
{
  // Sorted from least to most preferred without VSync, so the last mode of each prefix is the
  // expected one. With the first two offered, VSync takes FIFO and no VSync takes MAILBOX.
  constexpr std::array MODES = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                VK_PRESENT_MODE_IMMEDIATE_KHR};
  for (size_t count = 1; count <= MODES.size(); ++count)
  {
    EXPECT_EQ(ChoosePresentMode(std::span(MODES).first(count), true), MODES[0]);
    EXPECT_EQ(ChoosePresentMode(std::span(MODES).first(count), false), MODES[count - 1]);
  }
}

TEST(VulkanChoices, AScissorIsCutAtTheOrigin)
{
  // VkRect2D has no comparison of its own, so its offset and extent are compared as four numbers.
  // A negative offset would show up as a huge one.
  const auto numbers = [](const Common::Rect& rect) {
    return std::bit_cast<std::array<u32, 4>>(ToVkRect(rect));
  };
  // The left edge moves from -10 to 0, so the width is 100 - 0 = 100 and the height is 50 - 5 =
  // 45.
  EXPECT_EQ(numbers({-10, 5, 100, 50}), (std::array<u32, 4>{0, 5, 100, 45}));
  // Nothing is left of a rectangle that lies wholly before the origin. Its extent has to be zero,
  // since a negative one would wrap to a huge unsigned size.
  EXPECT_EQ(numbers({-30, -20, -10, -5}), (std::array<u32, 4>{}));
}

TEST(VulkanChoices, PipelineCachesOfOtherDevicesAreRefused)
{
  const VulkanDeviceInfo device = {.pipelineCacheUUID = {7}, .vendorID = 5, .deviceID = 6};
  // The words are header length, header version, vendor and device. The last four hold the UUID,
  // whose first byte is 7 and the rest zero, as in the device above.
  const auto good = std::bit_cast<std::array<u8, 32>>(std::array<u32, 8>{32, 1, 5, 6, 7});
  EXPECT_TRUE(IsPipelineCacheDataUsable(good, device));
  // One byte short of the 32-byte header.
  EXPECT_FALSE(IsPipelineCacheDataUsable(std::span(good).first(31), device));

  // Each offset is the lowest byte of one field, or the last byte of the UUID. Taking one away
  // spoils just that field: vendor 5 becomes 4, as the message says, and the final UUID byte wraps
  // from 0 to 255.
  for (const auto& [offset, fault] : {std::pair{0, "header length"},
                                      {4, "header version"},
                                      {8, "vendor ID (file: 0X4, device: 0X5)"},
                                      {12, "device ID"},
                                      {31, "UUID"}})
  {
    const Support::LogCapture log;
    auto data = good;
    --data[offset];
    EXPECT_FALSE(IsPipelineCacheDataUsable(data, device));
    EXPECT_TRUE(log.Contains(fault)) << fault;
  }
}
}  // namespace
