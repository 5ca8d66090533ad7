#include "Core/HW/EXI/BBA/TAPServer.h"

#include <algorithm>

#include "Common/Logging/Log.h"

namespace ExpansionInterface
{
CEXIETHERNET::TAPServerNetworkInterface::TAPServerNetworkInterface(CEXIETHERNET* adapter,
                                                                   const std::string& destination)
    : NetworkInterface(adapter),
      m_connection(
          destination, [this](std::string&& frame) { HandleReceivedFrame(std::move(frame)); },
          RECEIVE_BUFFER_SIZE)
{
}

bool CEXIETHERNET::TAPServerNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  if (!m_connection.SendFrame({frame, size}))
    return false;
  m_adapter->CompleteTransmit();
  return true;
}

void CEXIETHERNET::TAPServerNetworkInterface::HandleReceivedFrame(std::string&& frame)
{
  if (frame.size() > RECEIVE_BUFFER_SIZE)
  {
    LOG_ERROR(SP1, "Received BBA frame of size {}, which is larger than maximum size {}",
              frame.size(), RECEIVE_BUFFER_SIZE);
    return;
  }
  std::copy(frame.begin(), frame.end(), m_adapter->GetReceiveBuffer().begin());
  m_adapter->SetReceiveLength(u32(frame.size()));
  m_adapter->ReceiveFrame();
}
}  // namespace ExpansionInterface
