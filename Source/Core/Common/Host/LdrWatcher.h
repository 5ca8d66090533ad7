// Runs actions when Windows loads particular modules into the process.

#pragma once

#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

struct LdrDllLoadEvent
{
  // As the observer spells it.
  std::wstring_view name;
  void* base_address;
};

struct LdrObserver
{
  // Base names, compared without regard to case.
  std::vector<std::wstring> module_names;

  // Runs on the loading thread under the loader's lock, so it must not load modules itself.
  std::function<void(const LdrDllLoadEvent&)> action;
};

class LdrWatcher
{
public:
  LdrWatcher() = default;
  LdrWatcher(const LdrWatcher&) = delete;
  LdrWatcher& operator=(const LdrWatcher&) = delete;
  ~LdrWatcher();

  // The action also runs at once for the modules that are loaded already.
  void Install(LdrObserver observer);

private:
  struct Installation
  {
    LdrObserver observer;
    void* cookie = nullptr;
  };

  std::list<Installation> m_installations;
};
