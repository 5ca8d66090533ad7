/*
 * Answers the guest's control, bulk, interrupt and isochronous transfers for an emulated
 * microphone bar. Attach creates and opens the host recording. Control requests reach SetRegister
 * and GetRegister, which work on m_sampler, and isochronous requests on the microphone endpoint
 * drain the recorded samples. The microphone is constructed with a reference to that same
 * m_sampler, while a new sampling rate is handed to it directly. Before Attach there is no
 * microphone, and register and isochronous requests are answered without one.
 */
#include "Core/IOS/USB/Emulated/WiiSpeak.h"

#include <algorithm>
#include <array>

#include "Common/Logging/Log.h"
#include "Core/Config/WiiSettings.h"
#include "Core/IOS/IOS.h"

namespace IOS::HLE::USB
{
namespace
{
constexpr u32 GET_INTERFACE_TIME_US = 100;
// Isochronous requests complete this long after they are submitted, not at once. At 16000 two-byte
// samples a second, 2000 microseconds are 32 samples or 64 bytes.
constexpr u32 ISO_TRANSFER_TIME_US = 2000;
// Bit 7 of an endpoint address is the direction: 0x81 carries data to the guest, 0x03 takes data
// from it.
constexpr u8 MICROPHONE_ENDPOINT = 0x81;
constexpr u8 SPEAKER_ENDPOINT = 0x03;
constexpr u32 RING_SIZE = 16000;

// Only even numbers can be matched, because RegisterData::Register clears the lowest bit.
enum Register : u8
{
  SAMPLER_STATE = 0x00,
  SAMPLER_FREQ = 0x02,
  SAMPLER_GAIN = 0x04,
  SAMPLER_MUTE = 0x0C,
  REGISTER_14 = 0x14,
  SP_STATE = 0x38,
};

// Selectors that travel in the first argument of SP_STATE; the second argument is the value that
// goes with them.
enum SpeakerState : u16
{
  SP_ENABLE = 0x1010,
  SP_SIN = 0x2001,
  SP_LOUDNESS = 0x2004,
  SP_RIN = 0x200D,
};

// SetRegister searches these pairs by code and GetRegister by value. The first match wins, so
// neither column may hold duplicates.
struct Code
{
  u16 code;
  u32 value;
};
// Code 2 has no entry, so setting it logs a warning and falls back to 16000.
constexpr std::array FREQUENCIES = {Code{0, 8000}, Code{1, 11025}, Code{3, 16000}};
constexpr std::array GAINS = {Code{0, 0}, Code{1, 15}, Code{2, 30}, Code{3, 36}};
constexpr u32 FREQ_16KHZ = 16000;
constexpr u16 FREQ_16KHZ_CODE = 3;
constexpr u32 GAIN_36DB = 36;
constexpr u16 GAIN_36DB_CODE = 3;
constexpr u16 GAIN_CODE_BASE = 0x0300;

// The register, and the two argument words after it, as far as the transfer carries them; bytes
// beyond its length read as 0 and are never written.
struct RegisterData
{
  std::array<u8, 6> bytes{};
  u32 length = 0;

