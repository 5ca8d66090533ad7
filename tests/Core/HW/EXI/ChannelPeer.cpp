// The other end of a shared-memory channel, in a process of its own.
//
//   channel_peer NAME echo   says "hello", then sends back each message with its bits inverted
//                            until one reads "bye"
//   channel_peer NAME die    connects and ends at once, without leaving the channel
//   channel_peer NAME die-making
//                            makes the channel's memory and ends before it is ready

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"
#include "Support/Process.h"

using ExpansionInterface::SharedMemoryChannel;

namespace
{
constexpr auto PATIENCE = std::chrono::seconds(20);

bool Send(SharedMemoryChannel& channel, std::string_view text)
{
  return channel.Send({reinterpret_cast<const u8*>(text.data()), text.size()}, PATIENCE);
}

int Echo(SharedMemoryChannel& channel)
{
  if (!Send(channel, "hello"))
    return 3;
  std::vector<u8> message(SharedMemoryChannel::MAX_MESSAGE_SIZE);
  while (true)
  {
    const std::size_t size = channel.Receive(message, PATIENCE);
    if (size == 0)
      return 4;
    if (std::string_view(reinterpret_cast<const char*>(message.data()), size) == "bye")
      return 0;
    for (std::size_t i = 0; i < size; ++i)
      message[i] = u8(~message[i]);
    if (!channel.Send({message.data(), size}, PATIENCE))
      return 5;
  }
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fputs("usage: channel_peer NAME echo|die|die-making\n", stderr);
    return 2;
  }
  if (std::string_view(argv[2]) == "die-making")
  {
    SharedMemoryChannel::Host::Open(argv[1], SharedMemoryChannel::LAYOUT_SIZE,
                                    [](void*) { Support::KillThisProcess(); });
    return 7;
  }
  const std::unique_ptr<SharedMemoryChannel> channel = SharedMemoryChannel::Connect(argv[1]);
  if (!channel)
    return 6;
  if (std::string_view(argv[2]) == "die")
    Support::KillThisProcess();
  return Echo(*channel);
}
