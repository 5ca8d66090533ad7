/*
 * Finds real remotes and moves them between a slot, the pool and host input. The scanner thread
 * asks the back ends for devices, puts remotes in the pool and balance boards in their slot, and
 * runs the population pass, which serves the slots first and host input after them. The pool
 * thread blinks waiting remotes and destroys expired or retired ones. Locks are taken in one
 * order: host input's population lock, the remotes mutex, the CPU thread guard, the slot pointer
 * lock.
 */
#include "Core/HW/WiimoteReal/WiimoteScanner.h"

#include <array>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/WiimoteCommon/WiimoteReport.h"
#include "Core/HW/WiimoteReal/HostScanners.h"
#include "Core/HW/WiimoteReal/IOhidapi.h"
#include "Core/HW/WiimoteReal/WiimoteController.h"
#include "Core/System.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"

using namespace std::chrono_literals;

namespace WiimoteReal
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto SCAN_INTERVAL = 500ms;
constexpr auto POOL_INTERVAL = 250ms;
// A remote nobody claims in this time is destroyed, which also takes its id off the known devices,
// so a later scan can find it afresh.
constexpr auto POOL_EXPIRY = 5s;
constexpr u8 POOL_LED_PATTERN = 0b1010;

struct PoolEntry
{
  std::unique_ptr<Wiimote> remote;
  Clock::time_point entry_time;
};

// The slot table and the pool. The slot pointers have a small lock of their own, so that pausing
// and stopping may read them while the scanner fills or empties a slot; it is never held while the
// CPU thread guard is taken.
std::recursive_mutex s_remotes_mutex;
std::mutex s_slot_pointer_mutex;
std::array<std::unique_ptr<Wiimote>, ::Wiimote::MAX_BBMOTES> s_slots;
std::vector<PoolEntry> s_pool;
// Remotes taken out of a slot by a settings listener, which may not remove the remote's own
// listener; the pool thread destroys them.
std::vector<std::unique_ptr<Wiimote>> s_retired;
bool s_initialized = false;
WiimoteScanner s_scanner;
// A full refresh of host input drops the host devices of real remotes, which go back to the pool,
// so the scanner offers them again.
Common::EventHook s_full_refresh_hook;

std::mutex s_known_device_mutex;
// Ids of devices already taken, so that a back end does not offer one twice. The scanner adds an
// id when a device is found, and Wiimote::Teardown removes it.
std::unordered_set<std::string> s_known_devices;

std::vector<std::unique_ptr<WiimoteScannerBackend>> MakeHostBackends()
{
  std::vector<std::unique_ptr<WiimoteScannerBackend>> backends;
  backends.push_back(std::make_unique<WiimoteScannerNull>());
  backends.push_back(std::make_unique<WiimoteScannerNull>());
  AddHostScanners(&backends);
  backends.push_back(std::make_unique<WiimoteScannerHidapi>());
  return backends;
}

// Read once, when the scanner thread starts, so a factory set while it runs takes effect at the
// next start.
std::atomic<WiimoteScanner::BackendFactory> s_backend_factory = MakeHostBackends;

// The caller holds the remotes mutex. That is enough to read the slot without the pointer lock,
// because whoever changes a slot holds the mutex as well.
bool WantsRealRemote(int slot)
{
  return GetSetting(GetInfoForWiimoteSource(slot)) == WiimoteSource::Real && !s_slots[slot];
}

int CountWantedWiimotes()
{
  const std::lock_guard lock(s_remotes_mutex);
  int wanted = 0;
  for (int slot = 0; slot < BALANCE_BOARD_SLOT; ++slot)
    wanted += WantsRealRemote(slot);
  return wanted;
}

int CountWantedBalanceBoards()
{
  const std::lock_guard lock(s_remotes_mutex);
  return WantsRealRemote(BALANCE_BOARD_SLOT) ? 1 : 0;
}

// Changes a slot's occupant. The caller holds the remotes mutex and the CPU thread guard.
std::unique_ptr<Wiimote> ExchangeSlot(int slot, std::unique_ptr<Wiimote> remote)
{
  // Held for the swap alone; the old occupant is handed back, not destroyed, under this lock.
  const std::lock_guard lock(s_slot_pointer_mutex);
  return std::exchange(s_slots[slot], std::move(remote));
}

