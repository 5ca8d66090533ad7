/*
 * Carries traffic between the guest's USB requests and the five links. IOCtlV handles control
 * messages and outgoing ACL data at once, but keeps the incoming HCI and ACL requests as posted
 * buffers, which QueueEvent, SendACLPacket and Update fill and reply to. What finds no buffer
 * waits in a queue, and queued ACL data is held back until the event queue is empty. Update also
 * drives the input step: the remotes are polled, netplay and then the movie may replace the input,
 * and the result is applied.
 */
#include "Core/IOS/USB/Bluetooth/BTEmu.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/SysConf.h"
#include "Core/IOS/USB/Bluetooth/BTInfoSection.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/System.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"

namespace IOS::HLE
{
namespace
{
constexpr u32 INPUT_STEPS_PER_SECOND = 200;

// The BT.DINF record: a count, ten registered devices, six active ones; 70 bytes a device.
constexpr size_t DINF_DEVICE_SIZE = 70;
constexpr size_t DINF_REGISTERED = 1;
// The active devices follow all ten registered places, at 1 + 10 * 70 = 701, even though only five
// of those are filled.
constexpr size_t DINF_ACTIVE = DINF_REGISTERED + 10 * DINF_DEVICE_SIZE;
constexpr size_t DINF_ADDRESS_SIZE = 6;

// The record stores the address in the reverse of BDAddress order, with the name right after it.
// Nothing limits the name here: it must fit the 70 - 6 = 64 bytes left, or it runs into the next
// device. The bytes after a shorter name stay as the caller set them, which is zero.
void WriteDINFDevice(std::vector<u8>& record, size_t offset, const BDAddress& address,
                     std::string_view name)
{
  std::ranges::reverse_copy(address, record.begin() + offset);
  std::ranges::copy(name, record.begin() + offset + DINF_ADDRESS_SIZE);
}

void WriteLittle16(u8* at, u16 value)
{
  at[0] = u8(value);
  at[1] = u8(value >> 8);
}
}  // namespace

SQueuedEvent::SQueuedEvent(u32 size_, u16 connection_handle_)
    : size(size_), connection_handle(connection_handle_)
{
  if (size > MAX_SIZE)
    ALERT_WARNING("SQueuedEvent: The size is too large.");
}

// The size counts the two header bytes, while the length byte does not: an event of 6 bytes states
// 4. The size is clamped before SQueuedEvent sees it, so its alert cannot be raised from here.
EventWriter::EventWriter(u8 code, u32 size, u16 connection_handle)
    : m_event(std::min(size, SQueuedEvent::MAX_SIZE), connection_handle)
{
  m_event.buffer[0] = code;
  m_event.buffer[1] = u8(m_event.size - 2);
}

EventWriter& EventWriter::Put(u8 value)
{
  // Bytes past the declared size are dropped silently, so a size that is too small cuts the event
  // short instead of overrunning the buffer.
  if (m_position < m_event.size)
    m_event.buffer[m_position++] = value;
  return *this;
}

EventWriter& EventWriter::Put16(u16 value)
{
  return Put(u8(value)).Put(u8(value >> 8));
}

EventWriter& EventWriter::Put(std::span<const u8> bytes)
{
  for (const u8 byte : bytes)
    Put(byte);
  return *this;
}

BluetoothEmuDevice::BluetoothEmuDevice(EmulationKernel& ios, const std::string& device_name)
    : BluetoothBaseDevice(ios, device_name), m_controller_address(CONTROLLER_ADDRESS)
{
  SysConf sysconf(ios.GetFS());
  // The backup has to be taken before BT.DINF is replaced below, or it would hold the emulated
  // remotes instead of the user's own pairings.
  if (!Core::WantsDeterminism())
    BackUpBTInfoSection(sysconf);

  std::vector<u8> record(BT_DINF_SIZE);
  for (u8 slot = 0; slot < MAX_WIIMOTES; ++slot)
  {
    // In netplay the slot in the game and the local controller that feeds it can differ; the
    // address still follows the slot, so each machine writes the same addresses.
    const u8 source = NetPlay::IsNetPlayRunning() ? u8(NetPlay::LocalSlotForWiimote(slot)) : slot;
    m_wiimotes[slot] = std::make_unique<WiimoteDevice>(*this, WiimoteAddress(slot), source);
    const size_t offset = slot * DINF_DEVICE_SIZE;
    WriteDINFDevice(record, DINF_REGISTERED + offset, WiimoteAddress(slot),
                    m_wiimotes[slot]->GetName());
    WriteDINFDevice(record, DINF_ACTIVE + offset, WiimoteAddress(slot),
                    m_wiimotes[slot]->GetName());
  }
  record[0] = MAX_WIIMOTES;
  sysconf.GetOrAddEntry("BT.DINF", SysConf::Entry::BigArray).bytes = std::move(record);
  // The SysConf destructor saves once more, but it only logs a failure; this explicit save is what
  // lets the user be told.
  if (!sysconf.Save())
    ALERT_WARNING("Failed to write BT.DINF to SYSCONF");
}

BluetoothEmuDevice::~BluetoothEmuDevice() = default;

std::shared_ptr<BluetoothEmuDevice> GetBluetoothEmuDevice()
{
  EmulationKernel* ios = Core::System::GetInstance().GetIOS();
  if (!ios)
    return nullptr;
  // A passed-through module can be registered under the same name, and the cast then gives null.
  return std::dynamic_pointer_cast<BluetoothEmuDevice>(ios->GetDeviceByName(BLUETOOTH_DEVICE_NAME));
}

std::optional<IPCReply> BluetoothEmuDevice::Close(u32 fd)
{
  // Requests still posted are forgotten without a reply. With the tick count at zero, the input
  // step is due again as soon as one interval has passed since tick zero.
  m_scan_enable = 0;
  m_last_input_ticks = 0;
  m_completed_packets = {};
  m_hci_endpoint.reset();
  m_acl_endpoint.reset();
  return Device::Close(fd);
}

std::optional<IPCReply> BluetoothEmuDevice::IOCtlV(const IOCtlVRequest& request)
{
  switch (request.request)
  {
  case USB::IOCTLV_USBV0_CTRLMSG:
  {
    if (!request.HasNumberOfValidVectors(6, 1))
      return IPCReply(IPC_EINVAL);
    const USB::V0CtrlMessage message(m_ios, request);
    // ExecuteHCICommand reads a full command header even from a shorter message, so at least that
    // much memory must be valid.
    if (!message.HasValidData(std::max<u32>(message.length, HCI_COMMAND_HEADER_SIZE)))
      return IPCReply(IPC_EINVAL);
    // The reply is sent from inside ExecuteHCICommand, hence no value here.
    ExecuteHCICommand(message);
    return std::nullopt;
  }
  case USB::IOCTLV_USBV0_BLKMSG:
  {
    if (!request.HasNumberOfValidVectors(2, 1))
      return IPCReply(IPC_EINVAL);
    USB::V0BulkMessage message(m_ios, request);
    if (!message.HasValidData(message.length))
      return IPCReply(IPC_EINVAL);
    if (message.endpoint == ACL_DATA_OUT)
    {
      // The guest gets success even when HandleACLOut drops the frame; only the log tells of it.
      HandleACLOut(message);
      return IPCReply(IPC_SUCCESS);
    }
    if (message.endpoint == ACL_DATA_IN)
    {
      // No reply yet: the request is held as a buffer until DeliverACLPacket fills it. The
      // interrupt request below is held for DeliverEvent in the same way.
      m_acl_endpoint.emplace(std::move(message));
      return std::nullopt;
    }
    return IPCReply(IPC_SUCCESS);
  }
  case USB::IOCTLV_USBV0_INTRMSG:
  {
    if (!request.HasNumberOfValidVectors(2, 1))
      return IPCReply(IPC_EINVAL);
    USB::V0IntrMessage message(m_ios, request);
    if (!message.HasValidData(message.length))
      return IPCReply(IPC_EINVAL);
    if (message.endpoint != HCI_EVENT)
      return IPCReply(IPC_SUCCESS);
    m_hci_endpoint.emplace(std::move(message));
    return std::nullopt;
  }
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_WIIMOTE);
    return IPCReply(IPC_SUCCESS);
  }
}

