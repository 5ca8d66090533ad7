/*
 * Emulates a USB audio-class microphone for the guest. Control transfers go through HandleControl,
 * which sorts them by request type and code into audio handlers that read or change m_sampler;
 * isochronous transfers on the streaming endpoint take recorded samples from m_microphone and
 * spread them over the packets. The host recording is opened on the first Attach, so the handlers
 * must cope with a null m_microphone before it. A new sampling rate reaches the recording
 * directly, by restarting its stream, while the mute is seen through the shared sampler.
 */
#include "Core/IOS/USB/Emulated/LogitechMic.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Core/Config/WiiSettings.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
namespace
{
// Handlers report refusal as a negative result; HandleControl replaces it with this value, which
// the guest gets as the reply to its request.
constexpr s32 USB_EREFUSED = -3;
// Used for each isochronous transfer that completes, whatever its length or packet count.
constexpr u32 ISO_TRANSFER_TIME_US = 1000;

// The whole configuration, as a standard descriptor request reads it.
constexpr std::array<u8, 121> FULL_CONFIGURATION = {
    0x09, 0x02, 0x79, 0x00, 0x02, 0x01, 0x03, 0x80, 0x3C,                          //
    0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,                          //
    0x09, 0x24, 0x01, 0x00, 0x01, 0x27, 0x00, 0x01, 0x01,                          //
    0x0C, 0x24, 0x02, 0x0D, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,        //
    0x09, 0x24, 0x06, 0x02, 0x0D, 0x01, 0x03, 0x00, 0x00,                          //
    0x09, 0x24, 0x03, 0x0A, 0x01, 0x01, 0x00, 0x02, 0x00,                          //
    0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,                          //
    0x09, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00,                          //
    0x07, 0x24, 0x01, 0x0A, 0x00, 0x01, 0x00,                                      //
    0x17, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x05, 0x40, 0x1F, 0x00, 0x11, 0x2B,  //
    0x00, 0x22, 0x56, 0x00, 0x44, 0xAC, 0x00, 0x80, 0xBB, 0x00,                    //
    0x09, 0x05, 0x84, 0x0D, 0x60, 0x00, 0x01, 0x00, 0x00,                          //
    0x07, 0x25, 0x01, 0x01, 0x02, 0x01, 0x00,
};

// Request codes of the USB audio class. Bit 7 marks a read, so GET_CUR is SET_CUR with 0x80 added.
enum AudioRequest : u8
{
  SET_CUR = 0x01,
  GET_CUR = 0x81,
  GET_MIN = 0x82,
  GET_MAX = 0x83,
  GET_RES = 0x84,
};

// Control selectors, taken from the high byte of the request's value. Two of them are 1: the
// feature unit and the endpoint number their controls separately, so a selector has meaning only
// once the request's index has been checked.
enum AudioControl : u8
{
  MUTE_CONTROL = 1,
  VOLUME_CONTROL = 2,
  AUTOMATIC_GAIN_CONTROL = 7,
  SAMPLER_FREQ_CONTROL = 1,
};

// The high byte is the unit's ID, 2, and the low byte the interface, 0.
constexpr u16 FEATURE_UNIT_INDEX = 0x0200;
// Bit 7 marks an input endpoint, so this is endpoint 4 towards the host.
constexpr u16 STREAMING_ENDPOINT_INDEX = 0x0084;
// Rates below this would make an empty ring.
constexpr u32 LOWEST_SAMPLING_RATE = 250;

// The ring holds 128 ms of sound.
u32 RingSizeFor(u32 rate)
{
  // At 48000 Hz this is 1536000 / 250 = 6144 samples. The lowest accepted rate, 250, gives 32,
  // just the one chunk that ReadSamples moves at a time. The highest rate that three data bytes
  // can hold, 16777215, times 32 still fits in a u32.
  return rate * 32 / 250;
}

// Supplies the host settings of one microphone to the generic stream code. They are looked up by
// index on each call, so a changed mute or volume setting applies from the next block of samples
// on. The sampler is held by reference and has to outlive this object.
class LogitechMicrophone final : public Microphone
{
public:
  LogitechMicrophone(const LogitechMicSampler& sampler, u8 index)
      : Microphone(sampler, fmt::format("Logitech Mic {}", index)), m_sampler(sampler),
        m_index(index)
  {
  }
  ~LogitechMicrophone() override = default;

private:
  std::string GetInputDeviceId() const override
  {
    return Config::EmulatedUSBDevices::LogitechMicMicrophone[m_index].Get();
  }
  std::string GetStreamName() const override
  {
    return fmt::format("Corvane Emulated Logitech USB Microphone {}", m_index);
  }
  s16 GetVolumeModifier() const override
  {
    return Config::EmulatedUSBDevices::LogitechMicVolumeModifier[m_index].Get();
  }
  bool AreSamplesByteSwapped() const override { return false; }
  bool IsMicrophoneMuted() const override
  {
    return Config::EmulatedUSBDevices::LogitechMicMuted[m_index].Get();
  }
  // Follows the current rate, not the default one, so the sampler must hold a new rate before the
  // ring is sized again.
  u32 GetRingSize() const override { return RingSizeFor(m_sampler.sampling_rate); }

