// A web server of the test's own on loopback, at a port that the system chooses. Each request is
// answered with status 200 and the body that the test's function gives for it, and the connection
// is closed.

#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/CommonTypes.h"

namespace sf
{
class TcpListener;
}

namespace Support
{
class WebServer
{
public:
  // Given the whole head of the request, up to the empty line.
  using Answer = std::function<std::string(const std::string& request)>;

  explicit WebServer(Answer answer);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  u16 GetPort() const { return m_port; }
  // From then on, connections are refused.
  void Stop();
  // In the order in which they came.
  std::vector<std::string> Requests() const;
  bool WaitForRequests(size_t count) const;

private:
  void Serve();

  Answer m_answer;
  std::unique_ptr<sf::TcpListener> m_listener;
  u16 m_port = 0;
  std::atomic<bool> m_running = true;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_arrived;
  std::vector<std::string> m_requests;
};

// "/today" of "GET /today HTTP/1.1".
std::string RequestPath(const std::string& request);
}  // namespace Support
