// The runner as one player of a netplay game: it hosts or joins, waits in the lobby until every
// player is ready, and then plays the game that the host started with the host's settings.

#pragma once

#include "framework/CommandLine.h"
#include "framework/RunRequest.h"

namespace lumenforge
{
// The exit codes 11 to 16 tell the launcher why the host refused to let this runner join.
int RunNetplaySession(const RunnerOptions& options, RunRequest request);

// "auto" or a fixed pad buffer of 1 to 20 frames.
bool IsValidPadBuffer(std::string_view text);
}  // namespace lumenforge