// The frame must lie within the data that the guest posted.
void BluetoothEmuDevice::HandleACLOut(const USB::V0BulkMessage& message)
{
  if (message.length < ACL_HEADER_SIZE)
  {
    LOG_ERROR(IOS_WIIMOTE, "ACL frame of {} bytes has no header, and is dropped", message.length);
    return;
  }
  const std::unique_ptr<u8[]> data = message.MakeBuffer(message.length);
  const u16 handle_and_flags = u16(data[0] | data[1] << 8);
  const u16 size = u16(data[2] | data[3] << 8);
  // The subtraction cannot wrap, because frames shorter than the header have already left. With 12
  // bytes posted and a 4-byte header, a stated size of up to 8 passes.
  if (size > message.length - ACL_HEADER_SIZE)
  {
    LOG_ERROR(IOS_WIIMOTE, "ACL frame of {} bytes runs past its {} bytes of data, and is dropped",
              size, message.length);
    return;
  }
  WiimoteDevice* wiimote = FindByHandle(handle_and_flags & ACL_HANDLE_MASK);
  if (!wiimote)
    return;
  // FindByHandle looks only at the low byte and has just accepted it, so the index is in range.
  // The count is reported back to the guest by SendCompletedPacketCounts.
  ++m_completed_packets[handle_and_flags & 0xFF];
  wiimote->HandleAclFromHost(data.get() + ACL_HEADER_SIZE, size);
}

