/*
 * Runs the NetPlay lobby client and server against a local stub of the index and checks the
 * requests it receives. Hosting first looks up the external address, then adds a session,
 * refreshes it with the secret from the answer and removes it at the end. The stub picks its
 * answer by path, so a test can make one step fail. Log captures check that the secret stays out
 * of the log.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Version.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayLobbyClient.h"
#include "SessionFixtures.h"
#include "Support/LogCapture.h"

namespace
{
using namespace NetPlayTest;

// The plus sign and ampersand must be escaped in a query, so requests carry tok%2Ben%261.
constexpr std::string_view TOKEN = "tok+en&1";

// The address comes with a space and a line break around it, which the client must trim. The
// refresh answer is left to the caller, and other paths, such as removal, get a plain OK.
std::string AnswerFor(const std::string& path, std::string_view refresh_answer)
{
  if (path.starts_with("/v0/address"))
    return " 192.0.2.55\n";
  if (path.starts_with("/v0/session/add"))
    return fmt::format(R"({{"status": "OK", "secret": "{}"}})", TOKEN);
  if (path.starts_with("/v0/session/active"))
    return std::string(refresh_answer);
  return R"({"status": "OK"})";
}
}  // namespace

TEST(NetPlayIndex, AHostIsListedAndRefreshedUntilTheIndexRefuses)
{
  IndexStub index([](const std::string& path) { return AnswerFor(path, "not json"); });
  SetVolatileSetting(Config::NetPlay::UseIndex, true);
  SetVolatileSetting(Config::NetPlay::IndexName, std::string("Room & board"));
  SetVolatileSetting(Config::NetPlay::IndexRegion, std::string("EU"));
  Support::LogCapture log;
  {
    RecordingUI ui(true);
    NetPlay::NetPlayServer server(0, false, ui, {});
    ASSERT_TRUE(server.is_connected);
    // The first two requests are the address lookup and the registration, which needs the address
    // as its server_id.
    ASSERT_TRUE(index.WaitForRequests(2));
    EXPECT_TRUE(ui.Saw("IndexAdded 1 "));
    const std::vector<std::string> requests = index.Requests();
    EXPECT_EQ(requests[0], "/v0/address");
    EXPECT_EQ(requests[1],
              fmt::format("/v0/session/add?name=Room%20%26%20board&region=EU&game=UNKNOWN"
                          "&password=0&method=direct&server_id=192.0.2.55&in_game=0&port={}"
                          "&player_count=0&version={}",
                          server.GetPort(), GetVersionNumber()));

    // The refresh comes five seconds later; the index's answer ends the registration.
    EXPECT_TRUE(ui.WaitFor([&] { return ui.Saw("IndexRefreshFailed BAD_JSON"); }));
    ASSERT_EQ(index.Requests().size(), 3u);
    EXPECT_EQ(index.Requests()[2],
              "/v0/session/active?secret=tok%2Ben%261&player_count=0&game=UNKNOWN&in_game=0");
  }
  // The server is gone by now, yet there is no fourth request: the failed refresh already ended
  // the registration.
  EXPECT_EQ(index.Requests().size(), 3u) << "a refused registration is not removed";
  EXPECT_FALSE(log.Contains(TOKEN));
}

TEST(NetPlayIndex, ARegistrationIsRemovedWithItsTokenAndNeverLogged)
{
  IndexStub index([](const std::string& path) { return AnswerFor(path, R"({"status": "OK"})"); });
  Support::LogCapture log;
  NetPlay::NetPlayLobbyClient client;
  NetPlay::NetPlaySession session{
      .name = "n", .region = "r", .method = "direct", .server_id = "s", .game = "g"};
  ASSERT_TRUE(client.Add(session));
  client.Remove();
  ASSERT_TRUE(index.WaitForRequests(2));
  EXPECT_EQ(index.Requests()[1], "/v0/session/remove?secret=tok%2Ben%261");

  // A removal that reaches nobody is logged without its query.
  ASSERT_TRUE(client.Add(session));
  // The stub stops only after the session was added, so the client still holds a secret and tries
  // to send the removal.
  index.Stop();
  client.Remove();
  EXPECT_TRUE(log.Contains("/v0/session/remove"));
  EXPECT_FALSE(log.Contains(TOKEN));
  // The escaped form is checked too, since that is how the secret appears in the request.
  EXPECT_FALSE(log.Contains("tok%2Ben"));
}

TEST(NetPlayIndex, RefusedRegistrationsSayWhy)
{
  struct Refusal
  {
    const char* name;
    std::string body;
    std::string error;
  };
  // A missing status is reported as null, even though a secret is present, while a body that is
  // not a JSON object counts as BAD_JSON.
  const Refusal cases[] = {
      {"a status other than OK", R"({"status": "SERVER_FULL"})", "SERVER_FULL"},
      {"no status", R"({"secret": "x"})", "null"},
      {"no JSON", "<html>", "BAD_JSON"},
      {"JSON that is no object", R"(["OK"])", "BAD_JSON"},
  };
  for (const Refusal& refusal : cases)
  {
    IndexStub index([&](const std::string&) { return refusal.body; });
    NetPlay::NetPlayLobbyClient client;
    EXPECT_FALSE(client.Add({})) << refusal.name;
    EXPECT_EQ(client.GetLastError(), refusal.error) << refusal.name;
  }
  IndexStub gone([](const std::string&) { return std::string(); });
  // With the stub stopped there is no answer at all, which has an error of its own.
  gone.Stop();
  NetPlay::NetPlayLobbyClient client;
  EXPECT_FALSE(client.Add({}));
  EXPECT_EQ(client.GetLastError(), "NO_RESPONSE");
}

TEST(NetPlayIndex, OnlyAnIPv4AddressIsTakenFromTheLookup)
{
  // Trailing line breaks are trimmed, but other text after the address is refused: the result goes
  // into the registration's query, where &name=x would add a parameter.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"203.0.113.9\r\n", "203.0.113.9"},
      {"203.0.113.9&name=x", std::nullopt},
      {"::1", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, address] : cases)
  {
    IndexStub index([&](const std::string&) { return body; });
    EXPECT_EQ(NetPlay::NetPlayLobbyClient::LookUpExternalAddress(), address) << body;
  }

  // A host whose lookup fails is not listed, and nobody is told.
  IndexStub index([](const std::string&) { return std::string("not an address"); });
  SetVolatileSetting(Config::NetPlay::UseIndex, true);
  SetVolatileSetting(Config::NetPlay::IndexName, std::string("Room"));
  SetVolatileSetting(Config::NetPlay::IndexRegion, std::string("EU"));
  RecordingUI ui(true);
  {
    NetPlay::NetPlayServer server(0, false, ui, {});
  }
  // The lookup is the only request; without an address, no registration follows.
  EXPECT_EQ(index.Requests(), std::vector<std::string>{"/v0/address"});
  EXPECT_FALSE(ui.Saw("IndexAdded 0 "));
}

TEST(NetPlayIndex, APasswordScramblesTheServerId)
{
  NetPlay::NetPlaySession session{.server_id = "192.0.2.55"};
  // An empty password is refused and leaves the id as it was.
  EXPECT_FALSE(session.EncryptID(""));
  EXPECT_EQ(session.server_id, "192.0.2.55");
  session.server_id = "203.0.113.9";
  ASSERT_TRUE(session.EncryptID("pw"));
  // Each byte becomes two letters from A to P, one per four bits. The address has 11 characters,
  // so 24 letters stand for one byte more than that.
  EXPECT_EQ(session.server_id.size(), 24u);
  EXPECT_EQ(session.server_id.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
  // The first byte: ('2' ^ 'p') + 0 = 0x42, letters E and C.
  EXPECT_EQ(session.server_id.substr(0, 2), "EC");
}
