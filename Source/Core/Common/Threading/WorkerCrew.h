// Threads that stand by to share out one piece of work with the thread that asks for it: for work
// that something waits on and that one thread alone does slower than the host allows.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Common
{
// Only the owner starts and stops the crew; any thread may run work on it.
class WorkerCrew
{
public:
  using Work = std::function<void(std::size_t piece)>;

  WorkerCrew() = default;
  ~WorkerCrew() { Stop(); }
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // A helper that the host cannot give leaves its share to the others.
  void Start(std::size_t helper_count, const std::string& name);
  void Stop();

  // The asking thread and the helpers.
  std::size_t GetThreadCount() const { return m_helpers.size() + 1; }

  // Calls `work` once for each piece from 0 to count - 1, on the asking thread and the helpers, and
  // returns when all are done.
  void Run(std::size_t count, const Work& work);

private:
  void Help();
  // Under the lock, which it leaves unlocked while the work runs.
  void DoPiece(std::unique_lock<std::mutex>& lock);

  std::mutex m_run_mutex;
  std::mutex m_mutex;
  std::condition_variable m_work_offered;
  std::condition_variable m_work_done;
  const Work* m_work = nullptr;
  std::size_t m_next_piece = 0;
  std::size_t m_piece_count = 0;
  std::size_t m_unfinished = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_helpers;
};
}  // namespace Common
