/*
 * Opens several connections to one named channel, in this process and from the helper program
 * channel_peer, and checks who hears a message and when a send or a connect is refused. Nothing
 * but the name joins the connections, and a message reaches those that exist when it is sent, so
 * the tests connect the receivers first. Sends and receives carry timeouts, which turn a stall
 * into a failed expectation.
 */
#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Support/BuildPaths.h"
#include "Support/Process.h"

namespace
{
using namespace std::chrono_literals;
using ExpansionInterface::SharedMemoryChannel;

// A name of this process alone, so that concurrent runs keep apart.
std::string FreshName()
{
  // The counter tells two names apart that are made within one tick of the clock.
  static std::atomic<int> count = 0;
  return fmt::format("brassvale-channel-test-{}-{}",
                     std::chrono::steady_clock::now().time_since_epoch().count(), count++);
}

// Length and bytes both follow from index, so a lost, swapped or cut message fails a plain
// comparison. Index 0 gives a single zero byte; index 1 gives 38 bytes that start 1, 8, 15,
// provided the limit is above 37. The remainder keeps the length between 1 and MAX_MESSAGE_SIZE.
std::vector<u8> Pattern(int index)
{
  std::vector<u8> bytes(1 + (index * 37) % SharedMemoryChannel::MAX_MESSAGE_SIZE);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = u8(index + i * 7);
  return bytes;
}

// Comes back empty when nothing arrived in time. The buffer takes the largest message because
// Receive returns the full length even of one it has cut, and the resize would then pad the
// missing part with zeros.
std::vector<u8> Take(SharedMemoryChannel& channel, std::chrono::milliseconds timeout)
{
  std::vector<u8> message(SharedMemoryChannel::MAX_MESSAGE_SIZE);
  message.resize(channel.Receive(message, timeout));
  return message;
}

std::span<const u8> Bytes(std::string_view text)
{
  return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

// A thousand messages of every size to another process and back, while both sides send and
// receive at once and the inboxes fill time and again.
TEST(SharedMemoryChannel, MessagesCrossToAnotherProcessWholeAndInOrder)
{
  const std::string name = FreshName();
  const std::unique_ptr<SharedMemoryChannel> channel = SharedMemoryChannel::Connect(name);
  ASSERT_NE(channel, nullptr);
  auto peer = std::async(std::launch::async, [&] {
    return Support::RunProcess({Support::ProgramPath("channel_peer"), name, "echo"});
  });
  // The greeting shows that the peer is connected; a send before that would succeed with nobody
  // there to hear it.
  const std::vector<u8> hello = Take(*channel, 60s);
  ASSERT_EQ(std::string(hello.begin(), hello.end()), "hello");

  constexpr int MESSAGES = 1000;
  // Runs beside the loop below, since echoes left unread would fill this side's inbox and in time
  // hold up the peer and these sends. The result is the index of the first failed send, or
  // MESSAGES. If an ASSERT leaves the test, the future waits for its thread before the channel,
  // declared earlier, is destroyed.
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < MESSAGES; ++i)
    {
      if (!channel->Send(Pattern(i), 10s))
        return i;
    }
    return MESSAGES;
  });
  for (int i = 0; i < MESSAGES; ++i)
  {
    std::vector<u8> expected = Pattern(i);
    // The peer sends each byte back inverted, so message 0 returns as 0xFF.
    for (u8& byte : expected)
      byte = u8(~byte);
    const std::vector<u8> echo = Take(*channel, 20s);
    ASSERT_EQ(echo, expected) << "message " << i;
  }
  EXPECT_EQ(sender.get(), MESSAGES);
  EXPECT_TRUE(channel->Send(Bytes("bye"), 10s));
  const Support::ProcessResult result = peer.get();
  EXPECT_EQ(result.exit_code, 0) << result.errors;
}

