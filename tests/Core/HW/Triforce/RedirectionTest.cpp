/*
 * Checks how the configured redirection rules rewrite guest addresses and ports, forward for
 * connections and binds and backward for a rule's reverse mapping. Endpoints are built from text,
 * sent through the lookup and compared as "address:port" text. The first test relies on the
 * default rules; the others replace the whole rule string in the base configuration before they
 * look anything up.
 */
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/HW/Triforce/MediaBoard/IPRedirection.h"
#include "Support/LogCapture.h"
#include "guestrun/Session.h"

namespace
{
using namespace Triforce;

SocketEndpoint Endpoint(const char* address, u16 port)
{
  return {*ParseIPv4Address(address), PortValue(port)};
}

std::string Text(const SocketEndpoint& endpoint)
{
  return fmt::format("{}:{}", AddressToString(endpoint.address), PortValue(endpoint.port));
}

class Redirections : public testing::Test
{
protected:
  static void SetRules(const std::string& rules)
  {
    SetBaseSetting(Config::Core::TriforceIPRedirections, rules);
  }

  GuestRun::Environment m_settings;
};

TEST_F(Redirections, TheDefaultRulesBringTheSeatsOntoTheLoopback)
{
  const struct
  {
    const char* address;
    u16 port;
    const char* redirected;
  } cases[] = {
      {"192.168.29.152", 5003, "127.0.0.1:5023"}, {"192.168.29.152", 0, "127.0.0.1:52000"},
      {"192.168.29.150", 5008, "127.0.0.1:5008"}, {"192.168.29.105", 1234, "127.0.0.1:1234"},
      {"192.168.150.77", 80, "127.0.0.1:80"},
  };
  for (const auto& c : cases)
  {
    const Redirected redirected = RedirectIPv4Port(Endpoint(c.address, c.port));
    EXPECT_TRUE(redirected.found) << c.address;
    EXPECT_EQ(Text(redirected.endpoint), c.redirected) << c.address;
  }
  EXPECT_FALSE(RedirectIPv4Port(Endpoint("192.168.29.108", 5000)).found);

  // A wildcard bind follows the seat address passed with it: for .151 port 5000 moves up by 10 to
  // 5010. With address 0 no seat is known and the endpoint stays as it was. Reverse undoes the
  // same shift, 5012 to 5002.
  EXPECT_EQ(Text(GetAdjustedBindIPv4Port(Endpoint("0.0.0.0", 5000),
                                         Endpoint("192.168.29.151", 0).address)),
            "127.0.0.1:5010");
  EXPECT_EQ(Text(GetAdjustedBindIPv4Port(Endpoint("0.0.0.0", 5000), 0)), "0.0.0.0:5000");
  EXPECT_EQ(Text(GetIPRedirections()[1].Reverse(Endpoint("127.0.0.1", 5012))),
            "192.168.29.151:5002");
}

TEST_F(Redirections, ANarrowerDestinationFoldsTheSourceOntoItself)
{
  SetRules("10.0.0.1=10.0.0.2,10.0.0.0/8=127.0.0.1");
  EXPECT_EQ(Text(RedirectIPv4Port(Endpoint("10.0.0.1", 4321)).endpoint), "10.0.0.2:4321");
  EXPECT_EQ(Text(RedirectIPv4Port(Endpoint("10.200.3.4", 99)).endpoint), "127.0.0.1:99");
}

TEST_F(Redirections, RulesThatDoNotParseAreSkipped)
{
  const Support::LogCapture log(Common::Log::LogType::AMMB);
  // The faults are a three-part address, a leading space and two descending ranges. The rule with
  // the space is dropped without being logged.
  SetRules("1.2.3=4.5.6.7, 10.0.0.1=10.0.0.3,192.168.29.107-104=1.1.1.1,1.1.1.1:5008-5000=2.2.2.2,"
           "9.9.9.9=8.8.8.8 kept");
  const std::vector<IPRedirection> rules = GetIPRedirections();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].description, "kept");
  EXPECT_TRUE(log.Contains("Bad IP redirection string: 1.2.3=4.5.6.7"));
  EXPECT_FALSE(log.Contains("10.0.0.3"));
}
}  // namespace
