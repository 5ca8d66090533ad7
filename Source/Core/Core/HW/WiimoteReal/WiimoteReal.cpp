/*
 * Carries reports between a real remote and its user, through two queues and two threads. The
 * writer thread opens the device, starts the reader, sends queued reports at their set times and
 * finally closes the device; the reader queues input only while the remote is linked. Guest output
 * passes SendOutputReport, which may rewrite it, then PushOutputReport, which drops repeated
 * rumble and adds a time. Input leaves through Update or PopReadReport. Attach starts the threads
 * and Teardown joins them; a failure in either clears m_run_thread, which ends both.
 */
#include "Core/HW/WiimoteReal/WiimoteReal.h"

#include <algorithm>
#include <mutex>

#include <SFML/Network/UdpSocket.hpp>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Core/HW/WiimoteCommon/WiimoteReport.h"
#include "Core/HW/WiimoteReal/WiimoteScanner.h"
#include "Core/System.h"

using namespace std::chrono_literals;
using WiimoteCommon::InputReportID;
using WiimoteCommon::OutputReportID;

namespace WiimoteReal
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto KEEP_ALIVE_INTERVAL = 1s;
constexpr auto RUMBLE_PULSE = 200ms;
// The flags byte comes first, with the rumble bit clear, so sending this also stops a rumble that
// is on.
constexpr u8 CORE_BUTTONS_MODE[] = {0x00, u8(InputReportID::ReportCore)};

// Ids from ReportCore upward are data; status, read replies and acknowledgements lie below. A
// report too short to have an id, such as an empty one, is not data.
bool IsDataReport(const Report& report)
{
  return report.size() >= 2 && report[1] >= u8(InputReportID::ReportCore);
}

// Best effort: the copy of a balance board's reports for a tool on this machine.
void SendToDumpPort(sf::UdpSocket& socket, int port, const u8* data, std::size_t size)
{
  (void)socket.send(data, size, sf::IpAddress::LocalHost, u16(port));
}
}  // namespace

Wiimote::Wiimote()
{
  // Listening starts before the first read, so a change made between the two calls is not missed.
  m_config_listener = AddConfigListener([this] { RefreshSettings(); });
  RefreshSettings();
}

Wiimote::~Wiimote()
{
  RemoveConfigListener(m_config_listener);
}

void Wiimote::RefreshSettings()
{
  // Kept as atomic copies, because a settings listener may write them while the remote's threads
  // or the sender of a report read them.
  m_speaker_setting = GetSetting(Config::Core::WiimoteEnableSpeaker);
  m_balance_board_dump_port = GetSetting(Config::Core::BBDumpPort);
}

void Wiimote::Teardown()
{
  {
    // Forgetting the id lets the scanner find the device again. GetDeviceId is pure virtual here,
    // so the derived object must still exist.
    const std::lock_guard lock(GetKnownDeviceMutex());
    GetKnownDevices().erase(GetDeviceId());
  }
  // Still joinable if the writer has ended by itself after a failure; destroying an unjoined
  // std::thread would end the program.
  if (m_write_thread.joinable())
  {
    m_run_thread = false;
    m_wiimote_thread_event.Set();
    m_write_thread.join();
  }
  DrainReadQueue();
}

bool Wiimote::Attach(int slot_index)
{
  // For a remote whose threads already run, as when it goes from the pool to a slot, only the
  // index changes.
  m_index = slot_index;
  if (!m_run_thread)
  {
    m_run_thread = true;
    m_write_thread = std::thread(&Wiimote::WriteThread, this);
    // The writer signals after its last attempt to open, successful or not, so IsOpen below gives
    // a settled answer.
    m_thread_ready_event.Wait();
  }
  return IsOpen();
}

