#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"

namespace ExpansionInterface
{
namespace
{
// The lock and the wake-ups live in the memory itself, ahead of the channel.
struct Synchronisation
{
  std::atomic<u32> ready;
  u32 removed;
  pthread_mutex_t lock;
  std::array<sem_t, SharedMemoryChannel::MAX_CONNECTIONS> wake;
};
constexpr std::size_t CHANNEL_OFFSET = 4096;
static_assert(sizeof(Synchronisation) <= CHANNEL_OFFSET);
static_assert(std::atomic<u32>::is_always_lock_free);

constexpr auto OPENING_TIME = std::chrono::seconds(2);

bool InitialiseSynchronisation(Synchronisation& sync)
{
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0)
    return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(&sync.lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!made)
    return false;
  for (sem_t& wake : sync.wake)
  {
    if (sem_init(&wake, 1, 0) != 0)
      return false;
  }
  return true;
}

// Another process may be making the memory.
bool WaitUntil(auto condition)
{
  const auto deadline = std::chrono::steady_clock::now() + OPENING_TIME;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

std::size_t FileSize(int descriptor)
{
  struct stat status
  {
  };
  return fstat(descriptor, &status) == 0 ? std::size_t(status.st_size) : 0;
}
}  // namespace

struct SharedMemoryChannel::Host::Objects
{
  ~Objects()
  {
    if (mapping != MAP_FAILED)
      munmap(mapping, size);
  }

  Synchronisation& Sync() const { return *static_cast<Synchronisation*>(mapping); }

  void* mapping = MAP_FAILED;
  std::size_t size = 0;
};

SharedMemoryChannel::Host::Host(std::unique_ptr<Objects> objects, void* memory, std::string name)
    : m_objects(std::move(objects)), m_memory(memory), m_name(std::move(name))
{
}

SharedMemoryChannel::Host::~Host() = default;

std::unique_ptr<SharedMemoryChannel::Host>
SharedMemoryChannel::Host::Open(const std::string& name, std::size_t size,
                                void (*initialise)(void* memory))
{
  const std::string path = "/" + name;
  const std::size_t total = CHANNEL_OFFSET + size;
  const int descriptor = shm_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (descriptor < 0)
  {
    LOG_ERROR(SP1, "Cannot open the shared memory {}: {}", path, strerror(errno));
    return nullptr;
  }
  // Whoever opens the memory holds a lock on it until the memory is ready, and the lock of a
  // process that ends is let go. So memory that is not ready once the lock is ours was left by a
  // maker that is gone, and is made anew. The mapping keeps the open file, and with it the lock,
  // alive after the descriptor closes, so the lock is let go first.
  const Common::ScopeGuard close_descriptor([descriptor] {
    flock(descriptor, LOCK_UN);
    close(descriptor);
  });
  if (!WaitUntil([descriptor] { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }))
  {
    LOG_ERROR(SP1, "The shared memory {} was never made ready", path);
    return nullptr;
  }

  auto objects = std::make_unique<Objects>();
  const std::size_t found_size = FileSize(descriptor);
  if ((found_size == 0 && ftruncate(descriptor, off_t(total)) == 0) || found_size == total)
  {
    objects->mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    objects->size = total;
  }
  if (objects->mapping == MAP_FAILED)
  {
    LOG_ERROR(SP1, "The shared memory {} cannot be mapped, or is another program's", path);
    return nullptr;
  }

  Synchronisation& sync = objects->Sync();
  void* const memory = static_cast<u8*>(objects->mapping) + CHANNEL_OFFSET;
  if (sync.ready.load(std::memory_order_acquire) != 1)
  {
    if (found_size != 0)
    {
      LOG_WARNING(SP1, "The shared memory {} was left unready by a process that ended", path);
      std::memset(objects->mapping, 0, total);
    }
    if (!InitialiseSynchronisation(sync))
    {
      LOG_ERROR(SP1, "Cannot make the locks of the shared memory {}", path);
      shm_unlink(path.c_str());
      return nullptr;
    }
    initialise(memory);
    sync.ready.store(1, std::memory_order_release);
  }
  return std::unique_ptr<Host>(new Host(std::move(objects), memory, path));
}

// A process that died holding the lock leaves the channel as it was at that moment, which every
// step keeps consistent.
void SharedMemoryChannel::Host::Lock()
{
  pthread_mutex_t& lock = m_objects->Sync().lock;
  if (pthread_mutex_lock(&lock) == EOWNERDEAD)
    pthread_mutex_consistent(&lock);
}

void SharedMemoryChannel::Host::Unlock()
{
  pthread_mutex_unlock(&m_objects->Sync().lock);
}

void SharedMemoryChannel::Host::RemoveName()
{
  m_objects->Sync().removed = 1;
  shm_unlink(m_name.c_str());
}

bool SharedMemoryChannel::Host::IsRemoved() const
{
  return m_objects->Sync().removed != 0;
}

void SharedMemoryChannel::Host::Wake(u32 slot, u32 count)
{
  for (u32 i = 0; i < count; ++i)
    sem_post(&m_objects->Sync().wake[slot]);
}

void SharedMemoryChannel::Host::Wait(u32 slot, Clock::time_point deadline)
{
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  if (left.count() <= 0)
    return;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long long nanoseconds = until.tv_nsec + left.count();
  until.tv_sec += time_t(nanoseconds / 1'000'000'000);
  until.tv_nsec = long(nanoseconds % 1'000'000'000);
  sem_clockwait(&m_objects->Sync().wake[slot], CLOCK_MONOTONIC, &until);
}

u32 SharedMemoryChannel::Host::CurrentProcessId()
{
  return u32(getpid());
}

bool SharedMemoryChannel::Host::ProcessIsAlive(u32 process_id)
{
  return kill(pid_t(process_id), 0) == 0 || errno == EPERM;
}
}  // namespace ExpansionInterface