  const LogitechMicSampler& m_sampler;
  u8 m_index;
};
}  // namespace

LogitechMic::LogitechMic(EmulationKernel& ios, u8 index) : m_ios(ios), m_index(index)
{
  m_id = IdOf(index);
}

LogitechMic::~LogitechMic() = default;

DeviceDescriptor LogitechMic::GetDeviceDescriptor() const
{
  return {0x12,      0x01,       0x0200, 0x00, 0x00, 0x00, 0x08,
          VENDOR_ID, PRODUCT_ID, 0x0001, 0x01, 0x02, 0x00, 0x01};
}

std::vector<ConfigDescriptor> LogitechMic::GetConfigurations() const
{
  // The total length 0x0079 is 121, the size of FULL_CONFIGURATION.
  return {{0x09, 0x02, 0x0079, 0x02, 0x01, 0x03, 0x80, 0x3C, 0x00}};
}

std::vector<InterfaceDescriptor> LogitechMic::GetInterfaces(u8) const
{
  // Interface 1 appears twice: alternate setting 0 has no endpoint and carries no sound, and
  // alternate setting 1 has the streaming endpoint. GetEndpoints and CountAltSettings have to
  // agree with this list.
  return {{0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00},
          {0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00},
          {0x09, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00}};
}

std::vector<EndpointDescriptor> LogitechMic::GetEndpoints(u8, u8 interface, u8 alt) const
{
  if (interface != 1 || alt != 1)
    return {};
  // The packet size 0x0060 is 96 bytes, or 48 samples of 16 bits: one millisecond at 48000 Hz.
  return {{0x09, 0x05, STREAMING_ENDPOINT, 0x0D, 0x0060, 0x01, 0x00}};
}

bool LogitechMic::Attach()
{
  if (m_attached)
    return true;
  if (!m_microphone)
  {
    m_microphone = std::make_unique<LogitechMicrophone>(m_sampler, m_index);
    // Opening is a separate step because it calls virtual methods of LogitechMicrophone, which are
    // not in place while the base constructor runs.
    m_microphone->Open();
  }
  m_attached = true;
  return true;
}

bool LogitechMic::AttachWithInterface(u8 interface)
{
  Attach();
  m_active_interface = interface;
  return true;
}

int LogitechMic::SelectInterface(u8 interface)
{
  m_active_interface = interface;
  return 0;
}

int LogitechMic::SubmitTransfer(std::unique_ptr<BulkMessage> message)
{
  // No bulk endpoint is described to the guest, so there is no data to move; the request is just
  // answered with 0 and does not stay pending.
  m_ios.ScheduleIPCReply(message->guest_request, 0, 0);
  return 0;
}

int LogitechMic::SubmitTransfer(std::unique_ptr<IntrMessage> message)
{
  m_ios.ScheduleIPCReply(message->guest_request, 0, 0);
  return 0;
}

int LogitechMic::SubmitTransfer(std::unique_ptr<CtrlMessage> message)
{
  // A refusal travels in the reply to the guest. The return value tells the caller that the
  // message was taken, so it is 0 even then.
  m_ios.ScheduleIPCReply(message->guest_request, HandleControl(*message), 0);
  return 0;
}

