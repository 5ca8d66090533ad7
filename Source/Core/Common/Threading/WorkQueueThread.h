// Worker threads that handle queued items one at a time, in the order in which they were pushed.

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Common/Threading/Thread.h"

namespace Common
{
// Any thread may push, wait and cancel; only the owner starts and shuts down. The handler itself
// may push, but must not call anything here that waits for it.
template <typename Item>
class WorkQueueThread
{
public:
  using Handler = std::function<void(Item)>;

  WorkQueueThread() = default;
  WorkQueueThread(std::string name, Handler handler) { Start(std::move(name), std::move(handler)); }
  ~WorkQueueThread() { Shutdown(); }

  // A worker that is already running finishes its items first.
  void Start(std::string name, Handler handler)
  {
    Shutdown();
    const std::lock_guard lock(m_mutex);
    m_thread = std::thread([this, name = std::move(name), handler = std::move(handler)] {
      SetCurrentThreadName(name);
      Work(handler);
    });
    m_running = true;
  }

  // Handles every pending item, then ends the thread.
  void Shutdown()
  {
    if (!m_thread.joinable())
      return;
    Change([this] { m_stop_requested = true; });
    m_thread.join();
  }

  bool IsRunning() const
  {
    const std::lock_guard lock(m_mutex);
    return m_running;
  }

  void Push(Item item)
  {
    Change([&] { m_items.push_back(std::move(item)); });
  }

  // Returns once the handler has finished with the last item, or at once without a worker.
  void WaitForCompletion()
  {
    std::unique_lock lock(m_mutex);
    m_work_done.wait(lock, [this] { return !m_running || (m_items.empty() && !m_handling_item); });
  }

  // Runs a command on the worker between two items and waits for it. Without a worker it runs on
  // the calling thread.
  void RunOnWorker(const std::function<void()>& command)
  {
    std::unique_lock lock(m_mutex);
    if (!m_running)
    {
      lock.unlock();
      command();
      return;
    }
    Command pending{command};
    m_commands.push_back(&pending);
    m_work_waiting.notify_one();
    m_work_done.wait(lock, [&] { return pending.done; });
  }

  // Drops the pending items, and waits for the one that is being handled.
  void Cancel()
  {
    RunOnWorker([this] {
      std::deque<Item> dropped;
      Change([&] { dropped.swap(m_items); });
    });
  }

private:
  struct Command
  {
    const std::function<void()>& function;
    bool done = false;
  };

  void Change(auto change)
  {
    const std::lock_guard lock(m_mutex);
    change();
    m_work_waiting.notify_one();
  }

  void Work(const Handler& handler)
  {
    std::unique_lock lock(m_mutex);
    while (!m_commands.empty() || !m_items.empty() || !m_stop_requested)
    {
      if (!m_commands.empty())
        RunCommand(lock);
      else if (!m_items.empty())
        HandleItem(lock, handler);
      else
        m_work_waiting.wait(lock);
    }
    m_running = false;
    m_stop_requested = false;
  }

  void RunCommand(std::unique_lock<std::mutex>& lock)
  {
    Command& command = *m_commands.front();
    m_commands.pop_front();
    lock.unlock();
    command.function();
    lock.lock();
    command.done = true;
    m_work_done.notify_all();
  }

  void HandleItem(std::unique_lock<std::mutex>& lock, const Handler& handler)
  {
    {
      Item item = std::move(m_items.front());
      m_items.pop_front();
      m_handling_item = true;
      lock.unlock();
      handler(std::move(item));
    }
    lock.lock();
    m_handling_item = false;
    if (m_items.empty())
      m_work_done.notify_all();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_work_waiting;
  std::condition_variable m_work_done;
  std::deque<Item> m_items;
  std::deque<Command*> m_commands;
  bool m_running = false;
  bool m_stop_requested = false;
  bool m_handling_item = false;
  std::thread m_thread;
};

// A worker whose items are functions to run.
class AsyncWorkThread final : public WorkQueueThread<std::move_only_function<void()>>
{
public:
  AsyncWorkThread() = default;
  explicit AsyncWorkThread(std::string name) { Start(std::move(name)); }

  void Start(std::string name);

  // Waits until the function has had its turn. What it throws is thrown again here.
  void PushBlocking(std::move_only_function<void()> function);
};
}  // namespace Common