// Never more than the guest posted: what does not fit is cut, as the reply value says.
void BluetoothEmuDevice::DeliverEvent(const SQueuedEvent& event)
{
  // A buffer must be posted when this is called; it is used up by the reply, so each posted
  // request carries one event.
  const u32 size = std::min(event.size, m_hci_endpoint->length);
  m_hci_endpoint->FillBuffer(event.buffer.data(), size);
  m_ios.ScheduleIPCReply(m_hci_endpoint->guest_request, s32(size), 0);
  m_hci_endpoint.reset();
}

// Needs a posted ACL buffer, and a packet no larger than MAX_SIZE, which SendACLPacket and DoState
// both enforce. The handle and the size go out low byte first, ahead of the data.
void BluetoothEmuDevice::DeliverACLPacket(const ACLPacket& packet)
{
  std::array<u8, ACL_HEADER_SIZE + SQueuedACLPacket::MAX_SIZE> frame;
  WriteLittle16(&frame[0], packet.connection_handle | ACL_FIRST_PACKET);
  WriteLittle16(&frame[2], packet.size);
  std::copy_n(packet.data.begin(), packet.size, frame.begin() + ACL_HEADER_SIZE);
  const u32 size = std::min<u32>(ACL_HEADER_SIZE + packet.size, m_acl_endpoint->length);
  m_acl_endpoint->FillBuffer(frame.data(), size);
  m_ios.ScheduleIPCReply(m_acl_endpoint->guest_request, s32(size), 0);
  m_acl_endpoint.reset();
}

void BluetoothEmuDevice::QueueEvent(const SQueuedEvent& event)
{
  if (!m_hci_endpoint)
  {
    m_event_queue.push_back(event);
    return;
  }
  if (m_event_queue.empty())
  {
    DeliverEvent(event);
    return;
  }
  // Older events are still waiting, so the new one joins the end and the oldest takes the buffer.
  // Delivering the new one directly would break the order of events.
  m_event_queue.push_back(event);
  DeliverEvent(m_event_queue.front());
  m_event_queue.pop_front();
}

void BluetoothEmuDevice::SendACLPacket(const BDAddress& source, const u8* data, u32 size)
{
  if (size > SQueuedACLPacket::MAX_SIZE)
  {
    LOG_ERROR(IOS_WIIMOTE, "ACL packet of {} bytes is too large, and is dropped", size);
    return;
  }
  ACLPacket packet;
  packet.connection_handle = HandleForAddress(source);
  packet.size = u16(size);
  std::copy_n(data, size, packet.data.begin());

  // A packet skips the queue only when an ACL buffer is posted, no HCI buffer is, and no event
  // waits. Otherwise Update delivers it later.
  if (m_acl_endpoint && !m_hci_endpoint && m_event_queue.empty())
  {
    DeliverACLPacket(packet);
    return;
  }
  // Only queued packets count towards the limit, and it is the new packet that is lost, not the
  // oldest.
  if (m_acl_queue.size() >= ACL_QUEUE_LIMIT)
  {
    LOG_ERROR(IOS_WIIMOTE, "ACL queue size reached 100 - current packet will be dropped!");
    return;
  }
  m_acl_queue.push_back(packet);
}

WiimoteDevice* BluetoothEmuDevice::FindByAddress(const BDAddress& address) const
{
  // The last address byte doubles as the slot number, but the whole address must match too, so a
  // foreign device whose address ends in 0 to 4 is not taken for a remote.
  const u8 slot = address[5];
  if (slot >= MAX_WIIMOTES || m_wiimotes[slot]->GetAddress() != address)
    return nullptr;
  return m_wiimotes[slot].get();
}

