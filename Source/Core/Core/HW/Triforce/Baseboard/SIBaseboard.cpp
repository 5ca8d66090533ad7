/*
 * Answers the guest's requests on the serial interface as the arcade baseboard. RunBuffer
 * refreshes the inputs, and RunCommand reads a packet as a run of subcommands, which take their
 * parameters from a Command and append their answers to its reply. The I/O board answers in place,
 * while the devices on the two serial ports only receive data during the run and are asked for
 * answers after it. Replies alternate between two buffers, so a request gets back the reply to the
 * one before. Which devices exist depends on the game and is settled in the constructor.
 */
#include "Core/HW/Triforce/Baseboard/SIBaseboard.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Triforce/Baseboard/IOPortsHandlers.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/HW/Triforce/Peripherals/DeckReader.h"
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"
#include "Core/HW/Triforce/Peripherals/SteeringWheels.h"
#include "Core/HW/Triforce/Peripherals/Touchscreen.h"

namespace SerialInterface
{
namespace
{
constexpr u32 BASEBOARD_ID = 0x1011'0900;
constexpr u8 GC_AM_REQUEST = 0x70;
// A reply is the mark, the count of data bytes, the data from byte 2 on, zeros up to byte 126 and
// the check in byte 127.
constexpr u8 REPLY_MARK = 0x01;
constexpr size_t REPLY_START = 2;
constexpr size_t REPLY_SIZE = 128;
constexpr size_t CHECK_BYTE = REPLY_SIZE - 1;
// A port's answer goes in pieces no larger than this.
constexpr size_t MAX_PORT_ANSWER = 31;
// An I/O board answer that no reply could hold, which would block all the answers behind it.
constexpr size_t MAX_JVS_ANSWER = REPLY_SIZE - REPLY_START - 2;
// The guest finds its buffer as it left it: there is no earlier reply to deliver yet.
constexpr int NOTHING_TO_DELIVER = 1;

constexpr char SERIAL_NUMBER[] = "AADE-01B98394904";
static_assert(sizeof(SERIAL_NUMBER) == 17);

enum SubCommand : u8
{
  STATUS_SWITCHES = 0x10,
  SERIAL_NUMBER_READ = 0x11,
  UNKNOWN_12 = 0x12,
  UNKNOWN_14 = 0x14,
  FIRM_VERSION = 0x15,
  FPGA_VERSION = 0x16,
  REGION_SETTINGS = 0x1F,
  UNKNOWN_21 = 0x21,
  UNKNOWN_22 = 0x22,
  UNKNOWN_23 = 0x23,
  UNKNOWN_24 = 0x24,
  SERIAL_A = 0x31,
  SERIAL_B = 0x32,
  JVS = 0x40,
  JVS_SECOND = 0x41,
  UNKNOWN_60 = 0x60,
};
}  // namespace

// The command bytes of one request, and the reply that is built from them.
class CSIDevice_AMBaseboard::Command
{
public:
  Command(std::span<const u8> bytes, TransferBuffer& reply) : m_bytes(bytes), m_reply(reply) {}

  bool Done() const { return m_at >= m_bytes.size(); }
  u8 TakeCode() { return m_bytes[m_at++]; }
  // Peek and Skip test nothing themselves: a Check that covers the count must have passed first.
  std::span<const u8> Peek(size_t count) const { return m_bytes.subspan(m_at, count); }
  void Skip(size_t count) { m_at += count; }

