// The netplay lobby window: who is in the session, their controllers, the session's events and
// chat, each player's readiness and the host's start. It shares SDL's one event queue with the
// input back end, and takes only its own window's events from it.

#pragma once

#include <atomic>

namespace NetPlay
{
class NetPlayClient;
class NetPlayServer;
}  // namespace NetPlay

namespace lumenforge
{
class SessionUI;

// True once the host has started the game; false when the player left, the session ended, or
// the window could not be opened.
bool RunNetplayLobby(NetPlay::NetPlayClient& client, NetPlay::NetPlayServer* server, SessionUI& ui,
                     const std::atomic<bool>& stop);
}  // namespace lumenforge
