// What sound output does differently on the two hosts.

#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "AudioCommon/SoundStream.h"

namespace AudioCommon
{
struct Backend
{
  std::string_view name;
  bool (*is_valid)();
  std::unique_ptr<SoundStream> (*create)();
};

// A stream that not every machine has tells so through a static IsValid.
template <typename Stream>
Backend DescribeBackend(std::string_view name)
{
  const auto is_valid = [] {
    if constexpr (requires { Stream::IsValid(); })
      return Stream::IsValid();
    return true;
  };
  return {name, is_valid, [] { return std::unique_ptr<SoundStream>(std::make_unique<Stream>()); }};
}

// Those that only this host has.
void AddHostBackends(std::vector<Backend>& backends);

extern const std::string_view OPENAL_LIBRARY_NAME;

// Keeps the calling thread in COM's multi-threaded apartment. Linux has no such thing.
class ComApartment
{
public:
  ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

  // An HRESULT.
  s32 GetResult() const { return m_result; }
  bool IsEntered() const { return m_result >= 0; }

private:
  s32 m_result = 0;
};
}  // namespace AudioCommon