// Returns what the guest gets as its result: a negative value for a refusal, the number of bytes
// for a read of a control, and 0 for a control that was set.
s32 LogitechMic::HandleControl(const CtrlMessage& message)
{
  // Joins both bytes so that one comparison covers direction, type, recipient and code: type 0x21
  // with request 0x01 becomes 0x2101.
  const u16 key = u16(message.request_type << 8 | message.request);
  // Logs the handler's own result but hands the guest the same refusal for every failure.
  const auto failed = [&](std::string_view what, s32 result) {
    LOG_ERROR(IOS_USB, "[{:04x}:{:04x} {}:{}] {} index={:04x} value={:04x} ret={}", VENDOR_ID,
              PRODUCT_ID, m_index, m_active_interface, what, message.index, message.value, result);
    return USB_EREFUSED;
  };
  // The standard request that selects an interface; its index field carries the interface number.
  if (key == 0x010B)
  {
    m_active_interface = u8(message.index);
    return message.length;
  }
  // The range lets codes 1 to 4 through, but SetAudioControl acts on SET_CUR alone and refuses the
  // others.
  if (key >= 0x2101 && key <= 0x2104)
  {
    const s32 result = SetAudioControl(message);
    return result < 0 ? failed("Set Control HOST2DEVICE Failed", result) : result;
  }
  if (key >= 0xA101 && key <= 0xA104)
  {
    const s32 result = SetAudioControl(message);
    return result < 0 ? failed("Set Control Failed", result) : result;
  }
  if (key >= 0xA181 && key <= 0xA184)
  {
    const s32 result = GetAudioControl(message);
    return result < 0 ? failed("Get Control Failed", result) : result;
  }
  if ((key >= 0x2201 && key <= 0x2204) || (key >= 0x2281 && key <= 0x2284))
  {
    const s32 result = EndpointAudioControl(message);
    return result < 0 ? failed("Enndpoint Control Failed", result) : result;
  }
  if (key == 0x8006)
  {
    // Hosts commonly ask for the first 9 bytes to learn the total length and then ask again for
    // everything, so the copy is cut to the length requested.
    message.FillBuffer(FULL_CONFIGURATION.data(),
                       std::min<u32>(message.length, u32(FULL_CONFIGURATION.size())));
    return 0;
  }
  LOG_NOTICE(IOS_USB, "Unknown command");
  return USB_EREFUSED;
}

namespace
{
// The data stage as far as the transfer carries it; bytes beyond its length read as 0.
std::array<u8, 3> ReadData(const CtrlMessage& message)
{
  std::array<u8, 3> data{};
  const u32 count = std::min<u32>(message.length, u32(data.size()));
  // An empty or unreadable data stage leaves the zeros in place. Callers therefore check
  // message.length themselves where a zero would pass for a real value.
  if (count != 0 && message.HasValidData(count))
  {
    const std::unique_ptr<u8[]> buffer = message.MakeBuffer(count);
    std::copy_n(buffer.get(), count, data.begin());
  }
  return data;
}

void WriteData(const CtrlMessage& message, std::span<const u8> data)
{
  // Bounded by the guest's buffer: a one-byte transfer gets just the first byte of a two-byte
  // value.
  message.FillBuffer(data.data(), std::min<u32>(message.length, u32(data.size())));
}

void LogUnknown(std::string_view operation, const CtrlMessage& message)
{
  const u8 selector = u8(message.value >> 8);
  const u8 channel = u8(message.value);
  // Packs the request into one number for the log: selector 2, request 0x81 and index 0x0200 give
  // 0x02810200.
  const u32 key = u32(selector) << 24 | u32(message.request) << 16 | message.index;
  LOG_WARNING(IOS_USB,
              "{}: Unknown request: bCs={:02x} bCn={:02x} bRequestType={:02x} bRequest={:02x} "
              "bIndex={:02x} aid={:08x}",
              operation, selector, u8(channel - 1), message.request_type, message.request,
              message.index, key);
}
}  // namespace

s32 LogitechMic::SetAudioControl(const CtrlMessage& message)
{
  const u8 selector = u8(message.value >> 8);
  const u8 channel = u8(message.value);
  if (message.index == FEATURE_UNIT_INDEX && message.request == SET_CUR)
  {
    const std::array<u8, 3> data = ReadData(message);
    switch (selector)
    {
    case MUTE_CONTROL:
      if (message.length < 1)
        return USB_EREFUSED;
      // Takes effect on the recording thread, where StoreSamples drops incoming sound while this
      // is set.
      m_sampler.muted = (data[0] & 1) != 0;
      return 0;
    case VOLUME_CONTROL:
    {
      if ((channel != 0 && channel != 1) || message.length < 2)
        return USB_EREFUSED;
      // The high byte comes first, in the same order in which GetAudioControl sends it.
      const s16 value = s16(data[0] << 8 | data[1]);
      // Maps -32768..2048, a span of 0x8800, onto 0..255; 0x4400 is half the divisor and rounds to
      // nearest. A value of 0 gives 8373248 / 34816 = 240, and 2048 gives 255. Larger values would
      // pass 255 and wrap in the u8, hence the minimum.
      const u8 volume = u8(std::min(255, (255 * (value + 32768) + 0x4400) / 0x8800));
      if (volume != m_sampler.volume)
        m_sampler.volume = volume;
      return 0;
    }
    // Acknowledged without keeping any state, so that the guest does not see a refusal.
    case AUTOMATIC_GAIN_CONTROL:
      return 0;
    default:
      break;
    }
  }
  LogUnknown("SetAudioControl", message);
  return USB_EREFUSED;
}

