// What the traversal client tells whoever waits on it: the netplay client and server.

#pragma once

#include "Common/CommonTypes.h"

struct _ENetAddress;

namespace NetPlay
{
class TraversalCallbacks
{
public:
  virtual ~TraversalCallbacks() = default;

  virtual void OnTraversalStateChanged() = 0;
  virtual void OnConnectReady(const _ENetAddress& address) = 0;
  virtual void OnConnectFailed(u8 reason) = 0;
  virtual void OnTtlDetermined(u8 ttl) = 0;
};
}  // namespace NetPlay
