/*
 * Runs the guest program bluetooth.dol against a remote that the host scripts, and checks the
 * emulated Bluetooth path from both ends. BoundRemote fills slot 0 before the machine is built;
 * the guest's output report picks the mode, and from there Update sends a numbered report at its
 * calls. The guest's printed lines are parsed back into packets and counted, while two probe
 * devices on either side of the Bluetooth device measure what its update allocates. One test
 * without a guest checks the sizes and offsets of the SDP records.
 */
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IOFile.h"
#include "Common/PcapWriter.h"

#include "Core/HW/SystemTimers.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"
#include "Core/IOS/USB/Bluetooth/WiimoteSDP.h"
#include "Core/State.h"
#include "Support/AllocationCount.h"
#include "Support/Machine.h"

using namespace IOS::HLE;

namespace
{
// A remote that follows a script: A on every odd step, and the step in its last extension bytes.
class ScriptedRemote final : public WiimoteCommon::WiimoteSource
{
public:
  void StartEmulation() override { ++starts; }
  void StopEmulation() override { ++stops; }
  u8 GetDeviceIndex() const override { return index; }
  void SetDeviceIndex(u8 new_index) override { index = new_index; }
  void PrepareInput(WiimoteEmu::DesiredState* state, WiimoteCommon::SensorBarState) override
  {
    state->buttons = (step & 1) ? WiimoteEmu::BUTTON_A : 0;
  }
  void Update(const WiimoteEmu::DesiredState& state) override
  {
    // Until SendOutputReport has set the mode to 0x37 nothing is sent and step stays where it is,
    // so step counts delivered reports and not calls.
    if (mode != 0x37)
      return;
    std::array<u8, 22> report{};
    report[0] = mode;
    report[1] = u8(state.buttons);
    report[2] = u8(state.buttons >> 8);
    // The counter goes out low byte first: step 0x0123 puts 0x23 in byte 20 and 0x01 in byte 21.
    report[20] = u8(step);
    report[21] = u8(step >> 8);
    ++step;
    InterruptDataInputCallback(WiimoteCommon::HID_TYPE_DATA_INPUT, report.data(), report.size());
  }
  void SendOutputReport(const u8* report, u32 size) override
  {
    // Output report 0x12 carries the reporting mode in its third byte, hence the minimum size;
    // other reports leave the mode alone.
    if (size >= 3 && report[0] == 0x12)
      mode = report[2];
  }
  u16 GetPressedButtons() override { return 0; }

  u8 index = 0xFF;
  u8 mode = 0;
  u32 step = 0;
  int starts = 0;
  int stops = 0;
};

class BoundRemote
{
public:
  BoundRemote() { Wiimote::SetSlotSource(0, &remote); }
  // The slot lets go of the remote before the member is destroyed, since a destructor's body runs
  // ahead of its members' destruction. The tests declare this object before the machine, so it
  // also outlives the machine.
  ~BoundRemote() { Wiimote::SetSlotSource(0, nullptr); }

  ScriptedRemote remote;
};
}  // namespace

// A packet of the exchange that the guest printed, in the form of an HCI capture's record.
struct HCIPacket
{
  std::string kind;
  std::vector<u8> record;
};

std::vector<HCIPacket> ExchangeOf(const std::vector<std::string>& output)
{
  struct Kind
  {
    std::string_view name;
    u8 direction;
    u8 packet_type;
  };
  constexpr Kind KINDS[] = {{"cmd", 0, 1}, {"acl-out", 0, 2}, {"acl-in", 1, 2}, {"event", 1, 4}};
  std::vector<HCIPacket> packets;
  for (const std::string& line : output)
  {
    std::istringstream words(line);
    std::string word;
    std::string name;
    // A line such as "hci event 0e 04" becomes a record; lines with another first word or an
    // unknown kind are skipped.
    if (!(words >> word >> name) || word != "hci")
      continue;
    const Kind* kind = std::ranges::find(KINDS, name, &Kind::name);
    if (kind == std::end(KINDS))
      continue;
    // The record opens with the direction as a big-endian 32-bit word and then the packet type: an
    // event starts 0 0 0 1 4, followed by the bytes that the guest printed.
    HCIPacket packet{name, {0, 0, 0, kind->direction, kind->packet_type}};
    while (words >> word)
      packet.record.push_back(u8(std::stoul(word, nullptr, 16)));
    packets.push_back(std::move(packet));
  }
  return packets;
}

TEST(Bluetooth, TheRecordsOfTheRemoteHaveTheirSizes)
{
  EXPECT_EQ(SDP::GetAttributeList(SDP::HID_SERVICE_HANDLE).size(), 463u);
  EXPECT_EQ(SDP::GetAttributeList(SDP::PNP_SERVICE_HANDLE).size(), 93u);
  // Each offset is the sum of the sizes before it: 118, 236 and 354, and 354 + 109 gives the full
  // 463 bytes. Only the last fragment has no next offset.
  const u16 offsets[] = {0x0000, 0x0076, 0x00EC, 0x0162};
  const size_t sizes[] = {118, 118, 118, 109};
  for (size_t i = 0; i < std::size(offsets); ++i)
  {
    const auto fragment = SDP::FindFragment(SDP::HID_SERVICE_HANDLE, offsets[i]);
    ASSERT_TRUE(fragment) << offsets[i];
    EXPECT_EQ(fragment->attributes.size(), sizes[i]);
    EXPECT_EQ(fragment->next_offset.has_value(), i + 1 < std::size(offsets));
  }
  EXPECT_FALSE(SDP::FindFragment(SDP::HID_SERVICE_HANDLE, 0x50));
  EXPECT_EQ(SDP::FindFragment(SDP::PNP_SERVICE_HANDLE, 0x50)->attributes.size(), 93u);
}

