/*
 * Emulates a toy portal in two layers. SkylanderPortal keeps the slots, figures and lights behind
 * one mutex, and SkylanderPortalDevice turns USB transfers into calls on it. A command arrives as
 * a control transfer, is carried out at once and may queue a reply in m_queries; later interrupt
 * transfers hand out those replies oldest first, and a fresh status report when none is waiting.
 * Interrupt transfers of 33 to 64 bytes carry sound for the portal's speaker instead and go to the
 * mixer.
 */
#include "Core/IOS/USB/Emulated/Skylanders/SkylanderPortal.h"

#include <algorithm>
#include <span>

#include "AudioCommon/Mixer.h"
#include "AudioCommon/SoundStream.h"
#include "Common/Logging/Log.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
namespace
{
// Host to device, class request, addressed to an interface.
constexpr u8 REQUEST_TYPE_CLASS_TO_INTERFACE = 0x21;
constexpr u8 HID_SET_REPORT = 0x09;
constexpr u8 HID_SET_IDLE = 0x0A;
constexpr u8 HID_SET_PROTOCOL = 0x0B;

constexpr u32 COMMAND_TIME_US = 100;
// Passed as the delay of a queued reply; a plain status report uses the shorter one below.
constexpr u32 QUERY_REPLY_TIME_US = 22'000;
constexpr u32 STATUS_REPLY_TIME_US = 2'000;
constexpr u32 INTERRUPT_REPLY_SIZE = 32;
// Longer interrupt transfers are the speaker's samples.
constexpr u32 SPEAKER_MIN_LENGTH = 33;
constexpr u32 SPEAKER_MAX_LENGTH = 64;

// The lengths of the commands; the control completion reports the length and the 8 setup bytes.
struct CommandShape
{
  char letter;
  u16 length;
};
// HandleCommand accepts a command only at exactly this length, and its fixed offsets depend on
// that. A new letter needs its length here as well as a case in the switch.
constexpr std::array COMMANDS = {
    CommandShape{'A', 2}, CommandShape{'C', 4},  CommandShape{'J', 7}, CommandShape{'L', 5},
    CommandShape{'M', 2}, CommandShape{'Q', 3},  CommandShape{'R', 2}, CommandShape{'S', 1},
    CommandShape{'V', 4}, CommandShape{'W', 19},
};
}  // namespace

// Rewrites the whole image from the start of the file, however small the change. WriteBlock calls
// it with the portal's mutex held.
void SkylanderFigure::Save()
{
  if (!file.Seek(0) || !file.WriteBytes(image.data(), image.size()) || !file.Flush())
    LOG_ERROR(IOS_USB, "Failed to save a Skylander figure");
}

void SkylanderPortal::Activate()
{
  std::lock_guard lock(m_mutex);
  // A repeated activation must not announce the same figures again.
  if (m_activated)
    return;
  for (Slot& slot : m_slots)
  {
    if (slot.status & STATUS_PRESENT)
    {
      // Figures already on the portal are reported as added and then as present, as if they had
      // just been placed.
      slot.queued_status.push_back(STATUS_ADDED);
      slot.queued_status.push_back(STATUS_PRESENT);
    }
  }
  m_activated = true;
}

// Builds the report and also moves each slot one step through its queued states, so each call has
// an effect. One step per report lets the guest see the added state before the present one.
SkylanderPortal::Reply SkylanderPortal::StatusReport()
{
  std::lock_guard lock(m_mutex);
  u32 status = 0;
  for (size_t i = SLOT_COUNT; i-- > 0;)
  {
    Slot& slot = m_slots[i];
    if (!slot.queued_status.empty())
    {
      slot.status = slot.queued_status.front();
      slot.queued_status.pop_front();
    }
    // Two bits per slot: slot 3 takes bits 6 and 7, which end up at the top of reply[1], as the
    // bytes go out lowest first.
    status |= u32(slot.status & 0x03) << (2 * i);
  }
  Reply reply{};
  reply[0] = 'S';
  for (size_t i = 0; i < 4; ++i)
    reply[1 + i] = u8(status >> (8 * i));
  // Advances with each report, so two reports in a row differ even when no slot has changed.
  reply[5] = m_interrupt_counter++;
  reply[6] = m_activated ? 1 : 0;
  return reply;
}

