// Compiles work items on a pool of threads and hands them back to the thread that owns the
// compiler, so that the game keeps running meanwhile. Only that thread calls these functions.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Threading/Event.h"

namespace VideoCommon
{
class AsyncShaderCompiler
{
public:
  class WorkItem
  {
  public:
    virtual ~WorkItem() = default;

    // Runs on a worker, which drops the item if this returns false.
    virtual bool Compile() = 0;
    // Runs on the owning thread, to file the result.
    virtual void Collect() = 0;
  };

  using ProgressCallback = std::function<void(std::size_t completed, std::size_t total)>;

  AsyncShaderCompiler() = default;
  // The workers have to be stopped first, since they call into the derived class.
  virtual ~AsyncShaderCompiler();
  AsyncShaderCompiler(const AsyncShaderCompiler&) = delete;
  AsyncShaderCompiler& operator=(const AsyncShaderCompiler&) = delete;

  // The lowest priority value goes first. Without workers the item is compiled at once.
  void QueueWorkItem(std::unique_ptr<WorkItem> item, u32 priority);
  void CollectFinishedWork();
  // Destroys what is queued or finished without collecting it.
  void ClearAllWork();

  // Counts the items that are being compiled too.
  bool HasQueuedWork();
  bool HasFinishedWork();
  // Reports progress once the wait has lasted a second. False if it gave up because the emulation
  // is stopping.
  bool WaitForAll(const ProgressCallback& report_progress);

  // These fail only if workers were asked for and none could be started.
  bool StartWorkerThreads(u32 count);
  bool SetWorkerCount(u32 count);
  // Leaves queued and finished items where they are.
  void StopWorkerThreads();
  bool HasWorkerThreads() const { return !m_workers.empty(); }

protected:
  // For a graphics API that needs a context on every thread. The first runs on the owning thread,
  // the other two on the worker.
  virtual bool PrepareWorkerContext(void** /*context*/) { return true; }
  virtual bool BindWorkerContext(void* /*context*/) { return true; }
  virtual void ReleaseWorkerContext(void* /*context*/) {}

private:
  bool StartWorker();
  void RunWorker(void* context);
  void CompileUntilStopped();
  void CompileHere(std::unique_ptr<WorkItem> item);
  void Finish(std::unique_ptr<WorkItem> item);

  bool IsIdle() const { return m_queued.empty() && m_busy_workers == 0; }
  bool WaitUntilIdle(std::chrono::milliseconds timeout);
  std::size_t CountQueuedItems();
  std::size_t CountAllItems();

  std::vector<std::thread> m_workers;
  Common::Event m_worker_reported;
  bool m_worker_started = false;

  std::mutex m_queued_mutex;
  std::condition_variable m_work_available;
  std::condition_variable m_became_idle;
  std::multimap<u32, std::unique_ptr<WorkItem>> m_queued;
  std::size_t m_busy_workers = 0;
  bool m_should_exit = false;

  // Taken second when both are held.
  std::mutex m_finished_mutex;
  std::vector<std::unique_ptr<WorkItem>> m_finished;
};
}  // namespace VideoCommon
