// A list of callbacks that any component may join and one component triggers.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/ScopeGuard.h"

namespace Common
{
class HookBase
{
public:
  virtual ~HookBase() = default;
};

// Keeps a callback registered for as long as it lives. It may outlive its event.
using EventHook = std::unique_ptr<HookBase>;

template <typename... Arguments>
class HookableEvent
{
public:
  using Callback = std::function<void(Arguments...)>;

  HookableEvent() = default;
  HookableEvent(const HookableEvent&) = delete;
  HookableEvent& operator=(const HookableEvent&) = delete;

  [[nodiscard]] EventHook Register(Callback callback)
  {
    const std::lock_guard lock(m_storage->mutex);
    m_storage->entries.push_back(std::make_unique<Entry>(std::move(callback)));
    return std::make_unique<HookImpl>(m_storage, m_storage->entries.back().get());
  }

  // Calls the callbacks in the order of their registration. They may register and remove hooks;
  // other threads that want to do so wait until the pass is over.
  void Trigger(const Arguments&... arguments)
  {
    Storage& storage = *m_storage;
    const std::lock_guard lock(storage.mutex);
    ++storage.running_passes;
    const ScopeGuard end_pass([&] {
      --storage.running_passes;
      storage.EraseRemovedEntries();
    });
    for (std::size_t i = 0; i < storage.entries.size(); ++i)
    {
      if (!storage.entries[i]->removed)
        storage.entries[i]->callback(arguments...);
    }
  }

private:
  struct Entry
  {
    Callback callback;
    bool removed = false;
  };

  struct Storage
  {
    void EraseRemovedEntries()
    {
      if (running_passes == 0)
        std::erase_if(entries, [](const auto& entry) { return entry->removed; });
    }

    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Entry>> entries;
    int running_passes = 0;
  };

  class HookImpl final : public HookBase
  {
  public:
    HookImpl(std::weak_ptr<Storage> storage, Entry* entry)
        : m_storage(std::move(storage)), m_entry(entry)
    {
    }

    ~HookImpl() override
    {
      if (const std::shared_ptr<Storage> storage = m_storage.lock())
      {
        const std::lock_guard lock(storage->mutex);
        m_entry->removed = true;
        storage->EraseRemovedEntries();
      }
    }

  private:
    std::weak_ptr<Storage> m_storage;
    Entry* m_entry;
  };

  std::shared_ptr<Storage> m_storage = std::make_shared<Storage>();
};
}  // namespace Common