void Wiimote::WriteThread()
{
  SetCurrentThreadName("Wiimote Write Thread");
  bool opened = OpenDevice();
  if (!opened)
  {
    std::this_thread::sleep_for(100ms);
    opened = OpenDevice();
  }
  m_thread_ready_event.Set();
  if (!opened)
  {
    m_run_thread = false;
    return;
  }

  m_read_thread = std::thread(&Wiimote::ReadThread, this);
  Clock::time_point last_write = Clock::now();
  while (m_run_thread)
  {
    bool written = true;
    if (!m_write_reports.Empty())
    {
      TimedReport& report = m_write_reports.Front();
      CopyForBoardDump(report.data.data(), report.data.size(), false);
      // Reports leave in queue order, so one set for later holds back those behind it.
      std::this_thread::sleep_until(
          std::chrono::time_point_cast<std::chrono::milliseconds>(report.time));
      written = WriteRaw(report.data.data(), report.data.size()) != 0;
      m_write_reports.Pop();
      last_write = Clock::now();
    }
    else if (Clock::now() - last_write >= KEEP_ALIVE_INTERVAL)
    {
      // Without traffic some remotes switch themselves off.
      const u8 keep_alive[] = {WR_SET_REPORT, u8(OutputReportID::Rumble), 0x00};
      written = WriteRaw(keep_alive, sizeof(keep_alive)) > 0;
      last_write = Clock::now();
    }
    else
    {
      // A new report, a failed read or Teardown ends this wait early; otherwise the keep-alive is
      // due about when it runs out.
      m_wiimote_thread_event.WaitFor(KEEP_ALIVE_INTERVAL);
    }
    if (!written)
    {
      LOG_WARNING(IOS_WIIMOTE, "Wiimote::Write failed on Wiimote {}.", m_index + 1);
      m_run_thread = false;
    }
  }

  // The reader may be inside ReadRaw; the wake lets it return and see that m_run_thread is false,
  // so that the join can finish.
  WakeReader();
  m_read_thread.join();
  LOG_NOTICE(IOS_WIIMOTE, "Disconnecting Wiimote {}.", m_index + 1);
  CloseDevice();
}

void Wiimote::ReadThread()
{
  SetCurrentThreadName("Wiimote Read Thread");
  while (m_run_thread)
  {
    if (!Read())
    {
      LOG_WARNING(IOS_WIIMOTE, "Wiimote::Read failed on Wiimote {}.", m_index + 1);
      m_run_thread = false;
      // The writer may be asleep; once awake it sees the flag, joins this thread and closes the
      // device.
      m_wiimote_thread_event.Set();
    }
  }
}

bool Wiimote::Read()
{
  Report report(MAX_PAYLOAD, 0);
  const int result = ReadRaw(report.data());
  // Reports that arrive while unlinked are read but not queued, so they do not pile up with nobody
  // to take them.
  if (m_is_linked && result > 0)
  {
    CopyForBoardDump(report.data(), report.size(), true);
    report.resize(std::size_t(result));
    m_read_reports.Push(std::move(report));
  }
  // A read that only ran out of time gives -1 and counts as success; 0 alone ends the reader's
  // loop.
  return result != 0;
}

void Wiimote::CopyForBoardDump(const u8* data, std::size_t size, bool input)
{
  const int port = m_balance_board_dump_port;
  if (port <= 0 || m_index != BALANCE_BOARD_SLOT)
    return;
  // The sockets are shared by all remotes and used from reader and writer threads, hence the lock.
  static std::mutex s_socket_mutex;
  static sf::UdpSocket s_input_socket;
  static sf::UdpSocket s_output_socket;
  const std::lock_guard lock(s_socket_mutex);
  SendToDumpPort(input ? s_input_socket : s_output_socket, port, data, size);
}

void Wiimote::DrainReadQueue()
{
  while (!m_read_reports.Empty())
    m_read_reports.Pop();
}

bool Wiimote::PopReadReport(Report* report)
{
  if (m_read_reports.Empty())
    return false;
  *report = std::move(m_read_reports.Front());
  m_read_reports.Pop();
  return true;
}

void Wiimote::QueueReport(u8 report_id, const void* payload, std::size_t size)
{
  Report report(size + 2);
  report[0] = WR_SET_REPORT;
  report[1] = report_id;
  std::copy_n(static_cast<const u8*>(payload), size, report.begin() + 2);
  PushOutputReport(std::move(report));
}

