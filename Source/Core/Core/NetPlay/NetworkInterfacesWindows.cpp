/*
 * Asks the IP helper interface for the IPv4 adapters, first for the size and then for the data,
 * and turns each usable adapter into a pair of UTF-8 name and dotted address. Failure is logged
 * and gives an empty list.
 */
#include "Core/NetPlay/NetworkInterfaces.h"

#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
// Only after the sockets' header.
#include <iphlpapi.h>

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"

namespace NetPlay
{
std::vector<std::pair<std::string, std::string>> ListNetworkInterfaces()
{
  std::vector<std::pair<std::string, std::string>> interfaces;
  ULONG size = 0;
  // With no buffer, the call reports ERROR_BUFFER_OVERFLOW and writes the number of bytes needed
  // to size.
  ULONG result = GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size);
  std::vector<u8> buffer;
  if (result == ERROR_BUFFER_OVERFLOW)
  {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_INET, 0, nullptr,
                                  reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
  }
  // This also catches a list that outgrew the buffer between the two calls; there is no third
  // attempt.
  if (result != NO_ERROR)
  {
    LOG_WARNING(NETPLAY, "GetAdaptersAddresses: {}", result);
    return interfaces;
  }
  // The adapters are linked by pointers into buffer, which must therefore stay alive and unresized
  // during the loop.
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter;
       adapter = adapter->Next)
  {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || !adapter->FirstUnicastAddress)
      continue;
    char text[22] = {};
    const auto* address =
        reinterpret_cast<const sockaddr_in*>(adapter->FirstUnicastAddress->Address.lpSockaddr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
      interfaces.emplace_back(WStringToUTF8(adapter->FriendlyName), text);
  }
  return interfaces;
}
}  // namespace NetPlay