WiimoteDevice* BluetoothEmuDevice::FindByHandle(u16 connection_handle) const
{
  // Handles are 0x100 plus the slot, so the low byte is enough: 0x0103 is slot 3. The high byte is
  // not checked.
  const u8 slot = u8(connection_handle);
  if (slot < MAX_WIIMOTES)
    return m_wiimotes[slot].get();
  LOG_ERROR(IOS_WIIMOTE, "Can't find Wiimote by connection handle {:02x}", connection_handle);
  ALERT_WARNING("Can't find Wii Remote by connection handle {0:02x}", connection_handle);
  return nullptr;
}

WiimoteDevice* BluetoothEmuDevice::GetWiimoteByIndex(size_t index) const
{
  return index < MAX_WIIMOTES ? m_wiimotes[index].get() : nullptr;
}

// False means that the guest is not listening for connections, and nothing was queued. True means
// only that it has been asked; its answer comes later as an accept command, handled in
// CommandAcceptConnection.
bool BluetoothEmuDevice::RequestConnection(const WiimoteDevice& wiimote)
{
  if (!(m_scan_enable & HCI_PAGE_SCAN_ENABLE))
    return false;
  SendConnectionRequest(wiimote);
  return true;
}

void BluetoothEmuDevice::ReportRemoteDisconnect(const BDAddress& address)
{
  SendDisconnectionComplete(HandleForAddress(address), HCI_REASON_REMOTE_USER_TERMINATED);
}

void BluetoothEmuDevice::Update()
{
  // At most one event and one ACL packet leave in each call, as each uses up its posted buffer. If
  // events are still waiting after this one, the ACL packet waits too.
  if (!m_event_queue.empty() && m_hci_endpoint)
  {
    DeliverEvent(m_event_queue.front());
    m_event_queue.pop_front();
  }
  if (!m_acl_queue.empty() && m_acl_endpoint && m_event_queue.empty())
  {
    DeliverACLPacket(m_acl_queue.front());
    m_acl_queue.pop_front();
  }
  for (const std::unique_ptr<WiimoteDevice>& wiimote : m_wiimotes)
    wiimote->Update();

  const u64 now = GetSystem().GetCoreTiming().GetTicks();
  const u64 interval = GetSystem().GetSystemTimers().GetTicksPerSecond() / INPUT_STEPS_PER_SECOND;
  // A late call runs a single step and restarts the interval from now, so missed steps are not
  // made up. At 1,000,000 ticks a second the interval would be 5,000 ticks.
  if (now - m_last_input_ticks > interval)
  {
    RunInputStep();
    m_last_input_ticks = now;
  }
  SendCompletedPacketCounts();
}

void BluetoothEmuDevice::RunInputStep()
{
  Core::System& system = GetSystem();
  system.GetCoreTiming().Throttle(s64(system.GetCoreTiming().GetTicks()));
  ControllerInterface::SetCurrentInputChannel(ciface::InputChannel::Bluetooth);
  if (g_controller_interface.IsInitialized())
    g_controller_interface.UpdateInput();

  std::array<WiimoteEmu::DesiredState, MAX_WIIMOTES> states;
  std::array<WiimoteDevice::PollAction, MAX_WIIMOTES> actions;
  // All remotes are polled before any input is applied, because netplay trades the whole batch at
  // once. The actions chosen here stay fixed; only the states can be replaced before ApplyInput.
  for (size_t slot = 0; slot < MAX_WIIMOTES; ++slot)
    actions[slot] = m_wiimotes[slot]->PollInput(&states[slot]);
  if (NetPlay::IsNetPlayRunning())
    ExchangeWithNetPlay(actions, states);
  PlayAndNoteMovieInput(actions, states);
  for (size_t slot = 0; slot < MAX_WIIMOTES; ++slot)
    m_wiimotes[slot]->ApplyInput(actions[slot], states[slot]);
}

// A movie replays and records what the remotes wake up with as well as their reports, after the
// netplay exchange, so that it holds what every machine of the game played. The balance board is
// never part of a movie.
void BluetoothEmuDevice::PlayAndNoteMovieInput(
    const std::array<WiimoteDevice::PollAction, MAX_WIIMOTES>& actions,
    std::array<WiimoteEmu::DesiredState, MAX_WIIMOTES>& states)
{
  Movie::MovieManager& movie = GetSystem().GetMovie();
  for (int slot = 0; slot < int(MAX_WIIMOTES) - 1; ++slot)
  {
    // A skipped slot has no input in this step, so it must neither use up nor add a movie entry.
    if (actions[slot] == WiimoteDevice::PollAction::Skip)
      continue;
    movie.PlayWiimote(slot, &states[slot]);
    movie.NoteWiimoteInput(slot, states[slot]);
  }
}