  // Whether the parameters are there and the answer fits; on failure the rest is skipped.
  bool Check(size_t n_in, size_t n_out, std::string_view name)
  {
    // The output test keeps byte 127 free for the check: in an empty reply 2 + 125 still fits, and
    // 2 + 126 does not.
    const size_t left = m_bytes.size() - m_at;
    if (left < n_in)
      LOG_ERROR(SI_AMBB, "GC-AM: data_in overflow in {}", name);
    else if (m_offset + n_out >= REPLY_SIZE)
      LOG_ERROR(SI_AMBB, "GC-AM: data_out overflow in {}", name);
    else
      return true;
    LOG_ERROR(SI_AMBB,
              "Overflow details:\n - data_in(begin={}, current={}, end={}, n_in={})\n - "
              "data_out(offset={}, size={}, n_out={})",
              0, m_at, m_bytes.size(), n_in, m_offset, REPLY_SIZE, n_out);
    // Makes Done true, which ends the run of subcommands. Answers appended so far still go out,
    // and the ports can still add theirs.
    m_at = m_bytes.size();
    return false;
  }

  void Append(std::span<const u8> bytes)
  {
    std::ranges::copy(bytes, m_reply.begin() + m_offset);
    m_offset += bytes.size();
  }
  void Append(std::initializer_list<u8> bytes) { Append(std::span(bytes.begin(), bytes.size())); }
  // The caller must fill the whole place. The buffers are reused and Close clears only what lies
  // behind the data, so a gap would send bytes of an older reply.
  std::span<u8> Reserve(size_t count)
  {
    const std::span<u8> place = std::span(m_reply).subspan(m_offset, count);
    m_offset += count;
    return place;
  }

