// One netplay message as a stranger may send it, handed to the handlers of the running system over
// loopback: a client hears it from its host, and a host hears it from an admitted player. Each
// side is then pinged, and its answer shows that the message was handled before the next one.

#include <cstdlib>
#include <memory>
#include <span>
#include <thread>

#include "Common/UserPaths.h"
#include "Core/NetPlay/NetPlayProto.h"
#include "Core/NetPlay/SessionFixtures.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
using NetPlay::MessageID;
using NetPlayTest::Bytes;

Bytes WithToken(MessageID id, u32 token)
{
  Bytes message{u8(id)};
  NetPlayTest::AppendU32(message, token);
  return message;
}

// A client connected to a host of the target's own, which speaks the input's bytes.
class ClientSide
{
public:
  ClientSide()
  {
    std::thread connecting([&] {
      m_client = std::make_unique<NetPlayTest::ScriptedClient>(m_host.Port(), m_ui, "Ann",
                                                               std::vector<u16>{});
    });
    m_host.Receive();
    m_host.Send({u8(NetPlay::ConnectionCode::Accepted), 2});
    connecting.join();
    if (!m_client->IsConnected())
      std::abort();
  }

  ~ClientSide()
  {
    std::atomic<bool> left = false;
    std::thread leaving([&] {
      m_client.reset();
      left = true;
    });
    m_host.ServiceUntil(left);
    leaving.join();
  }

  ClientSide(const ClientSide&) = delete;
  ClientSide& operator=(const ClientSide&) = delete;

  void Deliver(const Bytes& message)
  {
    m_host.Send(message);
    // The client answers a ping after every message it read before it; a client that no longer
    // answers has hung on the message.
    const Bytes pong = WithToken(MessageID::Pong, ++m_token);
    m_host.Send(WithToken(MessageID::Ping, m_token));
    while (true)
    {
      const std::optional<Bytes> reply = m_host.ReceiveMessage(MessageID::Pong);
      if (!reply)
        std::abort();
      if (*reply == pong)
        return;
    }
  }

private:
  NetPlayTest::RawHost m_host;
  NetPlayTest::RecordingUI m_ui;
  std::unique_ptr<NetPlayTest::ScriptedClient> m_client;
  u32 m_token = 0;
};

// A host with one admitted player of the target's own; a message that disconnects it is followed
// by a new player.
class HostSide
{
public:
  void Deliver(const Bytes& message)
  {
    if (!m_player || !m_player->IsConnected())
      m_player = NetPlayTest::ReadyPeer(m_session.Port(), "Eve");
    m_player->Send(message);
    // The host answers every pong, and ignores one whose token it did not send.
    m_player->Send(WithToken(MessageID::Pong, 0));
    if (!m_player->ReceiveMessage(MessageID::PlayerPingData))
      m_player.reset();
  }

private:
  NetPlayTest::Session m_session;
  std::unique_ptr<NetPlayTest::RawPeer> m_player;
};

// What the save messages write goes into a user folder of the target's own.
struct UserFolder
{
  UserFolder() { File::SetUserPath(UserPathIndex::RootDir, Fuzz::EmptyFolder()); }
};

struct Sides
{
  UserFolder user_folder;
  ClientSide client;
  HostSide host;
};

Sides& TheSides()
{
  static Sides* const sides = [] {
    auto* made = new Sides;
    // Before the settings and the log that the sides use are torn down.
    std::atexit([] { delete &TheSides(); });
    return made;
  }();
  return *sides;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  Fuzz::IgnoreAlerts();
  if (size == 0)
    return 0;
  const Bytes message(data, data + size);
  Sides& sides = TheSides();
  sides.client.Deliver(message);
  sides.host.Deliver(message);
  return 0;
}
