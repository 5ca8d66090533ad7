#include <cerrno>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/Network/Address.h"
#include "Common/Network/Socket.h"

using namespace Common;

TEST(MacAddress, AnySeparatorsAreRead)
{
  for (const char* text : {"00:09:bf:01:02:0a", "00-09-BF-01-02-0A", "0009BF01020AFF"})
    EXPECT_EQ(MacAddressToString(StringToMacAddress(text).value()), "00:09:bf:01:02:0a") << text;
  EXPECT_FALSE(StringToMacAddress("00:09:bf:01:02:0"));
  EXPECT_THAT(MacAddressToString(GenerateMacAddress(MacConsumer::WiiNetwork)),
              testing::StartsWith("00:17:ab:"));
}

TEST(IPv4EndpointRange, TextsAreParsed)
{
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "10.0.0.1 10.0.0.1 0 65535"},
      {"010.0x10.0.1:80", "8.16.0.1 8.16.0.1 80 80"},
      {"10.0.0.77/24", "10.0.0.0 10.0.0.255 0 65535"},
      {"10.0.0.77/0", "0.0.0.0 255.255.255.255 0 65535"},
      {"10.0.0.77/32:1", "10.0.0.77 10.0.0.77 1 1"},
      {"10.0.0.9-1.5:80-90", "10.0.0.9 10.0.1.5 80 90"},
  };
  for (const auto& [text, expected] : cases)
  {
    const auto [start, end] = StringToIPv4EndpointRange(text).value();
    EXPECT_EQ(fmt::format("{} {} {} {}", IPAddressToString(start.address),
                          IPAddressToString(end.address), start.GetPortValue(), end.GetPortValue()),
              expected);
  }

  for (const char* text : {"", "10.0.0", "10.0.0.1.2", "10..0.1", "10.0.0.256", "10.0.0.5-1",
                           "10.0.0.1-", "10.0.0.0/33", "10.0.0.0/", "10.0.0.1:", "10.0.0.1:90-80",
                           "10.0.0.1:65536", "10.0.0.1:80x", "10.0.0.1-5/8"})
    EXPECT_FALSE(StringToIPv4EndpointRange(text)) << text;
}

TEST(IPv4EndpointRange, HoldsAnEndpointOnlyWithBothAddressAndPort)
{
  const IPv4EndpointRange range = StringToIPv4EndpointRange("10.0.0.200-1.5:255-256").value();
  EXPECT_TRUE(range.Contains({{10, 0, 0, 255}, 256}));
  EXPECT_TRUE(range.Contains({{10, 0, 1, 5}, 255}));
  EXPECT_FALSE(range.Contains({{10, 0, 1, 6}, 255}));
  EXPECT_FALSE(range.Contains({{10, 0, 0, 255}, 257}));
}

TEST(SocketErrors, ASavedErrorComesBackWithItsText)
{
  const SocketContext context;
  // Both hosts have a text for this number.
  RestoreNetworkErrorState({2, 2});
  const NetworkErrorState saved = SaveNetworkErrorState();
  RestoreNetworkErrorState({5, 5});
  RestoreNetworkErrorState(saved);

  EXPECT_EQ(errno, 2);
  const std::string text = StrNetworkError();
  EXPECT_EQ(text, DecodeNetworkError(2));
  EXPECT_NE(text, DecodeNetworkError(5));
}