  // The check is the inverted sum of mark, count and data; the zeros behind them would not change
  // it. An empty reply starts with 01 00 and ends with FE, the inverse of 01.
  void Close()
  {
    m_reply[0] = REPLY_MARK;
    m_reply[1] = u8(m_offset - REPLY_START);
    std::fill(m_reply.begin() + m_offset, m_reply.begin() + CHECK_BYTE, 0);
    m_reply[CHECK_BYTE] = u8(~std::accumulate(m_reply.begin(), m_reply.begin() + m_offset, 0u));
  }

private:
  std::span<const u8> m_bytes;
  size_t m_at = 0;
  TransferBuffer& m_reply;
  size_t m_offset = REPLY_START;
};

CSIDevice_AMBaseboard::CSIDevice_AMBaseboard(Core::System& system, SIDeviceType type, int channel)
    : ISIDevice(system, type, channel),
      m_card_settings{fmt::format("tricard_{}.bin", ConfigManager::GetInstance().GetGameID()),
                      File::GetUserPath(UserPathIndex::TriforceUserDir)}
{
  ConnectPeripherals();
}

CSIDevice_AMBaseboard::~CSIDevice_AMBaseboard() = default;

// Picks the input handlers, the I/O board and the port devices for the game. Handlers get
// references to devices that are moved into the members afterwards; this moves only the owning
// pointer, so the devices stay at their addresses.
void CSIDevice_AMBaseboard::ConnectPeripherals()
{
  using namespace IOPortsHandlers;
  using enum AMMediaboard::GameType;
  m_io_ports.AddHandler(CommonSwitches(m_system));

  const AMMediaboard::GameType type = AMMediaboard::GetGameType();
  switch (type)
  {
  case FZeroAX:
  case FZeroAXMonster:
  {
    auto wheel = std::make_unique<::FZeroAX::SteeringWheel>();
    m_io_ports.AddHandler(FZeroAXInputs(*wheel));
    if (type == FZeroAX)
    {
      m_jvs = std::make_unique<JVSIO_837_13844>(m_io_ports);
      m_port_b = std::make_unique<C1231BR>(m_card_settings);
      m_io_ports.AddHandler(FZeroAXLinkReply());
    }
    else
    {
      m_io_ports.AddHandler(FZeroAXHeldSwitch());
    }
    m_port_a = std::move(wheel);
    break;
  }
  case MarioKartGP:
  case MarioKartGP2:
  {
    auto wheel = std::make_unique<::MarioKartGP::SteeringWheel>();
    m_io_ports.AddHandler(MarioKartGPInputs(*wheel));
    m_jvs = std::make_unique<JVSIO_FCA1>(m_io_ports);
    m_port_a = std::move(wheel);
    m_port_b = std::make_unique<MagneticCardReader>(m_card_settings);
    break;
  }
  case GenericGame:
    m_io_ports.AddHandler(GenericPadInputs());
    break;
  case VirtuaStriker3:
  case VirtuaStriker4:
  case GekitouProYakyuu:
  {
    auto first = std::make_unique<ICCardReader>(0);
    auto second = std::make_unique<ICCardReader>(1);
    if (type == GekitouProYakyuu)
      m_io_ports.AddHandler(ICCardPanelInputs(*first, *second));
    else
      m_io_ports.AddHandler(DualICCardInputs(*first, *second));
    if (type == VirtuaStriker4)
      m_io_ports.AddHandler(DualICCardEjectOutputs(*first, *second));
    m_port_a = std::move(first);
    m_port_b = std::move(second);
    break;
  }
  case KeyOfAvalon:
  {
    auto deck = std::make_unique<DeckReader>();
    m_io_ports.AddHandler(DeckGameInputs(deck->GetICCardReader()));
    m_port_a = std::move(deck);
    m_port_b = std::make_unique<Touchscreen>();
    break;
  }
  default:
    break;
  }
  // From here on there is an I/O board for any game, which the JVS subcommands and DoState rely on
  // without a test. A port may stay empty and is tested before use.
  if (!m_jvs)
    m_jvs = std::make_unique<JVSIO_837_13551>(m_io_ports);
}

int CSIDevice_AMBaseboard::RunBuffer(TransferBuffer& buffer, int request_length)
{
  // Done once per request, so that all its subcommands read the same sampled inputs.
  m_io_ports.UpdateInputs();
  switch (buffer[0])
  {
  case u8(Request::Identify):
    return WriteIDResponse(BASEBOARD_ID, buffer);
  case GC_AM_REQUEST:
    return RunCommand(buffer, request_length);
  default:
    LOG_ERROR(SI, "Unknown SI command (0x{:08x})", buffer[0]);
    ALERT_WARNING("SI: Unknown command");
    return NO_REPLY;
  }
}

int CSIDevice_AMBaseboard::RunCommand(TransferBuffer& buffer, int request_length)
{
  const size_t length = buffer[1];
  // The length leaves out the request code and itself, so 10 needs a request of 12 bytes. A
  // negative request_length counts as 0, because the cast to size_t would make it huge.
  if (length + 2 > size_t(std::max(request_length, 0)))
  {
    LOG_ERROR(SI_AMBB, "Bad command_length: {} for request_length: {}", length, request_length);
    return NO_REPLY;
  }

  // The command reads straight from the transfer buffer, so the reply is built elsewhere and
  // copied over it only at the end.
  Command command{std::span(buffer).subspan(2, length), m_replies[m_buffer_index]};
  RunSubCommands(command);
  if (m_port_a)
    AppendPortAnswer(command, *m_port_a, SERIAL_A);
  if (m_port_b)
    AppendPortAnswer(command, *m_port_b, SERIAL_B);
  command.Close();

  // Turns to the buffer with the reply to the request before. If the first request builds in
  // buffer 0, buffer 1 is still unfilled and nothing is delivered; the second builds in buffer 1
  // and delivers buffer 0. Close sets the first byte to 1, so a 0 there marks a buffer without a
  // reply.
  m_buffer_index ^= 1;
  const TransferBuffer& previous = m_replies[m_buffer_index];
  if (previous[0] == 0)
    return NOTHING_TO_DELIVER;
  buffer = previous;
  return int(REPLY_SIZE);
}

void CSIDevice_AMBaseboard::RunSubCommands(Command& command)
{
  while (!command.Done())
  {
    const u8 code = command.TakeCode();
    // Checks and appends, but leaves the parameters in place. Callers skip them only on success,
    // since a failed Check has already moved to the end.
    const auto fixed = [&](std::string_view name, size_t n_in, std::initializer_list<u8> answer) {
      if (!command.Check(n_in, answer.size(), name))
        return false;
      command.Append(answer);
      return true;
    };

    switch (code)
    {
    case STATUS_SWITCHES:
    {
      // Low byte first: switches of 0x1234 go out as 10 02 34 12.
      const u16 switches = m_io_ports.GetStatusSwitches();
      if (fixed("StatusSwitches", 1, {0x10, 0x02, u8(switches), u8(switches >> 8)}))
        command.Skip(1);
      break;
    }
    case SERIAL_NUMBER_READ:
      if (command.Check(1, 18, "SerialNumber"))
      {
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x11, {:02x} (READ SERIAL NR)", command.Peek(1)[0]);
        command.Append({0x11, 0x10});
        command.Append({reinterpret_cast<const u8*>(SERIAL_NUMBER), 16});
        command.Skip(1);
      }
      break;
    case UNKNOWN_12:
    case UNKNOWN_14:
      if (command.Check(2, 2, code == UNKNOWN_12 ? "Unknown_12" : "Unknown_14"))
      {
        const std::span<const u8> p = command.Peek(2);
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x{:02x}, {:02x} {:02x}", code, p[0], p[1]);
        command.Append({code, 0x00});
        command.Skip(2);
      }
      break;
    case FIRM_VERSION:
      if (command.Check(1, 4, "FirmVersion"))
      {
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x15, {:02x} (READ FIRM VERSION)", command.Peek(1)[0]);
        command.Append({0x15, 0x02, 0x00, 0x26});
        command.Skip(1);
      }
      break;
    case FPGA_VERSION:
      if (command.Check(1, 4, "FPGAVersion"))
      {
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x16, {:02x} (READ FPGA VERSION)", command.Peek(1)[0]);
        command.Append({0x16, 0x02, 0x07, 0x06});
        command.Skip(1);
      }
      break;
    case REGION_SETTINGS:
      if (command.Check(5, 22, "RegionSettings"))
      {
        const std::span<const u8> p = command.Peek(5);
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x1F, {:02x} {:02x} {:02x} {:02x} {:02x} (REGION)",
                   p[0], p[1], p[2], p[3], p[4]);
        // The count 0x14 covers the eight bytes after it and the twelve of FF below: 8 + 12 = 20,
        // or 22 with code and count.
        command.Append({0x1F, 0x14, 0x00, 0x00, 0x30, 0x00, 0x02, 0xFD, 0x00, 0x00});
        std::ranges::fill(command.Reserve(12), 0xFF);
        command.Skip(5);
      }
      break;
    case UNKNOWN_21:
      if (command.Check(4, 0, "Unknown_21"))
        command.Skip(4);
      break;
    case UNKNOWN_22:
      if (command.Check(7, 0, "Unknown_22"))
      {
        // The count byte is only peeked at, so n + 1 steps over it and the n bytes behind it.
        const size_t n = command.Peek(1)[0];
        if (command.Check(n + 1, 0, "Unknown_22"))
          command.Skip(n + 1);
      }
      break;
    case UNKNOWN_23:
    case UNKNOWN_24:
      if (fixed(code == UNKNOWN_23 ? "Unknown_23" : "Unknown_24", 2, {code, 0x00}))
        command.Skip(2);
      break;
    case SERIAL_A:
    case SERIAL_B:
    {
      const std::string_view name = code == SERIAL_A ? "SerialA" : "SerialB";
      if (!command.Check(1, 0, name))
        break;
      const size_t n = command.Peek(1)[0];
      command.Skip(1);
      if (!command.Check(n, 0, name))
        break;
      // Without a device the bytes are still skipped, so that the next code is found.
      if (SerialPeripheral* port = code == SERIAL_A ? m_port_a.get() : m_port_b.get())
        port->ReceiveData(command.Peek(n));
      command.Skip(n);
      break;
    }
    case JVS:
    case JVS_SECOND:
    {
      if (!command.Check(1, 0, "JVSIO"))
        break;
      const size_t n = command.Peek(1)[0];
      command.Skip(1);
      if (!command.Check(n, 0, "JVSIO"))
        break;
      m_jvs->ReceiveData(command.Peek(n));
      command.Skip(n);
      // Answers at once and under the code of the packet, so several I/O board packets in one
      // request are answered in their order.
      AppendJVSAnswer(command, code);
      break;
    }
    case UNKNOWN_60:
      if (command.Check(3, 0, "Unknown_60"))
      {
        const std::span<const u8> p = command.Peek(3);
        LOG_NOTICE(SI_AMBB, "GC-AM: Command 0x60, {:02x} {:02x} {:02x}", p[0], p[1], p[2]);
        const size_t n = p[0];
        if (command.Check(n + 1, 0, "Unknown_60"))
          command.Skip(n + 1);
      }
      break;
    default:
      if (command.Check(5, 0, fmt::format("Unknown_{}", code)))
      {
        const std::span<const u8> p = command.Peek(5);
        LOG_ERROR(SI_AMBB, "GC-AM: Command {:02x} (unknown) {:02x} {:02x} {:02x} {:02x} {:02x}",
                  code, p[0], p[1], p[2], p[3], p[4]);
      }
    }
  }
}