  // The second byte selects the register: 0x0C and 0x0D both give 0x0C.
  u8 Register() const { return bytes[1] & ~1; }
  // Arguments are big-endian words from byte 2 on, so 0x20 0x04 there gives 0x2004 for n = 0. With
  // six bytes, n may be only 0 or 1.
  u16 Argument(size_t n) const { return u16(bytes[2 + 2 * n] << 8 | bytes[3 + 2 * n]); }
  void SetArgument(size_t n, u16 value)
  {
    bytes[2 + 2 * n] = u8(value >> 8);
    bytes[3 + 2 * n] = u8(value);
  }
};

// Takes at most six bytes from the guest. An empty request, or one whose memory is not valid,
// leaves the bytes at 0, which the callers decode as SAMPLER_STATE with zero arguments.
RegisterData ReadRegisterData(const CtrlMessage& message)
{
  RegisterData data;
  data.length = std::min<u32>(message.length, u32(data.bytes.size()));
  if (data.length != 0 && message.HasValidData(data.length))
  {
    const std::unique_ptr<u8[]> buffer = message.MakeBuffer(data.length);
    std::copy_n(buffer.get(), data.length, data.bytes.begin());
  }
  return data;
}

class WiiSpeakMicrophone final : public Microphone
{
public:
  explicit WiiSpeakMicrophone(const WiiSpeakSampler& sampler)
      : Microphone(sampler, "Wii Speak Worker")
  {
  }
  ~WiiSpeakMicrophone() override = default;

private:
  std::string GetInputDeviceId() const override
  {
    // Read from the configuration on each call, like the volume and the mute setting below, so no
    // copy here can go stale.
    return Config::EmulatedUSBDevices::WiiSpeakMicrophone.Get();
  }
  std::string GetStreamName() const override { return "Corvane Emulated Wii Speak"; }
  s16 GetVolumeModifier() const override
  {
    return Config::EmulatedUSBDevices::WiiSpeakVolumeModifier.Get();
  }
  bool AreSamplesByteSwapped() const override { return true; }
  bool IsMicrophoneMuted() const override
  {
    return Config::EmulatedUSBDevices::WiiSpeakMuted.Get();
  }
  u32 GetRingSize() const override { return RING_SIZE; }
};
}  // namespace

WiiSpeak::WiiSpeak(EmulationKernel& ios) : m_ios(ios)
{
  m_id = DEVICE_ID;
}

WiiSpeak::~WiiSpeak() = default;

DeviceDescriptor WiiSpeak::GetDeviceDescriptor() const
{
  return {0x12,      0x01,       0x0200, 0x00, 0x00, 0x00, 0x10,
          VENDOR_ID, PRODUCT_ID, 0x0214, 0x01, 0x02, 0x00, 0x01};
}

std::vector<ConfigDescriptor> WiiSpeak::GetConfigurations() const
{
  // The total length 0x0030 covers this descriptor, both interface entries and the three
  // endpoints: 9 + 2 * 9 + 3 * 7 = 48. It has to change with those lists.
  return {{0x09, 0x02, 0x0030, 0x01, 0x01, 0x00, 0x80, 0x32, 0x00}};
}

std::vector<InterfaceDescriptor> WiiSpeak::GetInterfaces(u8) const
{
  // One interface with two alternate settings: setting 0 has no endpoints, setting 1 has the three
  // that GetEndpoints lists.
  return {{0x09, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00},
          {0x09, 0x04, 0x00, 0x01, 0x03, 0xFF, 0xFF, 0xFF, 0x00}};
}

std::vector<EndpointDescriptor> WiiSpeak::GetEndpoints(u8, u8, u8) const
{
  return {{0x07, 0x05, MICROPHONE_ENDPOINT, 0x01, 0x0020, 0x01, 0x00},
          {0x07, 0x05, 0x02, 0x02, 0x0020, 0x00, 0x00},
          {0x07, 0x05, SPEAKER_ENDPOINT, 0x01, 0x0040, 0x01, 0x00}};
}

// The microphone is created on the first call and kept, so attaching again neither reopens the
// host's device nor drops samples.
bool WiiSpeak::Attach()
{
  if (m_attached)
    return true;
  if (!m_microphone)
  {
    m_microphone = std::make_unique<WiiSpeakMicrophone>(m_sampler);
    m_microphone->Open();
  }
  m_attached = true;
  return true;
}

bool WiiSpeak::AttachWithInterface(u8 interface)
{
  Attach();
  m_active_interface = interface;
  return true;
}

int WiiSpeak::CancelTransfer(u8 endpoint)
{
  // There is nothing to cancel, since each accepted transfer already has its completion scheduled
  // when it is submitted.
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Cancelling transfers (endpoint {:#x})", VENDOR_ID,
           PRODUCT_ID, m_active_interface, endpoint);
  return 0;
}

int WiiSpeak::SelectInterface(u8 interface)
{
  m_active_interface = interface;
  return 0;
}

int WiiSpeak::SubmitTransfer(std::unique_ptr<BulkMessage> message)
{
  // Acknowledged at once without looking at the data; the guest would otherwise wait for a reply
  // that nothing else sends. Interrupt transfers below are treated alike.
  m_ios.ScheduleIPCReply(message->guest_request, 0, 0);
  return 0;
}

int WiiSpeak::SubmitTransfer(std::unique_ptr<IntrMessage> message)
{
  m_ios.ScheduleIPCReply(message->guest_request, 0, 0);
  return 0;
}

int WiiSpeak::SubmitTransfer(std::unique_ptr<CtrlMessage> message)
{
  // Joins both request bytes for the switch: type 0x41 with request 0x01 becomes 0x4101.
  const u16 key = u16(message->request_type << 8 | message->request);
  s32 result = 0;
  switch (key)
  {
  case 0x810A:
  {
    // The answer is a fixed 1, whatever m_active_interface holds. This case completes the message
    // itself and must return, or the common reply at the end would answer it a second time.
    const u8 interface = 1;
    message->FillBuffer(&interface, std::min<u32>(message->length, 1));
    message->CompleteTransferAfter(1, GET_INTERFACE_TIME_US);
    return 0;
  }
  case 0x010B:
    LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] REQUEST_SET_INTERFACE index={:04x} value={:04x}",
             VENDOR_ID, PRODUCT_ID, m_active_interface, message->index, message->value);
    m_active_interface = u8(message->index);
    result = message->length;
    break;
  case 0x4100:
    m_handshake = false;
    break;
  case 0xC106:
  {
    // The first query after a 0x4100 request, or after construction, answers 0 and later ones
    // answer 1. The min keeps a zero-length request from being written to.
    const u8 answer = m_handshake ? 1 : 0;
    m_handshake = true;
    message->FillBuffer(&answer, std::min<u32>(message->length, 1));
    break;
  }
  case 0x4101:
    SetRegister(*message);
    break;
  case 0xC102:
    GetRegister(*message);
    break;
  default:
    LOG_NOTICE(IOS_USB, "Unknown command");
    break;
  }
  // Unknown requests also get here and are answered with 0, so that the guest does not hang on
  // them.
  m_ios.ScheduleIPCReply(message->guest_request, result, 0);
  return 0;
}