// Side 0 is the right light, 1 both right and left, 2 the left and 3 the trap light; other values
// change nothing, which the 'L' command relies on.
void SkylanderPortal::SetLights(u8 side, SkylanderLight colour)
{
  std::lock_guard lock(m_mutex);
  switch (side)
  {
  case 0:
    m_right = colour;
    break;
  case 1:
    m_right = colour;
    m_left = colour;
    break;
  case 2:
    m_left = colour;
    break;
  case 3:
    m_trap = colour;
    break;
  default:
    break;
  }
}

void SkylanderPortal::SetRightAndLeft(SkylanderLight colour)
{
  // Takes no lock here, because SetLights takes it.
  SetLights(1, colour);
}

std::optional<std::array<u8, SkylanderFigure::BLOCK_SIZE>> SkylanderPortal::QueryBlock(u8 slot,
                                                                                       u8 block)
{
  std::lock_guard lock(m_mutex);
  // The remainder keeps any slot number inside the array.
  const Slot& entry = m_slots[slot % SLOT_COUNT];
  if (!(entry.status & STATUS_PRESENT) || !entry.figure || block >= SkylanderFigure::BLOCK_COUNT)
    return std::nullopt;
  // Returned as a copy, so the caller holds no reference into a figure that could be removed once
  // the lock is released.
  std::array<u8, SkylanderFigure::BLOCK_SIZE> data;
  std::copy_n(entry.figure->image.begin() + block * SkylanderFigure::BLOCK_SIZE, data.size(),
              data.begin());
  return data;
}

bool SkylanderPortal::WriteBlock(u8 slot, u8 block,
                                 const std::array<u8, SkylanderFigure::BLOCK_SIZE>& data)
{
  std::lock_guard lock(m_mutex);
  Slot& entry = m_slots[slot % SLOT_COUNT];
  if (!(entry.status & STATUS_PRESENT) || !entry.figure || block >= SkylanderFigure::BLOCK_COUNT)
    return false;
  std::ranges::copy(data, entry.figure->image.begin() + block * SkylanderFigure::BLOCK_SIZE);
  // Saved on each block. A failure to save is logged, and the image in memory keeps the new data.
  entry.figure->Save();
  return true;
}

void SkylanderPortal::PlaceFigure(u8 slot, std::unique_ptr<SkylanderFigure> figure)
{
  std::lock_guard lock(m_mutex);
  Slot& entry = m_slots[slot % SLOT_COUNT];
  entry.figure = std::move(figure);
  // Set at once, so that QueryBlock and WriteBlock accept the figure before the next status report
  // has worked through the queue.
  entry.status = STATUS_PRESENT;
  entry.queued_status.push_back(STATUS_ADDED);
  entry.queued_status.push_back(STATUS_PRESENT);
}

void SkylanderPortal::RemoveFigure(u8 slot)
{
  std::lock_guard lock(m_mutex);
  Slot& entry = m_slots[slot % SLOT_COUNT];
  entry.figure.reset();
  entry.status = 0;
  // A state still queued would otherwise be taken up by the next StatusReport and bring the
  // removed figure back.
  entry.queued_status.clear();
}

bool SkylanderPortal::IsActivated() const
{
  std::lock_guard lock(m_mutex);
  return m_activated;
}

// Locked because a colour has several parts and SetLights could be halfway through replacing them.
SkylanderLight SkylanderPortal::GetRightLight() const
{
  std::lock_guard lock(m_mutex);
  return m_right;
}

SkylanderLight SkylanderPortal::GetLeftLight() const
{
  std::lock_guard lock(m_mutex);
  return m_left;
}

SkylanderLight SkylanderPortal::GetTrapLight() const
{
  std::lock_guard lock(m_mutex);
  return m_trap;
}
}  // namespace IOS::HLE::USB