// Every machine of the game plays the same remotes; the balance board stays local.
void BluetoothEmuDevice::ExchangeWithNetPlay(
    const std::array<WiimoteDevice::PollAction, MAX_WIIMOTES>& actions,
    std::array<WiimoteEmu::DesiredState, MAX_WIIMOTES>& states)
{
  std::array<NetPlay::WiimoteInput, MAX_WIIMOTES - 1> batch;
  size_t count = 0;
  for (u8 slot = 0; slot < MAX_WIIMOTES - 1; ++slot)
  {
    if (actions[slot] == WiimoteDevice::PollAction::Skip)
      continue;
    const WiimoteEmu::SerializedDesiredState packed = WiimoteEmu::PackDesiredState(states[slot]);
    // The batch holds only the slots that were not skipped, packed together, so each entry carries
    // its own slot number. If slots 0 and 2 take part, they are entries 0 and 1.
    NetPlay::WiimoteInput& input = batch[count++];
    input.slot = slot;
    // The first packed byte is the length and the rest is the data; the loop after the exchange
    // puts them together again in the same order.
    input.entry.length = packed[0];
    std::copy(packed.begin() + 1, packed.end(), input.entry.data.begin());
  }
  NetPlay::ExchangeWiimoteData(std::span(batch).first(count));
  for (const NetPlay::WiimoteInput& input : std::span(batch).first(count))
  {
    WiimoteEmu::SerializedDesiredState packed{};
    packed[0] = input.entry.length;
    std::copy_n(input.entry.data.begin(), packed.size() - 1, packed.begin() + 1);
    if (!WiimoteEmu::UnpackDesiredState(packed, &states[input.slot]))
      ALERT_WARNING("Received invalid Wii Remote data from Netplay.");
  }
}

void BluetoothEmuDevice::DoState(PointerWrap& p)
{
  // The flag comes first so that a state made with passthrough is refused before any of the fields
  // that follow are read. Their order here is the format of the state.
  bool passthrough = false;
  p.Do(passthrough);
  if (passthrough)
  {
    Core::DisplayMessage("State needs Bluetooth passthrough to be enabled. Aborting load.", 4000);
    p.FailLoad();
    return;
  }
  Device::DoState(p);
  p.Do(m_controller_address);

  const auto do_request = [&p, this](auto& endpoint) {
    // Only the guest address of a posted request is saved, with 0 for none. Loading builds the
    // message again from the request at that address, so guest memory must already hold the
    // state's contents.
    u32 address = endpoint ? endpoint->guest_request.address : 0;
    p.Do(address);
    if (!p.IsReading())
      return;
    endpoint.reset();
    if (address == 0)
      return;
    const IOCtlVRequest request(GetSystem(), address);
    if (!request.HasNumberOfValidVectors(2, 1))
      return p.FailLoad();
    endpoint.emplace(m_ios, request);
  };
  do_request(m_hci_endpoint);
  do_request(m_acl_endpoint);
  p.Do(m_last_input_ticks, m_completed_packets, m_scan_enable);

  const auto do_queue = [&p](auto& queue, u32 limit_size) {
    using Item = std::remove_cvref_t<decltype(queue.front())>;
    // The count is followed by the items as raw bytes, which makes the memory layout of the queued
    // structs part of the state format.
    u32 count = u32(queue.size());
    p.Do(count);
    if (p.IsReading())
    {
      queue.clear();
      for (u32 i = 0; i < count && p.IsReading(); ++i)
      {
        Item item;
        p.DoBytes(&item, sizeof(item));
        // A read that fails takes p out of reading mode; the item is then incomplete and must not
        // be queued.
        if (!p.IsReading())
          return;
        // The delivery code copies as many bytes as the item says it has, so a size beyond its
        // buffer has to fail the load here.
        if (item.size > limit_size)
          return p.FailLoad();
        queue.push_back(item);
      }
      return;
    }
    for (Item item : queue.Items())
      p.DoBytes(&item, sizeof(item));
  };
  do_queue(m_event_queue, SQueuedEvent::MAX_SIZE);
  do_queue(m_acl_queue, SQueuedACLPacket::MAX_SIZE);

  for (const std::unique_ptr<WiimoteDevice>& wiimote : m_wiimotes)
    wiimote->DoState(p);
}
}  // namespace IOS::HLE