s32 LogitechMic::GetAudioControl(const CtrlMessage& message)
{
  const u8 selector = u8(message.value >> 8);
  const u8 channel = u8(message.value);
  if (message.index == FEATURE_UNIT_INDEX)
  {
    // Sends a 16-bit value high byte first and yields the byte count that the guest gets as its
    // result.
    const auto word = [&](u16 value) {
      const std::array<u8, 2> data = {u8(value >> 8), u8(value)};
      WriteData(message, data);
      return 2;
    };
    if (selector == MUTE_CONTROL && message.request == GET_CUR)
    {
      const std::array<u8, 1> data = {u8(m_sampler.muted ? 1 : 0)};
      WriteData(message, data);
      return 1;
    }
    if (selector == VOLUME_CONTROL)
    {
      if (channel != 0 && channel != 1)
        return USB_EREFUSED;
      switch (message.request)
      {
      case GET_CUR:
        // The inverse of the scaling in SetAudioControl: 240 becomes 32768 - 0x8000 = 0, and 255
        // becomes 0x0800, the value of GET_MAX. A volume of 0 gives 0x8000, which the audio class
        // reserves for silence and which lies just below GET_MIN.
        return word(u16((m_sampler.volume * 0x8800 + 127) / 255 - 0x8000));
      case GET_MIN:
        return word(0x8001);
      case GET_MAX:
        return word(0x0800);
      case GET_RES:
        // Volumes count in 1/256 dB, so a step of 0x88 is about half a decibel, and 256 such steps
        // make up the span 0x8800.
        return word(0x0088);
      default:
        break;
      }
    }
  }
  LogUnknown("GetAudioControl", message);
  return USB_EREFUSED;
}

s32 LogitechMic::EndpointAudioControl(const CtrlMessage& message)
{
  const u8 selector = u8(message.value >> 8);
  const u8 channel = u8(message.value);
  if (message.index == STREAMING_ENDPOINT_INDEX && selector == SAMPLER_FREQ_CONTROL)
  {
    if (message.request == SET_CUR)
    {
      if (channel == 1)
      {
        LOG_WARNING(IOS_USB, "EndpointAudioControl: Unsupported SAMPLER_FREQ_CONTROL set [cn={:d}]",
                    0);
        return 0;
      }
      if (channel != 0)
        return 0;
      const std::array<u8, 3> data = ReadData(message);
      // The low byte comes first: 80 BB 00 is 0x00BB80, or 48000.
      const u32 rate = u32(data[0] | data[1] << 8 | data[2] << 16);
      // ReadData pads with zeros, so a two-byte transfer could look like a complete rate; the
      // length check refuses it.
      if (message.length < 3 || rate < LOWEST_SAMPLING_RATE)
        return USB_EREFUSED;
      // A repeated request for the same rate must not reach SetSamplingRate, which stops the
      // stream and empties the ring.
      if (rate != m_sampler.sampling_rate)
      {
        // Stored before the restart, because the ring is sized from this field.
        m_sampler.sampling_rate = rate;
        if (m_microphone)
          m_microphone->SetSamplingRate(rate);
      }
      return 0;
    }
    if (message.request == GET_CUR)
    {
      const u32 rate = m_sampler.sampling_rate;
      const std::array<u8, 3> data = {u8(rate >> 16), u8(rate >> 8), u8(rate)};
      WriteData(message, data);
      return 3;
    }
  }
  LogUnknown("SetAudioControl", message);
  return USB_EREFUSED;
}

int LogitechMic::SubmitTransfer(std::unique_ptr<IsoMessage> message)
{
  // Returns before any completion is set up; the error goes back to the caller instead.
  if (!message->HasValidData(message->length))
  {
    LOG_ERROR(IOS_USB, "Logitech USB Microphone command invalid");
    return IPC_EINVAL;
  }
  if (message->endpoint == STREAMING_ENDPOINT)
  {
    u16 size = 0;
    // The length is in bytes and the ring counts 16-bit samples. Unless the ring can cover the
    // whole transfer, nothing is taken and the samples wait for a later one.
    if (m_microphone && m_microphone->HasSamples(message->length / 2))
    {
      auto buffer = std::make_unique<u8[]>(message->length);
      size = m_microphone->ReadSamples(buffer.get(), message->length);
      message->FillBuffer(buffer.get(), size);
    }
    // Also needed when size is 0, so that the packets report that they hold no data.
    if (const u16 lost = message->SpreadOverPackets(size); lost != 0)
      LOG_WARNING(IOS_USB, "Microphone data truncated, {} byte(s) lost in isochronous message",
                  lost);
  }
  else
  {
    LOG_WARNING(IOS_USB,
                "Logitech Mic isochronous transfer, unsupported endpoint: length={:04x} "
                "endpoint={:02x} num_packets={:02x}",
                message->length, message->endpoint, message->packet_count);
  }
  // The result is the full transfer length, even when fewer samples or none were ready.
  message->CompleteTransferAfter(s32(message->length), ISO_TRANSFER_TIME_US);
  return 0;
}
}  // namespace IOS::HLE::USB
