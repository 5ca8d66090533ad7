// The pointer to the client of the running netplay game, which the emulation's input reads use.

#pragma once

#include <mutex>

namespace NetPlay
{
class NetPlayClient;

// Held by the input reads for their whole wait.
std::mutex& GetClientMutex();
// Under the client mutex.
NetPlayClient* GetRunningClient();

bool IsRunningClient(const NetPlayClient* client);
void SetRunningClient(NetPlayClient* client);
// Only when it is this client.
void ClearRunningClient(const NetPlayClient* client);
}  // namespace NetPlay
