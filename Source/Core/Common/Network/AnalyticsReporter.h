// The thread that would send usage reports. Reports are discarded on submission, so its queue
// stays empty and nothing ever leaves the machine.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Network/HttpRequest.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/LockFreeQueue.h"

namespace Common
{
class AnalyticsReportingBackend
{
public:
  virtual ~AnalyticsReportingBackend() = default;
  virtual void Send(std::span<const u8> report) = 0;
};
}  // namespace Common

class HttpAnalyticsBackend final : public Common::AnalyticsReportingBackend
{
public:
  explicit HttpAnalyticsBackend(std::string endpoint) : m_endpoint(std::move(endpoint)) {}
  void Send(std::span<const u8> report) override;

private:
  std::string m_endpoint;
  HttpRequest m_http{std::chrono::seconds(5)};
};

class AnalyticsReporter
{
public:
  AnalyticsReporter();
  ~AnalyticsReporter();

  void Submit(std::span<const u8> report);
  // Null switches reporting off.
  void ReplaceBackend(std::shared_ptr<Common::AnalyticsReportingBackend> backend);

private:
  void Run();
  bool SendOldest();

  std::mutex m_backend_mutex;
  std::shared_ptr<Common::AnalyticsReportingBackend> m_backend;
  Common::LockFreeQueue<std::vector<u8>> m_queue;
  Common::Event m_wake;
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};