void CSIDevice_AMBaseboard::AppendJVSAnswer(Command& command, u8 code)
{
  m_jvs->Update();
  const size_t size = m_jvs->GetSendSize();
  // Even an empty reply needs 2 + size + 2 to stay below 128, so 123 bytes fit and 124 never
  // would.
  if (size >= MAX_JVS_ANSWER)
  {
    LOG_ERROR(SI_AMBB, "GC-AM: The I/O board's answer of {} bytes cannot be sent; dropped", size);
    std::vector<u8> dropped(size);
    m_jvs->TakeSendData(dropped);
    return;
  }
  // When this reply is too full, the answer is not taken from the board and waits there for a
  // later one.
  if (size == 0 || !command.Check(0, size + 2, "SerialDevice"))
    return;
  command.Append({code, u8(size)});
  m_jvs->TakeSendData(command.Reserve(size));
}

void CSIDevice_AMBaseboard::AppendPortAnswer(Command& command, SerialPeripheral& peripheral,
                                             u8 code)
{
  // Runs for each request, even one without data for the port, as an answer may be left over. Of
  // 70 waiting bytes, 31 go now, 31 with the next request and 8 with the one after, if no more
  // arrive.
  peripheral.Update();
  const size_t size = std::min(peripheral.GetSendSize(), MAX_PORT_ANSWER);
  if (size == 0 || !command.Check(0, size + 2, "SerialDevice"))
    return;
  command.Append({code, u8(size)});
  peripheral.TakeSendData(command.Reserve(size));
}

PollResult CSIDevice_AMBaseboard::GetData(u32&, u32&)
{
  // No pad data is polled from this device; its exchange with the guest runs through RunBuffer.
  return PollResult::Error;
}

void CSIDevice_AMBaseboard::SendCommand(DirectCommand command, bool polled)
{
  LOG_WARNING(SI_AMBB, "Unhandled SendCommand(0x{:08x}, 0x{:02x})", command.hex, polled);
}

// Nothing in the state records which ports are filled, so it can only be read back by a baseboard
// with the same devices connected.
void CSIDevice_AMBaseboard::DoState(PointerWrap& p)
{
  p.Do(m_replies);
  // Any other index would choose a buffer beyond the two.
  p.DoInRange(m_buffer_index, u8(0), u8(1));
  m_io_ports.DoState(p);
  m_jvs->DoState(p);
  if (m_port_a)
    m_port_a->DoState(p);
  if (m_port_b)
    m_port_b->DoState(p);
}
}  // namespace SerialInterface