void WiiSpeak::SetRegister(const CtrlMessage& message)
{
  const RegisterData data = ReadRegisterData(message);
  const u16 arg1 = data.Argument(0);
  const u16 arg2 = data.Argument(1);
  switch (data.Register())
  {
  case SAMPLER_STATE:
    m_sampler.sampling = arg1 != 0;
    break;
  case SAMPLER_FREQ:
  {
    // An unknown code still sets a rate, 16000, so the sampler and the microphone never get a
    // value outside the table from here.
    const auto found = std::ranges::find(FREQUENCIES, arg1, &Code::code);
    if (found == FREQUENCIES.end())
    {
      LOG_WARNING(IOS_USB,
                  "Wii Speak unsupported SAMPLER_FREQ set (arg1={:04x}, arg2={:04x}) defaulting "
                  "to FREQ_16KHZ",
                  arg1, arg2);
    }
    m_sampler.frequency = found != FREQUENCIES.end() ? found->value : FREQ_16KHZ;
    // Register writes may come before Attach, when there is no microphone yet to tell.
    if (m_microphone)
      m_microphone->SetSamplingRate(m_sampler.frequency);
    break;
  }
  case SAMPLER_GAIN:
  {
    LOG_WARNING(IOS_USB, "Wii Speak SAMPLER_GAIN set (arg1={:04x}, arg2={:04x}) not implemented",
                arg1, arg2);
    // The guest's gain codes carry 0x0300 on top of the table's: 0x0302 becomes 2, which is a gain
    // of 30. GetRegister adds the same bits back.
    const u16 code = arg1 & ~0x0300;
    const auto found = std::ranges::find(GAINS, code, &Code::code);
    if (found == GAINS.end())
    {
      LOG_WARNING(IOS_USB,
                  "Wii Speak unsupported SAMPLER_GAIN set (arg1={:04x}, arg2={:04x}) defaulting "
                  "to GAIN_36dB",
                  arg1, arg2);
    }
    m_sampler.gain = found != GAINS.end() ? found->value : GAIN_36DB;
    break;
  }
  case SAMPLER_MUTE:
    m_sampler.muted = arg1 != 0;
    break;
  case REGISTER_14:
    m_sampler.register_14 = arg1 != 0;
    break;
  case SP_STATE:
    switch (arg1)
    {
    case SP_ENABLE:
      // An argument of 0 turns the flag on and anything else turns it off.
      m_sampler.speaker_enabled = arg2 == 0;
      break;
    case SP_SIN:
    case SP_LOUDNESS:
    case SP_RIN:
      break;
    default:
      LOG_WARNING(IOS_USB, "Wii Speak unsupported SP_STATE set (arg1={:04x}, arg2={:04x})", arg1,
                  arg2);
      break;
    }
    break;
  default:
    LOG_WARNING(IOS_USB,
                "Wii Speak unsupported register set (reg={:02x}, arg1={:04x}, arg2={:04x})",
                data.Register(), arg1, arg2);
    break;
  }
}

