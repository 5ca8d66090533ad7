/*
 * Runs work items from a priority queue on worker threads. An item goes from m_queued to a worker,
 * which counts as busy meanwhile, then to m_finished, and leaves through CollectFinishedWork on
 * the owning thread. While workers run, m_queued_mutex guards the queue, the busy count and the
 * exit flag, and the finished list has its own mutex. Without workers QueueWorkItem compiles on
 * the spot, but the result still waits to be collected.
 */
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"

#include <utility>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Core.h"
#include "Core/System.h"

namespace VideoCommon
{
namespace
{
// The time between two progress reports. Thirty of them make a silent wait of 990 ms.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{33};
// A short compilation ends without any display.
constexpr std::chrono::milliseconds SILENT_WAIT = 30 * PROGRESS_INTERVAL;
}  // namespace

AsyncShaderCompiler::~AsyncShaderCompiler()
{
  ASSERT(!HasWorkerThreads());
}

void AsyncShaderCompiler::QueueWorkItem(std::unique_ptr<WorkItem> item, u32 priority)
{
  if (!HasWorkerThreads())
  {
    CompileHere(std::move(item));
    return;
  }

  const std::lock_guard lock(m_queued_mutex);
  // Among equal priorities the multimap keeps the order of insertion, so an item queued behind
  // another is also taken after it.
  m_queued.emplace(priority, std::move(item));
  m_work_available.notify_one();
}

void AsyncShaderCompiler::CompileHere(std::unique_ptr<WorkItem> item)
{
  item->Compile();
  Finish(std::move(item));
}

void AsyncShaderCompiler::Finish(std::unique_ptr<WorkItem> item)
{
  const std::lock_guard lock(m_finished_mutex);
  m_finished.push_back(std::move(item));
}

void AsyncShaderCompiler::CollectFinishedWork()
{
  std::unique_lock lock(m_finished_mutex);
  // Takes the whole list and lets go of the mutex, because Collect may queue further work. Without
  // workers that work ends up in Finish, which locks the same mutex and appends to m_finished, and
  // the next call collects it.
  auto finished = std::exchange(m_finished, {});
  lock.unlock();

  for (std::unique_ptr<WorkItem>& item : finished)
  {
    item->Collect();
    item.reset();
  }
}

void AsyncShaderCompiler::ClearAllWork()
{
  const std::lock_guard queued_lock(m_queued_mutex);
  const std::lock_guard finished_lock(m_finished_mutex);
  m_queued.clear();
  m_finished.clear();
}

bool AsyncShaderCompiler::HasQueuedWork()
{
  const std::lock_guard lock(m_queued_mutex);
  return !IsIdle();
}

bool AsyncShaderCompiler::HasFinishedWork()
{
  const std::lock_guard lock(m_finished_mutex);
  return !m_finished.empty();
}

bool AsyncShaderCompiler::WaitForAll(const ProgressCallback& report_progress)
{
  if (WaitUntilIdle(SILENT_WAIT))
    return true;

  // One more than there are, so that the display never claims to be done while it is still up.
  const std::size_t total = CountAllItems() + 1;
  while (Core::GetState(Core::System::GetInstance()) != Core::State::Stopping)
  {
    report_progress(total - CountQueuedItems(), total);
    if (WaitUntilIdle(PROGRESS_INTERVAL))
      return true;
  }
  return false;
}

bool AsyncShaderCompiler::WaitUntilIdle(std::chrono::milliseconds timeout)
{
  std::unique_lock lock(m_queued_mutex);
  return m_became_idle.wait_for(lock, timeout, [this] { return IsIdle(); });
}

std::size_t AsyncShaderCompiler::CountQueuedItems()
{
  const std::lock_guard lock(m_queued_mutex);
  return m_queued.size();
}

std::size_t AsyncShaderCompiler::CountAllItems()
{
  const std::lock_guard queued_lock(m_queued_mutex);
  const std::lock_guard finished_lock(m_finished_mutex);
  return m_queued.size() + m_busy_workers + m_finished.size();
}

bool AsyncShaderCompiler::SetWorkerCount(u32 count)
{
  bool succeeded = true;
  // A pool that came out smaller than asked for differs from the count, so a repeated call tries
  // again.
  if (m_workers.size() != count)
  {
    StopWorkerThreads();
    succeeded = StartWorkerThreads(count);
  }

  // Nobody else would ever take what earlier workers have left.
  if (!HasWorkerThreads())
  {
    for (auto& [priority, item] : std::exchange(m_queued, {}))
      CompileHere(std::move(item));
  }
  return succeeded;
}

bool AsyncShaderCompiler::StartWorkerThreads(u32 count)
{
  for (u32 i = 0; i < count; ++i)
  {
    if (!StartWorker())
      return HasWorkerThreads();
  }
  return true;
}

// Workers start one at a time, as they share m_worker_reported and m_worker_started. The wait ends
// once the new thread has tried to bind its context, so a failure is known before the thread would
// join the pool.
bool AsyncShaderCompiler::StartWorker()
{
  void* context = nullptr;
  if (!PrepareWorkerContext(&context))
  {
    LOG_WARNING(Video, "Failed to initialize shader compiler worker thread.");
    return false;
  }

  std::thread worker(&AsyncShaderCompiler::RunWorker, this, context);
  m_worker_reported.Wait();
  if (!m_worker_started)
  {
    LOG_WARNING(Video, "Failed to start shader compiler worker thread.");
    worker.join();
    return false;
  }

  m_workers.push_back(std::move(worker));
  return true;
}

// A worker finishes the item it is compiling before it looks at the flag. The flag is cleared only
// after the joins, so that no worker misses it and a later pool can run.
void AsyncShaderCompiler::StopWorkerThreads()
{
  {
    const std::lock_guard lock(m_queued_mutex);
    m_should_exit = true;
    m_work_available.notify_all();
  }

  for (std::thread& worker : m_workers)
    worker.join();
  m_workers.clear();
  m_should_exit = false;
}

void AsyncShaderCompiler::RunWorker(void* context)
{
  SetCurrentThreadName("AsyncShaderCompiler Worker");

  const bool is_bound = BindWorkerContext(context);
  if (!is_bound)
    LOG_WARNING(Video, "Failed to initialize shader compiler worker.");
  m_worker_started = is_bound;
  m_worker_reported.Set();
  if (!is_bound)
    return;

  CompileUntilStopped();
  ReleaseWorkerContext(context);
}

void AsyncShaderCompiler::CompileUntilStopped()
{
  std::unique_lock lock(m_queued_mutex);
  while (true)
  {
    m_work_available.wait(lock, [this] { return m_should_exit || !m_queued.empty(); });
    if (m_should_exit)
      return;

    std::unique_ptr<WorkItem> item = std::move(m_queued.extract(m_queued.begin()).mapped());
    // Raised under the same lock that removes the item, so IsIdle never sees it as neither queued
    // nor busy.
    ++m_busy_workers;
    lock.unlock();

    // The item reaches m_finished before the busy count drops, so whoever finds the compiler idle
    // also finds the results. Compiling and destroying an item happen without the lock, which
    // leaves the queue open to others.
    if (item->Compile())
      Finish(std::move(item));
    item.reset();

    lock.lock();
    --m_busy_workers;
    if (IsIdle())
      m_became_idle.notify_all();
  }
}
}  // namespace VideoCommon