void Wiimote::SendPrepareReports()
{
  const Clock::time_point now = Clock::now();
  // These go straight to the queue, past PushOutputReport, so m_rumble_state does not follow the
  // pulse. The 0x01 here turns the rumble on and the 0x00 of the next report turns it off.
  m_write_reports.Push(
      {now, {WR_SET_REPORT, u8(OutputReportID::ReportMode), 0x01, u8(InputReportID::ReportCore)}});
  m_write_reports.Push(
      {now + RUMBLE_PULSE, {WR_SET_REPORT, u8(OutputReportID::RequestStatus), 0x00}});
  m_wiimote_thread_event.Set();
}

void Wiimote::PushOutputReport(Report report)
{
  // Bit 0 of the first payload byte is taken as the rumble state whatever the id, but only a
  // Rumble report that changes nothing is dropped. With rumble on, a Rumble report with 0x01 ends
  // here, while an LED report with 0x11 is still sent.
  if (report.size() > 2)
  {
    const u8 id = report[1];
    const u8 flags = report[2];
    if (id == u8(OutputReportID::SpeakerEnable))
      m_speaker_enable = (flags & 4) != 0;
    else if (id == u8(OutputReportID::SpeakerMute))
      m_speaker_mute = (flags & 4) != 0;
    else if (id == u8(OutputReportID::Rumble) && (flags & 1) == m_rumble_state)
      return;
    m_rumble_state = (flags & 1) != 0;
  }

  // Timed to the guest's clock, so that sound and rumble keep its pace while emulation runs
  // ahead.
  Clock::time_point time = Clock::now();
  if (Core::IsCPUThread())
  {
    CoreTiming::CoreTimingManager& timing = Core::System::GetInstance().GetCoreTiming();
    time = timing.GetTargetHostTime(s64(timing.GetTicks()));
  }
  m_write_reports.Push({time, std::move(report)});
  m_wiimote_thread_event.Set();
}

void Wiimote::SendOutputReport(const u8* data, u32 size)
{
  // The caller's data begins with the id, so after the header is put in front, report[1] is the id
  // and report[2] the first payload byte.
  Report report{WR_SET_REPORT};
  report.insert(report.end(), data, data + size);

  // Below 0x10 none of the four light bits is set. All are then switched on and the low bits kept:
  // 0x01 becomes 0xF1.
  if (report.size() > 2 && report[1] == u8(OutputReportID::LED) && report[2] < 0x10)
  {
    // A remote with no light looks switched off.
    report[2] |= 0xF0;
  }
  if (report.size() > 1 && report[1] == u8(OutputReportID::SpeakerData) &&
      (!m_speaker_setting || !m_speaker_enable || m_speaker_mute))
  {
    // Unwanted sound shrinks to a Rumble report with the rumble bit alone, so 0xA1 becomes 0x01. A
    // rumble change that came with the sound still gets through, and PushOutputReport drops the
    // report if there is none.
    report.resize(3, 0);
    report[1] = u8(OutputReportID::Rumble);
    report[2] &= 1;
  }
  PushOutputReport(std::move(report));
}

void Wiimote::StartEmulation()
{
  m_is_linked = true;
  // Removes what an earlier link left behind, since ResetToIdle does not empty the queue.
  DrainReadQueue();
  m_last_input_report.clear();
  QueueReport(u8(OutputReportID::ReportMode), CORE_BUTTONS_MODE, sizeof(CORE_BUTTONS_MODE));
  ActivationHook();
}

void Wiimote::ResetToIdle()
{
  m_is_linked = false;
  m_last_input_report.clear();
  QueueReport(u8(OutputReportID::ReportMode), CORE_BUTTONS_MODE, sizeof(CORE_BUTTONS_MODE));
  DeactivationHook();
}

void Wiimote::StopEmulation()
{
  if (m_close_on_stop)
  {
    CloseDevice();
    return;
  }
  ResetToIdle();
}

