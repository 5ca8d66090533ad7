// The broadband adapter's frames carried to and from a tapserver.

#pragma once

#include <string>

#include "Core/HW/EXI/BBA/TAPServerConnection.h"
#include "Core/HW/EXI/Devices/Ethernet.h"

namespace ExpansionInterface
{
class CEXIETHERNET::TAPServerNetworkInterface final : public CEXIETHERNET::NetworkInterface
{
public:
  TAPServerNetworkInterface(CEXIETHERNET* adapter, const std::string& destination);

  bool Activate() override { return m_connection.Connect(); }
  void Deactivate() override { m_connection.Close(); }
  bool IsActive() override { return m_connection.IsOpen(); }
  bool SendFrame(const u8* frame, u32 size) override;
  bool StartReadThread() override { return m_connection.StartReadThread(); }
  void EnableReceive() override { m_connection.EnableReceive(); }
  void DisableReceive() override { m_connection.DisableReceive(); }

private:
  void HandleReceivedFrame(std::string&& frame);

  TAPServerConnection m_connection;
};
}  // namespace ExpansionInterface
