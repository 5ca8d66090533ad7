#include "Common/Network/AnalyticsReporter.h"

#include "Common/Threading/Thread.h"

void HttpAnalyticsBackend::Send(std::span<const u8> report)
{
  if (m_http.IsValid())
    m_http.Post(m_endpoint, report);
}

AnalyticsReporter::AnalyticsReporter() : m_thread(&AnalyticsReporter::Run, this) {}

AnalyticsReporter::~AnalyticsReporter()
{
  m_stop = true;
  m_wake.Set();
  m_thread.join();
}

void AnalyticsReporter::Submit(std::span<const u8>) {}

void AnalyticsReporter::ReplaceBackend(std::shared_ptr<Common::AnalyticsReportingBackend> backend)
{
  std::lock_guard lock(m_backend_mutex);
  m_backend = std::move(backend);
  m_wake.Set();
}

void AnalyticsReporter::Run()
{
  SetCurrentThreadName("Analytics");
  while (!m_stop)
  {
    if (!SendOldest())
      m_wake.Wait();
  }
}

// Works on a copy of the pointer, so that the back end can be replaced during a send.
bool AnalyticsReporter::SendOldest()
{
  std::unique_lock lock(m_backend_mutex);
  const auto backend = m_backend;
  lock.unlock();

  std::vector<u8> report;
  if (!backend || !m_queue.Pop(report))
    return false;
  backend->Send(report);
  return true;
}
