/*
 * Supplies the handler that runs each job, and a push that waits for its result.
 */
#include "Common/Threading/WorkQueueThread.h"

#include <future>

namespace Common
{
void AsyncWorkThread::Start(std::string name)
{
  WorkQueueThread::Start(std::move(name), [](std::move_only_function<void()> job) { job(); });
}

void AsyncWorkThread::PushBlocking(std::move_only_function<void()> function)
{
  // The task catches exceptions, keeping them out of the worker.
  std::packaged_task<void()> task(std::move(function));
  std::future<void> result = task.get_future();
  Push(std::move(task));
  result.get();
}
}  // namespace Common
