/*
 * Runs one background thread that takes connections one after another, records each request and
 * sends back what the test's function makes of it. The test's threads read the records under
 * m_mutex and are woken through m_arrived, while m_running tells the loop to end.
 */
#include "Support/WebServer.h"

#include <chrono>

#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace Support
{
WebServer::WebServer(Answer answer)
    : m_answer(std::move(answer)), m_listener(std::make_unique<sf::TcpListener>())
{
  EXPECT_EQ(m_listener->listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost), sf::Socket::Done);
  m_listener->setBlocking(false);
  m_port = m_listener->getLocalPort();
  // Started last, because Serve uses the listener and members declared after m_thread, which are
  // all constructed by now.
  m_thread = std::thread([this] { Serve(); });
}

WebServer::~WebServer()
{
  Stop();
}

void WebServer::Stop()
{
  m_running = false;
  // The thread uses the listener, so it is joined before that is closed. A second call, as from
  // the destructor, finds nothing to join.
  if (m_thread.joinable())
    m_thread.join();
  m_listener->close();
}

std::vector<std::string> WebServer::Requests() const
{
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

// False if fewer have come after 15 seconds. A request counts before its answer is sent.
bool WebServer::WaitForRequests(size_t count) const
{
  std::unique_lock lock(m_mutex);
  return m_arrived.wait_for(lock, std::chrono::seconds(15),
                            [&] { return m_requests.size() >= count; });
}

// The selector's time-out only lets the thread see that it is to stop.
void WebServer::Serve()
{
  sf::SocketSelector selector;
  selector.add(*m_listener);
  while (m_running)
  {
    if (!selector.wait(sf::milliseconds(20)))
      continue;
    sf::TcpSocket socket;
    if (m_listener->accept(socket) != sf::Socket::Done)
      continue;
    socket.setBlocking(true);
    std::string request;
    char buffer[1024];
    std::size_t received = 0;
    while (request.find("\r\n\r\n") == std::string::npos &&
           socket.receive(buffer, sizeof(buffer), received) == sf::Socket::Done)
    {
      request.append(buffer, received);
    }
    {
      // The lock ends before m_answer runs, so that function may itself call Requests.
      const std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    m_arrived.notify_all();
    const std::string body = m_answer(request);
    const std::string reply = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", body.size(), body);
    socket.send(reply.data(), reply.size());
    socket.disconnect();
  }
}

// In "GET /today HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 are taken.
std::string RequestPath(const std::string& request)
{
  const std::string line = request.substr(0, request.find("\r\n"));
  const size_t start = line.find(' ') + 1;
  return line.substr(start, line.rfind(' ') - start);
}
}  // namespace Support