// The guest's buffer is both question and answer: its bytes name the register, the value is put
// into an argument, and the same bytes are written back. An unsupported register therefore returns
// what the guest sent.
void WiiSpeak::GetRegister(const CtrlMessage& message)
{
  RegisterData data = ReadRegisterData(message);
  // These addresses serve only the log messages.
  const u32 arg1_address = message.data_address + 2;
  const u32 arg2_address = message.data_address + 4;
  switch (data.Register())
  {
  case SAMPLER_STATE:
    data.SetArgument(0, m_sampler.sampling ? 1 : 0);
    break;
  case SAMPLER_FREQ:
  {
    // Before the guest has set a rate, frequency is 0, which is not in the table, so code 3 is
    // reported.
    const auto found = std::ranges::find(FREQUENCIES, m_sampler.frequency, &Code::value);
    if (found == FREQUENCIES.end())
    {
      LOG_WARNING(IOS_USB,
                  "Wii Speak unsupported SAMPLER_FREQ get (arg1={:04x}, arg2={:04x}) defaulting "
                  "to FREQ_16KHZ",
                  arg1_address, arg2_address);
    }
    data.SetArgument(0, found != FREQUENCIES.end() ? found->code : FREQ_16KHZ_CODE);
    break;
  }
  case SAMPLER_GAIN:
  {
    const auto found = std::ranges::find(GAINS, m_sampler.gain, &Code::value);
    if (found == GAINS.end())
    {
      LOG_WARNING(IOS_USB,
                  "Wii Speak unsupported SAMPLER_GAIN get (arg1={:04x}, arg2={:04x}) defaulting "
                  "to GAIN_36dB",
                  arg1_address, arg2_address);
    }
    // A stored gain of 30 is found with code 2 and reported as 0x0300 + 2 = 0x0302.
    data.SetArgument(0, GAIN_CODE_BASE + (found != GAINS.end() ? found->code : GAIN_36DB_CODE));
    break;
  }
  case SAMPLER_MUTE:
    data.SetArgument(0, m_sampler.muted ? 1 : 0);
    break;
  case REGISTER_14:
    data.SetArgument(0, m_sampler.register_14 ? 1 : 0);
    break;
  case SP_STATE:
    // Here argument 0 is an input that selects what to read, and the answer goes into argument 1.
    switch (data.Argument(0))
    {
    case SP_ENABLE:
      data.SetArgument(1, 1);
      break;
    case SP_LOUDNESS:
      data.SetArgument(1, m_microphone ? m_microphone->GetLoudness() : 0);
      break;
    case SP_SIN:
    case SP_RIN:
      break;
    default:
      LOG_WARNING(IOS_USB, "Wii Speak unsupported SP_STATE get (arg1={:04x}, arg2={:04x})",
                  arg1_address, arg2_address);
      break;
    }
    break;
  default:
    LOG_WARNING(IOS_USB,
                "Wii Speak unsupported register get (reg={:02x}, arg1={:08x}, arg2={:08x})",
                data.Register(), arg1_address, arg2_address);
    break;
  }
  // Only the length that was read is written back, so a four-byte request never has its second
  // argument stored in guest memory.
  message.FillBuffer(data.bytes.data(), data.length);
}

int WiiSpeak::SubmitTransfer(std::unique_ptr<IsoMessage> message)
{
  // No reply is scheduled on this path; the error returned tells the caller to answer the guest.
  if (!message->HasValidData(message->length))
  {
    LOG_ERROR(IOS_USB, "Wii Speak command invalid");
    return IPC_EINVAL;
  }
  if (message->endpoint == MICROPHONE_ENDPOINT)
  {
    u16 size = 0;
    // Samples are two bytes, so a request of 256 bytes needs 128 of them. With fewer recorded,
    // nothing is taken out and size stays 0.
    if (m_microphone && m_microphone->HasSamples(message->length / 2))
    {
      auto buffer = std::make_unique<u8[]>(message->length);
      size = m_microphone->ReadSamples(buffer.get(), message->length);
      message->FillBuffer(buffer.get(), size);
    }
    // Called with 0 bytes as well, so that the packets are given their sizes even when there is no
    // sound.
    if (const u16 lost = message->SpreadOverPackets(size); lost != 0)
      LOG_WARNING(IOS_USB, "Wii Speak data truncated, {} byte(s) lost in isochronous message",
                  lost);
  }
  else if (message->endpoint != SPEAKER_ENDPOINT)
  {
    LOG_WARNING(IOS_USB, "Wii Speak unsupported isochronous transfer (endpoint={:02x})",
                message->endpoint);
  }
  // Speaker data and unsupported endpoints are completed too, without their contents being used.
  message->CompleteTransferAfter(0, ISO_TRANSFER_TIME_US);
  return 0;
}
}  // namespace IOS::HLE::USB