TEST(SharedMemoryChannel, AConnectionHearsTheOthersButNotItself)
{
  const std::string name = FreshName();
  const auto first = SharedMemoryChannel::Connect(name);
  const auto second = SharedMemoryChannel::Connect(name);
  const auto third = SharedMemoryChannel::Connect(name);
  ASSERT_TRUE(first && second && third);

  ASSERT_TRUE(first->Send(Bytes("frame"), 1s));
  EXPECT_EQ(Take(*first, 0ms).size(), 0u);
  EXPECT_EQ(Take(*second, 1s), std::vector<u8>(Bytes("frame").begin(), Bytes("frame").end()));
  EXPECT_EQ(Take(*third, 1s).size(), 5u);
  EXPECT_EQ(Take(*second, 20ms).size(), 0u) << "nothing more waits";

  // What does not fit the buffer is cut, and the size says so.
  ASSERT_TRUE(second->Send(Bytes("longer"), 1s));
  std::array<u8, 3> small{};
  EXPECT_EQ(first->Receive(small, 1s), 6u);
  EXPECT_EQ(std::string(small.begin(), small.end()), "lon");

  // An empty message is refused as well; its length of 0 would look like a Receive that timed out.
  const std::vector<u8> oversized(SharedMemoryChannel::MAX_MESSAGE_SIZE + 1, 1);
  EXPECT_FALSE(first->Send(oversized, 1s));
  EXPECT_FALSE(first->Send({}, 1s));
}

// A connection that does not read holds the senders back, and lets them go as it reads or leaves.
TEST(SharedMemoryChannel, AFullInboxHoldsTheSenderBack)
{
  const std::string name = FreshName();
  const auto sender = SharedMemoryChannel::Connect(name);
  auto reader = SharedMemoryChannel::Connect(name);
  ASSERT_TRUE(sender && reader);
  for (u32 i = 0; i < SharedMemoryChannel::INBOX_MESSAGES; ++i)
    ASSERT_TRUE(sender->Send(Pattern(int(i)), 1s)) << i;
  EXPECT_FALSE(sender->Send(Pattern(99), 50ms));

  // Taking Pattern(0) frees one place and Pattern(100) fills it, so the inbox is full again for
  // the next check.
  auto waiting = std::async(std::launch::async, [&] { return sender->Send(Pattern(100), 20s); });
  EXPECT_EQ(Take(*reader, 1s), Pattern(0));
  EXPECT_TRUE(waiting.get());

  EXPECT_FALSE(sender->Send(Pattern(101), 50ms));
  reader.reset();
  EXPECT_TRUE(sender->Send(Pattern(102), 1s));
}

TEST(SharedMemoryChannel, ConnectionsAreLimitedAndComeFreeAgain)
{
  const std::string name = FreshName();
  std::vector<std::unique_ptr<SharedMemoryChannel>> connections;
  for (u32 i = 0; i < SharedMemoryChannel::MAX_CONNECTIONS; ++i)
  {
    connections.push_back(SharedMemoryChannel::Connect(name));
    ASSERT_NE(connections.back(), nullptr) << i;
  }
  EXPECT_EQ(SharedMemoryChannel::Connect(name), nullptr);
  // Destroying a connection gives its place back.
  connections.pop_back();
  EXPECT_NE(SharedMemoryChannel::Connect(name), nullptr);
}

// A process that ended without leaving holds nobody back.
TEST(SharedMemoryChannel, AConnectionOfAProcessThatDiedIsDropped)
{
  const std::string name = FreshName();
  const auto sender = SharedMemoryChannel::Connect(name);
  ASSERT_NE(sender, nullptr);
  const Support::ProcessResult result =
      Support::RunProcess({Support::ProgramPath("channel_peer"), name, "die"});
  ASSERT_NE(result.exit_code, 6) << "the peer could not connect";
  ASSERT_NE(result.exit_code, 0) << result.errors;
  // One message more than an inbox holds, so the last send would time out if the dead peer still
  // counted.
  for (u32 i = 0; i <= SharedMemoryChannel::INBOX_MESSAGES; ++i)
    ASSERT_TRUE(sender->Send(Pattern(int(i)), 2s)) << i;
}

// A process that died while it made the channel leaves it to the next one to come.
TEST(SharedMemoryChannel, AChannelWhoseMakerDiedIsMadeAnew)
{
  const std::string name = FreshName();
  const Support::ProcessResult result =
      Support::RunProcess({Support::ProgramPath("channel_peer"), name, "die-making"});
  // The usual status of a process ended by signal 9, so the peer did not exit by itself.
  ASSERT_EQ(result.exit_code, 128 + 9) << result.errors;

  const auto sender = SharedMemoryChannel::Connect(name);
  ASSERT_NE(sender, nullptr);
  const auto receiver = SharedMemoryChannel::Connect(name);
  ASSERT_NE(receiver, nullptr);
  ASSERT_TRUE(sender->Send(Bytes("after"), 2s));
  const std::vector<u8> message = Take(*receiver, 2s);
  EXPECT_EQ(std::string(message.begin(), message.end()), "after");
}
}  // namespace
