#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"

#include <array>
#include <string>

#include <windows.h>

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"

namespace ExpansionInterface
{
namespace
{
// Kernel objects of the session, named after the channel.
std::wstring ObjectName(const std::string& name, std::string_view suffix)
{
  return UTF8ToWString("Local\\" + name + std::string(suffix));
}

struct Handle
{
  Handle() = default;
  explicit Handle(HANDLE value) : value(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle()
  {
    if (value)
      CloseHandle(value);
  }

  HANDLE value = nullptr;
};
}  // namespace

struct SharedMemoryChannel::Host::Objects
{
  ~Objects()
  {
    if (view)
      UnmapViewOfFile(view);
  }

  Handle mapping;
  Handle lock;
  std::array<Handle, MAX_CONNECTIONS> wake;
  void* view = nullptr;
};

SharedMemoryChannel::Host::Host(std::unique_ptr<Objects> objects, void* memory, std::string name)
    : m_objects(std::move(objects)), m_memory(memory), m_name(std::move(name))
{
}

SharedMemoryChannel::Host::~Host() = default;

// New memory is zero, so a layout that has not been made yet reads as none; it is made under the
// lock, which every process takes first.
std::unique_ptr<SharedMemoryChannel::Host>
SharedMemoryChannel::Host::Open(const std::string& name, std::size_t size,
                                void (*initialise)(void* memory))
{
  auto objects = std::make_unique<Objects>();
  objects->lock.value = CreateMutexW(nullptr, FALSE, ObjectName(name, "-lock").c_str());
  objects->mapping.value = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              DWORD(size), ObjectName(name, "-memory").c_str());
  if (!objects->lock.value || !objects->mapping.value)
  {
    LOG_ERROR(SP1, "Cannot open the shared memory {} (error {})", name, GetLastError());
    return nullptr;
  }
  for (u32 slot = 0; slot < MAX_CONNECTIONS; ++slot)
  {
    objects->wake[slot].value = CreateSemaphoreW(
        nullptr, 0, LONG_MAX, ObjectName(name, "-wake-" + std::to_string(slot)).c_str());
    if (!objects->wake[slot].value)
    {
      LOG_ERROR(SP1, "Cannot open the wake-ups of the shared memory {} (error {})", name,
                GetLastError());
      return nullptr;
    }
  }
  objects->view = MapViewOfFile(objects->mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, size);
  MEMORY_BASIC_INFORMATION region{};
  if (!objects->view || !VirtualQuery(objects->view, &region, sizeof(region)) ||
      region.RegionSize < size)
  {
    LOG_ERROR(SP1, "The shared memory {} cannot be mapped, or is another program's", name);
    return nullptr;
  }

  std::unique_ptr<Host> host(new Host(std::move(objects), nullptr, name));
  host->m_memory = host->m_objects->view;
  host->Lock();
  if (*static_cast<const u32*>(host->m_memory) == 0)
    initialise(host->m_memory);
  host->Unlock();
  return host;
}

// A mutex whose owner died is handed on as abandoned: the channel is as that owner left it,
// which every step keeps consistent.
void SharedMemoryChannel::Host::Lock()
{
  WaitForSingleObject(m_objects->lock.value, INFINITE);
}

void SharedMemoryChannel::Host::Unlock()
{
  ReleaseMutex(m_objects->lock.value);
}

// The objects go with the last handle to them.
void SharedMemoryChannel::Host::RemoveName() {}

bool SharedMemoryChannel::Host::IsRemoved() const
{
  return false;
}

void SharedMemoryChannel::Host::Wake(u32 slot, u32 count)
{
  if (count != 0)
    ReleaseSemaphore(m_objects->wake[slot].value, LONG(count), nullptr);
}

void SharedMemoryChannel::Host::Wait(u32 slot, Clock::time_point deadline)
{
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() > 0)
    WaitForSingleObject(m_objects->wake[slot].value, DWORD(left.count()));
}

u32 SharedMemoryChannel::Host::CurrentProcessId()
{
  return u32(GetCurrentProcessId());
}

bool SharedMemoryChannel::Host::ProcessIsAlive(u32 process_id)
{
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, DWORD(process_id)));
  if (!process.value)
    return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.value, 0) == WAIT_TIMEOUT;
}
}  // namespace ExpansionInterface