void Wiimote::Update(const WiimoteEmu::DesiredState&)
{
  // With repeating on, the last data report stays and goes out again if nothing new has come. A
  // reply is cleared either way, so it is delivered once.
  if (!GetSetting(Config::Core::RealWiiRemoteRepeatReports) || !IsDataReport(m_last_input_report))
    m_last_input_report.clear();
  Report report;
  // Data reports collapse to the newest, but the loop stops at a reply so that none is skipped.
  // With data A, data B, a status and data C queued, this call delivers the status and the next
  // one C.
  while (PopReadReport(&report))
  {
    m_last_input_report = std::move(report);
    if (!IsDataReport(m_last_input_report))
      break;
  }
  if (m_last_input_report.empty())
    return;
  InterruptDataInputCallback(m_last_input_report[0], m_last_input_report.data() + 1,
                             u32(m_last_input_report.size() - 1));
}

u16 Wiimote::GetPressedButtons()
{
  // Looks at the report Update kept and takes nothing from the queue. With repeating off and
  // nothing new, the result is 0.
  if (m_last_input_report.size() < 4 ||
      !WiimoteCommon::IsValidDataReportMode(m_last_input_report[1]))
  {
    return 0;
  }
  u16 buttons = 0;
  const auto fields = WiimoteCommon::MakeDataReportManipulator(m_last_input_report[1],
                                                               m_last_input_report.data() + 2);
  fields->ReadButtons(&buttons);
  return buttons;
}

bool Wiimote::IsBalanceBoard()
{
  // The probe reads and writes the device directly, so it must not run beside the two threads,
  // whose reader would take its replies.
  if (!OpenDevice())
    return false;
  const auto write_padded = [this](std::initializer_list<u8> bytes) {
    std::array<u8, MAX_PAYLOAD> report{};
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return WriteRaw(report.data(), report.size()) != 0;
  };
  if (!write_padded({WR_SET_REPORT, 0x16, 0x04, 0xA4, 0x00, 0xF0, 0x01, 0x55}) ||
      !write_padded({WR_SET_REPORT, 0x16, 0x04, 0xA4, 0x00, 0xFB, 0x01, 0x00}))
  {
    LOG_ERROR(IOS_WIIMOTE, "IsBalanceBoard(): Failed to initialise extension.");
    return false;
  }
  const u8 status_request[] = {WR_SET_REPORT, u8(OutputReportID::RequestStatus), 0x00};
  if (WriteRaw(status_request, sizeof(status_request)) == 0)
    return false;

  // A device that stays silent, or sends only other reports, is not taken for a board.
  const Clock::time_point deadline = Clock::now() + BALANCE_BOARD_PROBE_TIME;
  // Each answer leads to the next step: the status reply triggers the read request, and the reply
  // to that read decides.
  while (Clock::now() < deadline)
  {
    std::array<u8, MAX_PAYLOAD> buffer{};
    const int result = ReadRaw(buffer.data());
    if (result == 0)
      return false;
    // No report in time is no failure; the loop tries again until the deadline.
    if (result < 0)
      continue;
    switch (InputReportID(buffer[1]))
    {
    case InputReportID::Status:
    {
      if ((buffer[4] & 0x02) == 0)
        return false;
      const u8 read_request[] = {WR_SET_REPORT, 0x17, 0x04, 0xA4, 0x00, 0xFE, 0x02, 0x00};
      if (WriteRaw(read_request, sizeof(read_request)) == 0)
        return false;
      break;
    }
    case InputReportID::ReadDataReply:
    {
      const u16 address = u16(buffer[5] << 8 | buffer[6]);
      if (address == 0x00FE)
        return buffer[7] == 0x04 && buffer[8] == 0x02;
      LOG_ERROR(IOS_WIIMOTE, "IsBalanceBoard(): Received unexpected data reply for address {:X}",
                address);
      return false;
    }
    case InputReportID::Ack:
      // Byte 4 names the request acknowledged and byte 5 its error. Only a failed read, 0x17, ends
      // the probe; acknowledgements of the two 0x16 writes are passed over.
      if (buffer[4] == 0x17 && buffer[5] != 0)
      {
        LOG_WARNING(IOS_WIIMOTE,
                    "Failed to read from 0xa400fe, assuming Wiimote is not a Balance Board.");
        return false;
      }
      break;
    default:
      break;
    }
  }
  return false;
}
}  // namespace WiimoteReal
