// Callbacks in the order of their registration. Not synchronised.

#pragma once

#include <functional>
#include <map>
#include <utility>

#include "Common/Config/ConfigStore.h"

class ConfigListenerList
{
public:
  ConfigListenerHandle Add(std::function<void()> callback)
  {
    m_callbacks.emplace(m_next_handle, std::move(callback));
    return m_next_handle++;
  }

  void Remove(ConfigListenerHandle handle) { m_callbacks.erase(handle); }

  void CallAll() const
  {
    for (const auto& [handle, callback] : m_callbacks)
      callback();
  }

private:
  std::map<ConfigListenerHandle, std::function<void()>> m_callbacks;
  ConfigListenerHandle m_next_handle = 0;
};
