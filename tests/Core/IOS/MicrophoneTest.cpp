/*
 * Plays both sides of two emulated USB microphones: a guest that talks to "/dev/usb/ven" through
 * IPC, and a host whose sound arrives as a scheduled event while the machine runs. Each fixture
 * boots a machine with one device switched on and finds that device's ID in the device list; its
 * helpers then build 32-byte request records that begin with the ID. Samples go in through
 * StoreSamples and come out through isochronous reads, where the tests compare order and byte
 * order. The first isochronous read attaches the device, so it has to come before any use of the
 * microphone object.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Core/CoreTiming.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Emulated/LogitechMic.h"
#include "Core/IOS/USB/Emulated/WiiSpeak.h"
#include "Core/IOS/USB/USBScanner.h"
#include "IPCClient.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
using Bytes = std::vector<u8>;

// Ten packets of 96 bytes make 960 bytes, or 480 samples of 16 bits, which is 10 ms at 48000 Hz.
constexpr u32 PACKETS = 10;
constexpr u32 PACKET_SIZE = 96;

// The Logitech microphone on "/dev/usb/ven", with its streaming interface's entry.
class LogitechMicOverUSB : public testing::Test
{
protected:
  // Leaves streaming_id empty when the open or the listing fails or no entry matches, so a test
  // that depends on it first checks that it has four bytes.
  LogitechMicOverUSB()
      : machine({.program = "wii_idle.dol",
                 .settings = {"Main.EmulatedUSBDevices.EmulateLogitechMic1=True"}}),
        client(machine)
  {
    ven = client.Open("/dev/usb/ven");
    Bytes change;
    // The list has 12 bytes per entry, so 0x180 bytes leave room for 32 of them. A negative result
    // runs the loop zero times.
    const s32 count = client.IOCtl(ven, 1, {}, &change, 0x180);
    for (s32 i = 0; i < count; ++i)
    {
      // Byte 10 tells the entries of one device apart; the one that holds 1 there is the streaming
      // interface, and its first four bytes are the ID that requests must carry.
      if (change[12 * i + 10] == 1)
        streaming_id.assign(change.begin() + 12 * i, change.begin() + 12 * i + 4);
    }
  }

  // Bytes that no field names stay zero. The fields are copied after the ID, and nothing checks
  // that an offset and its bytes stay within the 32.
  Bytes Record(std::initializer_list<std::pair<size_t, Bytes>> fields) const
  {
    Bytes record(32);
    std::ranges::copy(streaming_id, record.begin());
    for (const auto& [offset, bytes] : fields)
      std::ranges::copy(bytes, record.begin() + offset);
    return record;
  }

  // An isochronous read of ten 96-byte packets: the packet sizes that came back, and the data.
  std::pair<std::vector<u16>, Bytes> ReadPackets()
  {
    // The sizes are big-endian 16-bit words, so 96 goes in as 0x00, 0x60. The reply overwrites
    // them with the size that each packet really had.
    Bytes sizes;
    for (u32 i = 0; i < PACKETS; ++i)
      sizes.insert(sizes.end(), {u8(PACKET_SIZE >> 8), u8(PACKET_SIZE)});
    std::vector<Bytes> io = {sizes, Bytes(PACKETS * PACKET_SIZE), Bytes()};
    // Byte 16 holds the packet count and byte 17 the endpoint. The result is 960 even when the
    // packets come back empty, so a caller has to look at the sizes to know how much sound there
    // is.
    EXPECT_EQ(client.IOCtlV(ven, 20, {Record({{16, {PACKETS}}, {17, {0x84}}})}, io),
              s32(PACKETS * PACKET_SIZE));
    std::vector<u16> results;
    for (u32 i = 0; i < PACKETS; ++i)
      results.push_back(u16(io[0][2 * i] << 8 | io[0][2 * i + 1]));
    return {results, io[1]};
  }

  // The data come back in `data`; nothing past them may be written.
  s32 Control(u8 type, u8 request, u16 value, u16 index, Bytes& data)
  {
    // The value and the index go in big-endian, in bytes 10 to 13 of the record. The data buffer
    // is sent with the caller's contents, which serve as input for a set and as a filler to be
    // overwritten for a get.
    const Support::IPCClient::Pending pending = client.SendIOCtlV(
        ven, 18,
        {Record({{8, {type, request, u8(value >> 8), u8(value), u8(index >> 8), u8(index)}}})},
        {data});
    // An unanswered request throws, so that it can't be mistaken for one of the negative results
    // that the tests expect.
    const std::optional<s32> result = client.WaitFor(pending);
    if (!result)
      throw std::runtime_error("the control request was never answered");
    if (!data.empty())
    {
      // Buffer 0 is the record and buffer 1 the data. The guard behind the buffer shows whether
      // the device wrote more than the length that was asked for.
      data = client.ReadBuffer(pending, 1);
      EXPECT_TRUE(client.GuardIsIntact(pending, 1)) << "written past the transfer's length";
    }
    return *result;
  }

  // The host device's sound arrives while the machine runs, as the stream's callback would bring
  // it; with emulation paused it is dropped.
  void Record(std::span<const s16> samples)
  {
    // The callback is a lambda without captures, so the microphone and the samples reach it
    // through statics. The span doesn't own its samples; they have to live until RunTicks returns,
    // which is when the event has run.
    static USB::Microphone* s_microphone;
    static std::span<const s16> s_samples;
    // ReadPackets has to have run before this, because the microphone exists only once the device
    // is attached.
    s_microphone = Mic().GetMicrophone();
    s_samples = samples;
    CoreTiming::CoreTimingManager& timing = machine.GetSystem().GetCoreTiming();
    CoreTiming::EventType* const input = timing.RegisterEvent(
        "MicrophoneInput", [](Core::System&, u64, s64) { s_microphone->StoreSamples(s_samples); });
    timing.ScheduleEvent(0, input);
    machine.RunTicks(1000);
  }

  USB::LogitechMic& Mic()
  {
    // The cast is unchecked and relies on the ID belonging to a Logitech microphone. A device that
    // isn't in the list makes at() throw.
    const auto devices = machine.GetSystem().GetIOS()->GetUSBScanner().GetDevices();
    return static_cast<USB::LogitechMic&>(*devices.at(USB::LogitechMic::IdOf(0)));
  }

  // The client is built on the machine, so the machine is declared first and destroyed last.
  Support::Machine machine;
  Support::IPCClient client;
  s32 ven = -1;
  Bytes streaming_id;
};
}  // namespace

TEST_F(LogitechMicOverUSB, AToneComesOutInOrderInIsochronousPackets)
{
  ASSERT_EQ(streaming_id.size(), 4u);
  // Nothing recorded yet: every packet is empty. The read attaches the device.
  const auto [empty_sizes, empty_data] = ReadPackets();
  EXPECT_EQ(empty_sizes, std::vector<u16>(PACKETS, 0));
  ASSERT_NE(Mic().GetMicrophone(), nullptr);

  std::vector<s16> tone(PACKETS * PACKET_SIZE);
  // 1000 Hz at 48000 Hz repeats every 48 samples: sample 12 is the crest, 12000, and sample 36 the
  // trough, -12000. A lost, doubled or swapped sample therefore shows up in the comparison.
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = s16(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000)));
  Record(tone);

  // The tone has 960 samples and a read takes 480, so the second pass compares from tone[480] on.
  for (size_t half = 0; half < 2; ++half)
  {
    const auto [sizes, data] = ReadPackets();
    EXPECT_EQ(sizes, std::vector<u16>(PACKETS, PACKET_SIZE));
    for (size_t i = 0; i < data.size() / 2; ++i)
    {
      // The samples come out least significant byte first, unlike the packet sizes.
      const s16 sample = s16(data[2 * i] | data[2 * i + 1] << 8);
      ASSERT_EQ(sample, tone[half * tone.size() / 2 + i]) << "sample " << i << " of read " << half;
    }
  }
  EXPECT_EQ(ReadPackets().first, std::vector<u16>(PACKETS, 0)) << "all of it was read";
}

TEST_F(LogitechMicOverUSB, AnOverflowingRingKeepsTheNewestSamplesInOrder)
{
  // Attaches the device; without it GetMicrophone has nothing to give.
  ReadPackets();
  // Stored directly while the machine isn't running, unlike in Record, so these samples must not
  // show up in the read further down.
  Mic().GetMicrophone()->StoreSamples(std::vector<s16>(64, 1));
  ASSERT_FALSE(Mic().GetMicrophone()->HasSamples(1)) << "paused, the input is dropped";
  // 128 ms at 48000 Hz, and 64 more.
  constexpr size_t RING = 6144;
  // 6208 samples go into room for 6144, so samples 0 to 63 are overwritten and the first one read
  // is 64. Each sample's value is its position, which makes the expected numbers easy to check.
  std::vector<s16> ramp(RING + 64);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = s16(i);
  Record(ramp);
  const auto [sizes, data] = ReadPackets();
  ASSERT_EQ(sizes[0], PACKET_SIZE);
  EXPECT_EQ(s16(data[0] | data[1] << 8), 64) << "the oldest sample that was kept";
  EXPECT_EQ(s16(data[2] | data[3] << 8), 65);
}

TEST_F(LogitechMicOverUSB, AudioControlsRespectTheirLengthsAndRates)
{
  ReadPackets();
  // The rate is sent least significant byte first: 0x22, 0x56, 0x00 is 0x005622, or 22050 Hz. The
  // get hands the three bytes back in the opposite order and returns their count, where the set
  // returns 0.
  Bytes rate = {0x22, 0x56, 0x00};
  EXPECT_EQ(Control(0x22, 0x01, 0x0100, 0x0084, rate), 0);
  Bytes read_back(3);
  EXPECT_EQ(Control(0x22, 0x81, 0x0100, 0x0084, read_back), 3);
  EXPECT_EQ(read_back, (Bytes{0x00, 0x56, 0x22}));

  // 100 Hz is refused for its value. The next one, 0xAC44 or 44100 Hz, is refused for having two
  // bytes in place of three.
  Bytes too_slow = {100, 0, 0};
  EXPECT_EQ(Control(0x22, 0x01, 0x0100, 0x0084, too_slow), -3);
  Bytes short_rate = {0x44, 0xAC};
  EXPECT_EQ(Control(0x22, 0x01, 0x0100, 0x0084, short_rate), -3);
  EXPECT_EQ(Mic().GetSampler().sampling_rate, 22050u) << "refused requests change nothing";

  Bytes volume = {0x08, 0x00};
  EXPECT_EQ(Control(0x21, 0x01, 0x0201, 0x0200, volume), 0);
  // The volume has two bytes, and the result says 2 although the buffer holds one. The filler 0xEE
  // must give way to the first byte, and the guard in Control catches a second one.
  Bytes one_byte(1, 0xEE);
  EXPECT_EQ(Control(0xA1, 0x81, 0x0201, 0x0200, one_byte), 2);
  EXPECT_EQ(one_byte, Bytes{0x08}) << "never written beyond the transfer's length";
  // The low byte of the value picks the channel, and 2 is refused where 1 was accepted.
  Bytes channel_two = {0x08, 0x00};
  EXPECT_EQ(Control(0x21, 0x01, 0x0202, 0x0200, channel_two), -3);

  // Nine bytes are the length of a USB configuration descriptor's header. Its total length, 0x79,
  // 0x00, is 121 bytes, so the answer has to be cut to what was asked for.
  Bytes header(9);
  EXPECT_EQ(Control(0x80, 0x06, 0x0200, 0x0000, header), 0);
  EXPECT_EQ(header, (Bytes{0x09, 0x02, 0x79, 0x00, 0x02, 0x01, 0x03, 0x80, 0x3C}));
}

namespace
{
// The Wii Speak on "/dev/usb/ven": its one entry, and its vendor requests.
class WiiSpeakOverUSB : public testing::Test
{
protected:
  // Takes the ID only when the list has exactly one entry; otherwise id stays empty and the first
  // assertion of each test fails.
  WiiSpeakOverUSB()
      : machine({.program = "wii_idle.dol",
                 .settings = {"Main.EmulatedUSBDevices.EmulateWiiSpeak=True",
                              "Main.EmulatedUSBDevices.WiiSpeakMuted=False"}}),
        client(machine)
  {
    ven = client.Open("/dev/usb/ven");
    Bytes change;
    if (client.IOCtl(ven, 1, {}, &change, 0x180) == 1)
      id.assign(change.begin(), change.begin() + 4);
  }

  // Like the other fixture's Control, but with the value and the index left at zero. The register
  // requests carry their arguments in the data.
  s32 Vendor(u8 type, u8 request, Bytes& data)
  {
    Bytes record(32);
    std::ranges::copy(id, record.begin());
    record[8] = type;
    record[9] = request;
    const Support::IPCClient::Pending pending = client.SendIOCtlV(ven, 18, {record}, {data});
    const std::optional<s32> result = client.WaitFor(pending);
    if (!result)
      throw std::runtime_error("the vendor request was never answered");
    if (!data.empty())
    {
      data = client.ReadBuffer(pending, 1);
      EXPECT_TRUE(client.GuardIsIntact(pending, 1)) << "written past the transfer's length";
    }
    return result.value();
  }

  // The data are a zero, the register and two big-endian words: SetRegister(0x04, 0x0301) sends 00
  // 04 03 01 00 00.
  Bytes SetRegister(u8 reg, u16 arg1, u16 arg2 = 0)
  {
    Bytes data = {0, reg, u8(arg1 >> 8), u8(arg1), u8(arg2 >> 8), u8(arg2)};
    EXPECT_EQ(Vendor(0x41, 1, data), 0);
    return data;
  }

  // The argument word that the get wrote.
  u16 GetRegister(u8 reg, u16 arg1 = 0, size_t argument = 0)
  {
    // Argument 0 is read from bytes 2 and 3, argument 1 from bytes 4 and 5.
    Bytes data = {0, reg, u8(arg1 >> 8), u8(arg1), 0, 0};
    EXPECT_EQ(Vendor(0xC1, 2, data), 0);
    return u16(data[2 + 2 * argument] << 8 | data[3 + 2 * argument]);
  }

  Support::Machine machine;
  Support::IPCClient client;
  s32 ven = -1;
  Bytes id;
};
}  // namespace

TEST_F(WiiSpeakOverUSB, RegistersAndTheHandshakeReadBackAsTheGuestSetThem)
{
  ASSERT_EQ(id.size(), 4u);
  Bytes none;
  EXPECT_EQ(Vendor(0x41, 0, none), 0);
  Bytes answer(1);
  // The same request is made twice in a row and has to answer 0 first and 1 afterwards.
  EXPECT_EQ(Vendor(0xC1, 6, answer), 0);
  EXPECT_EQ(answer[0], 0);
  EXPECT_EQ(Vendor(0xC1, 6, answer), 0);
  EXPECT_EQ(answer[0], 1);

  SetRegister(0x04, 0x0301);
  EXPECT_EQ(GetRegister(0x04), 0x0301) << "15 dB, bits 8 and 9 aside";
  SetRegister(0x03, 2);
  EXPECT_EQ(GetRegister(0x02), 3) << "register 3 is register 2, and code 2 becomes 16 kHz";

  // A get of two bytes names the register and writes nothing past them.
  Bytes two = {0, 0x00};
  // With two bytes there is no room for an argument, so the request succeeds without delivering
  // one; the guard check in Vendor covers the bytes behind them.
  EXPECT_EQ(Vendor(0xC1, 2, two), 0);
  EXPECT_EQ(two, (Bytes{0, 0x00}));
}

TEST_F(WiiSpeakOverUSB, SamplesReachTheGuestMostSignificantByteFirstOnceSamplingIsOn)
{
  ASSERT_EQ(id.size(), 4u);
  Bytes record(32);
  std::ranges::copy(id, record.begin());
  record[16] = 2;
  record[17] = 0x81;
  // Asks for two packets of 64 bytes, 64 samples in total. The buffers are made anew for each
  // call, since the reply replaces them. Here success is 0, not the byte count that the Logitech
  // microphone gives.
  const auto read = [&] {
    std::vector<Bytes> io = {{0, 64, 0, 64}, Bytes(128), Bytes()};
    EXPECT_EQ(client.IOCtlV(ven, 20, {record}, io), 0);
    return io;
  };
  // Attaches the device, which is what makes the microphone below available.
  read();
  auto& speak = static_cast<USB::WiiSpeak&>(
      *machine.GetSystem().GetIOS()->GetUSBScanner().GetDevices().at(USB::WiiSpeak::DEVICE_ID));
  ASSERT_NE(speak.GetMicrophone(), nullptr);
  static USB::Microphone* s_microphone;
  s_microphone = speak.GetMicrophone();
  CoreTiming::CoreTimingManager& timing = machine.GetSystem().GetCoreTiming();
  CoreTiming::EventType* const input =
      timing.RegisterEvent("WiiSpeakInput", [](Core::System&, u64, s64) {
        // Each run of the event delivers 128 samples, from 0x0100 to 0x017F. That is twice what
        // one read takes, so both packets can be full.
        std::vector<s16> samples(128);
        for (size_t i = 0; i < samples.size(); ++i)
          samples[i] = s16(0x0100 + i);
        s_microphone->StoreSamples(samples);
      });

  timing.ScheduleEvent(0, input);
  machine.RunTicks(1000);
  EXPECT_EQ(read()[0], (Bytes{0, 0, 0, 0})) << "nothing is kept while the sampler is off";

  // Register 0 switches sampling on. The same event then runs again, so the setting is the one
  // thing that differs from the empty read above.
  SetRegister(0x00, 1);
  timing.ScheduleEvent(0, input);
  machine.RunTicks(1000);
  const std::vector<Bytes> io = read();
  EXPECT_EQ(io[0], (Bytes{0, 64, 0, 64}));
  // The first two samples are 0x0100 and 0x0101, so the high byte comes first.
  EXPECT_EQ(Bytes(io[1].begin(), io[1].begin() + 4), (Bytes{0x01, 0x00, 0x01, 0x01}));

  // The loudness comes back in the second argument word, hence the 1. It's read before and after
  // muting, over the same stored samples.
  EXPECT_GT(GetRegister(0x38, 0x2004, 1), 0) << "the loudness of the last 128 samples";
  SetRegister(0x0C, 1);
  EXPECT_EQ(GetRegister(0x38, 0x2004, 1), 0) << "muted, it is silent";
}