// A remote is destroyed only once the remotes mutex is released: its destructor takes the
// settings' lock, under which the settings listeners take the remotes mutex.
using Doomed = std::vector<std::unique_ptr<Wiimote>>;

// The remote that was in the slot, for the caller to destroy.
std::unique_ptr<Wiimote> DisconnectSlot(int slot)
{
  // The CPU thread stands still until the glue has been told of the change, so guest code cannot
  // use the old source in between.
  const Core::CPUThreadGuard guard(Core::System::GetInstance());
  std::unique_ptr<Wiimote> remote = ExchangeSlot(slot, nullptr);
  ::Wiimote::UpdateSource(u8(slot));
  return remote;
}

void ConnectBalanceBoard(std::unique_ptr<Wiimote> board, Doomed* doomed)
{
  // ConnectToSlot moves the board out only on success, so after a failure it is still here to be
  // passed on.
  if (!ConnectToSlot(board, BALANCE_BOARD_SLOT))
  {
    LOG_NOTICE(IOS_WIIMOTE, "No open slot for real balance board.");
    doomed->push_back(std::move(board));
  }
}

void PopulateWithPool()
{
  // Takes host input's lock before the remotes mutex, so the caller must not hold the latter.
  g_controller_interface.PopulateUnderLock(ProcessPool);
}

// The pointer lock is held during each visit, so no slot changes meanwhile. The visitor must not
// call GetSlotSource or change a slot itself, as this mutex is not recursive.
template <typename Visit>
void ForEachOpenSlot(Visit visit)
{
  const std::lock_guard lock(s_slot_pointer_mutex);
  for (const std::unique_ptr<Wiimote>& remote : s_slots)
  {
    if (remote && remote->IsOpen())
      visit(*remote);
  }
}
}  // namespace

std::mutex& GetKnownDeviceMutex()
{
  return s_known_device_mutex;
}

std::unordered_set<std::string>& GetKnownDevices()
{
  return s_known_devices;
}

// A check that reserves nothing: the id becomes known only when the scanner thread takes over what
// the back end found.
bool IsNewWiimote(const std::string& identifier)
{
  const std::lock_guard lock(s_known_device_mutex);
  return !s_known_devices.contains(identifier);
}

void AddKnownDevice(const std::string& identifier)
{
  const std::lock_guard lock(s_known_device_mutex);
  s_known_devices.insert(identifier);
}

// Compares the start only, so longer names such as "Nintendo RVL-CNT-01" match too.
bool IsWiimoteName(std::string_view name)
{
  return name.starts_with("Nintendo RVL-CNT");
}

bool IsBalanceBoardName(std::string_view name)
{
  return name.starts_with("Nintendo RVL-WBC");
}

bool IsValidDeviceName(std::string_view name)
{
  return IsWiimoteName(name) || IsBalanceBoardName(name);
}

bool IsValidDeviceId(u16 vendor_id, u16 product_id)
{
  return vendor_id == 0x057E && (product_id == 0x0306 || product_id == 0x0330);
}

// An index out of range gives null, like an empty slot. The lock covers the lookup alone, so the
// pointer is good only while the slot keeps its occupant.
WiimoteCommon::WiimoteSource* GetSlotSource(int slot)
{
  const std::lock_guard lock(s_slot_pointer_mutex);
  return slot >= 0 && slot < int(s_slots.size()) ? s_slots[slot].get() : nullptr;
}

void Retire(std::unique_ptr<Wiimote> remote)
{
  const std::lock_guard lock(s_remotes_mutex);
  s_retired.push_back(std::move(remote));
}

void AddToPool(std::unique_ptr<Wiimote> remote)
{
  if (!remote->Attach(POOL_SLOT))
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to connect real wiimote.");
    return;
  }
  // Unlinks the remote, so what it sends while waiting here is not queued for a guest.
  remote->ResetToIdle();
  const std::lock_guard lock(s_remotes_mutex);
  // The time starts anew on each entry, so a remote that comes back from a slot gets the full five
  // seconds.
  s_pool.push_back({std::move(remote), Clock::now()});
}

std::size_t CountPooledRemotes()
{
  const std::lock_guard lock(s_remotes_mutex);
  return s_pool.size();
}

