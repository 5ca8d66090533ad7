// The traffic marking of one netplay connection, so that routers that honour it forward its
// datagrams first. On Linux the socket's type-of-service byte; on Windows a flow of the system's
// quality-of-service interface, where the interface exists.

#pragma once

#include "Common/CommonTypes.h"

struct _ENetPeer;

namespace NetPlay
{
class QoSFlow
{
public:
  QoSFlow(_ENetPeer* peer, u8 traffic_class);
  ~QoSFlow();
  QoSFlow(QoSFlow&& other) noexcept;
  QoSFlow& operator=(QoSFlow&& other) noexcept;
  QoSFlow(const QoSFlow&) = delete;
  QoSFlow& operator=(const QoSFlow&) = delete;

  bool IsActive() const { return m_active; }

private:
  void Release();

  void* m_handle = nullptr;
  u32 m_flow_id = 0;
  _ENetPeer* m_peer = nullptr;
  bool m_active = false;
};
}  // namespace NetPlay
