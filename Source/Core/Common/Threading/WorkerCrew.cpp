/*
 * Shares out the numbered pieces of one job between the calling thread and standing helpers. Run
 * posts the job under m_mutex and takes pieces itself; helpers wake in Help and take pieces
 * through the same DoPiece, until none is left to hand out. Run then waits for pieces still in
 * progress before it returns.
 */
#include "Common/Threading/WorkerCrew.h"

#include <system_error>

#include "Common/Threading/Thread.h"

namespace Common
{
void WorkerCrew::Start(std::size_t helper_count, const std::string& name)
{
  Stop();
  m_stopping = false;
  for (std::size_t i = 0; i < helper_count; ++i)
  {
    try
    {
      m_helpers.emplace_back([this, name] {
        SetCurrentThreadName(name);
        Help();
      });
    }
    catch (const std::system_error&)
    {
      break;
    }
  }
}

void WorkerCrew::Stop()
{
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_work_offered.notify_all();
  for (std::thread& helper : m_helpers)
    helper.join();
  m_helpers.clear();
}

void WorkerCrew::Run(std::size_t count, const Work& work)
{
  const std::lock_guard run_lock(m_run_mutex);
  std::unique_lock lock(m_mutex);
  m_work = &work;
  m_next_piece = 0;
  m_piece_count = m_unfinished = count;
  m_work_offered.notify_all();

  while (m_next_piece < m_piece_count)
    DoPiece(lock);
  // Pieces handed to helpers may still be running here, and they use the caller's work.
  m_work_done.wait(lock, [this] { return m_unfinished == 0; });
  m_work = nullptr;
}

void WorkerCrew::Help()
{
  std::unique_lock lock(m_mutex);
  while (true)
  {
    m_work_offered.wait(lock, [this] { return m_stopping || m_next_piece < m_piece_count; });
    if (m_stopping)
      return;
    DoPiece(lock);
  }
}

// Call it only while a piece is left: m_work is null between runs.
void WorkerCrew::DoPiece(std::unique_lock<std::mutex>& lock)
{
  const std::size_t piece = m_next_piece++;
  const Work& work = *m_work;
  lock.unlock();
  work(piece);
  lock.lock();
  if (--m_unfinished == 0)
    m_work_done.notify_all();
}
}  // namespace Common