// Takes the remote only on success. After false the caller still owns it, so ProcessPool erases
// its pool entry only after true.
bool ConnectToSlot(std::unique_ptr<Wiimote>& remote, int slot)
{
  // Recursive, since ProcessPool and the scanner thread call this with the mutex already held.
  const std::lock_guard lock(s_remotes_mutex);
  if (!WantsRealRemote(slot))
    return false;
  if (!remote->Attach(slot))
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to connect real wiimote.");
    return false;
  }
  remote->SendPrepareReports();
  // One light per slot: slot 0 gives 0x10 and slot 3 gives 0x80, while the balance board's slot 4
  // wraps round to 0x10.
  const u8 led = u8(0x10 << (slot % 4));
  remote->QueueReport(u8(WiimoteCommon::OutputReportID::LED), &led, 1);
  {
    const Core::CPUThreadGuard guard(Core::System::GetInstance());
    ExchangeSlot(slot, std::move(remote));
    ::Wiimote::UpdateSource(u8(slot));
  }
  LOG_NOTICE(IOS_WIIMOTE, "Connected real wiimote to slot {}.", slot + 1);
  return true;
}

// Host input's devices are released and handed over without the remotes mutex: a released device
// returns its remote to the pool under that mutex while host input's lock is held.
void ProcessPool()
{
  for (int slot = 0; slot < BALANCE_BOARD_SLOT; ++slot)
  {
    bool pool_empty;
    {
      const std::lock_guard lock(s_remotes_mutex);
      if (!WantsRealRemote(slot))
        continue;
      pool_empty = s_pool.empty();
    }
    if (pool_empty)
      ciface::WiimoteController::ReleaseDevices(1);
    // The mutex was free in between, so the pool is looked at again: host input may have had no
    // remote to give, or the pool thread may have removed one.
    const std::lock_guard lock(s_remotes_mutex);
    if (s_pool.empty())
      continue;
    // A remote that fails to connect stays at the front, and the next slot that wants one tries it
    // again.
    if (ConnectToSlot(s_pool.front().remote, slot))
      s_pool.erase(s_pool.begin());
  }

  if (GetSetting(Config::Core::ConnectWiimotesForControllerInterface))
  {
    std::vector<PoolEntry> handed;
    {
      const std::lock_guard lock(s_remotes_mutex);
      handed = std::move(s_pool);
      // A moved-from vector has no promised contents, so it is emptied explicitly.
      s_pool.clear();
    }
    for (PoolEntry& entry : handed)
      ciface::WiimoteController::HandleWiimoteConnected(std::move(entry.remote));
  }
  else
  {
    // What host input gives back waits in the pool for a slot, or expires there.
    ciface::WiimoteController::ReleaseDevices();
  }
}

void HandleSourceChange(int slot)
{
  std::unique_ptr<Wiimote> remote;
  {
    const std::lock_guard lock(s_remotes_mutex);
    {
      const Core::CPUThreadGuard guard(Core::System::GetInstance());
      // The slot is emptied whatever its new source is. If that is still a real remote, the
      // population pass can fill it again from the pool.
      remote = ExchangeSlot(slot, nullptr);
    }
    // An ordinary remote may suit another slot or host input, so it goes to the pool. A board has
    // just the one slot and is retired.
    if (remote && slot != BALANCE_BOARD_SLOT)
      AddToPool(std::move(remote));
    else if (remote)
      s_retired.push_back(std::move(remote));
  }
  // Settings listeners run under the settings' own lock, which host input takes while it holds
  // its devices' lock; so the scanner thread runs the population pass.
  if (s_scanner.IsRunning())
    s_scanner.RequestPopulate();
  else
    PopulateWithPool();
}

void Initialize(int mode)
{
  if (!s_initialized)
    s_scanner.StartThread();
  s_scanner.SetScanMode(GetSetting(Config::Core::WiimoteContinuousScanning) ? ScanMode::Continuous
                                                                            : ScanMode::DoNotScan);
  if (mode == 0)
  {
    s_scanner.SetScanMode(ScanMode::ScanOnce);
    // Waits at most 100 times 100 ms, ten seconds in all, and stops as soon as no slot lacks its
    // remote.
    for (int tries = 0; tries < 100 && CountWantedWiimotes() != 0; ++tries)
      std::this_thread::sleep_for(100ms);
  }
  if (!s_initialized)
  {
    LOG_NOTICE(IOS_WIIMOTE, "WiimoteReal::Initialize");
    s_full_refresh_hook = g_controller_interface.AddFullRefreshHook(RequestPopulate);
    s_initialized = true;
  }
}

