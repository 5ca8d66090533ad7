// The IP time-to-live of a socket's datagrams, which the traversal client lowers for one probe or
// hole punch at a time.

#pragma once

#include <cstdint>
#include <optional>

namespace Common
{
// The socket as its handle; nothing when the system will not say.
std::optional<int> GetSocketTtl(std::uintptr_t socket);
bool SetSocketTtl(std::uintptr_t socket, int ttl);
}  // namespace Common
