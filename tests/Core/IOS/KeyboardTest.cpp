#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/CoreTiming.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/USB_KBD/HostKeyboard.h"
#include "IPCClient.h"
#include "InputCommon/ControlReference/ControlReference.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

// Like the X server's keymap, the keys are taken at each poll, so a device that does not poll
// sees none.
class PressedKeys final : public HostKeyboard
{
public:
  void Poll() override { m_polled = down; }
  bool IsKeyDown(u8 virtual_key) override { return m_polled.contains(virtual_key); }
  std::set<u8> down;

private:
  std::set<u8> m_polled;
};

// "/dev/usb/kbd" of an older IOS, with the host's keyboard played by the test.
class Keyboard : public testing::Test
{
protected:
  void Boot(std::string layout = {})
  {
    const std::string ini = File::GetUserPath(UserPathIndex::MainConfigFile);
    if (layout.empty())
      File::Delete(ini);
    else
      ASSERT_TRUE(File::CreateFullPath(ini) &&
                  File::WriteStringToFile(ini, "[USB Keyboard]\nLayout = " + layout + "\n"));
    machine = std::make_unique<Support::Machine>(Support::Machine::Options{
        .program = "wii_idle.dol", .settings = {"Main.Core.WiiKeyboard=True"}});
    Core::System& system = machine->GetSystem();
    system.SetIOS(std::make_unique<EmulationKernel>(system, 56));
    client = std::make_unique<Support::IPCClient>(*machine);
    fd = client->Open("/dev/usb/kbd");
  }

  // Lets a few IOS updates go by, each of which polls the keys.
  void Poll() { machine->RunTicks(2'000'000); }

  Bytes Message(u8 modifiers, Bytes keys = {})
  {
    Bytes message = {0, 0, 0, 2, 0, 0, 0, 0, modifiers, 0};
    keys.resize(6);
    message.insert(message.end(), keys.begin(), keys.end());
    return message;
  }

  PressedKeys keys;
  ScopedHostKeyboard scoped{keys};
  std::unique_ptr<Support::Machine> machine;
  std::unique_ptr<Support::IPCClient> client;
  s32 fd = -1;
};
}  // namespace

TEST_F(Keyboard, PressAndReleaseEachMakeAMessage)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_GE(fd, 0);
  keys.down = {0x41};
  Poll();
  Bytes message;
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0, {0x04}));
  keys.down = {};
  Poll();
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0));

  // Nothing queued: answered 0, and the buffer keeps its bytes.
  const Support::IPCClient::Pending empty = client->SendIOCtl(fd, 0, {}, 16);
  EXPECT_EQ(client->WaitFor(empty), 0);
  EXPECT_EQ(client->ReadBuffer(empty, 0), Bytes(16, 0));

  keys.down = {0xA4};
  Poll();
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0x04)) << "left Alt";
  keys.down = {0xA5};
  Poll();
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0x40)) << "right Alt";
}

TEST_F(Keyboard, ASeventhKeyWaitsForTheNextPollWithTheSixth)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  keys.down = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
  Poll();
  Bytes message;
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0, {0x09, 0x0A}));
}

TEST_F(Keyboard, TheLayoutComesFromTheSettingsFile)
{
  ASSERT_NO_FATAL_FAILURE(Boot("1"));
  keys.down = {0x41};
  Poll();
  Bytes message;
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0, {0x14})) << "AZERTY";

  machine.reset();
  keys.down = {};
  ASSERT_NO_FATAL_FAILURE(Boot("0x2"));
  keys.down = {0x41, 0xA0};
  Poll();
  EXPECT_EQ(client->IOCtl(fd, 0, {}, &message, 16), 0);
  EXPECT_EQ(message, Message(0x02)) << "no table: only the modifiers count";
}

TEST_F(Keyboard, NothingIsReadWhileTheInputGateIsClosed)
{
  ASSERT_NO_FATAL_FAILURE(Boot());
  // The gate belongs to a thread, so it is shut where the updates run, and kept shut against the
  // video interface, which opens it at each of its polls while the window has the focus.
  static bool s_shut;
  static CoreTiming::EventType* s_gate;
  CoreTiming::CoreTimingManager& timing = machine->GetSystem().GetCoreTiming();
  s_gate = timing.RegisterEvent("InputGate", [](Core::System& system, u64, s64) {
    ControllerEmu::ControlReference::SetInputGate(!s_shut);
    if (s_shut)
      system.GetCoreTiming().ScheduleEvent(10'000, s_gate);
  });
  s_shut = true;
  timing.ScheduleEvent(0, s_gate);
  keys.down = {0x41};
  Poll();
  s_shut = false;
  keys.down = {};
  Poll();
  const Support::IPCClient::Pending empty = client->SendIOCtl(fd, 0, {}, 16);
  EXPECT_EQ(client->WaitFor(empty), 0);
  EXPECT_EQ(client->ReadBuffer(empty, 0), Bytes(16, 0)) << "the key typed meanwhile is lost";
}