namespace IOS::HLE
{
using namespace USB;

SkylanderPortalDevice::SkylanderPortalDevice(EmulationKernel& ios) : m_ios(ios)
{
  m_id = DEVICE_ID;
}

// Slots and lights are reached through the System and not kept in this device, which itself holds
// just the USB side and the queued replies.
SkylanderPortal& SkylanderPortalDevice::Portal() const
{
  return m_ios.GetSystem().GetSkylanderPortal();
}

DeviceDescriptor SkylanderPortalDevice::GetDeviceDescriptor() const
{
  return {0x12,      0x01,       0x0200, 0x00, 0x00, 0x00, 0x40,
          VENDOR_ID, PRODUCT_ID, 0x0100, 0x01, 0x02, 0x00, 0x01};
}

std::vector<ConfigDescriptor> SkylanderPortalDevice::GetConfigurations() const
{
  // The total length 0x0029 is 41: 9 bytes for the configuration, 9 for the interface, 9 for the
  // HID descriptor and 7 for each of the two endpoints.
  return {{0x09, 0x02, 0x0029, 0x01, 0x01, 0x00, 0x80, 0xFA, 0x00}};
}

std::vector<InterfaceDescriptor> SkylanderPortalDevice::GetInterfaces(u8) const
{
  return {{0x09, 0x04, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00}};
}

std::vector<EndpointDescriptor> SkylanderPortalDevice::GetEndpoints(u8, u8, u8) const
{
  // Endpoint 0x81 goes to the host and 0x02 comes from it. Both take packets of up to 0x40, or 64
  // bytes, which is also the longest speaker transfer.
  return {{0x07, 0x05, 0x81, 0x03, 0x0040, 0x01, 0x00},
          {0x07, 0x05, 0x02, 0x03, 0x0040, 0x01, 0x00}};
}

bool SkylanderPortalDevice::Attach()
{
  m_attached = true;
  return true;
}

bool SkylanderPortalDevice::AttachWithInterface(u8 interface)
{
  Attach();
  m_active_interface = interface;
  return true;
}

int SkylanderPortalDevice::CancelTransfer(u8 endpoint)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Cancelling transfers (endpoint {:#x})", VENDOR_ID,
           PRODUCT_ID, m_active_interface, endpoint);
  return IPC_SUCCESS;
}

int SkylanderPortalDevice::SelectInterface(u8 interface)
{
  m_active_interface = interface;
  return IPC_SUCCESS;
}

int SkylanderPortalDevice::SubmitTransfer(std::unique_ptr<CtrlMessage> message)
{
  if (message->request_type != REQUEST_TYPE_CLASS_TO_INTERFACE)
    return IPC_EINVAL;
  switch (message->request)
  {
  case HID_SET_IDLE:
  case HID_SET_PROTOCOL:
    // No data stage is counted here, so the result is the 8 setup bytes alone.
    message->CompleteTransferAfter(8, COMMAND_TIME_US);
    return IPC_SUCCESS;
  case HID_SET_REPORT:
    return HandleCommand(*message);
  default:
    LOG_ERROR(IOS_USB, "Unhandled Request {}", message->request);
    return IPC_EINVAL;
  }
}

int SkylanderPortalDevice::HandleCommand(const CtrlMessage& message)
{
  // An empty command has to be refused here, since command[0] is read below.
  if (message.length == 0 || !message.HasValidData(message.length))
  {
    LOG_ERROR(IOS_USB, "Skylander command invalid");
    return IPC_EINVAL;
  }
  const std::unique_ptr<u8[]> buffer = message.MakeBuffer(message.length);
  const std::span<u8> command(buffer.get(), message.length);
  const auto shape = std::ranges::find(COMMANDS, char(command[0]), &CommandShape::letter);
  if (shape == COMMANDS.end())
  {
    LOG_ERROR(IOS_USB, "Unhandled Skylander Portal Query: {}", command[0]);
    return IPC_EINVAL;
  }
  // From here on the fixed offsets need no checks of their own: 'J' has 7 bytes and reads up to
  // index 4, and 'W' has 19 and reads its block data from index 3 on.
  if (command.size() != shape->length)
    return IPC_EINVAL;

  SkylanderPortal& portal = Portal();
  std::optional<SkylanderPortal::Reply> reply;
  const auto answer = [&reply](std::initializer_list<u8> bytes) {
    // Creates the reply filled with zeros, so the bytes after those listed are 0.
    reply.emplace();
    std::ranges::copy(bytes, reply->begin());
  };
  const auto colour = [&command](size_t first) {
    return SkylanderLight{command[first], command[first + 1], command[first + 2]};
  };
  const auto block_data = [&command] {
    std::array<u8, SkylanderFigure::BLOCK_SIZE> data;
    std::copy_n(command.begin() + 3, data.size(), data.begin());
    return data;
  };

  switch (command[0])
  {
  case 'A':
    portal.Activate();
    answer({'A', command[1], 0xFF, 0x77});
    break;
  case 'C':
    portal.SetRightAndLeft(colour(1));
    break;
  case 'J':
    portal.SetLights(command[1], colour(2));
    answer({'J'});
    break;
  case 'L':
    // The left side alone is not a light of this command.
    portal.SetLights(command[1] == 2 ? 4 : command[1], colour(2));
    break;
  case 'M':
    answer({'M', command[1], 0x00, 0x19});
    break;
  case 'Q':
  case 'W':
  {
    // The slot is in the low four bits: 0x21 means slot 1, and a successful reply names it as
    // 0x11.
    const u8 slot = command[1] & 0x0F;
    const u8 block = command[2];
    if (block >= SkylanderFigure::BLOCK_COUNT)
    {
      // A block number past the end gets a reply of zeros, without even the command letter.
      reply.emplace();
      break;
    }
    // The conditional runs one side only. That matters because 'W' changes the figure here, and
    // because block_data would read past the end of the three-byte 'Q'.
    const bool present = command[0] == 'Q' ? portal.QueryBlock(slot, block).has_value()
                                           : portal.WriteBlock(slot, block, block_data());
    if (!present)
    {
      // The second byte is 0x01 here, without the 0x10 bit that marks success.
      answer({command[0], 0x01, block});
      break;
    }
    answer({command[0], u8(0x10 | slot), block});
    if (command[0] == 'Q')
      std::ranges::copy(*portal.QueryBlock(slot, block), reply->begin() + 3);
    break;
  }
  case 'R':
    answer({'R', 0x02, 0x1B});
    // Changes the command itself, which is copied back to the guest below.
    command[1] = 0;
    break;
  // The remaining letters, 'S' and 'V', queue nothing. Their control transfer still completes, and
  // a status report follows from any interrupt transfer that finds the queue empty.
  default:
    break;
  }
  if (reply)
    m_queries.push_back(*reply);
  message.FillBuffer(command.data(), u32(command.size()));
  // For 'Q' this reports 3 + 8 = 11.
  message.CompleteTransferAfter(shape->length + 8, COMMAND_TIME_US);
  return IPC_SUCCESS;
}

int SkylanderPortalDevice::SubmitTransfer(std::unique_ptr<IntrMessage> message)
{
  if (message->length == 0 || !message->HasValidData(message->length))
  {
    LOG_ERROR(IOS_USB, "Skylander command invalid");
    return IPC_EINVAL;
  }
  // Length alone separates sound from reply requests; the endpoint is not looked at.
  if (message->length >= SPEAKER_MIN_LENGTH && message->length <= SPEAKER_MAX_LENGTH)
  {
    const std::unique_ptr<u8[]> samples = message->MakeBuffer(message->length);
    // Without a sound stream the samples are dropped, but the transfer still completes below.
    if (SoundStream* stream = m_ios.GetSystem().GetSoundStream())
      stream->GetMixer().PushSkylanderPortalSamples(std::span(samples.get(), message->length));
    message->CompleteTransferAfter(s32(message->length), 0);
    return IPC_SUCCESS;
  }

  u32 delay_us = STATUS_REPLY_TIME_US;
  SkylanderPortal::Reply reply;
  // One reply per transfer. Status reports wait until the queue is empty, and the slots' queued
  // states do not advance meanwhile.
  if (!m_queries.empty())
  {
    reply = m_queries.front();
    m_queries.pop_front();
    delay_us = QUERY_REPLY_TIME_US;
  }
  else
  {
    reply = Portal().StatusReport();
  }
  // A 16-byte transfer gets the first 16 bytes of the reply, and one longer than 64 gets 32.
  const u32 size = std::min(message->length, INTERRUPT_REPLY_SIZE);
  message->FillBuffer(reply.data(), size);
  message->CompleteTransferAfter(s32(size), delay_us);
  return IPC_SUCCESS;
}
}  // namespace IOS::HLE