// The guest program checks every event, frame and report itself; the host is its remote.
TEST(Bluetooth, AGuestConnectsARemoteAndReadsItsReportsAcrossAStateLoad)
{
  BoundRemote bound;
  ScriptedRemote& remote = bound.remote;
  Support::Machine machine({.program = "bluetooth.dol"});
  Core::System& system = machine.GetSystem();
  ASSERT_TRUE(GetBluetoothEmuDevice());
  EXPECT_EQ(remote.index, 0);
  machine.RunToLine("reports flowing");
  EXPECT_EQ(remote.starts, 1);
  EXPECT_EQ(remote.mode, 0x37);

  // 200 input steps a second: 20 in 100 ms.
  const u32 step_before = remote.step;
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 10);
  EXPECT_GE(remote.step - step_before, 19u);
  EXPECT_LE(remote.step - step_before, 21u);

  const std::vector<u8> state = State::SaveToBuffer(system);
  const u32 saved_step = remote.step;
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 20);
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  // The remote lives on the host, outside the saved state, so its counter is set back by hand;
  // otherwise the restored guest would be sent step numbers some ten ahead of those it had
  // reached.
  remote.step = saved_step;
  EXPECT_EQ(machine.RunToExit(), 0);

  // The exchange, which the capture test hands to a dissector of its own.
  const std::vector<HCIPacket> packets = ExchangeOf(machine.GetOutput());
  const auto count = [&](std::string_view kind) {
    return std::ranges::count(packets, kind, &HCIPacket::kind);
  };
  EXPECT_EQ(count("cmd"), 4);
  EXPECT_GE(count("event"), 7);
  EXPECT_GE(count("acl-out"), 5);
  EXPECT_GE(count("acl-in"), 21) << "the reports until they flow";
  if (const char* path = std::getenv("BRASSVALE_HCI_CAPTURE"))
  {
    PcapWriter capture(File::IOFile(path, "wb"));
    capture.WriteHeader(PcapWriter::LinkType::BluetoothHCIWithDirection);
    for (const HCIPacket& packet : packets)
      capture.AddPacket(packet.record);
    EXPECT_TRUE(capture.IsGood());
  }
}

namespace
{
// What the emulation thread allocates between two devices' updates, summed over the IOS updates.
struct AllocationWindow
{
  u64 opened_at = 0;
  bool open = false;
  u64 inside = 0;
  u32 passes = 0;
};

// Updated just before or just after the device whose name it extends, since the kernel updates its
// devices in the order of their names.
class AllocationProbe final : public Device
{
public:
  AllocationProbe(EmulationKernel& ios, std::string name, AllocationWindow& window, bool closes)
      : Device(ios, std::move(name)), m_window(window), m_closes(closes)
  {
  }
  void Update() override
  {
    const u64 count = Support::CountAllocationsOfThisThread();
    if (!m_closes)
    {
      m_window = {count, true, m_window.inside, m_window.passes};
    }
    else if (std::exchange(m_window.open, false))
    {
      m_window.inside += count - m_window.opened_at;
      ++m_window.passes;
    }
  }

private:
  AllocationWindow& m_window;
  bool m_closes;
};
}  // namespace

// The controller's update, with the input steps and the reports that they deliver, allocates
// nothing once reports flow.
TEST(Bluetooth, ThePumpAndTheInputStepsAllocateNothing)
{
  BoundRemote bound;
  Support::Machine machine({.program = "bluetooth.dol"});
  Core::System& system = machine.GetSystem();
  machine.RunToLine("reports flowing");
  const std::string name(BLUETOOTH_DEVICE_NAME);
  // Replacing the final 5 with "4~" gives a name that sorts just before the device, and appending
  // "~" gives one just after it; the assertion guards the digit that this rests on.
  ASSERT_EQ(name.back(), '5');
  AllocationWindow window;
  EmulationKernel& kernel = *system.GetIOS();
  kernel.AddDevice(std::make_shared<AllocationProbe>(kernel, name.substr(0, name.size() - 1) + "4~",
                                                     window, false));
  kernel.AddDevice(std::make_shared<AllocationProbe>(kernel, name + "~", window, true));

  const u32 step_before = bound.remote.step;
  machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 20);
  EXPECT_GE(bound.remote.step - step_before, 8u) << "about ten input steps in 50 ms";
  // Without enough closed windows the zero below would prove nothing, as probes that never ran
  // would also report it.
  EXPECT_GE(window.passes, 50u);
  EXPECT_EQ(window.inside, 0u);
}
