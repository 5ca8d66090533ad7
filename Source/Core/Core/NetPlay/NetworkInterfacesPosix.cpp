/*
 * Walks the system's interface list and copies the name and dotted IPv4 address of the entries
 * that are not loopback. A failed query is logged and gives an empty list.
 */
#include "Core/NetPlay/NetworkInterfaces.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "Common/Logging/Log.h"

namespace NetPlay
{
std::vector<std::pair<std::string, std::string>> ListNetworkInterfaces()
{
  std::vector<std::pair<std::string, std::string>> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
  {
    LOG_WARNING(NETPLAY, "getifaddrs: {}", errno);
    return interfaces;
  }
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
  {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_LOOPBACK))
    {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
      interfaces.emplace_back(entry->ifa_name, text);
  }
  // The pairs hold their own copies of the strings, so the list can go now; the early return above
  // had no list to free.
  freeifaddrs(list);
  return interfaces;
}
}  // namespace NetPlay
