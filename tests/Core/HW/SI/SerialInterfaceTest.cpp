/*
 * Drives the emulated serial interface through its memory-mapped registers, as a guest program
 * would, and checks what the devices answer. Pad input comes from a movie that repeats one state.
 * A poll leaves its result in the input registers, while the reply to a direct request comes back
 * through the buffer. Timed behaviour needs machine ticks or fields to pass between the steps.
 */
#include <random>

#include <gtest/gtest.h>

#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/Devices/Keyboard.h"
#include "Core/HW/SI/SI.h"
#include "Core/Movie.h"
#include "InputCommon/GCPadStatus.h"
#include "Support/AlertCapture.h"
#include "Support/Machine.h"
#include "Support/Snapshot.h"

namespace
{
using namespace SerialInterface;
using enum SIDeviceType;

enum : u32
{
  OUTPUT = 0x00,
  INPUT_HIGH = 0x04,
  INPUT_LOW = 0x08,
  POLL = 0x30,
  CONTROL = 0x34,
  STATUS = 0x38,
  BUFFER = 0x80,

  START = 1,
  INPUT_MASK = 1u << 27,
  COMMUNICATION_ERROR = 1u << 29,
  TRANSFER_DONE = 1u << 31,
  SEND = 1u << 31,
};

constexpr u64 SECOND = 486'000'000;

// The pad is played by a movie, so that no input device of the host is needed.
class Serial : public testing::Test
{
protected:
  u32 Get(u32 offset) { return machine.ReadRegister<u32>(0x0C00'6400 + offset); }
  void Set(u32 offset, u32 value) { machine.WriteRegister<u32>(0x0C00'6400 + offset, value); }

  // A request alone leaves the port empty for over a second of machine time, so the device is also
  // installed directly and can answer at once.
  void Plug(SIDeviceType type)
  {
    serial.RequestDevice(type, 0);
    serial.InstallDevice(CreateSIDevice(system, type, 0));
  }

  void Hold(const GCPadStatus& status)
  {
    Movie::Recording recording;
    recording.controllers[0] = Movie::ControllerKind::Pad;
    recording.input.assign(2000, Movie::ControllerRecord::From(status));
    system.GetMovie().EndMovie();
    system.GetMovie().BeginPlayingInput(std::move(recording));
  }

  void Send(u32 command)
  {
    Set(OUTPUT, command);
    Set(STATUS, SEND);
  }

  u64 Poll()
  {
    serial.PollDevices();
    return u64(Get(INPUT_HIGH)) << 32 | Get(INPUT_LOW);
  }

  // The first eight bytes of the reply.
  u64 Ask(u8 request, u32 channel = 0)
  {
    // The request is the first byte sent, so it sits in the top byte. Clearing the rest keeps an
    // older reply out of the result.
    Set(BUFFER, request << 24);
    Set(BUFFER + 4, 0);
    Set(CONTROL, TRANSFER_DONE | 1 << 16 | channel << 1 | START);
    return u64(Get(BUFFER)) << 32 | Get(BUFFER + 4);
  }

  bool Interrupts() { return machine.ReadRegister<u32>(0x0C00'3000) & 8; }

  Support::Machine machine{{.core = "jit"}};
  Core::System& system = machine.GetSystem();
  SerialInterfaceManager& serial = system.GetSerialInterface();
};

TEST_F(Serial, EachDeviceAnswersInItsOwnWay)
{
  struct Case
  {
    SIDeviceType type;
    u8 mode;
    u32 id;
    u64 poll;
  };
  // The mode decides how the last four bytes are packed. With the substick at 0x56, 0x78 and the
  // triggers at 0x41, 0x23, mode 0 cuts the triggers to 4 and 2 (5678'42), mode 1 the substick to
  // 5 and 7 (57'4123), and mode 2 both (57'42).
  constexpr Case CASES[] = {
      {Controller, 0, 0x0900'0000, 0x05E8'12FF'5678'42F0},
      {Controller, 1, 0x0900'0000, 0x05E8'12FF'5741'23F0},
      {Controller, 2, 0x0900'0000, 0x05E8'12FF'5742'FF00},
      {Controller, 3, 0x0900'0000, 0x05E8'12FF'5678'4123},
      {Controller, 4, 0x0900'0000, 0x05E8'12FF'5678'FF00},
      {Controller, 8, 0x0900'0000, 0x05E8'12FF'5678'FF00},
      {Bongos, 3, 0x0900'0000, 0x0520'0000'5678'4123},
      {DanceMat, 3, 0x0900'0300, 0x0908'8080'8080'FFFF},
      {SteeringWheel, 3, 0x0800'0000, 0x05E8'12FF'5678'4123},
      {SteeringWheel, 6, 0x0800'0000, 0x05E8'0812'FE00'4123},
  };

  Hold({.buttons = PAD_BUTTON_A | PAD_BUTTON_X | PAD_BUTTON_L | PAD_BUTTON_R | PAD_BUTTON_UP,
        .stickX = 0x12,
        .stickY = 0xFF,
        .substickX = 0x56,
        .substickY = 0x78,
        .triggerLeft = 0x41,
        .triggerRight = 0x23});
  for (const auto& [type, mode, id, poll] : CASES)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(type) << ", mode " << int(mode));
    Plug(type);
    Send(0x40'0000 | mode << 8);
    EXPECT_EQ(Ask(0x00) >> 32, id);
    EXPECT_EQ(Poll(), poll);
  }

  // The mode stays while the port is being polled.
  Plug(Controller);
  // With polling on, mode 0 must not take hold: its layout would end in 42F0, while that of mode 3
  // ends in 4123.
  Set(POLL, Get(POLL) | 0x80);
  Send(0x40'0000);
  EXPECT_EQ(Ask(0x40), 0x05E8'12FF'5678'4123u);
}

TEST_F(Serial, APollInterruptsUntilItsInputIsRead)
{
  Hold({});
  Set(CONTROL, INPUT_MASK);
  machine.RunFields(2);
  // 0x2000'0000 announces input on port 0 and goes away when INPUT_LOW is read. The three empty
  // ports show as 0x08 in a byte each, and writing such a bit back clears it, here for port 1
  // alone.
  EXPECT_EQ(Get(STATUS), 0x2008'0808u);
  EXPECT_TRUE(Interrupts());
  EXPECT_EQ(Get(INPUT_LOW), 0x8080'0000u);
  EXPECT_FALSE(Interrupts());
  Set(STATUS, 0x0008'0000);
  EXPECT_EQ(Get(STATUS), 0x0000'0808u);
}

TEST_F(Serial, AnUnpluggedPadDoesNotKeepItsButtonsDown)
{
  for (const SIDeviceType type : {Controller, Bongos, AdapterController})
  {
    Plug(type);
    Set(INPUT_HIGH, 0);
    Hold({.buttons = PAD_BUTTON_A});
    EXPECT_EQ(Poll() >> 56, 0x01u);
    Hold({.isConnected = false});
    EXPECT_EQ(Poll() >> 62, 3u);
    Ask(0x00);
    EXPECT_TRUE(Get(CONTROL) & COMMUNICATION_ERROR);
  }
  system.GetMovie().EndMovie();
  EXPECT_EQ(Ask(0x00) >> 32, 8u);
}

TEST_F(Serial, ARequestWithoutAReplyLetsTimePass)
{
  Hold({});
  Ask(0x1D);
  machine.RunTicks(100'000);
  // A device that does not reply leaves the transfer running, while the empty port below ends its
  // transfer.
  EXPECT_EQ(Get(CONTROL) & (START | TRANSFER_DONE), START);
  Ask(0x00, 1);
  EXPECT_EQ(Get(CONTROL) & (START | TRANSFER_DONE), TRANSFER_DONE);
}

TEST_F(Serial, AHeldCombinationTakesANewOriginAfterThreeSeconds)
{
  Hold({.buttons = PAD_BUTTON_X | PAD_BUTTON_Y | PAD_BUTTON_START | PAD_BUTTON_Z, .stickX = 0x90});
  machine.RunTicks(3 * SECOND);
  // At exactly three seconds the old centre of 0x80 still stands; the extra fields carry the hold
  // past the limit.
  EXPECT_EQ(Ask(0x41), 0x0000'8080'8080'0000u);
  machine.RunFields(3);
  EXPECT_EQ(Ask(0x41), 0x0000'9080'8080'0000u);

  const std::vector<u8> state = Support::Save(serial);
  // Another device takes the port, so that loading must bring back the pad as well as its origin.
  Plug(Keyboard);
  ASSERT_TRUE(Support::Load(serial, state));
  EXPECT_EQ(Ask(0x42), 0x0000'9080'8080'0000u);
}

TEST_F(Serial, BXAndStartHeldForThreeSecondsPressReset)
{
  const auto released = [&] {
    return (system.GetProcessorInterface().GetCause() &
            ProcessorInterface::INT_CAUSE_RESET_RELEASED) != 0;
  };
  ASSERT_TRUE(released());
  // A as an extra button spoils the combination, a direction does not.
  for (const u16 extra : {PAD_BUTTON_A, PAD_BUTTON_LEFT})
  {
    SCOPED_TRACE(extra);
    Hold({.buttons = u16(PAD_BUTTON_B | PAD_BUTTON_X | PAD_BUTTON_START | extra)});
    machine.RunTicks(3 * SECOND);
    machine.RunFields(3);
    EXPECT_EQ(released(), extra == PAD_BUTTON_A);
  }
}

TEST_F(Serial, APortIsEmptyForASecondBetweenTwoDevices)
{
  serial.RequestDevice(Keyboard, 0);
  machine.RunTicks(SECOND);
  EXPECT_EQ(serial.GetDeviceType(0), None);
  machine.RunFields(4);
  EXPECT_EQ(Ask(0xFF) >> 32, 0x0820'0000u);
  for (int count = 0; count < 17; ++count)
    Send(0x54'0000);
  // The first byte is a count that wraps: 17 commands leave 17 % 16 = 1.
  EXPECT_EQ(Ask(0x54), 0x0100'0000'0000'0001u);
}

TEST_F(Serial, SurvivesRandomRegisterWrites)
{
  const Support::AlertCapture alerts;
  std::mt19937 random(1);
  for (int type = -1; type <= 14; ++type)
  {
    Hold({});
    Plug(SIDeviceType(type));
    for (int round = 0; round < 500; ++round)
      Set(random() % 2 ? random() % 16 * 4 : u32(BUFFER), random());
    machine.RunFields(1);
  }
  EXPECT_EQ(alerts.Count("does not support emulated GBA"), 1u);
}

TEST(SerialKeyboard, ReportsTheFirstThreeKeys)
{
  using Codes = std::array<u8, 3>;
  // Bits count from the lowest up, word by word: bits 5 and 6 of the first word give 0x10 and
  // 0x11, bit 0 of the second gives 0x1B, and the fourth key is dropped.
  EXPECT_EQ(CSIDevice_Keyboard::MapKeys({{0x0060, 0x0003}}), (Codes{0x10, 0x11, 0x1B}));
  // Thirteen bits are set but only two have codes, so the third place stays 0.
  EXPECT_EQ(CSIDevice_Keyboard::MapKeys({{0, 0, 0, 0, 0x0080, 0xFFF0}}), (Codes{0x53, 0x61, 0}));
}
}  // namespace
