/*
 * Runs small work items through the shader compiler's queue with no, one or several worker
 * threads. Each item has a compile step, which a test can make fail or block, and a collect step
 * that adds its letter to a string, so the string shows which items came back and in what order. A
 * gate holds a worker inside an item while a test fills the queue, which makes the order and the
 * progress figures predictable.
 */
#include <atomic>
#include <limits>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"

using VideoCommon::AsyncShaderCompiler;

namespace
{
class ContextCompiler final : public AsyncShaderCompiler
{
public:
  // The number of binds that still succeed. With 1, the first worker gets a context and later ones
  // are refused.
  int contexts_that_bind = std::numeric_limits<int>::max();
  std::atomic<int> released = 0;

private:
  bool BindWorkerContext(void*) override { return contexts_that_bind-- > 0; }
  void ReleaseWorkerContext(void*) override { ++released; }
};

struct Item final : AsyncShaderCompiler::WorkItem
{
  bool Compile() override { return compile(); }
  void Collect() override { collect(); }

  std::function<bool()> compile;
  std::function<void()> collect;
};

class AsyncShaderCompilerTest : public testing::Test
{
protected:
  // Workers are stopped while the overrides of m_compiler and the events used by the items still
  // exist.
  ~AsyncShaderCompilerTest() override { m_compiler.StopWorkerThreads(); }

  void Queue(
      char name, u32 priority, std::function<bool()> compile = [] { return true; })
  {
    auto item = std::make_unique<Item>();
    item->compile = std::move(compile);
    // m_collected has no lock, so this relies on Collect running on the test's own thread, through
    // CollectFinishedWork.
    item->collect = [this, name] { m_collected += name; };
    m_compiler.QueueWorkItem(std::move(item), priority);
  }

  // Keeps a worker busy until the gate is opened.
  void Block()
  {
    // Needs a running worker: without one the item would compile inside Queue and wait there for a
    // gate nobody opens.
    Queue('-', 0, [this] {
      m_blocked.Set();
      m_gate.Wait();
      return true;
    });
    // Once this returns, the worker has taken the item, so what is queued next stays in the queue.
    m_blocked.Wait();
  }

  std::string Finish()
  {
    EXPECT_TRUE(m_compiler.WaitForAll([](std::size_t, std::size_t) {}));
    m_compiler.CollectFinishedWork();
    return std::exchange(m_collected, {});
  }

  Common::Event m_blocked;
  Common::Event m_gate;
  std::string m_collected;
  ContextCompiler m_compiler;
};
}  // namespace

TEST_F(AsyncShaderCompilerTest, WithoutWorkersItemsCompileAtOnceAndWaitToBeCollected)
{
  Queue('a', 300);
  // Priorities don't matter here, since each item compiles as it is queued. Even the failed one is
  // expected to be collected.
  Queue('b', 100, [] { return false; });
  EXPECT_FALSE(m_compiler.HasQueuedWork());
  EXPECT_TRUE(m_compiler.HasFinishedWork());
  EXPECT_EQ(m_collected, "");
  EXPECT_EQ(Finish(), "ab");
}

TEST_F(AsyncShaderCompilerTest, UrgentItemsOvertakeAndFailedOnesAreDropped)
{
  m_compiler.SetWorkerCount(1);
  Block();
  // An item that is being compiled still counts as queued work.
  EXPECT_TRUE(m_compiler.HasQueuedWork());
  Queue('c', 300);
  Queue('a', 100);
  Queue('x', 100, [] { return false; });
  Queue('b', 100);
  m_gate.Set();
  // The blocked item was first. Then lower numbers go first and equal ones keep their order, which
  // puts c, queued earliest, last.
  EXPECT_EQ(Finish(), "-abc");
}

TEST_F(AsyncShaderCompilerTest, NoItemIsStrandedByAChangeOfTheWorkerCount)
{
  for (u32 round = 0; round < 60; ++round)
  {
    m_compiler.SetWorkerCount(1 + round % 2);
    for (int i = 0; i < 50; ++i)
      Queue('a', 0);
    // Switches to 0 or 3 workers while items may still be queued or compiling; all 50 must come
    // back.
    EXPECT_TRUE(m_compiler.SetWorkerCount(round % 3 == 0 ? 0 : 3));
    ASSERT_EQ(Finish().size(), 50u);
  }
}

TEST_F(AsyncShaderCompilerTest, ALongWaitReportsItsProgress)
{
  for (int i = 0; i < 5; ++i)
    Queue('f', 0);
  m_compiler.SetWorkerCount(1);
  Block();
  for (int i = 0; i < 9; ++i)
    Queue('q', 0);

  std::vector<std::pair<std::size_t, std::size_t>> reports;
  EXPECT_TRUE(m_compiler.WaitForAll([&](std::size_t completed, std::size_t total) {
    reports.emplace_back(completed, total);
    // Opened only from the callback, so the first report is made while the worker is still held.
    m_gate.Set();
  }));
  ASSERT_FALSE(reports.empty());
  // Five items are finished, one is being compiled and nine are queued, 15 in all; the reported
  // total is one more. 16 less the nine queued gives 7.
  EXPECT_EQ(reports[0], (std::pair<std::size_t, std::size_t>(7, 16)));
}

TEST_F(AsyncShaderCompilerTest, WorkGoesOnWithTheWorkersThatGotAContext)
{
  const Support::LogCapture log;
  m_compiler.contexts_that_bind = 1;
  EXPECT_TRUE(m_compiler.SetWorkerCount(3));
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"Failed to initialize shader compiler worker.",
                                      "Failed to start shader compiler worker thread."}));
  Queue('a', 0);
  EXPECT_EQ(Finish(), "a");

  // No further context binds, so the change fails. The single worker has given its context back,
  // and the next item compiles without workers.
  EXPECT_FALSE(m_compiler.SetWorkerCount(2));
  EXPECT_EQ(m_compiler.released, 1);
  Queue('b', 0);
  EXPECT_EQ(Finish(), "b");
}
