// Work that the CPU thread needs done by the thread that executes GPU commands. Where that is the
// CPU thread itself (immediate mode), requests run at once.

#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

#include "Common/Threading/WaitableCount.h"

class GpuThreadRequests
{
public:
  using Request = std::move_only_function<void()>;

  static GpuThreadRequests& GetInstance();

  GpuThreadRequests(const GpuThreadRequests&) = delete;
  GpuThreadRequests& operator=(const GpuThreadRequests&) = delete;

  void SetImmediateMode(bool immediate) { m_immediate = immediate; }
  bool IsImmediateMode() const { return m_immediate; }

  // These three are for the CPU thread, or for a thread that keeps it halted.
  void PushRequest(Request request);
  void WaitUntilEmpty();

  template <typename Work>
  std::invoke_result_t<Work> RunBlocking(Work&& work)
  {
    if (IsImmediateMode() || IsRunningRequest())
      return work();

    std::packaged_task<std::invoke_result_t<Work>()> task(std::forward<Work>(work));
    auto result = task.get_future();
    PushRequest(std::move(task));
    return result.get();
  }

  // For the video thread.
  void RunPending()
  {
    if (m_count.Get() != 0)
      FlushAndRunAll();
  }

  // Drops the queued requests without running them.
  void Clear();

  // On the video thread inside a request, where another one can only run at once.
  static bool IsRunningRequest();

private:
  // The tail is always an empty node, so the two threads never touch the same one.
  struct Node
  {
    Request request;
    Node* next = nullptr;
  };

  GpuThreadRequests();
  ~GpuThreadRequests();

  void FlushAndRunAll();
  void PopHead();

  Node* m_tail;
  Node* m_head;
  Common::WaitableCount m_count;
  std::atomic<bool> m_immediate = true;
};
