// What the emulated console asks of the running netplay game: whether one runs, its agreed clock,
// and every controller's input for the current poll.

#pragma once

#include <span>

#include "Common/CommonTypes.h"

struct GCPadStatus;

namespace NetPlay
{
struct WiimoteInput;

// The figures of the input waits that the runner shows.
struct NetStatsSnapshot
{
  u64 total_wait_ns = 0;
  u64 longest_wait_ns = 0;
  u64 wait_count = 0;
  u32 pad_buffer = 0;
  bool running = false;
};

bool IsNetPlayRunning();
// Seconds since 1970 at the start of the game, the same on every machine; 0 without a game.
u64 GetNetplayInitialTime();

// The status of an in-game pad for this poll, waiting for a remote player's when it has not come.
// False without a running game, or when it stopped during the wait.
bool GetPadInput(int pad, GCPadStatus& status);
// The local pad that an in-game pad stands for, 4 when another player holds it.
int InGamePadToLocalPad(int pad);
// The serial interface polls its four ports as one batch between these.
void SetPollBatching(bool batching);

// Sends the local Wii Remotes' reports and waits for every slot's agreed report.
bool ExchangeWiimoteData(std::span<WiimoteInput> inputs);
// The local Wii Remote that feeds a slot: the local player's slots first, then the others.
int LocalSlotForWiimote(int slot);

// Once a frame, so that the host can compare every machine's clock.
void SendTimeBase();
NetStatsSnapshot GetStatsSnapshot();
}  // namespace NetPlay
