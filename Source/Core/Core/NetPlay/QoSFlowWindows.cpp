/*
 * Opens a handle to the system's quality-of-service interface, adds the peer's socket to a flow
 * and sets the code point of that flow. The functions are looked up once, at run time, and shared
 * by all flows; where they are missing, a flow is merely inactive. The handle and the flow belong
 * to one object at a time: moving transfers them, and Release gives them back. The peer and its
 * host must outlive the object, because Release reads the socket through them.
 */
#include "Core/NetPlay/QoSFlow.h"

#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>
// Only after the sockets' header.
#include <windows.h>

#include <enet/enet.h>

namespace NetPlay
{
namespace
{
// The interface's own declarations, as far as a flow of control traffic needs them.
struct QoSVersion
{
  USHORT major;
  USHORT minor;
};
using QoSFlowId = UINT32;
constexpr int TRAFFIC_TYPE_CONTROL = 5;
constexpr DWORD NON_ADAPTIVE_FLOW = 0x2;
constexpr int SET_OUTGOING_DSCP_VALUE = 2;

// The interface lives in a library that not every system has, so it is looked up when needed.
struct QoSLibrary
{
  QoSLibrary()
  {
    module = LoadLibraryW(L"qwave.dll");
    if (!module)
      return;
    Find(create, "QOSCreateHandle");
    Find(add, "QOSAddSocketToFlow");
    Find(set, "QOSSetFlow");
    Find(remove, "QOSRemoveSocketFromFlow");
    Find(close, "QOSCloseHandle");
  }

  template <typename Function>
  void Find(Function& function, const char* name) const
  {
    // A name that the library does not export gives a null pointer, which IsComplete later
    // detects.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  bool IsComplete() const { return create && add && set && remove && close; }

  // If the library fails to load, the pointers below keep their null defaults. The signatures must
  // match the library's exactly, since the casts in Find hide any mismatch.
  HMODULE module = nullptr;
  BOOL(WINAPI* create)(QoSVersion*, PHANDLE) = nullptr;
  BOOL(WINAPI* add)(HANDLE, SOCKET, PSOCKADDR, int, DWORD, QoSFlowId*) = nullptr;
  BOOL(WINAPI* set)(HANDLE, QoSFlowId, int, ULONG, PVOID, DWORD, LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* remove)(HANDLE, SOCKET, QoSFlowId, DWORD) = nullptr;
  BOOL(WINAPI* close)(HANDLE) = nullptr;
};

const QoSLibrary& GetLibrary()
{
  // Built on the first call, even if several threads arrive together, and then kept, so the lookup
  // happens once.
  static const QoSLibrary library;
  return library;
}
}  // namespace

QoSFlow::QoSFlow(_ENetPeer* peer, u8 traffic_class) : m_peer(peer)
{
  const QoSLibrary& qos = GetLibrary();
  if (!peer || !qos.IsComplete())
    return;

  QoSVersion version{.major = 1, .minor = 0};
  HANDLE handle = nullptr;
  if (!qos.create(&version, &handle))
    return;
  // Stored before the next steps can fail, so that the destructor closes the handle even if no
  // flow is made.
  m_handle = handle;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  // ENet keeps the host in network byte order but the port in the machine's own, so only the port
  // is converted.
  address.sin_addr.s_addr = peer->address.host;
  address.sin_port = htons(peer->address.port);
  // Zero on entry asks for a new flow; it also stands for "no flow" in Release.
  QoSFlowId flow = 0;
  if (!qos.add(handle, peer->host->socket, reinterpret_cast<PSOCKADDR>(&address),
               TRAFFIC_TYPE_CONTROL, NON_ADAPTIVE_FLOW, &flow))
  {
    return;
  }
  m_flow_id = flow;

  // For example, a traffic class of 0xB8 (184) gives code point 46.
  DWORD dscp = traffic_class >> 2;
  // The traffic class's upper six bits are the code point.
  m_active = qos.set(handle, flow, SET_OUTGOING_DSCP_VALUE, sizeof(dscp), &dscp, 0, nullptr);
}

QoSFlow::~QoSFlow()
{
  Release();
}

QoSFlow::QoSFlow(QoSFlow&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_flow_id(std::exchange(other.m_flow_id, 0)), m_peer(std::exchange(other.m_peer, nullptr)),
      m_active(std::exchange(other.m_active, false))
{
}

QoSFlow& QoSFlow::operator=(QoSFlow&& other) noexcept
{
  // The flow held so far must be given back before its handle and peer are overwritten, or both
  // would leak.
  Release();
  m_handle = std::exchange(other.m_handle, nullptr);
  m_flow_id = std::exchange(other.m_flow_id, 0);
  m_peer = std::exchange(other.m_peer, nullptr);
  m_active = std::exchange(other.m_active, false);
  return *this;
}

void QoSFlow::Release()
{
  const QoSLibrary& qos = GetLibrary();
  if (!m_handle)
    return;
  // The socket leaves the flow while the handle is still open. After a move or an earlier Release
  // the handle is null, and this point is not reached.
  if (m_flow_id != 0 && m_peer)
    qos.remove(m_handle, m_peer->host->socket, m_flow_id, 0);
  qos.close(m_handle);
  m_handle = nullptr;
  m_flow_id = 0;
}
}  // namespace NetPlay
