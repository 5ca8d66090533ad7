/*
 * Exercises the events, queues, worker threads and hook lists, partly with two threads that hand
 * work back and forth for thousands of rounds. The counters and vectors they share are plain
 * variables, so correct results depend on the waits and joins of the tested classes to order the
 * accesses. The HookableEvent tests use one thread and instead change the hook list, or trigger
 * the event again, while a pass is under way.
 */
#include <thread>

#include <gmock/gmock.h>

#include "Common/HookableEvent.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Common/Threading/WorkQueueThread.h"

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace
{
TEST(Event, SetsDoNotAddUp)
{
  Common::Event event;
  event.Set();
  event.Set();
  // The first wait uses up both sets, so the second runs into its timeout. A Reset likewise
  // discards a set that nobody has waited for.
  EXPECT_TRUE(event.WaitFor(0ms));
  EXPECT_FALSE(event.WaitFor(1ms));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(Event, NoWakeUpIsLost)
{
  constexpr int ROUNDS = 2000;
  Common::Event ping, pong;
  int answers = 0;
  std::jthread partner([&] {
    // The answer is given in the loop's step, after the count has gone up, so the main thread sees
    // the new count once its wait returns.
    for (; answers < ROUNDS; pong.Set())
    {
      ping.Wait();
      ++answers;
    }
  });
  for (int round = 1; round <= ROUNDS; ++round)
  {
    ping.Set();
    ASSERT_TRUE(pong.WaitFor(60s));
    EXPECT_EQ(answers, round);
  }
}

TEST(LockFreeQueue, HandsItemsOverInOrder)
{
  constexpr int ITEMS = 20000;
  Common::LockFreeQueue<std::unique_ptr<int>> queue;
  std::jthread producer([&] {
    for (int i = 0; i < ITEMS; ++i)
      queue.Push(std::make_unique<int>(i));
    // The producer stays until the consumer has taken the last item, which exercises the wait from
    // the pushing side.
    queue.WaitUntilEmpty();
  });

  std::unique_ptr<int> item;
  for (int i = 0; i < ITEMS; ++i)
  {
    queue.WaitForItem();
    EXPECT_TRUE(queue.Pop(item) && *item == i) << i;
  }
  EXPECT_FALSE(queue.Pop(item));
}

// Nothing else would wake either side, and the answer comes at every stage of falling asleep.
TEST(LockFreeQueue, NoWakeUpIsLost)
{
  constexpr int ROUNDS = 20000;
  Common::LockFreeQueue<int> questions;
  Common::LockFreeQueue<int> answers;
  const std::jthread answerer([&] {
    for (int round = 0; round < ROUNDS; ++round)
    {
      questions.WaitForItem();
      questions.Pop();
      // The delay runs through values from 0 to 999, such as 37 in round 1 and 36 in round 28, so
      // that the answer meets the other side at different points of its wait.
      for (int spin = 0; spin < round * 37 % 1000; ++spin)
        SpinPause();
      answers.Push(round);
    }
  });

  for (int round = 0; round < ROUNDS; ++round)
  {
    questions.Push(round);
    answers.WaitForItem();
    int answer = -1;
    EXPECT_TRUE(answers.Pop(answer) && answer == round) << round;
  }
}

TEST(WorkQueueThread, EveryItemIsHandledBeforeAWaitARestartOrTheEnd)
{
  std::vector<int> handled;
  {
    Common::WorkQueueThread<int> worker;
    worker.Push(1);
    // No thread runs yet, so this wait has to return with the item still queued. The item is
    // handled after Start, ahead of 2.
    worker.WaitForCompletion();
    worker.Start("first", [&](int item) { handled.push_back(item); });
    worker.Push(2);
    worker.WaitForCompletion();
    EXPECT_THAT(handled, ElementsAre(1, 2));

    worker.Push(3);
    // The 3 must still reach the first function, so it is expected as 3 and not as -3.
    worker.Start("second", [&](int item) { handled.push_back(-item); });
    worker.Push(4);
  }
  // Leaving the block destroyed the worker, which still had to handle the 4.
  EXPECT_THAT(handled, ElementsAre(1, 2, 3, -4));
}

TEST(WorkQueueThread, CancelGetsThroughAQueueThatNeverEmpties)
{
  int handled = 0;
  Common::Event started;
  Common::WorkQueueThread<int> worker;
  worker.Start("endless", [&](int item) {
    ++handled;
    worker.Push(item);
    started.Set();
  });
  worker.Push(0);
  started.Wait();
  worker.Cancel();

  // Reading the plain counter relies on no handler running once Cancel has returned. Shutdown must
  // not handle the item that was still queued either.
  const int handled_at_cancel = handled;
  worker.Shutdown();
  EXPECT_EQ(handled, handled_at_cancel);
}

TEST(AsyncWorkThread, BlockingCallsRunOnTheWorkerAndPassOnExceptions)
{
  Common::AsyncWorkThread worker("jobs");
  // It starts as the caller's own id, so a job that never ran fails the comparison below as well.
  u32 worker_id = CurrentThreadId();
  worker.PushBlocking([&] { worker_id = CurrentThreadId(); });
  EXPECT_NE(worker_id, CurrentThreadId());
  EXPECT_THROW(worker.PushBlocking([] { throw std::range_error("job"); }), std::range_error);

  int count = 0;
  const auto push_many = [&] {
    for (int i = 0; i < 200; ++i)
      worker.PushBlocking([&] { ++count; });
  };
  std::jthread other(push_many);
  push_many();
  other.join();
  EXPECT_EQ(count, 400);
}

TEST(HookableEvent, HooksMayComeAndGoDuringAPass)
{
  Common::EventHook first, second, third, added;
  Common::HookableEvent<std::string&> event;
  first = event.Register([&](std::string& calls) {
    // The callback destroys its own hook and goes on using its captures, so the event has to keep
    // the function alive until it returns.
    first.reset();
    second.reset();
    added = event.Register([](std::string& later_calls) { later_calls += 'd'; });
    calls += 'a';
  });
  second = event.Register([](std::string& calls) { calls += 'b'; });
  third = event.Register([](std::string& calls) { calls += 'c'; });

  std::string calls;
  event.Trigger(calls);
  event.Trigger(calls);
  // The first pass gives "acd": b was removed before its turn, and d is reached in the pass that
  // added it. The second pass gives "cd".
  EXPECT_EQ(calls, "acdcd");
}

TEST(HookableEvent, ANestedPassDoesNotDisturbTheOuterOne)
{
  Common::HookableEvent<int> event;
  std::vector<int> seen;
  Common::EventHook once = event.Register([&](int depth) {
    // Without this reset the nested pass would call the same hook again without end. The inner
    // pass records 1 before the outer one gets to record 0.
    once.reset();
    event.Trigger(depth + 1);
  });
  const Common::EventHook always = event.Register([&](int depth) { seen.push_back(depth); });
  event.Trigger(0);
  EXPECT_THAT(seen, ElementsAre(1, 0));
}
}  // namespace
