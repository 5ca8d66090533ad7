// How long a netplay player's CPU thread waits for the other player's input in a field, beside the
// network's round trip. With a pad buffer of 2 on loopback the input should be there before it is
// read, so that the wait is far below the round trip.

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "Common/Config/ConfigStore.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/NetPlay/SessionFixtures.h"

namespace
{
using namespace NetPlayTest;
using Clock = std::chrono::steady_clock;

constexpr auto FIELD =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1001.0 / 60'000.0));
constexpr u32 PAD_BUFFER = 2;

struct Pair
{
  Pair()
  {
    AddVolatileConfigLayer();
    NetPlay::SetCompatibilityText("bench");
    server =
        std::make_unique<NetPlay::NetPlayServer>(0, false, host_ui, NetPlay::NetTraversalConfig{});
    server->ChangeGame(TestGame(), "bench");
    server->AdjustPadBufferSize(PAD_BUFFER);
    a = std::make_unique<ScriptedClient>(server->GetPort(), ui_a, "A", std::vector<u16>{});
    b = std::make_unique<ScriptedClient>(server->GetPort(), ui_b, "B", std::vector<u16>{});
    ui_a.WaitFor([&] { return a->GetSelectedGame() == TestGame() && a->GetPadBufferSize() == 2; });
    ui_b.WaitFor([&] { return b->GetSelectedGame() == TestGame() && b->GetPadBufferSize() == 2; });
    a->SetReady(true);
    b->SetReady(true);
    ui_a.WaitFor([&] { return server->CanStartGame(); });
    server->RequestStartGame();
    ui_a.WaitFor([&] { return ui_a.Saw("GameStarted"); });
    ui_b.WaitFor([&] { return ui_b.Saw("GameStarted"); });
    b->StartGame("bench");
    a->StartGame("bench");
  }

  RecordingUI host_ui{true};
  RecordingUI ui_a;
  RecordingUI ui_b;
  std::unique_ptr<NetPlay::NetPlayServer> server;
  std::unique_ptr<ScriptedClient> a;
  std::unique_ptr<ScriptedClient> b;
};

void PollBothPads(NetPlay::NetPlayClient& client)
{
  GCPadStatus status;
  client.GetNetPads(0, true, status);
  client.GetNetPads(1, true, status);
}

// Each iteration is one field; only player A's read of player B's pad is timed.
void RemoteInputWait(benchmark::State& state)
{
  Pair pair;
  std::atomic<bool> done = false;
  const Clock::time_point start = Clock::now() + FIELD;
  std::thread other([&] {
    for (Clock::time_point field = start; !done; field += FIELD)
    {
      std::this_thread::sleep_until(field);
      PollBothPads(*pair.b);
    }
  });

  Clock::time_point field = start;
  for (auto _ : state)
  {
    std::this_thread::sleep_until(field);
    field += FIELD;
    GCPadStatus status;
    pair.a->GetNetPads(0, true, status);
    const Clock::time_point before = Clock::now();
    pair.a->GetNetPads(1, true, status);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - before).count());
  }

  state.counters["fields_per_second"] =
      double(state.iterations()) / std::chrono::duration<double>(Clock::now() - start).count();

  done = true;
  pair.a->StopGame();
  pair.b->StopGame();
  other.join();
}
// A message to the host and its answer back, through the host's network thread.
void RoundTrip(benchmark::State& state)
{
  AddVolatileConfigLayer();
  NetPlay::SetCompatibilityText("bench");
  RecordingUI host_ui(true);
  NetPlay::NetPlayServer server(0, false, host_ui, NetPlay::NetTraversalConfig{});
  RawPeer peer(server.GetPort());
  peer.Send(Hello(NetPlay::GetProtocolVersion(), "peer", "bench", 1));
  peer.Receive();
  const Bytes pong = {u8(NetPlay::MessageID::Pong), 0, 0, 0, 0};
  for (auto _ : state)
  {
    peer.Send(pong);
    if (!peer.ReceiveMessage(NetPlay::MessageID::PlayerPingData))
      state.SkipWithError("the host did not answer");
  }
}
BENCHMARK(RoundTrip)
    ->Name("netplay remote input wait/ref:loopback round trip")
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(RemoteInputWait)
    ->Name("netplay remote input wait/loopback, buffer 2")
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
}  // namespace