void Shutdown()
{
  s_initialized = false;
  s_full_refresh_hook.reset();
  // The threads end first, so they cannot refill slots or pool. Host input's remotes then return
  // to the pool, and the loops below collect them with the rest.
  s_scanner.StopThread();
  LOG_NOTICE(IOS_WIIMOTE, "WiimoteReal::Shutdown");
  // Host input's lock comes before the remotes mutex, as in every population pass.
  ciface::WiimoteController::ReleaseDevices();
  // Declared outside the locked block, so that the remotes are destroyed after the mutex is
  // released.
  Doomed doomed;
  {
    const std::lock_guard lock(s_remotes_mutex);
    for (int slot = 0; slot < int(s_slots.size()); ++slot)
    {
      if (GetSlotSource(slot))
        doomed.push_back(DisconnectSlot(slot));
    }
    for (PoolEntry& entry : s_pool)
      doomed.push_back(std::move(entry.remote));
    s_pool.clear();
    for (std::unique_ptr<Wiimote>& remote : s_retired)
      doomed.push_back(std::move(remote));
    s_retired.clear();
  }
}

void PauseAll()
{
  ForEachOpenSlot([](Wiimote& remote) { remote.DeactivationHook(); });
}

void ResumeAll()
{
  ForEachOpenSlot([](Wiimote& remote) { remote.ActivationHook(); });
}

void StopAll()
{
  ForEachOpenSlot([](Wiimote& remote) { remote.ResetToIdle(); });
}

void SetScanMode(ScanMode mode)
{
  s_scanner.SetScanMode(mode);
}

void RequestPopulate()
{
  s_scanner.RequestPopulate();
}

void WiimoteScanner::SetBackendFactory(BackendFactory factory)
{
  // Null brings the host's own back ends back.
  s_backend_factory = factory ? factory : MakeHostBackends;
}

void WiimoteScanner::StartThread()
{
  // A second call returns here; assigning over a std::thread that is still joinable would end the
  // program.
  if (m_scan_thread_running.exchange(true))
    return;
  m_scan_thread = std::thread(&WiimoteScanner::ThreadFunc, this);
}

void WiimoteScanner::StopThread()
{
  if (!m_scan_thread_running)
    return;
  SetScanMode(ScanMode::DoNotScan);
  {
    // The scanner thread fills and clears this list, so other threads read it under the lock.
    const std::lock_guard lock(m_backends_mutex);
    for (const auto& backend : m_backends)
      backend->RequestStop();
  }
  m_scan_thread_running = false;
  // Cuts the scanner's wait short, so the join need not sit out the scan interval.
  m_scan_event.Set();
  m_scan_thread.join();
}

void WiimoteScanner::SetScanMode(ScanMode mode)
{
  m_scan_mode = mode;
  m_scan_event.Set();
}

void WiimoteScanner::RequestPopulate()
{
  // Sets a flag and takes no remotes or host input lock, so it may be called with those held.
  // Requests that come before the next pass merge into one.
  m_populate_requested = true;
  m_scan_event.Set();
}

bool WiimoteScanner::WantsToFind() const
{
  // Comes first because host input can use remotes whatever the slots want, and whatever system is
  // running.
  if (GetSetting(Config::Core::ConnectWiimotesForControllerInterface))
    return true;
  if (GetSetting(Config::BluetoothPassthrough::Enabled))
    return false;
  Core::System& system = Core::System::GetInstance();
  // A running system other than a Wii has no use for remotes. With nothing running, the slots are
  // still filled in advance.
  if (!Core::IsUninitialized(system) && !system.IsWii())
    return false;
  return CountWantedWiimotes() != 0 || CountWantedBalanceBoards() != 0;
}

