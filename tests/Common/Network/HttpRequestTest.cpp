#include <atomic>
#include <thread>

#include <SFML/Network.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/Network/HttpRequest.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace std::chrono_literals;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace
{
// Answers a few paths in special ways, and any other with the request itself.
class LoopbackServer
{
public:
  LoopbackServer()
  {
    m_listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost);
    m_thread = std::thread([this] {
      for (sf::TcpSocket client; m_listener.accept(client) == sf::Socket::Done && !m_stop;
           client.disconnect())
      {
        const std::string response = Answer(Receive(client));
        client.send(response.data(), response.size());
      }
    });
  }

  ~LoopbackServer()
  {
    m_stop = true;
    sf::TcpSocket().connect(sf::IpAddress::LocalHost, m_listener.getLocalPort());
    m_thread.join();
  }

  std::string Url(std::string_view path, std::string_view start = "http://") const
  {
    return fmt::format("{}127.0.0.1:{}{}", start, m_listener.getLocalPort(), path);
  }

  std::atomic<int> connections = 0;

private:
  static bool IsComplete(const std::string& request)
  {
    constexpr std::string_view LENGTH = "Content-Length: ";
    const size_t headers_end = request.find("\r\n\r\n");
    const size_t length = request.find(LENGTH);
    return headers_end != request.npos &&
           (length == request.npos ||
            request.size() >= headers_end + 4 + std::stoul(request.substr(length + LENGTH.size())));
  }

  std::string Receive(sf::TcpSocket& client)
  {
    ++connections;
    std::string request;
    char buffer[1024];
    for (size_t count;
         !IsComplete(request) && client.receive(buffer, sizeof(buffer), count) == sf::Socket::Done;)
      request.append(buffer, count);
    return request;
  }

  std::string Answer(const std::string& request) const
  {
    const auto response = [](int status, std::string_view headers, std::string_view body) {
      return fmt::format("HTTP/1.1 {} -\r\nConnection: close\r\nContent-Length: {}\r\n{}\r\n{}",
                         status, body.size(), headers, body);
    };
    if (request.starts_with("GET /missing"))
      return response(404, "", "");
    if (request.starts_with("GET /broken"))
      return response(500, "", "out of order");
    if (request.starts_with("GET /moved"))
      return response(302, "Location: /there\r\n", "");
    if (request.starts_with("GET /to-ftp"))
      return response(302, fmt::format("Location: {}\r\n", Url("/", "ftp://")), "");
    return response(200, "X-Token: \t first \r\nX-Token: second\r\n", request);
  }

  sf::TcpListener m_listener;
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

std::string Text(const HttpRequest::Response& response)
{
  return response ? std::string(response->begin(), response->end()) : "no response";
}

class Http : public testing::Test
{
protected:
  LoopbackServer server;
  Support::LogCapture log;
  HttpRequest http{30s};
};
}  // namespace

TEST_F(Http, HeadersTravelBothWays)
{
  const HttpRequest::Headers headers{{"Accept", std::nullopt}, {"X-Empty", ""}, {"X-Name", "a b"}};
  EXPECT_THAT(Text(http.Get(server.Url("/?q=" + http.EscapeComponent("a&b c")), headers)),
              AllOf(StartsWith("GET /?q=a%26b%20c HTTP/1.1"),
                    HasSubstr("\nX-Empty:\r\nX-Name: a b\r\n"), Not(HasSubstr("Accept"))));
  EXPECT_EQ(http.GetHeaderValue("X-Token"), "first");
  EXPECT_EQ(http.GetHeaderValue("x-token"), "");
}

TEST_F(Http, NothingOfOneRequestIsLeftInTheNext)
{
  const HttpRequest::FormPart parts[] = {{"mail", {'h', 0, 'i'}}};
  const u8 payload[] = {'a', 0, 'b'};
  EXPECT_THAT(
      Text(http.PostForm(server.Url("/"), parts, {{"X-Once", "1"}})),
      AllOf(StartsWith("POST"), HasSubstr(std::string("name=\"mail\"\r\n\r\nh") + '\0' + "i\r\n")));
  EXPECT_THAT(Text(http.Post(server.Url("/"), payload)),
              AllOf(StartsWith("POST"), EndsWith(std::string("\r\n\r\na") + '\0' + 'b'),
                    Not(HasSubstr("X-Once"))));
  EXPECT_THAT(Text(http.Post(server.Url("/"), {})), HasSubstr("Content-Length: 0\r\n"));
  EXPECT_THAT(Text(http.Get(server.Url("/"))), AllOf(StartsWith("GET"), Not(HasSubstr("Content"))));
  http.Get(server.Url("/missing"));
  EXPECT_EQ(http.GetHeaderValue("X-Token"), "");
}

TEST_F(Http, OtherStatusesFailAndAreLoggedWithoutSecrets)
{
  EXPECT_EQ(Text(http.Get(server.Url("/missing"), {}, HttpRequest::StatusPolicy::AnyStatus)), "");
  EXPECT_EQ(http.GetLastResponseCode(), 404);

  EXPECT_FALSE(http.Get(server.Url("/missing?secret=1", "http://user:secret@")));
  EXPECT_FALSE(http.Get(server.Url("/broken")));
  EXPECT_FALSE(http.Get("http://user:se/cret@[?secret"));
  EXPECT_THAT(log.Texts(),
              testing::ElementsAre(
                  "Failed to GET " + server.Url("/missing") + ": server replied with code 404",
                  "Failed to GET " + server.Url("/broken") +
                      ": server replied with code 500 and body\n\x1b[0mout of order",
                  AllOf(StartsWith("Failed to GET"), Not(HasSubstr("cret")))));
}

TEST_F(Http, RedirectsAreFollowedOnRequest)
{
  EXPECT_FALSE(http.Get(server.Url("/moved")));
  http.FollowRedirects(1);
  EXPECT_THAT(Text(http.Get(server.Url("/moved"))), StartsWith("GET /there"));
}

TEST_F(Http, OtherProtocolsAndSmuggledHeadersNeverLeave)
{
  const Support::ScratchFolder folder;
  const std::string path = folder.Write("private", "private");
  const std::string file_url = (path.starts_with('/') ? "file://" : "file:///") + path;
  EXPECT_FALSE(http.Get(file_url, {}, HttpRequest::StatusPolicy::AnyStatus));
  EXPECT_FALSE(http.Get(server.Url("/"), {{"X-A", "1\r\nX-B: 2"}}));
  EXPECT_FALSE(http.Get(server.Url("/"), {{"X-A\nX-B", "2"}}));
  EXPECT_EQ(server.connections, 0);

  http.FollowRedirects(1);
  EXPECT_FALSE(http.Get(server.Url("/to-ftp")));
  EXPECT_EQ(server.connections, 1);
}

TEST_F(Http, TheProgressCallbackCanAbort)
{
  HttpRequest watched(30s, [](s64, s64 downloaded, s64, s64) { return downloaded == 0; });
  EXPECT_FALSE(watched.Get(server.Url("/")));
  EXPECT_EQ(log.Count("aborted"), 1u);
}