void WiimoteScanner::PoolThreadFunc()
{
  SetCurrentThreadName("Wiimote Pool Thread");
  u8 pattern = POOL_LED_PATTERN;
  Clock::time_point next = Clock::now();
  while (m_scan_thread_running)
  {
    // Lives until the end of the round, past the locked block, so the remotes are destroyed with
    // the mutex free.
    Doomed doomed;
    {
      const std::lock_guard lock(s_remotes_mutex);
      const Clock::time_point now = Clock::now();
      std::erase_if(s_pool, [now, &doomed](PoolEntry& entry) {
        if (!entry.remote->IsOpen())
          LOG_INFO(IOS_WIIMOTE, "Removing disconnected wiimote pool entry.");
        else if (now - entry.entry_time > POOL_EXPIRY)
          LOG_INFO(IOS_WIIMOTE, "Removing expired wiimote pool entry.");
        else
          return false;
        // Moved out before the entry is erased, so that erasing destroys an empty pointer and not
        // a remote under the mutex.
        doomed.push_back(std::move(entry.remote));
        return true;
      });
      for (std::unique_ptr<Wiimote>& remote : s_retired)
        doomed.push_back(std::move(remote));
      s_retired.clear();
      // The lights are the upper four bits: 0b1010 gives 0xA0, and the flipped 0b0101 of the next
      // round 0x50, so two pairs of lights take turns.
      const u8 leds = u8(pattern << 4);
      for (const PoolEntry& entry : s_pool)
        entry.remote->QueueReport(u8(WiimoteCommon::OutputReportID::LED), &leds, 1);
    }
    pattern ^= 0b1111;
    // Counted from the last due time and not from now, so the blinking does not drift by the time
    // a round takes.
    next += POOL_INTERVAL;
    std::this_thread::sleep_until(next);
  }
}

void WiimoteScanner::ThreadFunc()
{
  SetCurrentThreadName("Wiimote Scanning Thread");
  std::thread pool_thread(&WiimoteScanner::PoolThreadFunc, this);
  LOG_NOTICE(IOS_WIIMOTE, "Wiimote scanning thread has started.");
  {
    const std::lock_guard lock(m_backends_mutex);
    m_backends = s_backend_factory.load()();
  }

  while (m_scan_thread_running)
  {
    m_scan_event.WaitFor(SCAN_INTERVAL);
    if (!m_scan_thread_running)
      break;
    // The flag is cleared before the pass, so a request that arrives during it leads to another
    // pass.
    if (m_populate_requested.exchange(false))
      PopulateWithPool();
    for (const auto& backend : m_backends)
      backend->Update();
    Doomed doomed;
    {
      const std::lock_guard lock(s_remotes_mutex);
      for (int slot = 0; slot < int(s_slots.size()); ++slot)
      {
        if (s_slots[slot] && !s_slots[slot]->IsOpen())
          doomed.push_back(DisconnectSlot(slot));
      }
    }
    // Done before the search, so that the ids of lost remotes are free again and this same round
    // can find the devices anew.
    doomed.clear();
    if (!WantsToFind())
      continue;

    ScanMode mode = m_scan_mode;
    // Ends the single scan unless the mode has changed since it was read. In that case the
    // exchange fails and puts the newer mode in the local variable, which this round then follows.
    if (mode == ScanMode::ScanOnce)
      m_scan_mode.compare_exchange_strong(mode, ScanMode::DoNotScan);
    // No lock is needed to read the list here, as this thread is the only one that changes it.
    for (const auto& backend : m_backends)
    {
      // Even with scanning off, devices already attached to the host are picked up.
      FindResult found = mode != ScanMode::DoNotScan ? backend->FindNew() : backend->FindAttached();
      {
        const std::lock_guard lock(s_remotes_mutex);
        for (std::unique_ptr<Wiimote>& remote : found.wiimotes)
        {
          // Has to come before the move, which leaves the pointer null.
          AddKnownDevice(remote->GetDeviceId());
          AddToPool(std::move(remote));
        }
        for (std::unique_ptr<Wiimote>& board : found.balance_boards)
        {
          AddKnownDevice(board->GetDeviceId());
          ConnectBalanceBoard(std::move(board), &doomed);
        }
      }
      // Host input's lock comes before the remotes mutex.
      if (!found.wiimotes.empty())
        PopulateWithPool();
    }
  }

  {
    const std::lock_guard lock(m_backends_mutex);
    m_backends.clear();
  }
  // The pool thread leaves its loop on the same flag. Joining it here means that StopThread, by
  // joining this thread, waits for both.
  pool_thread.join();
  LOG_NOTICE(IOS_WIIMOTE, "Wiimote scanning thread has stopped.");
}
}  // namespace WiimoteReal
